#include "capture/run.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/file_io.h"
#include "base/path.h"
#include "capture/run_folder.h"
#include "conversion/data_file.h"
#include "conversion/listing_end.h"
#ifdef _WIN32
#include "capture/watchdog_win.h"
#endif

namespace mess2rc {
namespace {

// The front end's view, stopped also by the run's own interrupt.
class InterruptibleView final : public ConversionView {
 public:
  InterruptibleView(RunView& view, const std::atomic<bool>& interrupted)
      : view_(view), interrupted_(interrupted) {}
  void show_extract_mark() override { view_.show_extract_mark(); }
  void enable_rom_list() override { view_.enable_rom_list(); }
  void set_progress_min(std::int64_t value) override { view_.set_progress_min(value); }
  void set_progress_max(std::int64_t value) override { view_.set_progress_max(value); }
  void set_progress_unit(ProgressUnit unit) override { view_.set_progress_unit(unit); }
  void set_progress_value(std::int64_t value) override { view_.set_progress_value(value); }
  void repaint_window() override { view_.repaint_window(); }
  void add_rom_row(std::int64_t position, const RomListRow& row) override {
    view_.add_rom_row(position, row);
  }
  void show_save_mark() override { view_.show_save_mark(); }
  bool stop_requested() const override {
    return interrupted_.load(std::memory_order_relaxed) || view_.stop_requested();
  }
  void waiting_for_other_run(const std::string& folder) override {
    view_.waiting_for_other_run(folder);
  }

 private:
  RunView& view_;
  const std::atomic<bool>& interrupted_;
};

// The emulator as the writer of the listing that the pass reads while it
// grows. It is awaited on a thread of its own; the pass's waits at the
// listing's end tell the front end meanwhile how far it has got.
class EmulatorWriter final : public ListingWriter {
 public:
  EmulatorWriter(EmulatorRun& emulator, std::chrono::seconds timeout, std::function<void()> tick)
      : emulator_(emulator), timeout_(timeout), tick_(std::move(tick)) {
    try {
      thread_ = std::thread([this] {
        std::exception_ptr failure;
        try {
          emulator_.wait(timeout_);
        } catch (...) {
          failure = std::current_exception();
        }
        end(failure);
      });
    } catch (const std::system_error&) {
      // No thread to be had: the first wait waits for the emulator's end
      // here, and the listing is read once it is written.
    }
  }

  // The pass gave up before the emulator ended in some other way than with
  // an error (which waits for it): the emulator is stopped.
  ~EmulatorWriter() override {
    if (!thread_.joinable()) return;
    bool ended;
    {
      std::lock_guard lock(mutex_);
      ended = ended_;
    }
    if (!ended) emulator_.interrupt();
    thread_.join();
  }

  EmulatorWriter(const EmulatorWriter&) = delete;
  EmulatorWriter& operator=(const EmulatorWriter&) = delete;

  void listing_read_whole() override { emulator_.listing_read_whole(); }

