/*
 * Shows the program's notes in a small captioned window with a heading, a read-only text and an
 * Exit button. Asking for it again raises the window already open instead of making a second one.
 * Creation runs in a fixed order: WM_CREATE makes the controls and lays them out, then the caller
 * centres the window, fills in the text and shows it. Sizes are kept in twips and turned into
 * pixels for the window's DPI, again whenever the DPI changes. The object belongs to its window
 * and deletes itself when that is destroyed.
 */
#include "app/notes_window.h"

#include <algorithm>
#include <iterator>

#include "app/widgets.h"
#include "app_version.h"
#include "base/text.h"

namespace mess2rc {

namespace {

constexpr int kOuterWidth = 5760, kOuterHeight = 3600;  // twips
// Top plus height of the Command1 row in kControls, 3585 twips; change them together, since layout
// sizes the window from this sum.
constexpr int kExitButtonBottom = 3240 + 345;
constexpr COLORREF kBackground = RGB(128, 128, 128);

// Each entry becomes one line of the text box, and an empty one a blank line. Neighbouring
// literals without a comma between them form a single entry, so a dropped comma joins two lines.
const char* const kNotes[] = {
    " Due to an omition (Gui rewriting) in Mess Gui (release 0.88)",
    "RomCenter and CLRpro (old release), are unable",
    "to scan Mess bios. Both called the '-listinfo'",
    " argument, how is missing in the new Mess gui.",
    "This tool able to directly convert '-listxml' ",
    "argument to RomCenter data file named ",
    "'Mess bios v0.88.dat' in 'Romcenter\\Datas' folder.",
    "But, you may download the latest release of ",
    "RomCenter or ClrPro ... If this bug is fixed!",
    "Quorbel.",
    "(Amazing! Sources without XML mnemonics!)",
    "",
    "Options menu:",
    "Parent and BIOS links: each row names its system's parent and BIOS. "
    "RomCenter can then build split and merged sets, and no longer warns about "
    "every ROM a system shares with its parent.",
    "Text as Windows shows it: names and descriptions are decoded from the "
    "listing's XML and written in Windows-1252. RomCenter then shows accents "
    "and signs such as & as they are, not as codes.",
    "Software lists too: after the Mess data file, each software list of the "
    "emulator's hash folder (cartridges, disks, tapes) gets its own data file, "
    "'Mess softlist <list>.dat', in the same datas folder. The hash folder beside "
    "the emulator is found by itself; otherwise you are asked for it once. A folder "
    "chosen with Software list folder... is used for every emulator until Software "
    "lists beside the emulator is chosen again.",
    "XML data file, Both data files: 'Mess bios v0.88.xml', the data file that "
    "ClrMamePro, RomVault and today's RomCenter read, with hashes and disks, "
    "instead of the RomCenter 2 one or beside it.",
    "Leave out devices, mechanical systems, ROMs never dumped: the data file lists "
    "none of them, and the end step counts them. Devices are parts that other "
    "systems use; ROMs never dumped have no CRC, and would show as missing for ever.",
    "",
    "mess2rc " MESS2RC_VERSION_STRING ". README.txt, beside mess2rc.exe, tells the rest.",
};

struct ControlLayout {
  Form2::Control id;
  const wchar_t* window_class;
  const char* text;
  DWORD style;
  DWORD ex_style;
  int left, top, width, height;  // twips
};

// The rows must stay in the order of their ids, starting at Label1: control() finds a handle by
// its distance from Label1.
const ControlLayout kControls[] = {
    {Form2::Label1, WC_STATICW, "Notes :", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX, 0, 60,
     120, 5655, 495},
    {Form2::Text1, WC_EDITW, "",
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_CENTER | ES_READONLY |
         ES_AUTOVSCROLL,
     WS_EX_CLIENTEDGE, 45, 705, 5685, 2460},
    {Form2::Command1, WC_BUTTONW, "Exit...", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
     45, 3240, 5685, 345},
};

// Set in WM_CREATE and cleared in on_destroyed, so it is non-null only while a window exists.
Form2* open_instance = nullptr;

}  // namespace

std::string Form2::notes_text() {
  std::string text;
  for (const char* line : kNotes) {
    // A multiline edit control breaks lines at CR LF, not at a lone LF. The test works because the
    // first entry is not empty; later empty entries still get their break.
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text;
}

Form2* Form2::instance() { return open_instance; }

HWND Form2::control(Control id) const {
  // An id below Label1 wraps to a huge index, so the one bounds test covers both ends and gives
  // null.
  auto index = static_cast<std::size_t>(id - Label1);
  return index < controls_.size() ? controls_[index] : nullptr;
}

// An open window is only restored and raised where it stands; near_window matters only for a new
// one. Returns null when the window cannot be created, and otherwise a pointer that is good only
// until the window closes.
Form2* Form2::show(HWND near_window) {
  if (open_instance) {
    ShowWindow(open_instance->window_, SW_SHOWNORMAL);
    BringWindowToTop(open_instance->window_);
    SetForegroundWindow(open_instance->window_);
    return open_instance;
  }
  static const HBRUSH background = CreateSolidBrush(kBackground);  // lives as long as the class
  register_form_class(kClassName, form_window_proc<Form2>, background);
  HINSTANCE instance = GetModuleHandleW(nullptr);

  auto* form = new Form2;
  // Fixed dialog frame and a caption, but no control box.
  CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClassName, to_wide(kCaption).c_str(),
                  WS_POPUP | WS_CAPTION, 0, 0, kOuterWidth / 15, kOuterHeight / 15,
                  hidden_owner_window(), nullptr, instance, form);
  if (!form->window_) {
    delete form;
    return nullptr;
  }
  // Only now is the size final, because layout ran during WM_CREATE and may have made the window
  // taller.
  win::center_over(form->window_, near_window);
  form->Form_Load();
  ShowWindow(form->window_, SW_SHOWNORMAL);
  UpdateWindow(form->window_);
  return form;
}

// Unloaded: the window owns its object, as a form does.
void Form2::on_destroyed() {
  if (open_instance == this) open_instance = nullptr;
  if (title_font_) DeleteObject(title_font_);
  if (text_font_) DeleteObject(text_font_);
  // Must stay last: no member may be touched after it.
  delete this;
}

LRESULT Form2::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      form_opened();
      open_instance = this;
      HINSTANCE instance = GetModuleHandleW(nullptr);
      for (const ControlLayout& item : kControls) {
        // Made with no size, since layout places them all. The id passed in the menu argument is
        // what WM_COMMAND later reports in the low word of wparam.
        controls_.push_back(CreateWindowExW(
            item.ex_style, item.window_class, to_wide(item.text).c_str(), item.style, 0, 0, 0, 0,
            window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr));
      }
      layout(win::window_dpi(window_));
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == Command1 && HIWORD(wparam) == BN_CLICKED) Command1_Click();
      // Esc, as the dialog keys of the message loop report it: the window
      // closes as its Exit button closes it.
      if (LOWORD(wparam) == IDCANCEL) Command1_Click();
      return 0;
    // A read-only edit control asks for its colours with this message too, not with
    // WM_CTLCOLOREDIT, so the text box is handled here beside the label.
    case WM_CTLCOLORSTATIC: {
      auto dc = reinterpret_cast<HDC>(wparam);
      if (reinterpret_cast<HWND>(lparam) == control(Label1)) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        // With the empty brush and transparent text, the window's grey background shows behind the
        // white heading.
        return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
      }
      if (reinterpret_cast<HWND>(lparam) == control(Text1)) {
        // Locked, not disabled: it reads like any text field.
        return reinterpret_cast<LRESULT>(win::read_only_text_colours(dc));
      }
      break;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // Only the suggested position is taken; layout works out the size itself.
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER);
      layout(HIWORD(wparam));
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void Form2::layout(int dpi) {
  auto px = [dpi](int twips) { return win::twips_to_px(twips, dpi); };
  SetWindowPos(window_, nullptr, 0, 0, px(kOuterWidth), px(kOuterHeight),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The outer size leaves the caption too little room below it for the Exit
  // button, the only way to close this window: grow the window until the
  // button shows whole, with the margin the text field has above it.
  RECT client{};
  GetClientRect(window_, &client);
  const int needed = px(kExitButtonBottom + 45);
  if (client.bottom < needed) {
    // Adds just the missing client height. At 96 DPI needed is 242 pixels and the outer height
    // 240; if caption and frame took 30, the client would have 210, so the window grows by 32 to
    // 272.
    SetWindowPos(window_, nullptr, 0, 0, px(kOuterWidth), px(kOuterHeight) + needed - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The old fonts are deleted only after the controls have been given the new ones, as a control
  // must not be left with a deleted font. On the first call both are null.
  HFONT old_title = title_font_, old_text = text_font_;
  title_font_ = win::create_font(L"MS Sans Serif", 2250, true, dpi);
  text_font_ = win::create_font(L"MS Sans Serif", 825, false, dpi);
  for (const ControlLayout& item : kControls) {
    HWND window = control(item.id);
    MoveWindow(window, px(item.left), px(item.top), px(item.width), px(item.height), TRUE);
    SendMessageW(window, WM_SETFONT,
                 reinterpret_cast<WPARAM>(item.id == Label1 ? title_font_ : text_font_), TRUE);
  }
  if (old_title) DeleteObject(old_title);
  if (old_text) DeleteObject(old_text);
}

void Form2::Form_Load() { win::set_window_text(control(Text1), notes_text()); }

void Form2::Command1_Click() { DestroyWindow(window_); }

}  // namespace mess2rc
