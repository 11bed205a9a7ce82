/*
 * Implements the picture and panel window classes, the count of open forms, the drawing of the
 * banner and the message loop. A picture's state hangs on its window from WM_NCCREATE to
 * WM_NCDESTROY, and the picture_set functions change it from outside. Clicks and the messages of a
 * panel's children go up to the parent with SendMessage, so the parent has answered before the
 * sender goes on. The form count and its handler are globals without a lock, to be used from one
 * thread.
 */
#include "app/widgets.h"

#include <algorithm>
#include <utility>

namespace mess2rc {

namespace {

constexpr COLORREF kPictureGround = RGB(192, 192, 192);

// One per picture window, which frees it. Both handles are owned: each is released when replaced
// and at WM_NCDESTROY. pressed holds from a button press on a clickable picture until the release
// or the loss of the capture.
struct PictureData {
  HICON icon = nullptr;
  HBITMAP bitmap = nullptr;
  bool clickable = false;
  bool pressed = false;
};

// Null before WM_NCCREATE and after WM_NCDESTROY, so callers test it.
PictureData* picture_data(HWND picture) {
  return reinterpret_cast<PictureData*>(GetWindowLongPtrW(picture, GWLP_USERDATA));
}

void paint_picture(HWND picture, HDC dc) {
  RECT box;
  GetClientRect(picture, &box);
  PictureData* data = picture_data(picture);
  // A bitmap goes before an icon and covers the whole box, so no ground is painted under it.
  if (data && data->bitmap) {
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, data->bitmap);
    BITMAP info{};
    GetObjectW(data->bitmap, sizeof info, &info);
    SetStretchBltMode(dc, HALFTONE);
    // Setting the HALFTONE mode calls for the brush origin to be set again, or the brush may be
    // misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchBlt(dc, 0, 0, box.right, box.bottom, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // The bitmap has to leave the memory DC before that is deleted: it belongs to the picture and
    // is selected again at the next paint.
    SelectObject(source, old);
    DeleteDC(source);
    return;
  }
  HBRUSH ground = CreateSolidBrush(kPictureGround);
  FillRect(dc, &box, ground);
  DeleteObject(ground);
  if (data && data->icon) {
    DrawIconEx(dc, 0, 0, data->icon, box.right, box.bottom, 0, nullptr, DI_NORMAL);
  }
  if (data && data->clickable && GetFocus() == picture) DrawFocusRect(dc, &box);
}

// Sends what a static control would: the control's id in the low word, STN_CLICKED in the high
// one. The parent may destroy the picture while handling it, so the callers use no PictureData
// afterwards.
void picture_clicked(HWND picture) {
  auto id = static_cast<WORD>(GetDlgCtrlID(picture));
  SendMessageW(GetParent(picture), WM_COMMAND, MAKEWPARAM(id, STN_CLICKED),
               reinterpret_cast<LPARAM>(picture));
}

LRESULT CALLBACK picture_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new PictureData));
      break;
    case WM_NCDESTROY:
      if (PictureData* data = picture_data(window)) {
        if (data->icon) DestroyIcon(data->icon);
        if (data->bitmap) DeleteObject(data->bitmap);
        delete data;
        // Any message still to come then finds null instead of freed memory.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      }
      break;
    case WM_ERASEBKGND:
      // Claims the erasing as done: painting covers the whole box, and erasing first would
      // flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      paint_picture(window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_SETCURSOR:
      if (PictureData* data = picture_data(window); data && data->clickable) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      if (PictureData* data = picture_data(window); data && data->clickable) {
        data->pressed = true;
        // With the capture the release arrives here even when the mouse has left the picture, so
        // pressed can't stay set.
        SetCapture(window);
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (PictureData* data = picture_data(window); data && data->clickable && data->pressed) {
        // Cleared before the capture is released, which itself sends WM_CAPTURECHANGED to this
        // procedure.
        data->pressed = false;
        if (GetCapture() == window) ReleaseCapture();
        RECT box;
        GetClientRect(window, &box);
        // Signed, since a captured mouse can be left of or above the box: a low word of 0xFFFB is
        // -5, not 65531. A release outside the box is no click.
        POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
        if (PtInRect(&box, at)) picture_clicked(window);
        return 0;
      }
      break;
    // A clickable picture is a button to the keyboard too: Tab reaches it,
    // it shows the focus, and Space or Enter presses it.
    case WM_GETDLGCODE:
      if (PictureData* data = picture_data(window); data && data->clickable) {
        // The dialog code sends a null lparam when it asks only for the kind of control, and a
        // message when it asks about one key. Enter is claimed only as a key press; unclaimed, it
        // would go to the form's default button and not reach WM_KEYDOWN here.
        const auto* key = reinterpret_cast<const MSG*>(lparam);
        const bool enter = key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN;
        return DLGC_BUTTON | (enter ? DLGC_WANTMESSAGE : 0);
      }
      return DLGC_STATIC;
    case WM_KEYDOWN:
      if (PictureData* data = picture_data(window);
          data && data->clickable && (wparam == VK_SPACE || wparam == VK_RETURN)) {
        picture_clicked(window);
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus rectangle is drawn in paint_picture, so gaining and losing the focus both need a
      // repaint.
      InvalidateRect(window, nullptr, FALSE);
      break;
    case WM_CAPTURECHANGED:
      // Another window took the mouse: the press is given up, and a later release does not count
      // as a click.
      if (PictureData* data = picture_data(window)) data->pressed = false;
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK panel_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      auto dc = reinterpret_cast<HDC>(wparam);
      RECT box;
      GetClientRect(window, &box);
      FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
      // Sent after the face is filled, so the parent's boxes lie on top of it. The DC is good only
      // during this message, which SendMessage respects by waiting.
      SendMessageW(GetParent(window), WM_APP_PAINT_PANEL, wparam, reinterpret_cast<LPARAM>(window));
      return 1;
    }
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      // The parent's answer is returned as it is: for the WM_CTLCOLOR messages it is the brush
      // that the control's background is painted with.
      return SendMessageW(GetParent(window), message, wparam, lparam);
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

LRESULT CALLBACK owner_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

int open_forms = 0;
std::function<void()> last_form_closed;

// Registers a window class unless it already is.
void register_class(const wchar_t* name, WNDPROC procedure, HBRUSH background, HICON icon = nullptr,
                    HICON small_icon = nullptr) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  // A name already registered keeps its first procedure, background and icons; those of a later
  // call are ignored.
  if (GetClassInfoExW(instance, name, &window_class)) return;
  window_class = WNDCLASSEXW{};
  window_class.cbSize = sizeof window_class;
  window_class.hInstance = instance;
  window_class.lpfnWndProc = procedure;
  window_class.lpszClassName = name;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = background;
  window_class.hIcon = icon;
  window_class.hIconSm = small_icon;
  RegisterClassExW(&window_class);
}

}  // namespace