  bool wait_for_end(std::chrono::milliseconds limit) override {
    if (!thread_.joinable() && !ended_) {
      std::exception_ptr failure;
      try {
        emulator_.wait(timeout_, tick_);
      } catch (...) {
        failure = std::current_exception();
      }
      end(failure);
    }
    {
      std::unique_lock lock(mutex_);
      if (ended_changed_.wait_for(lock, limit, [this] { return ended_; })) {
        if (failure_) std::rethrow_exception(failure_);
        return true;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= next_tick_) {
      next_tick_ = now + std::chrono::milliseconds(200);
      tick_();
    }
    return false;
  }

 private:
  void end(std::exception_ptr failure) {
    {
      std::lock_guard lock(mutex_);
      failure_ = failure;
      ended_ = true;
    }
    ended_changed_.notify_all();
  }

  EmulatorRun& emulator_;
  std::chrono::seconds timeout_;
  std::function<void()> tick_;
  std::chrono::steady_clock::time_point next_tick_;  // the first wait tells at once
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // last: it uses the members above
};

const char* const interrupted_message = "interrupted; the data file was not changed";

// Both paths made absolute and with their links resolved as far as they exist.
bool same_or_inside(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const auto as_path = [](const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  };
  const auto file = std::filesystem::weakly_canonical(as_path(path), ec);
  if (ec) return false;
  const auto dir = std::filesystem::weakly_canonical(as_path(folder), ec);
  if (ec) return false;
  const auto mismatch = std::mismatch(dir.begin(), dir.end(), file.begin(), file.end());
  return mismatch.first == dir.end();
}

// The programs an emulator's folder usually holds, by the names their
// makers give them.
#ifdef _WIN32
constexpr const char* emulator_program_names[] = {"messgui.exe", "mess.exe", "mame.exe",
                                                  "mame64.exe"};
#else
constexpr const char* emulator_program_names[] = {"mame", "mess", "messgui.exe", "mame.exe"};
#endif

// For an emulator path that is a folder: which program in it to give.
std::string emulator_folder_message(const std::string& folder) {
  std::string message = "the emulator path " + folder +
                        " is a folder, not a program: give the emulator program in it";
  for (const char* name : emulator_program_names) {
    const std::string program = join_path(folder, name);
    if (is_regular_file(program)) return message + ", such as " + program;
  }
  return message + " (messgui.exe for MESS 0.88, mame.exe or mame for MAME)";
}

}  // namespace

struct Run::State {
  explicit State(RunSettings s) : settings(std::move(s)) {}

  RunSettings settings;
  std::atomic<bool> interrupted{false};
  std::mutex mutex;  // guards emulator and folder against interrupt()
  std::unique_ptr<EmulatorRun> emulator;
  std::unique_ptr<RunFolder> folder;
  std::string folder_path;
#ifdef _WIN32
  // Removes the folder should the process be ended outright.
  std::unique_ptr<RunFolderWatchdog> watchdog;
#endif
  bool executed = false;

  void throw_if_interrupted() const {
    if (interrupted) throw Interrupted(interrupted_message);
  }

