#include "app/main_window.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/changes_window.h"
#include "app/listing_text.h"
#include "app/message_text.h"
#include "app/notes_window.h"
#include "app/resource.h"
#include "app/settings.h"
#include "app/widgets.h"
#include "base/file_io.h"
#include "base/path.h"
#include "base/printable.h"
#include "base/text.h"
#include "capture/capture.h"
#include "conversion/conversion_pass.h"
#include "conversion/data_file.h"
#include "conversion/run_report.h"

namespace mess2rc {

namespace {

constexpr UINT WM_APP_SYNC = WM_APP + 10;
constexpr UINT WM_APP_RUN_DONE = WM_APP + 11;
constexpr UINT_PTR kSyncTimer = 1;
// Often enough that the bar and the list look live, seldom enough that a
// listing of millions of lines spends no time on painting.
constexpr UINT kSyncIntervalMs = 50;
constexpr char kStopping[] = "Stopping the run...";

constexpr int kOuterWidth = 9075, kOuterHeight = 4500;  // twips
constexpr int kChangesButtonLeft = 5865;                // twips: under the end step's summary
constexpr int kIconSize = 240;                          // twips: 16 pixels at 96 DPI
constexpr int kBannerWidth = 197, kBannerHeight = 80;   // the banner's own pixels

// Besides the font, this decides behaviour: none gets no WM_SETFONT, and label also makes a
// control transparent and lets its box grow to its text.
enum class Font { none, label, control };

// One row for each control made by create_controls. The id minus TabStrip1 is the control's index
// in controls_, which ends at Command3, so a new id must lie within that range.
struct ControlLayout {
  Form1::Control id;
  int container;  // -1: the window itself; n: pannel(n)
  const wchar_t* window_class;
  const char* text;
  DWORD style;
  DWORD ex_style;
  int left, top, width, height;  // twips, within the container
  Font font;
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kLabel = kChild | SS_LEFTNOWORDWRAP | SS_NOPREFIX;
// A label whose "&" marks the access key of the field after it.
constexpr DWORD kKeyLabel = kChild | SS_LEFTNOWORDWRAP;
// Without WS_VISIBLE a panel starts hidden. The table adds it for pannel0, and show_step brings
// out the others.
constexpr DWORD kPanel = WS_CHILD | WS_CLIPSIBLINGS;

// Creation order is the tab order.
const ControlLayout kControls[] = {
    {Form1::TabStrip1, -1, WC_TABCONTROLW, "", kChild | WS_CLIPSIBLINGS | WS_TABSTOP | TCS_TOOLTIPS,
     0, 0, 30, 9075, 1845, Font::control},
    {Form1::pannel0, -1, kPanelClass, "", kPanel | WS_VISIBLE, WS_EX_CONTROLPARENT, 45, 405, 8985,
     1410, Font::none},
    {Form1::Label1, 0, WC_STATICW, "Current &RomCenter Directory :", kKeyLabel, 0, 30, 60, 2595,
     285, Font::label},
    {Form1::Text1, 0, WC_EDITW, "C:\\RomCenter", kChild | WS_TABSTOP | ES_AUTOHSCROLL,
     WS_EX_CLIENTEDGE, 2625, 15, 5805, 330, Font::control},
    {Form1::Picture1, 0, kPictureClass, "", kChild | WS_TABSTOP, 0, 8520, 60, 240, 240, Font::none},
    {Form1::Label2, 0, WC_STATICW, "Current &Mess Directory :", kKeyLabel, 0, 30, 585, 2595, 285,
     Font::label},
    {Form1::Text2, 0, WC_EDITW, "C:\\mess\\messgui.exe", kChild | WS_TABSTOP | ES_AUTOHSCROLL,
     WS_EX_CLIENTEDGE, 2625, 540, 5805, 330, Font::control},
    {Form1::Picture2, 0, kPictureClass, "", kChild | WS_TABSTOP, 0, 8520, 585, 240, 240,
     Font::none},
    {Form1::Command1, 0, WC_BUTTONW, "&Clik to extract MESS info file.",
     kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 45, 960, 8835, 360, Font::control},
    {Form1::pannel1, -1, kPanelClass, "", kPanel, WS_EX_CONTROLPARENT, 60, 420, 8940, 1380,
     Font::none},
    {Form1::Picture3, 1, kPictureClass, "", WS_CHILD, 0, 240, 180, 240, 240, Font::none},
    {Form1::Label3, 1, WC_STATICW, "Extract \"-listxml\" arguments ...", kLabel, 0, 630, 195, 2475,
     285, Font::label},
    {Form1::Picture4, 1, kPictureClass, "", WS_CHILD, 0, 240, 450, 240, 240, Font::none},
    {Form1::Label4, 1, WC_STATICW, "Save \"Mess's bios data\" in RomCenter directory ...", kLabel,
     0, 630, 465, 4530, 285, Font::label},
    {Form1::ProgressBar1, 1, PROGRESS_CLASSW, "", kChild | PBS_SMOOTH, 0, 285, 900, 4710, 225,
     Font::none},
    {Form1::Label8, 1, WC_STATICW, "", kLabel, 0, 285, 1140, 4710, 225, Font::control},
    {Form1::Image1, 1, kPictureClass, "", kChild, 0, 5865, 75, 2955, 1200, Font::none},
    // Beside the bar, before the banner.
    {Form1::Command4, 1, WC_BUTTONW, "&Stop", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 5085, 847,
     690, 330, Font::control},
    {Form1::pannel2, -1, kPanelClass, "", kPanel, WS_EX_CONTROLPARENT, 60, 420, 8940, 1380,
     Font::none},
    {Form1::Picture6, 2, kPictureClass, "", kChild, 0, 240, 180, 240, 240, Font::none},
    {Form1::Label6, 2, WC_STATICW, "RomCenter setup complet.", kLabel, 0, 630, 195, 2475, 285,
     Font::label},
    {Form1::Label5, 2, WC_STATICW, "The Mess data file was added to default RomCenter's scans. ",
     kLabel, 0, 630, 465, 5205, 240, Font::label},
    // A long path loses its first folders, never its last ones or its file
    // name (show_end_step); the tool tip shows it whole.
    {Form1::Label7, 2, WC_STATICW, "( Data file : \"\\Romcenter\\datas\\Mess bios v0.88.dat\" )",
     kLabel | SS_NOTIFY, 0, 630, 735, 5205, 240, Font::label},
    // Four lines, from the top of the panel to the buttons.
    {Form1::Text3, 2, WC_EDITW, "",
     kChild | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 5865, 30, 3045, 915,
     Font::control},
    {Form1::Command2, 2, WC_BUTTONW, "&Exit.", kChild | WS_TABSTOP | BS_PUSHBUTTON, 0, 30, 960,
     8835, 360, Font::control},
    // Shown only when there are changes to show: it then takes the right of
    // Exit's row, under the summary.
    {Form1::Command3, 2, WC_BUTTONW, "Show &changes", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0,
     kChangesButtonLeft, 960, 2955, 360, Font::control},
    {Form1::ListView1, -1, WC_LISTVIEWW, "",
     kChild | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | LVS_SINGLESEL,
     WS_EX_CLIENTEDGE, 15, 1890, 9075, 2595, Font::control},
};

// The filled boxes behind the two labels of step one.
struct ShapeLayout {
  int container;
  int left, top, width, height;
};
const ShapeLayout kShapes[] = {{0, 15, 15, 2610, 330}, {0, 15, 540, 2610, 330}};

const Form1::Control kPanels[] = {Form1::pannel0, Form1::pannel1, Form1::pannel2};
const Form1::Control kIconPictures[] = {Form1::Picture1, Form1::Picture2, Form1::Picture3,
                                        Form1::Picture4, Form1::Picture6};

// The address of each row is stored as its tab's data and read back when a tool tip is wanted, so
// the table must live as long as the window.
struct TabLayout {
  const char* caption;
  const char* key;
  const char* tag;
  const wchar_t* tool_tip;
};
const TabLayout kTabs[] = {
    {"Step One.", "S1", "Path Configuration.", L"Set application's directory."},
    {"Step Two.", "", "", nullptr},
    {"End.", "", "", nullptr},
};

const char* const kColumns[] = {"Name :", "Clone of:", "Info:", "File name:", "Size:", "CRC:"};

// The progress bar takes an int while the counts are 64-bit; a value out of range sticks at the
// nearest limit instead of wrapping to a false position.
int clamp_to_int(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// An absent value stays nullopt, which lets the caller try the next key. A lone backslash is kept:
// the loop stops at one character.
std::optional<std::string> read_home_path(const wchar_t* key) {
  std::optional<std::string> path = read_registry_text(key, L"HomePath");
  if (!path) return std::nullopt;
  // The data file's path is this text followed by "\datas\...": a trailing
  // backslash would double.
  while (path->size() > 1 && path->back() == '\\') path->pop_back();
  return path;
}

// A label's box grows to its text when the font runs wider than the one the
// boxes were measured with, so that no label loses its end; it stays within
// its panel.
int label_width(HWND label, HFONT font, int left) {
  // Two pixels of slack are added and the panel's edge is the limit. Text 170 pixels wide at left
  // 42 in a panel of 599 gives 172; a left past the edge gives 0, and layout then keeps the
  // table's width.
  const int width = win::text_width(label, font, win::window_text(label));
  RECT panel;
  GetClientRect(GetParent(label), &panel);
  return std::min<int>(width + 2, std::max<int>(0, panel.right - left));
}

}  // namespace

// The RomCenter2 key wins when both are present. The text is a path when found is true and a
// message otherwise, so check found before using it.
RomCenterLookup find_romcenter_home() {
  if (auto path = read_home_path(L"Software\\RomCenter2")) return {true, *path};
  RomCenterLookup lookup{false, "Can't find RomCenter V2 setup !"};
  if (auto path = read_home_path(L"Software\\RomCenter")) return {true, *path};
  lookup.text = "Can't find RomCenter V1 setup !";
  return lookup;
}

Form1::Form1(Form1Options options) : options_(std::move(options)) {}

// The order matters. The worker uses run_ and posts to window_, so it is interrupted and joined
// before either goes; its posts do not wait for this thread, so they cannot hold up the join. The
// fonts and the brush go last, after the controls that use them.
Form1::~Form1() {
  if (run_ && worker_.joinable()) run_->interrupt();
  if (worker_.joinable()) worker_.join();
  if (window_) DestroyWindow(window_);
  run_.reset();
  if (label_font_) DeleteObject(label_font_);
  if (control_font_) DeleteObject(control_font_);
  if (shape_brush_) DeleteObject(shape_brush_);
}

HWND Form1::control(Control id) const {
  // An id below TabStrip1 wraps to a huge index and, like one asked for before create_controls has
  // run, gives null instead of reading outside the vector.
  auto index = static_cast<std::size_t>(id - TabStrip1);
  return index < controls_.size() ? controls_[index] : nullptr;
}

FileDialog& Form1::file_dialog() {
  return options_.file_dialog ? *options_.file_dialog : common_dialog_;
}

HWND Form1::create(int show_command) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  register_form_class(
      kClassName, form_window_proc<Form1>, GetSysColorBrush(COLOR_BTNFACE),
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_MESS2RC), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                    LR_DEFAULTCOLOR)),
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_MESS2RC), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                    LR_DEFAULTCOLOR)));

  HMENU menu = CreateMenu();
  AppendMenuW(menu, MF_STRING, Mnu_notes, L"&Notes.");
  HMENU options = CreatePopupMenu();
  AppendMenuW(options, MF_STRING, Mnu_links, L"Parent and BIOS &links");
  AppendMenuW(options, MF_STRING, Mnu_windows_text, L"&Text as Windows shows it");
  AppendMenuW(options, MF_STRING, Mnu_softlists, L"&Software lists too");
  AppendMenuW(options, MF_STRING, Mnu_softlist_beside, L"Software lists &beside the emulator");
  AppendMenuW(options, MF_STRING, Mnu_softlist_folder, L"Software list &folder...");
  AppendMenuW(options, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(options, MF_STRING, Mnu_format_romcenter, L"Data file for &RomCenter 2");
  AppendMenuW(options, MF_STRING, Mnu_format_xml, L"&XML data file (Mess bios v0.88.xml)");
  AppendMenuW(options, MF_STRING, Mnu_format_both, L"Both data files");
  AppendMenuW(options, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(options, MF_STRING, Mnu_skip_devices, L"Leave out &devices");
  AppendMenuW(options, MF_STRING, Mnu_skip_mechanical, L"Leave out &mechanical systems");
  AppendMenuW(options, MF_STRING, Mnu_skip_nodump, L"Leave out ROMs &never dumped");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(options), L"&Options");
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  CreateWindowExW(0, kClassName, to_wide(kCaption).c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                  kOuterWidth / 15, kOuterHeight / 15, nullptr, menu, instance, this);
  if (!window_) return nullptr;

  // Centre on the work area of the monitor the window starts on.
  RECT box;
  GetWindowRect(window_, &box);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& work = monitor.rcWork;
  SetWindowPos(window_, nullptr,
               work.left + std::max(0L, (work.right - work.left - (box.right - box.left)) / 2),
               work.top + std::max(0L, (work.bottom - work.top - (box.bottom - box.top)) / 2), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  Form_Load();
  ShowWindow(window_, show_command);
  UpdateWindow(window_);
  return window_;
}

void Form1::on_destroyed() { window_ = nullptr; }

LRESULT Form1::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      form_opened();
      create_controls();
      layout(win::window_dpi(window_));
      return 0;
    case WM_COMMAND:
      on_command(LOWORD(wparam), HIWORD(wparam));
      return 0;
    // Enter in a field of step one presses the run button, as in a dialog
    // (the message loop's IsDialogMessage asks for the default button).
    case DM_GETDEFID:
      if (!running_ && IsWindowVisible(control(pannel0))) return MAKELRESULT(Command1, DC_HASDEFID);
      return 0;
    // An access key of a label: the message loop's IsDialogMessage moves
    // the focus with this message, as in a dialog.
    case WM_NEXTDLGCTL: {
      HWND target = LOWORD(lparam) ? reinterpret_cast<HWND>(wparam)
                                   : GetNextDlgTabItem(window_, GetFocus(), wparam != 0);
      if (target) SetFocus(target);
      return 0;
    }
    case WM_NOTIFY:
      return on_notify(*reinterpret_cast<const NMHDR*>(lparam));
    case WM_CTLCOLORSTATIC:
      if (HBRUSH brush =
              label_colours(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam))) {
        return reinterpret_cast<LRESULT>(brush);
      }
      break;
    case WM_APP_PAINT_PANEL:
      paint_panel(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
      return 0;
    case WM_TIMER:
      if (wparam == kSyncTimer) apply_worker_state();
      return 0;
    case WM_APP_SYNC:
      sync_posted_ = false;
      apply_worker_state();
      UpdateWindow(window_);
      return 0;
    case WM_APP_RUN_DONE:
      on_run_done();
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      layout(HIWORD(wparam));
      return 0;
    }
    case WM_CLOSE:
      on_close();
      return 0;
    case WM_DESTROY:
      KillTimer(window_, kSyncTimer);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wparam, lparam);
}