void register_window_classes() {
  register_class(kPanelClass, panel_proc, nullptr);
  register_class(kPictureClass, picture_proc, nullptr);
  register_class(L"Mess2rcOwner", owner_proc, nullptr);
}

void picture_set_icon(HWND picture, HICON icon) {
  if (PictureData* data = picture_data(picture)) {
    // The old icon is destroyed before the new one is stored, so the icon already set must not be
    // passed again.
    if (data->icon) DestroyIcon(data->icon);
    data->icon = icon;
    InvalidateRect(picture, nullptr, TRUE);
  }
}

void picture_set_bitmap(HWND picture, HBITMAP bitmap) {
  if (PictureData* data = picture_data(picture)) {
    if (data->bitmap) DeleteObject(data->bitmap);
    data->bitmap = bitmap;
    InvalidateRect(picture, nullptr, TRUE);
  }
}

void picture_set_clickable(HWND picture, bool clickable) {
  if (PictureData* data = picture_data(picture)) data->clickable = clickable;
}

void form_opened() { ++open_forms; }

void form_closed() {
  // Two open forms go 2, 1, 0 and only the last step calls the handler. Each opening needs exactly
  // one closing, or the count never meets zero at the right time.
  if (--open_forms == 0 && last_form_closed) last_form_closed();
}

int open_form_count() { return open_forms; }

void show_error_box(HWND owner, const std::string& message) {
  win::message_box(owner, message, MB_OK | MB_ICONERROR);
}

void register_form_class(const wchar_t* name, WNDPROC procedure, HBRUSH background, HICON icon,
                         HICON small_icon) {
  // The panel and picture classes come along, so a form can create its children without
  // registering them itself.
  register_window_classes();
  register_class(name, procedure, background, icon, small_icon);
}

void set_last_form_closed_handler(std::function<void()> handler) {
  last_form_closed = std::move(handler);
}

HWND hidden_owner_window() {
  static HWND owner = nullptr;
  // Created on first use, and again if the earlier one has been destroyed. It has no size and is
  // not made visible.
  if (!owner || !IsWindow(owner)) {
    register_window_classes();
    owner = CreateWindowExW(0, L"Mess2rcOwner", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  }
  return owner;
}

namespace {

void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  RECT box{left, top, right, bottom};
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &box, brush);
  DeleteObject(brush);
}