  // Stops the emulator (if it still runs) and removes the run folder.
  void clean_up() {
    std::unique_ptr<EmulatorRun> stopped;
    {
      std::lock_guard lock(mutex);
      stopped = std::move(emulator);
    }
    stopped.reset();  // waits until it is gone
    std::lock_guard lock(mutex);
    if (folder && !settings.keep_work_files) folder->remove();
#ifndef _WIN32
    if (folder && settings.keep_work_files) folder_path = folder->keep();
#endif
    folder.reset();
#ifdef _WIN32
    watchdog.reset();
#endif
  }
};

Run::Run(RunSettings settings) : state_(std::make_unique<State>(std::move(settings))) {}

Run::~Run() {
  try {
    state_->clean_up();
  } catch (...) {
    // Nothing can be told from here.
  }
}

void Run::interrupt() {
  state_->interrupted = true;
  std::lock_guard lock(state_->mutex);
  if (state_->emulator) state_->emulator->interrupt();
}

bool Run::interrupted() const { return state_->interrupted; }

void Run::remove_work_files() {
  std::unique_ptr<EmulatorRun> stopped;
  {
    std::lock_guard lock(state_->mutex);
    stopped = std::move(state_->emulator);
  }
  stopped.reset();
  std::lock_guard lock(state_->mutex);
  if (state_->folder && !state_->settings.keep_work_files) state_->folder->remove();
#ifdef _WIN32
  state_->watchdog.reset();
#endif
}

std::string Run::work_folder() const {
  std::lock_guard lock(state_->mutex);
  return state_->folder_path;
}

ConversionResult Run::execute(RunView& view) {
  State& state = *state_;
  if (state.executed) throw Error("this run has already been executed");
  state.executed = true;
  ConversionResult result;
  try {
    result = execute_steps(view);
  } catch (...) {
    state.clean_up();
    state.throw_if_interrupted();
    throw;
  }
  state.clean_up();
  return result;
}

#ifndef _WIN32
namespace {

// Whether a program of that name is in a folder of PATH, as the shell looks
// for one (an empty part is the current folder).
bool on_search_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0 && !is_directory(candidate)) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace
#endif

ConversionResult Run::execute_steps(RunView& view) {
  State& state = *state_;
  const RunSettings& settings = state.settings;

  ConversionOptions options = settings.conversion;
  options.romcenter_dir = settings.romcenter_dir;
  options.output = settings.output;
  options.listing = settings.listing;
  if (settings.romcenter_dir && settings.romcenter_dir->empty())
    throw Error("give the RomCenter folder");

  InterruptibleView interruptible(view, state.interrupted);
  std::optional<EmulatorWriter> writer;
  if (!settings.listing.empty()) {
    check_run_files(options);
  } else {
    if (settings.emulator.empty()) throw Error("give the emulator's path");
    check_command_path("the emulator path", settings.emulator);
    if (is_directory(settings.emulator)) throw Error(emulator_folder_message(settings.emulator));
#ifndef _WIN32
    // A name without a folder is looked for on PATH, as the shell would look
    // for it; Windows says for itself that a program is missing.
    if (settings.emulator.find('/') != std::string::npos && !path_exists(settings.emulator))
      throw Error("the emulator " + settings.emulator +
                  " does not exist: give the path of the emulator program");
    if (settings.emulator.find('/') == std::string::npos && !on_search_path(settings.emulator))
      throw Error("the emulator " + settings.emulator +
                  " is not a program on the PATH: give its whole path" +
                  (path_exists("/usr/games/" + settings.emulator)
                       ? ", /usr/games/" + settings.emulator + " (/usr/games is not on the PATH)"
                       : std::string(" (Debian's mame is /usr/games/mame)")));
#endif
    // A wrong folder, or an output that would replace the emulator, is told
    // at once rather than after the emulator's run.
    options.emulator = settings.emulator;
    check_run_files(options);
    const std::string parent = absolute_path(
        settings.work_parent.empty() ? system_temporary_folder() : settings.work_parent);
    // Named as the user knows it: the temporary folder was never given.
    const std::string parent_name =
        settings.work_parent.empty() ? system_temporary_folder_name() : "the work folder";
    try {
      check_command_path(parent_name, parent);
    } catch (const WorkFolderError&) {
      throw;
    } catch (const Error& e) {
      throw WorkFolderError(e.what());
    }
    check_work_parent(parent, parent_name);
    remove_abandoned_run_folders(parent);
    state.throw_if_interrupted();
    {
      auto folder = std::make_unique<RunFolder>(parent);
#ifdef _WIN32
      auto watchdog = RunFolderWatchdog::start(folder->path(), settings.keep_work_files);
#endif
      std::lock_guard lock(state.mutex);
      state.folder_path = folder->path();
      state.folder = std::move(folder);
#ifdef _WIN32
      state.watchdog = std::move(watchdog);
#endif
    }
    if (!settings.romcenter_dir && same_or_inside(settings.output, state.folder_path))
      throw Error("the data file " + settings.output + " would be one of the run's work files");
    if (!options.changes_file.empty() && same_or_inside(options.changes_file, state.folder_path))
      throw Error("the list of changes " + options.changes_file +
                  " would be one of the run's work files");
    options.listing = listing_path(state.folder_path);
    {
      auto emulator = exec_mess(settings.emulator, state.folder_path);
      std::lock_guard lock(state.mutex);
      state.emulator = std::move(emulator);
      if (state.interrupted) state.emulator->interrupt();  // it came while we started
    }
    const auto started = std::chrono::steady_clock::now();
    const auto tick = [&view, started, listing = options.listing] {
      view.emulator_running(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started),
                            file_size(listing));
    };
    // The listing is converted as the emulator writes it, which leaves
    // little of the conversion once it ends.
    writer.emplace(*state.emulator, settings.timeout, tick);
    options.listing_writer = &*writer;
  }

  try {
    ConversionResult result = convert_listing(interruptible, options);
    if (settings.after_conversion) settings.after_conversion(options.listing);
    return result;
  } catch (const ListingIncomplete&) {
    // The emulator ended as if it had written its listing, which stops
    // short: that is told as the emulator's failure.
    if (!state.emulator || state.emulator->listing_cut_short_message().empty()) throw;
    throw Error(state.emulator->listing_cut_short_message());
  }
}

}  // namespace mess2rc