void Form1::on_command(int id, int code) {
  switch (id) {
    case Command1:
      if (code == BN_CLICKED) Command1_Click();
      break;
    case Command2:
      if (code == BN_CLICKED) Command2_Click();
      break;
    case Command3:
      if (code == BN_CLICKED) Command3_Click();
      break;
    case Command4:
      if (code == BN_CLICKED) Command4_Click();
      break;
    case Picture1:
      if (code == STN_CLICKED) Picture1_Click();
      break;
    case Picture2:
      if (code == STN_CLICKED) Picture2_Click();
      break;
    case Mnu_notes:
      Mnu_notes_Click();
      break;
    case Mnu_links:
    case Mnu_windows_text:
    case Mnu_softlists:
    case Mnu_skip_devices:
    case Mnu_skip_mechanical:
    case Mnu_skip_nodump:
      Mnu_option_Click(static_cast<Control>(id));
      break;
    case Mnu_softlist_folder:
      Mnu_softlist_folder_Click();
      break;
    case Mnu_softlist_beside:
      Mnu_softlist_beside_Click();
      break;
    case Mnu_format_romcenter:
    case Mnu_format_xml:
    case Mnu_format_both:
      Mnu_format_Click(static_cast<Control>(id));
      break;
    default:
      break;
  }
}