// Step 0 gives a and step == steps gives b. From red 20 to 44, step 50 of 100 gives 20 + 24 * 50 /
// 100 = 32. The parts are mixed as int, so a falling colour works too, and the max keeps a one-row
// banner from dividing by zero.
COLORREF blend(COLORREF a, COLORREF b, int step, int steps) {
  auto mix = [&](int x, int y) {
    return static_cast<BYTE>(x + (y - x) * step / std::max(steps, 1));
  };
  return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
             mix(GetBValue(a), GetBValue(b)));
}

// A ROM chip: body, notch, pins on both long sides, and a label.
void draw_chip(HDC dc, int left, int top, int width, int height) {
  const int pins = 6;
  for (int i = 0; i < pins; ++i) {
    // Multiplying before dividing keeps the rounding from adding up: a height of 66 puts the pins
    // 0, 9, 19, 29, 38 and 48 pixels below top + 4.
    int y = top + 4 + i * (height - 8) / pins;
    fill(dc, left - 4, y, left + 1, y + 3, RGB(200, 200, 208));
    fill(dc, left + width - 1, y, left + width + 4, y + 3, RGB(200, 200, 208));
  }
  // Drawn after the pins, whose inner ends reach one pixel under the body, so that no gap shows.
  fill(dc, left, top, left + width, top + height, RGB(36, 36, 44));
  fill(dc, left + width / 2 - 3, top, left + width / 2 + 3, top + 3, RGB(96, 96, 110));
  fill(dc, left + 4, top + height / 3, left + width - 4, top + height / 3 + 5, RGB(230, 200, 60));
}

// A data file: a sheet with text lines and a green tick.
void draw_sheet(HDC dc, int left, int top, int width, int height) {
  fill(dc, left, top, left + width, top + height, RGB(70, 70, 84));
  fill(dc, left + 1, top + 1, left + width - 1, top + height - 1, RGB(255, 255, 255));
  // The text lines stop 12 pixels above the bottom edge to leave room for the tick.
  for (int y = top + 6; y < top + height - 12; y += 5) {
    fill(dc, left + 4, y, left + width - 4, y + 2, RGB(150, 160, 175));
  }
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(24, 168, 40));
  HGDIOBJ old = SelectObject(dc, pen);
  POINT tick[] = {{left + width / 2 - 6, top + height - 9},
                  {left + width / 2 - 2, top + height - 5},
                  {left + width / 2 + 7, top + height - 14}};
  Polyline(dc, tick, 3);
  // A pen still selected into a DC can't be deleted, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace

// The caller owns the returned bitmap; picture_set_bitmap takes it over.
HBITMAP make_banner_bitmap(int width, int height) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made for the screen, not for dc: a new memory DC holds a monochrome bitmap, and one made to
  // match it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);

  const COLORREF top_colour = RGB(20, 38, 92), bottom_colour = RGB(44, 122, 168);
  for (int y = 0; y < height; ++y)
    fill(dc, 0, y, width, y + 1, blend(top_colour, bottom_colour, y, height - 1));

  // The art takes 11/20 of the height and the caption the rest: at 120 pixels the art is 66 high,
  // from row 8 to 74, and the text box starts at 76.
  const int art_top = 8, art_height = height * 11 / 20;
  draw_chip(dc, 18, art_top, 26, art_height);
  // The arrow from the emulator's ROMs to the data file.
  const int arrow_y = art_top + art_height / 2;
  fill(dc, 62, arrow_y - 2, 112, arrow_y + 2, RGB(255, 214, 80));
  // The arrow's head in nine columns, each two pixels shorter than the one before: 19 pixels high
  // at x = 112, 3 at x = 120.
  for (int i = 0; i < 9; ++i)
    fill(dc, 112 + i, arrow_y - 9 + i, 113 + i, arrow_y + 10 - i, RGB(255, 214, 80));
  draw_sheet(dc, 140, art_top, 32, art_height);

  HFONT font = win::create_font(L"MS Sans Serif", 825, true, 96);
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT text_box{0, art_top + art_height + 2, width, height};
  DrawTextW(dc, L"-listxml  >>  RomCenter 2", -1, &text_box,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old_font);
  DeleteObject(font);

  // Taken out of the DC before that is deleted, so the caller can select the bitmap into another
  // one.
  SelectObject(dc, old_bitmap);
  DeleteDC(dc);
  return bitmap;
}

}  // namespace mess2rc

namespace mess2rc {

int run_message_loop() {
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; the test ends the loop on both.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // The focused control may sit inside a panel, so the top-level window is looked up: the dialog
    // keys have to work across the whole form. A message without a window belongs to no form and
    // skips this.
    HWND form = message.hwnd ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
    // True means the message has been handled; dispatching it as well would handle it twice.
    if (form && IsDialogMessageW(form, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace mess2rc
