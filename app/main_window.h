// Form1, the wizard's main window: three steps over a tab strip, the ROM
// list below them, and the "Notes." menu. It is the ConversionView of the
// conversion pass, which runs on a worker thread: the view's methods only
// record what they are told (the marks, the progress, the rows), and the
// window applies it on a timer and when the worker posts, so the window keeps
// answering and repaints cost little however many lines the listing has.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/changes_window.h"
#include "app/path_selection.h"
#include "app/rom_row_store.h"
#include "app/settings.h"
#include "app/win_util.h"
#include "app/wizard_run.h"
#include "capture/run.h"
#include "softlist/software_lists.h"

namespace mess2rc {

// What the run button starts, on the worker thread, with the run made from
// the fields: the real one is run.execute(view); the tests put their own in
// its place. Throws Error when the run fails.
using RunJob = std::function<void(Run& run, RunView& view, const RunSettings& settings)>;

// RomCenter's home directory from the registry, as the window looks it up
// when it loads.
struct RomCenterLookup {
  bool found = false;
  std::string text;  // the directory, or why it was not found
};
RomCenterLookup find_romcenter_home();

struct Form1Options {
  // Where each run makes its private folder for the work files; empty: the
  // system's temporary folder.
  std::string work_parent;
  // When set, the run converts this listing instead of running the emulator
  // (the benchmark's way of leaving the emulator's time out).
  std::string listing;
  FileDialog* file_dialog = nullptr;  // null: the common file-open dialog
  std::function<void(HWND owner, const std::string& message)> show_error;  // null: a message box
  RunJob run;                                                              // null: Run::execute
  // Asks a yes-or-no question; null: a message box.
  std::function<bool(HWND owner, const std::string& question)> ask;
};

class Form1 final {
 public:
  enum Control : int {
    TabStrip1 = 100,
    ListView1,
    ToolTips,
    pannel0,
    pannel1,
    pannel2,
    Label1,
    Text1,
    Picture1,
    Label2,
    Text2,
    Picture2,
    Command1,
    Label3,
    Picture3,
    Label4,
    Picture4,
    ProgressBar1,
    Image1,
    Picture6,
    Label6,
    Label5,
    Label7,
    Command2,
    Label8,    // step two: the listing written so far and the seconds, while the emulator works
    Text3,     // end step: what the run did (rows, warnings), scrollable
    Command3,  // end step: "Show changes", when the data file replaced one that differs
    Command4,  // step two: "Stop", while a run goes on
    Mnu_notes = 200,
    // The Options menu's check items.
    Mnu_links,
    Mnu_windows_text,
    Mnu_softlists,
    Mnu_softlist_folder,  // opens the folder picker; checked while a chosen folder is kept
    Mnu_softlist_beside,  // checked while the lists are the "hash" folder beside the emulator
    Mnu_skip_devices,     // check items: what the data file leaves out
    Mnu_skip_mechanical,
    Mnu_skip_nodump,
    Mnu_format_romcenter,  // radio items: the data files written
    Mnu_format_xml,
    Mnu_format_both,
  };
  static constexpr char kCaption[] =
      "Converter : Mess bios ref. to Romcenter v2 data files. - By Quorbel -";
  static constexpr wchar_t kClassName[] = L"Mess2rcForm1";

  explicit Form1(Form1Options options = {});
  ~Form1();
  Form1(const Form1&) = delete;
  Form1& operator=(const Form1&) = delete;

  // Creates the window, loads it (Form_Load) and shows it.
  HWND create(int show_command = SW_SHOWNORMAL);
  HWND hwnd() const { return window_; }
  HWND control(Control id) const;
  // A path field's text, without the quotes of a path pasted from Explorer.
  std::string field_path(Control id) const;
  bool running() const { return running_; }
  // The program's exit status, for whoever started it (./run.sh): 0 when the
  // last run succeeded or none was made, exit_failed when it failed (or a
  // software list did), exit_stopped when the user closed the wizard during
  // a run and stopped it.
  static constexpr int exit_failed = 1;
  static constexpr int exit_stopped = 130;
  int exit_status() const { return exit_status_; }
  const RomCenterLookup& romcenter_lookup() const { return romcenter_; }
  // The last run's private work folder; empty before the first run.
  std::string work_folder() const { return run_ ? run_->work_folder() : std::string(); }