LRESULT Form1::on_notify(const NMHDR& header) {
  if (header.hwndFrom == list_.hwnd() && header.code == LVN_GETDISPINFOW) {
    // The list asks for the text of a row it is about to draw.
    auto& item = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header)).item;
    if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
      const std::wstring text =
          listing_text_for_display(rows_.text(static_cast<std::size_t>(item.iItem), item.iSubItem));
      const std::size_t length =
          std::min<std::size_t>(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
      text.copy(item.pszText, length);
      item.pszText[length] = L'\0';
    }
    return 0;
  }
  if (header.hwndFrom == list_.hwnd() && header.code == LVN_GETINFOTIPW) {
    // Each column's header and text, a line each.
    auto& tip = const_cast<NMLVGETINFOTIPW&>(reinterpret_cast<const NMLVGETINFOTIPW&>(header));
    if (tip.iItem < 0 || static_cast<std::size_t>(tip.iItem) >= shown_rows_ || !tip.pszText ||
        tip.cchTextMax <= 0)
      return 0;
    std::wstring text;
    for (int column = 0; column < static_cast<int>(std::size(kColumns)); ++column) {
      if (column > 0) text += L"\r\n";
      text += to_wide(kColumns[column]) + L" " +
              listing_text_for_display(rows_.text(static_cast<std::size_t>(tip.iItem), column));
    }
    const std::size_t length =
        std::min<std::size_t>(text.size(), static_cast<std::size_t>(tip.cchTextMax - 1));
    text.copy(tip.pszText, length);
    tip.pszText[length] = L'\0';
    return 0;
  }
  if (header.hwndFrom == list_.hwnd() && header.code == LVN_ODFINDITEMW) {
    // Type-ahead: the list asks which row begins with what was typed.
    const auto& find = reinterpret_cast<const NMLVFINDITEMW&>(header);
    if (!(find.lvfi.flags & (LVFI_STRING | LVFI_PARTIAL)) || !find.lvfi.psz) return -1;
    const std::optional<std::size_t> found =
        rows_.find_system(find.lvfi.psz, static_cast<std::size_t>(std::max(0, find.iStart)),
                          shown_rows_, (find.lvfi.flags & LVFI_WRAP) != 0);
    return found ? static_cast<LRESULT>(*found) : -1;
  }
  if (header.code == TTN_GETDISPINFOW && header.hwndFrom == TabCtrl_GetToolTips(tabs_.hwnd())) {
    auto index = static_cast<int>(header.idFrom);
    const auto* tab = reinterpret_cast<const TabLayout*>(tabs_.data(index));
    auto& info = const_cast<NMTTDISPINFOW&>(reinterpret_cast<const NMTTDISPINFOW&>(header));
    info.lpszText = const_cast<wchar_t*>(tab && tab->tool_tip ? tab->tool_tip : L"");
    return 0;
  }
  return 0;
}

void Form1::create_controls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  controls_.assign(Command4 - TabStrip1 + 1, nullptr);
  for (const ControlLayout& item : kControls) {
    HWND parent = item.container < 0 ? window_ : control(kPanels[item.container]);
    controls_[static_cast<std::size_t>(item.id - TabStrip1)] = CreateWindowExW(
        item.ex_style, item.window_class, to_wide(item.text).c_str(), item.style, 0, 0, 0, 0,
        parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr);
  }
  // The panels stand over the tab strip's page.
  for (Control panel : kPanels) {
    SetWindowPos(control(panel), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  tabs_ = win::TabStrip(control(TabStrip1));
  for (int i = 0; i < static_cast<int>(std::size(kTabs)); ++i) {
    tabs_.insert(i, kTabs[i].caption, reinterpret_cast<LPARAM>(&kTabs[i]));
  }
  list_ = win::ListView(control(ListView1));
  // The window keeps its size; a row whose texts its columns cut shows
  // them whole in a tip when the mouse rests on it.
  ListView_SetExtendedListViewStyle(list_.hwnd(),
                                    LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_INFOTIP);
  progress_ = win::ProgressBar(control(ProgressBar1));

  picture_set_clickable(control(Picture1), true);
  picture_set_clickable(control(Picture2), true);
  picture_set_bitmap(control(Image1), make_banner_bitmap(kBannerWidth, kBannerHeight));

  HWND tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_,
                              nullptr, instance, nullptr);
  controls_[ToolTips - TabStrip1] = tips;
  for (Control tipped : {Picture1, Picture2, Label7}) {
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(control(tipped));
    tool.lpszText = const_cast<wchar_t*>(tipped == Label7 ? L"" : L"Change Directory.");
    SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  // Tool tips as wide as a long path needs, wrapped within the screen.
  SendMessageW(tips, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN) / 2);
  shape_brush_ = CreateSolidBrush(RGB(128, 128, 128));
}

