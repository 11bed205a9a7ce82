// The two window classes of our own that the wizard's windows are built
// from, the one window procedure of its forms, plus the bookkeeping that
// ends the program with its last window.
//
// A panel is a plain container (one step of the wizard): it paints the
// button face and hands everything its children tell it to its parent, so the
// main window's one window procedure sees every control.
//
// A picture shows an icon on the light grey ground of the original pictures,
// or a bitmap stretched to its box; a clickable one tells its parent
// STN_CLICKED, as a static control with SS_NOTIFY would.
#pragma once

#include <exception>
#include <functional>
#include <string>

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

// An error box over owner.
void show_error_box(HWND owner, const std::string& message);

// Registers a form's window class, once.
void register_form_class(const wchar_t* name, WNDPROC procedure, HBRUSH background,
                         HICON icon = nullptr, HICON small_icon = nullptr);

// The window procedure of every form. The form, given as the creation
// parameter, is kept with its window at WM_NCCREATE (its window_ set), and
// every later message goes to its on_message; an exception that reaches here
// is shown in an error box rather than unwinding through the system's code.
// At WM_NCDESTROY, the last message, its on_destroyed() lets go of what it
// holds (a form that owns itself deletes itself there) and it is counted out.
template <class Form>
LRESULT CALLBACK form_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Form* form = win::attached_form<Form>(window, message, lparam);
  if (!form) return DefWindowProcW(window, message, wparam, lparam);
  if (message == WM_NCCREATE) form->window_ = window;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    form->on_destroyed();
    form_closed();
    return DefWindowProcW(window, message, wparam, lparam);
  }
  try {
    return form->on_message(message, wparam, lparam);
  } catch (const std::exception& error) {
    show_error_box(window, error.what());
  } catch (...) {
    show_error_box(window, "Unexpected error.");
  }
  return 0;
}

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