 private:
  template <class Form>
  friend LRESULT CALLBACK form_window_proc(HWND, UINT, WPARAM, LPARAM);
  void on_destroyed();
  LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void on_command(int id, int code);
  LRESULT on_notify(const NMHDR& header);

  void create_controls();
  void layout(int dpi);
  void paint_panel(HDC dc, HWND panel);
  HBRUSH label_colours(HWND label, HDC dc);

  void Form_Load();
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Command4_Click();
  void layout_end_buttons();
  void Mnu_notes_Click();
  void Mnu_option_Click(Control item);
  bool option_checked(Control item) const;
  void Picture1_Click();
  void Picture2_Click();
  void Mnu_softlist_folder_Click();
  void Mnu_softlist_beside_Click();
  void Mnu_format_Click(Control item);
  WizardSettings::Formats formats() const;
  // The two folder items' checks, as the kept folder says.
  void show_software_list_folder_choice();
  // The software lists' folder for a run: the one the user chose (until
  // they choose "beside the emulator" again), else the "hash" folder beside
  // the emulator, else asked for (and kept). Nothing when the user
  // cancelled.
  std::optional<std::string> software_list_folder(bool ask_when_missing);
  std::optional<std::string> choose_software_list_folder();
  std::string software_lists_summary(const std::string& datas_folder) const;
  // The end step's first line when a part of the run failed or was left
  // out ("Warning: 1 software list failed; why is told below."); empty when
  // nothing did.
  std::string end_step_warning() const;

  void show_step(int step);
  void post_sync();
  void apply_worker_state();
  void apply_rows();
  void show_status(const std::string& status);
  void on_run_done();
  void show_outcome();
  void show_end_step(const ConversionResult& result);
  void back_to_step_one();
  void on_close();
  void withdraw_question();
  void leave();
  void show_error(const std::string& message);
  bool ask(const std::string& question);
  FileDialog& file_dialog();

  Form1Options options_;
  CommonFileDialog common_dialog_;
  HWND window_ = nullptr;
  std::vector<HWND> controls_;  // indexed by Control - TabStrip1
  win::TabStrip tabs_;
  win::ListView list_;
  win::ProgressBar progress_;
  HFONT label_font_ = nullptr;
  HFONT control_font_ = nullptr;
  HBRUSH shape_brush_ = nullptr;
  int dpi_ = 96;
  RomCenterLookup romcenter_;
  // The paths and options of the run under way, kept once it succeeds.
  WizardSettings run_settings_;

  // The run. The worker writes these; the window reads them.
  std::unique_ptr<Run> run_;
  std::thread worker_;
  bool running_ = false;
  bool close_pending_ = false;
  // The user pressed Stop: the run ends without an error to show.
  bool stop_pending_ = false;
  // What the program's exit status will say of the last run (exit_status).
  int exit_status_ = 0;
  // The close question is open (its modal loop runs the window's messages).
  bool asking_ = false;
  // The run has ended and the user has not yet been shown how.
  bool outcome_pending_ = false;
  std::mutex error_mutex_;
  std::string run_error_;
  ConversionResult run_result_;
  // The list "Show changes" shows; empty when there is none.
  ChangesList changes_;
  // The run's side of it, on its threads; made anew for each run.
  std::unique_ptr<WizardRun> run_view_;
  std::string softlist_folder_;           // empty: no lists this run
  bool softlist_folder_refused_ = false;  // the user cancelled the picker
  std::atomic<bool> sync_posted_{false};
  RomRowStore rows_;
  // What the controls show now, so that a sync touches only what changed.
  std::int64_t shown_min_ = -1, shown_max_ = -1, shown_value_ = -1;
  std::size_t shown_rows_ = 0;
  std::string shown_status_;
};

}  // namespace mess2rc