// Runs at creation and again on each DPI change, so everything is computed from the table's twips,
// not from the current pixel sizes; repeated changes therefore add up no rounding.
void Form1::layout(int dpi) {
  const int old_dpi = dpi_;
  dpi_ = dpi;
  auto px = [dpi](int twips) { return win::twips_to_px(twips, dpi); };
  // The window is sized first because the client area measured below depends on it.
  SetWindowPos(window_, nullptr, 0, 0, px(kOuterWidth), px(kOuterHeight),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

  // The old fonts stay alive until the controls have been given the new ones, and are deleted at
  // the end.
  HFONT old_label = label_font_, old_control = control_font_;
  label_font_ = win::create_font(L"MS Sans Serif", 825, true, dpi);
  control_font_ = win::create_font(L"MS Sans Serif", 825, false, dpi);

  RECT client;
  GetClientRect(window_, &client);
  for (const ControlLayout& item : kControls) {
    int left = px(item.left), top = px(item.top), width = px(item.width), height = px(item.height);
    if (item.id == ListView1) {
      // The list's box reaches past the window's client area; keep its
      // scroll bars and last rows in sight.
      width = std::min<int>(width, client.right - left);
      height = std::min<int>(height, client.bottom - top);
    }
    HWND window = control(item.id);
    // The data file's label keeps its box (it shortens a long path instead).
    if (item.font == Font::label && item.id != Label7)
      width = std::max(width, label_width(window, label_font_, left));
    MoveWindow(window, left, top, width, height, TRUE);
    if (item.font != Font::none) {
      SendMessageW(window, WM_SETFONT,
                   reinterpret_cast<WPARAM>(item.font == Font::label ? label_font_ : control_font_),
                   TRUE);
    }
  }
  // The loop has just given Exit its full width from the table, so the row is divided again if
  // "Show changes" is visible.
  layout_end_buttons();
  const int icon_size = px(kIconSize);
  for (Control picture : kIconPictures) {
    const int icon = picture == Picture1 || picture == Picture2 ? IDI_BROWSE : IDI_TICK;
    picture_set_icon(control(picture), static_cast<HICON>(LoadImageW(
                                           GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon),
                                           IMAGE_ICON, icon_size, icon_size, 0)));
  }
  // Widths are scaled from what they are now, which keeps columns the user has dragged: 100 pixels
  // at 96 DPI become 150 at 144. On the first layout there are no columns yet.
  if (old_dpi != dpi && list_.column_count() > 0) {
    for (int i = 0; i < list_.column_count(); ++i) {
      list_.set_column_width(i, MulDiv(list_.column_width(i), dpi, old_dpi));
    }
  }
  if (old_label) DeleteObject(old_label);
  if (old_control) DeleteObject(old_control);
  InvalidateRect(window_, nullptr, TRUE);
}

// Called for a panel that is painting itself. A shape belonging to another panel is skipped, so
// one without shapes draws nothing here.
void Form1::paint_panel(HDC dc, HWND panel) {
  for (const ShapeLayout& shape : kShapes) {
    if (control(kPanels[shape.container]) != panel) continue;
    RECT box{win::twips_to_px(shape.left, dpi_), win::twips_to_px(shape.top, dpi_),
             win::twips_to_px(shape.left + shape.width, dpi_),
             win::twips_to_px(shape.top + shape.height, dpi_)};
    FillRect(dc, &box, shape_brush_);
  }
}

