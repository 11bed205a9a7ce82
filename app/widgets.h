// The two window classes of our own that the wizard's windows are built
// from, plus the bookkeeping that ends the program with its last window.
//
// A panel is a plain container (one step of the wizard): it paints the
// button face and hands everything its children tell it to its parent, so the
// main window's one window procedure sees every control.
//
// A picture shows an icon on the light grey ground of the original pictures,
// or a bitmap stretched to its box; a clickable one tells its parent
// STN_CLICKED, as a static control with SS_NOTIFY would.
#pragma once

#include <functional>

#include "app/win_util.h"

namespace mess2rc {

inline constexpr wchar_t kPanelClass[] = L"Mess2rcPanel";
inline constexpr wchar_t kPictureClass[] = L"Mess2rcPicture";

// Sent by a panel to its parent while it erases its background, so that the
// parent can paint the filled boxes that belong to that panel.
// wParam: the HDC; lParam: the panel.
inline constexpr UINT WM_APP_PAINT_PANEL = WM_APP + 1;

// Registers every window class of the program (idempotent).
void register_window_classes();

void picture_set_icon(HWND picture, HICON icon);        // the picture owns the icon
void picture_set_bitmap(HWND picture, HBITMAP bitmap);  // the picture owns the bitmap
void picture_set_clickable(HWND picture, bool clickable);

// The program ends when no window of it is left: each form counts itself
// in when created and out when destroyed. main() asks to be told of the last
// one; a test records it instead.
void form_opened();
void form_closed();
int open_form_count();
void set_last_form_closed_handler(std::function<void()> handler);

// A hidden top-level window that owns the notes window, which keeps that
// window out of the taskbar without tying it to the main window's life.
HWND hidden_owner_window();

// The wizard's banner, drawn at 96 DPI size (width x height pixels).
HBITMAP make_banner_bitmap(int width, int height);

}  // namespace mess2rc

namespace mess2rc {

// Runs the messages of every window of the thread until WM_QUIT, with the
// dialog keys (Tab, Enter, Esc) working in each form; returns WM_QUIT's code.
int run_message_loop();

}  // namespace mess2rc