HBRUSH Form1::label_colours(HWND label, HDC dc) {
  const int id = GetDlgCtrlID(label);
  // The control table decides what counts as a label. The other static or read-only controls get
  // null and with it the default colours.
  const bool is_label = std::any_of(
      std::begin(kControls), std::end(kControls),
      [&](const ControlLayout& item) { return item.id == id && item.font == Font::label; });
  if (!is_label) return nullptr;
  // Labels are transparent: the panel's face, or the grey box, shows through.
  SetBkMode(dc, TRANSPARENT);
  // The captions of step one stand on the grey boxes and need the light colour; the others stand
  // on the panel's face.
  SetTextColor(dc, id == Label1 || id == Label2 ? GetSysColor(COLOR_HIGHLIGHTTEXT) : RGB(0, 0, 0));
  // The null brush paints nothing, which leaves the background showing. It is a stock object and
  // must not be deleted.
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

void Form1::Form_Load() {
  RECT box;
  GetClientRect(list_.hwnd(), &box);
  // Room for the vertical scroll bar that a full list shows, so that it needs
  // no horizontal one.
  const int scroll_bar = MulDiv(GetSystemMetrics(SM_CXVSCROLL), dpi_, 96);
  const int width =
      std::max<int>(0, box.right - box.left - scroll_bar) / static_cast<int>(std::size(kColumns));
  for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i)
    list_.add_column(i, kColumns[i], width);

  // What the last successful run kept comes first, even a path that has gone
  // since: the user sees what it was, and the run says what is wrong with it.
  // Then RomCenter's own folder; the fields' defaults where neither is found.
  romcenter_ = find_romcenter_home();
  const WizardSettings kept = load_wizard_settings();
  if (kept.romcenter_dir) {
    win::set_window_text(control(Text1), *kept.romcenter_dir);
  } else if (romcenter_.found) {
    win::set_window_text(control(Text1), romcenter_.text);
  }
  if (kept.emulator) win::set_window_text(control(Text2), *kept.emulator);
  HMENU menu = GetMenu(window_);
  CheckMenuItem(menu, Mnu_links, kept.links ? MF_CHECKED : MF_UNCHECKED);
  CheckMenuItem(menu, Mnu_windows_text, kept.windows_text ? MF_CHECKED : MF_UNCHECKED);
  CheckMenuItem(menu, Mnu_softlists, kept.software_lists ? MF_CHECKED : MF_UNCHECKED);
  CheckMenuItem(menu, Mnu_skip_devices, kept.skip_devices ? MF_CHECKED : MF_UNCHECKED);
  CheckMenuItem(menu, Mnu_skip_mechanical, kept.skip_mechanical ? MF_CHECKED : MF_UNCHECKED);
  CheckMenuItem(menu, Mnu_skip_nodump, kept.skip_nodump ? MF_CHECKED : MF_UNCHECKED);
  Mnu_format_Click(kept.formats == WizardSettings::Formats::xml    ? Mnu_format_xml
                   : kept.formats == WizardSettings::Formats::both ? Mnu_format_both
                                                                   : Mnu_format_romcenter);
  show_software_list_folder_choice();
  RedrawWindow(window_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// Exactly one of the three panels is visible for a step from 0 to 2.
void Form1::show_step(int step) {
  for (int i = 0; i < 3; ++i) win::set_visible(control(kPanels[i]), i == step);
}

std::string Form1::field_path(Control id) const {
  return unquoted_path(win::window_text(control(id)));
}

void Form1::show_error(const std::string& message) {
  (options_.show_error ? options_.show_error : show_error_box)(window_, wizard_message(message));
}

// A supplied function takes the place of the message box. In the box No is the default button, so
// a stray Enter does not stop a run.
bool Form1::ask(const std::string& question) {
  if (options_.ask) return options_.ask(window_, question);
  return win::message_box(window_, question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

namespace {
// An empty text counts as blank, since find_first_not_of gives npos for it too.
bool blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }
}  // namespace

void Form1::Command1_Click() {
  if (running_) return;
  // An empty field would only give a garbled path further on.
  const struct {
    Control field;
    const char* message;
  } required[] = {
      {Text1, "Please give the RomCenter folder: the folder RomCenter is installed in."},
      {Text2, "Please give the emulator's path: its program file, such as C:\\mess\\messgui.exe."},
  };
  for (const auto& item : required) {
    if (blank(win::window_text(control(item.field)))) {
      show_error(item.message);
      SetFocus(control(item.field));
      return;
    }
  }
  // The software lists' folder is settled before anything starts: the
  // picker, when it must be asked for, comes first.
  softlist_folder_.clear();
  softlist_folder_refused_ = false;
  // An emulator that is not there fails the run before any list is read:
  // no folder is asked for it.
  const bool emulator_found = !options_.listing.empty() || is_regular_file(field_path(Text2));
  if (option_checked(Mnu_softlists) && emulator_found) {
    if (std::optional<std::string> folder = software_list_folder(true)) {
      softlist_folder_ = *folder;
    } else {
      softlist_folder_refused_ = true;
    }
  }
  show_step(1);
  tabs_.select(1);
  tabs_.set_caption(0, "Ok. ->");
  RedrawWindow(window_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);

  running_ = true;
  close_pending_ = false;
  stop_pending_ = false;
  EnableWindow(control(Command1), FALSE);
  EnableWindow(control(Command4), TRUE);
  run_view_ = std::make_unique<WizardRun>(rows_, [this] { post_sync(); });
  run_error_.clear();
  SetTimer(window_, kSyncTimer, kSyncIntervalMs, nullptr);

  RunSettings settings;
  settings.romcenter_dir = field_path(Text1);
  if (options_.listing.empty()) {
    settings.emulator = field_path(Text2);
  } else {
    settings.listing = options_.listing;
  }
  settings.work_parent = options_.work_parent;
  settings.conversion.links = option_checked(Mnu_links);
  if (option_checked(Mnu_windows_text)) settings.conversion.text = TextEncoding::windows_1252;
  Selection& selection = settings.conversion.selection;
  selection.skip[static_cast<std::size_t>(SelectionRule::devices)] =
      option_checked(Mnu_skip_devices);
  selection.skip[static_cast<std::size_t>(SelectionRule::mechanical)] =
      option_checked(Mnu_skip_mechanical);
  selection.skip[static_cast<std::size_t>(SelectionRule::nodump)] = option_checked(Mnu_skip_nodump);
  const WizardSettings::Formats written = formats();
  if (written == WizardSettings::Formats::xml) {
    // The XML keeps the listing's text and names every parent.
    settings.conversion.format = DataFileFormat::logiqx;
    settings.conversion.links = false;
    settings.conversion.text = TextEncoding::as_listed;
  }
  run_settings_ = {*settings.romcenter_dir,
                   field_path(Text2),
                   option_checked(Mnu_links),
                   option_checked(Mnu_windows_text),
                   option_checked(Mnu_softlists),
                   option_checked(Mnu_skip_devices),
                   option_checked(Mnu_skip_mechanical),
                   option_checked(Mnu_skip_nodump),
                   written};

  if (written == WizardSettings::Formats::both) {
    // Both data files: the XML one from the listing the RomCenter 2 one was
    // made from, before the run removes it.
    settings.after_conversion = [this, settings](const std::string& listing) {
      ConversionOptions xml = settings.conversion;
      xml.format = DataFileFormat::logiqx;
      xml.links = false;
      xml.text = TextEncoding::as_listed;
      xml.changes_file.clear();
      xml.listing = listing;
      xml.romcenter_dir = settings.romcenter_dir;
      xml.emulator = settings.emulator;
      run_view_->xml_result = convert_listing(run_view_->second_pass(), xml);
    };
  }
  auto work = [this, settings, written] {
    std::string error;
    ConversionResult result;
    try {
      if (options_.run) {
        options_.run(*run_, *run_view_, settings);
      } else {
        result = run_->execute(*run_view_);
      }

      // The main data file is written; the lists come after it, and none of
      // their failures undoes it.
      if (!softlist_folder_.empty()) {
        run_view_->lists_starting();
        try {
          // The lists in the data files chosen, with what is left out of
          // them.
          SoftwareListSettings lists{softlist_folder_, settings.romcenter_dir.value_or(""), "", ""};
          lists.options.xml = written == WizardSettings::Formats::xml;
          lists.options.skip_nodump = settings.conversion.selection.skips(SelectionRule::nodump);
          run_view_->lists_result = convert_software_lists(lists, *run_view_);
          if (written == WizardSettings::Formats::both) {
            lists.options.xml = true;
            run_view_->lists_starting();
            run_view_->xml_lists_result =
                convert_software_lists(lists, run_view_->second_lists_pass());
          }
        } catch (const SoftwareListStopped& stopped) {
          // Shown by the end step after Stop; closing leaves without it.
          run_view_->lists_stopped_after = stopped.data_files_written;
        } catch (const Error& failure) {
          run_view_->lists_error = printable_message(failure.what());
        }
      }
    } catch (const std::exception& failure) {
      error = printable_message(failure.what());
      if (error.empty()) error = "The run failed.";
    } catch (...) {
      error = "The run failed on an unexpected error.";
    }
    {
      std::lock_guard lock(error_mutex_);
      run_error_ = std::move(error);
      run_result_ = std::move(result);
    }
    PostMessageW(window_, WM_APP_RUN_DONE, 0, 0);
  };
  try {
    // The work files of an earlier, failed run go now.
    if (run_) run_->remove_work_files();
    run_ = std::make_unique<Run>(settings);
    worker_ = std::thread(std::move(work));
  } catch (const std::exception& failure) {
    running_ = false;
    KillTimer(window_, kSyncTimer);
    back_to_step_one();
    show_error("The conversion could not start: " + printable_message(failure.what()));
  }
}

void Form1::on_run_done() {
  // The post is the worker's last act, so this wait is short. The thread must be joined before a
  // later run assigns worker_ again.
  if (worker_.joinable()) worker_.join();
  running_ = false;
  KillTimer(window_, kSyncTimer);
  // The timer is stopped by now; this brings over what the worker stored since the last update.
  apply_worker_state();
  if (close_pending_) {
    // The user has already chosen to close, so the outcome is not shown.
    leave();
    return;
  }
  outcome_pending_ = true;
  // The close question, asked while the run went on, no longer applies: it
  // goes, and the outcome shows once it has (on_close), never beneath it.
  if (asking_) {
    withdraw_question();
    return;
  }
  show_outcome();
}

void Form1::show_outcome() {
  if (!outcome_pending_) return;
  outcome_pending_ = false;
  std::string error;
  ConversionResult result;
  {
    std::lock_guard lock(error_mutex_);
    error = run_error_;
    result = run_result_;
  }
  if (!error.empty() && stop_pending_) {
    // The user stopped it and knows: step one again, the earlier data file
    // as it was.
    exit_status_ = exit_stopped;
    try {
      if (run_) run_->remove_work_files();
    } catch (...) {
      // The next run, or Exit, tries again.
    }
    back_to_step_one();
    return;
  }
  if (!error.empty()) {
    exit_status_ = exit_failed;
    back_to_step_one();
    show_error(error);
    return;
  }
  exit_status_ =
      run_view_ && (!run_view_->lists_error.empty() || !run_view_->lists_result.failed.empty())
          ? exit_failed
      : run_view_ && run_view_->lists_stopped_after ? exit_stopped
                                                    : 0;
  show_end_step(result);
  // Not keeping them costs the user only some typing next time.
  save_wizard_settings(run_settings_);
}

namespace {

// Zero takes the plural: "1 row", but "0 rows" and "2 rows".
std::string plural(std::int64_t count, const char* one, const char* many) {
  return win::format_count(count) + " " + (count == 1 ? one : many);
}

// A path as the user reads it: whole, whatever form it was typed in.
std::string full_path(const std::string& path) {
  const std::wstring wide = to_wide(path);
  // The first call returns the size with the terminator, the second the length without it: for
  // C:\temp 8, then 7. A second result of 8 or more means the path no longer fits, and the text is
  // returned as it was typed.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (got == 0 || got >= size) return path;
  full.resize(got);
  return to_utf8(full);
}

}  // namespace

// What the run did, in the end step: the data file's real path in the
// label's own form, and beside it the rows and whatever the user should know
// about them.
void Form1::show_end_step(const ConversionResult& result) {
  tabs_.set_caption(1, "Ok. ->");
  tabs_.select(2);
  const std::string data_file =
      result.data_file.empty() ? std::string() : full_path(result.data_file);
  if (!data_file.empty()) {
    HWND label = control(Label7);
    RECT box;
    GetClientRect(label, &box);
    const auto in_label = [&](const std::string& path) {
      return "( Data file : \"" + path + "\" )";
    };
    win::set_window_text(label, in_label(shorten_path(data_file, [&](const std::string& path) {
                           return win::text_width(label, label_font_, in_label(path)) <= box.right;
                         })));
    const std::wstring tip = to_wide(data_file);
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(control(Label7));
    tool.lpszText = const_cast<wchar_t*>(tip.c_str());
    SendMessageW(control(ToolTips), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }

  const auto xml_summary = [](const ConversionResult& xml) {
    return xml_data_file_contents(xml, win::format_count) + " written";
  };
  std::string summary =
      result.format == DataFileFormat::logiqx
          ? xml_summary(result)
          : plural(result.rows_written, "row", "rows") + " written, one for each ROM image";
  // Both data files: the XML one's line after the RomCenter 2 one's.
  std::string xml_file;
  if (run_view_ && run_view_->xml_result) {
    xml_file = full_path(run_view_->xml_result->data_file);
    summary += ".\r\nThe XML data file: " + xml_summary(*run_view_->xml_result) + " to " + xml_file;
  }
  // The rest as the terminal tells it, a line each: the box shows four.
  ConversionResult shown = result;
  shown.data_file = data_file;
  if (!result.kept_file.empty()) shown.kept_file = full_path(result.kept_file);
  // The listing as the user knows it: the work file it was captured in is
  // gone by now.
  const std::string listing = options_.listing.empty()
                                  ? "that " + run_settings_.emulator.value_or("") + " wrote"
                                  : options_.listing;
  for (const ReportLine& line : conversion_report(shown, listing, win::format_count))
    summary += (line.continues ? "\r\n" : ".\r\n") + printable(line.text);
  summary += ".";
  summary += software_lists_summary(folder_of(data_file));
  // What went wrong comes first, where the eye lands: the box shows only
  // its first lines.
  if (const std::string warning = end_step_warning(); !warning.empty())
    summary = warning + "\r\n" + summary;
  changes_ = {};
  changes_.shown = Form3::changes_text(result.changes, run_settings_.windows_text);
  std::string file = changes_list(result.changes);
  if (run_view_ && !softlist_folder_.empty() && run_view_->lists_error.empty()) {
    // The lists' lines after the Mess data file's, sorted by list and name
    // as the command line sorts them.
    changes_.shown +=
        software_lists_changes_list(run_view_->lists_result.changes,
                                    [](const DataFileChanges& changes, const std::string& prefix) {
                                      return Form3::changes_text(changes, false, prefix);
                                    });
    file += software_lists_changes_list(run_view_->lists_result.changes);
  }
  changes_.file = changes_file_text(std::move(file));
  changes_.inputs = {field_path(Text2)};
  if (!options_.listing.empty()) changes_.inputs.push_back(options_.listing);
  if (!data_file.empty()) changes_.outputs = {data_file};
  if (run_view_) {
    for (const SoftwareListChanges& list : run_view_->lists_result.changes) {
      changes_.outputs.push_back(
          join_path(folder_of(data_file),
                    software_list_data_file_name(
                        list.list_name, run_settings_.formats == WizardSettings::Formats::xml)));
    }
  }
  changes_.folder = folder_of(data_file);
  win::set_visible(control(Command3), !changes_.shown.empty());
  layout_end_buttons();
  HWND box = control(Text3);
  RECT area;
  SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  // A path stays on one line: the box breaks lines at spaces, the path's
  // own become no-break ones, and a path longer than a line loses its
  // first folders.
  std::vector<std::string> paths = {
      data_file,        shown.kept_file, folder_of(data_file), run_settings_.emulator.value_or(""),
      options_.listing, softlist_folder_};
  if (run_view_) {
    const SoftwareListsResult& lists = run_view_->lists_result;
    for (const SoftwareListFailure& failed : lists.failed) paths.push_back(failed.file);
    for (const SkippedFile& skipped : lists.skipped) paths.push_back(skipped.file);
    for (const KeptFile& kept : lists.kept_files) paths.push_back(kept.kept);
  }
  std::sort(paths.begin(), paths.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& path : paths) {
    if (path.empty()) continue;
    // Room for the colon or full stop after it.
    std::string whole = shorten_path(path, [&](const std::string& text) {
      return win::text_width(box, control_font_, text + ": ") <= area.right - area.left;
    });
    for (std::size_t at = 0; (at = whole.find(' ', at)) != std::string::npos;)
      whole.replace(at, 1, "\u00a0");
    for (std::size_t at = 0; (at = summary.find(path, at)) != std::string::npos;) {
      summary.replace(at, path.size(), whole);
      at += whole.size();
    }
  }
  win::set_window_text(box, summary);
  // A scroll bar only when the text needs one.
  TEXTMETRICW metrics{};
  HDC dc = GetDC(box);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)));
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(box, dc);
  const auto lines = SendMessageW(box, EM_GETLINECOUNT, 0, 0);
  ShowScrollBar(box, SB_VERT,
                metrics.tmHeight > 0 && lines * metrics.tmHeight > area.bottom - area.top);
  show_step(2);
}

void Form1::back_to_step_one() {
  changes_ = {};
  win::set_visible(control(Command3), false);
  layout_end_buttons();
  win::set_visible(control(Picture3), false);
  win::set_visible(control(Picture4), false);
  list_.set_item_count(0, 0);
  rows_.clear();
  shown_rows_ = 0;
  progress_.set_marquee(false);
  progress_.set_range(0, 100);
  progress_.set_pos(0);
  shown_min_ = shown_max_ = shown_value_ = -1;
  win::set_window_text(control(Label8), "");
  shown_status_.clear();
  tabs_.set_caption(0, kTabs[0].caption);
  tabs_.select(0);
  show_step(0);
  EnableWindow(control(Command1), TRUE);
}

void Form1::post_sync() {
  // exchange returns the earlier value, so only the first caller posts until the window has taken
  // the message. A fast worker therefore cannot flood the queue.
  if (!sync_posted_.exchange(true)) PostMessageW(window_, WM_APP_SYNC, 0, 0);
}

void Form1::apply_worker_state() {
  const RunProgress p = run_view_ ? run_view_->progress() : RunProgress();
  if (p.extract_mark && !win::has_visible_style(control(Picture3))) {
    win::set_visible(control(Picture3), true);
    UpdateWindow(control(Picture3));
  }
  if (p.save_mark && !win::has_visible_style(control(Picture4)))
    win::set_visible(control(Picture4), true);
  if (p.list_enabled) EnableWindow(list_.hwnd(), TRUE);

  if (p.waiting) {
    const std::string status =
        "Waiting for another mess2rc run into " + printable(p.waiting_folder) + " to end.";
    show_status(status);
    return apply_rows();
  }
  if (p.emulator_reported && !p.counting) {
    // Until the listing can be counted, the bar runs to and fro, and the
    // listing's growth and the time show that the emulator is at work.
    const std::int64_t seconds = p.emulator_elapsed_ms / 1000;
    char status[96];
    std::snprintf(status, sizeof status, "The emulator has written %.1f MB of listing in %lld s.",
                  static_cast<double>(p.listing_bytes) / 1e6, static_cast<long long>(seconds));
    show_status(status);
  }
  progress_.set_marquee(p.emulator_reported && !p.counting);
  if (!p.counting && p.emulator_reported) return apply_rows();

  const std::int64_t low = p.min, high = p.max, value = p.value;
  if (p.lists_running) {
    const std::int64_t count = p.lists, ended = p.lists_ended;
    std::string status =
        "Software lists: " + win::format_count(ended) + " of " + win::format_count(count) + " done";
    if (ended < count) status += "; reading " + p.list_reading;
    show_status(status);
    if (count != shown_max_ || shown_min_ != 0) {
      progress_.set_range(0, clamp_to_int(count));
      shown_min_ = 0;
      shown_max_ = count;
      shown_value_ = -1;
    }
    if (ended != shown_value_) {
      progress_.set_pos(clamp_to_int(ended));
      shown_value_ = ended;
    }
    return apply_rows();
  }
  if (p.counting) {
    // The emulator's figures are history once the conversion has begun.
    const ProgressUnit unit = p.unit;
    const std::int64_t lines = p.lines;
    const int percent =
        high > low ? static_cast<int>(std::clamp<double>(
                         100.0 * static_cast<double>(value - low) / static_cast<double>(high - low),
                         0, 100))
                   : 0;
    const std::string status =
        unit == ProgressUnit::lines
            ? "Converting the listing: line " + win::format_count(value) + " of " +
                  win::format_count(high) + "."
            : "Converting the listing: line " + win::format_count(lines) + " (" +
                  std::to_string(percent) + "%" +
                  (unit == ProgressUnit::compressed_bytes ? " of the compressed file" : "") + ").";
    show_status(status);
  }
  // The bar's range is an int: a listing's bytes past 2 GiB are shown
  // halved as often as that takes.
  int shift = 0;
  while ((std::max(high, -low) >> shift) > INT_MAX) ++shift;
  if (low != shown_min_ || high != shown_max_) {
    progress_.set_range(clamp_to_int(low >> shift), clamp_to_int(high >> shift));
    shown_min_ = low;
    shown_max_ = high;
    shown_value_ = -1;
  }
  if (value != shown_value_) {
    progress_.set_pos(clamp_to_int(value >> shift));
    shown_value_ = value;
  }
  apply_rows();
}

// Step two's line under the bar; once Stop is pressed it says so until the
// run has ended.
void Form1::show_status(const std::string& status) {
  if (stop_pending_ && running_ && status != kStopping) return;
  if (status == shown_status_) return;
  win::set_window_text(control(Label8), status);
  shown_status_ = status;
}

void Form1::apply_rows() {
  const std::size_t rows = rows_.size();
  if (rows != shown_rows_) {
    const int count = static_cast<int>(std::min<std::size_t>(rows, INT_MAX));
    // The flags stop the list from repainting everything and from jumping whenever rows are added.
    list_.set_item_count(count, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    shown_rows_ = rows;
    // While the rows arrive the user watches them arrive.
    if (running_ && count > 0) list_.ensure_visible(count - 1);
  }
}

void Form1::Command2_Click() { leave(); }

void Form1::Command3_Click() {
  if (!changes_.shown.empty()) Form3::show(window_, changes_, file_dialog());
}

// Stops the run as closing does, but the window stays: step one again, or
// the end step when the Mess data file was already in place.
void Form1::Command4_Click() {
  if (!running_ || stop_pending_ || close_pending_) return;
  stop_pending_ = true;
  EnableWindow(control(Command4), FALSE);
  show_status(kStopping);
  if (run_view_) run_view_->request_stop();
  if (run_) run_->interrupt();
}

// Exit spans the row alone, or leaves its right to "Show changes".
void Form1::layout_end_buttons() {
  const bool changes = win::has_visible_style(control(Command3));
  // 5865 - 30 - 60 = 5775: Exit then runs from 30 to 5805 and leaves a gap of 60 twips before the
  // other button.
  const int width = changes ? kChangesButtonLeft - 30 - 60 : 8835;
  MoveWindow(control(Command2), win::twips_to_px(30, dpi_), win::twips_to_px(960, dpi_),
             win::twips_to_px(width, dpi_), win::twips_to_px(360, dpi_), TRUE);
}

void Form1::leave() {
  try {
    if (run_) run_->remove_work_files();
  } catch (...) {
    // Leaving must not fail on a work file that cannot be removed.
  }
  // The window's end is counted by form_closed, which lets the program finish if no other form is
  // open.
  DestroyWindow(window_);
}

void Form1::on_close() {
  if (!running_ && !outcome_pending_) {
    // The close box leaves as Exit does, whatever the step.
    leave();
    return;
  }
  if (close_pending_ || asking_) return;
  asking_ = true;
  // What stopping keeps, as it stands when the question is asked.
  const bool yes =
      ask(run_view_ && run_view_->progress().lists_running
              ? "The software lists are being converted. Stop and close mess2rc?\n\n"
                "The Mess data file is in place already, and so are the software-list data "
                "files written so far; the lists not yet written keep their earlier data files."
              : "A run is in progress. Stop it and close mess2rc?\n\n"
                "The earlier data file is then kept as it was.");
  asking_ = false;
  if (!running_) {
    // The run ended while the question was open. Yes still means leave (the
    // user wanted to go, whatever the run did); otherwise the question was
    // withdrawn or answered No: the outcome shows now.
    if (yes) {
      leave();
    } else {
      show_outcome();
    }
    return;
  }
  if (!yes) return;
  // The window goes at once; the program ends once the run has stopped and
  // its work files are gone.
  close_pending_ = true;
  exit_status_ = exit_stopped;
  if (run_view_) run_view_->request_stop();
  ShowWindow(window_, SW_HIDE);
  if (run_) run_->interrupt();
}

namespace {

// Carries the owner into the callback and the window it found back out.
struct QuestionSearch {
  HWND owner;
  HWND found;
};

// A named callback rather than a lambda: the 32-bit build needs its stdcall.
BOOL CALLBACK find_question(HWND top, LPARAM data) {
  auto* s = reinterpret_cast<QuestionSearch*>(data);
  wchar_t name[16] = {};
  GetClassNameW(top, name, static_cast<int>(std::size(name)));
  // #32770 is the system's class for dialogs, message boxes among them. TRUE goes on to the next
  // window and FALSE ends the search.
  if (GetWindow(top, GW_OWNER) != s->owner || std::wstring_view(name) != L"#32770") return TRUE;
  s->found = top;
  return FALSE;
}

}  // namespace

// The close question is a message box of this thread, owned by the window.
void Form1::withdraw_question() {
  QuestionSearch search{window_, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), find_question, reinterpret_cast<LPARAM>(&search));
  // Ending the box with IDNO makes ask return false, so on_close goes on to show the outcome. If
  // no such box is found, nothing happens.
  if (search.found) EndDialog(search.found, IDNO);
}

void Form1::Mnu_notes_Click() { Form2::show(window_); }

// A run takes the options as they are when it starts; a change during it
// counts from the next one.
void Form1::Mnu_option_Click(Control item) {
  CheckMenuItem(GetMenu(window_), item, option_checked(item) ? MF_UNCHECKED : MF_CHECKED);
}

bool Form1::option_checked(Control item) const {
  return (GetMenuState(GetMenu(window_), item, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

std::optional<std::string> Form1::software_list_folder(bool ask_when_missing) {
  if (std::optional<std::string> kept = load_software_list_folder(); kept && is_directory(*kept))
    return kept;
  const std::string emulator = field_path(Text2);
  if (emulator.find('\\') != std::string::npos) {
    const std::string beside = strip_file_name(emulator) + "\\hash";
    if (is_directory(beside)) return beside;
  }
  if (!ask_when_missing) return std::nullopt;
  return choose_software_list_folder();
}

std::optional<std::string> Form1::choose_software_list_folder() {
  std::optional<std::string> start = software_list_folder(false);
  FolderSettings settings{
      "Choose the folder of the emulator's software lists (its hash folder, which holds "
      "files such as nes.xml).",
      browse_start_folder(start ? *start : field_path(Text2), start.has_value())};
  std::optional<std::string> chosen = file_dialog().show_folder(window_, settings);
  if (chosen) save_software_list_folder(*chosen);
  show_software_list_folder_choice();
  return chosen;
}

void Form1::Mnu_softlist_folder_Click() {
  // The folder was settled when the run started, so no choice is offered while it goes on.
  if (running_) return;
  choose_software_list_folder();
}

void Form1::Mnu_format_Click(Control item) {
  CheckMenuRadioItem(GetMenu(window_), Mnu_format_romcenter, Mnu_format_both, item, MF_BYCOMMAND);
}

WizardSettings::Formats Form1::formats() const {
  if (option_checked(Mnu_format_xml)) return WizardSettings::Formats::xml;
  if (option_checked(Mnu_format_both)) return WizardSettings::Formats::both;
  return WizardSettings::Formats::romcenter;
}

void Form1::Mnu_softlist_beside_Click() {
  if (running_) return;
  forget_software_list_folder();
  show_software_list_folder_choice();
}

void Form1::show_software_list_folder_choice() {
  const bool chosen = load_software_list_folder().has_value();
  HMENU menu = GetMenu(window_);
  CheckMenuItem(menu, Mnu_softlist_folder, chosen ? MF_CHECKED : MF_UNCHECKED);
  CheckMenuItem(menu, Mnu_softlist_beside, chosen ? MF_UNCHECKED : MF_CHECKED);
}

std::string Form1::end_step_warning() const {
  std::vector<std::string> parts;
  if (softlist_folder_refused_) parts.push_back("no software list was converted");
  if (run_view_ && !softlist_folder_.empty()) {
    const SoftwareListsResult& lists = run_view_->lists_result;
    if (!run_view_->lists_error.empty()) parts.push_back("no software list was converted");
    if (run_view_->lists_stopped_after) parts.push_back("the software lists were stopped");
    if (!lists.failed.empty())
      parts.push_back(plural(static_cast<std::int64_t>(lists.failed.size()), "software list",
                             "software lists") +
                      " failed");
    if (!lists.only_disks.empty())
      parts.push_back(
          plural(static_cast<std::int64_t>(lists.only_disks.size()), "list holds", "lists hold") +
          " only disks");
    if (!lists.skipped.empty())
      parts.push_back(
          plural(static_cast<std::int64_t>(lists.skipped.size()), "file was", "files were") +
          " skipped");
  }
  if (parts.empty()) return {};
  std::string text = "Warning: ";
  for (std::size_t i = 0; i < parts.size(); ++i)
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  return text + "; why is told below.";
}

std::string Form1::software_lists_summary(const std::string& datas_folder) const {
  if (softlist_folder_refused_) {
    return "\r\nNo software list was converted: no folder was chosen for them (Options, "
           "Software list folder...).";
  }
  if (softlist_folder_.empty() || !run_view_) return "";
  if (!run_view_->lists_error.empty())
    return "\r\nNo software list was converted: " + run_view_->lists_error + ".";
  if (const auto written = run_view_->lists_stopped_after) {
    return "\r\nThe software lists were stopped after " +
           plural(*written, "data file", "data files") +
           "; the lists not yet written keep their earlier data files.";
  }
  // As the terminal tells it: the summary and the lists' changes first,
  // then a line for each note and warning.
  const std::vector<ReportLine> report =
      software_lists_report(run_view_->lists_result, datas_folder, win::format_count);
  std::string text;
  for (const bool summary : {true, false}) {
    for (const ReportLine& line : report) {
      if ((line.kind == ReportLine::Kind::summary) != summary) continue;
      text += (text.empty() || line.continues ? "\r\n" : ".\r\n") + printable(line.text);
    }
  }
  if (!text.empty()) text += ".";
  if (const auto& xml = run_view_->xml_lists_result)
    text += "\r\nThe software lists' XML data files: " +
            plural(xml->data_files, "data file", "data files") + " written.";
  // Which folder the lists came from: a folder chosen once stays chosen
  // whatever the emulator, until "beside the emulator" is chosen again.
  return text + "\r\nSoftware lists read from " + printable(softlist_folder_) + ".";
}

void Form1::Picture1_Click() {
  if (running_) return;
  const FolderSettings settings = romcenter_browse_settings(field_path(Text1));
  if (auto chosen = file_dialog().show_folder(window_, settings)) {
    win::set_window_text(control(Text1), *chosen);
  }
}

void Form1::Picture2_Click() {
  if (running_) return;
  const OpenFileSettings settings = emulator_browse_settings(field_path(Text2));
  if (auto chosen = file_dialog().show_open(window_, settings)) {
    win::set_window_text(control(Text2), *chosen);
  }
}

}  // namespace mess2rc
