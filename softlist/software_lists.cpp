#include "softlist/software_lists.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "base/error.h"
#include "base/path.h"
#include "conversion/conversion_pass.h"
#include "conversion/data_file.h"

namespace mess2rc {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// "Mess softlist " and ".dat" around the name, and the temporary file's
// ".mess2rc-<12 random>.tmp" after them, within the 255 bytes (Linux) or
// UTF-16 units (Windows) a file name may take.
constexpr std::size_t max_list_name_bytes = 255 - 14 - 4 - 25;

// Which list wrote each data file in this run: a second list of the same
// name (as Windows compares names) would replace the first one's file.
class DataFileNames {
 public:
  void claim(std::string_view list_name, const std::string& file) {
    const auto [it, added] = owners_.emplace(ascii_lower(list_name), file);
    if (!added)
      throw Error("the list name \"" + std::string(list_name) + "\" is also that of " + it->second +
                  ", whose data file \"" + software_list_data_file_name(list_name) +
                  "\" this run writes already; rename one of the two lists");
  }

 private:
  std::map<std::string, std::string> owners_;
};

}  // namespace

std::string software_list_data_file_name(std::string_view list_name) {
  return "Mess softlist " + std::string(list_name) + ".dat";
}

std::string list_name_problem(std::string_view name) {
  std::string quoted = "\"" + std::string(name) + "\"";
  for (char& c : quoted)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  if (name.empty())
    return "the list name is missing (the name attribute of its softwarelist element)";
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20)
      return "the list name " + quoted + " holds a control character, which no file name may";
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
      return "the list name " + quoted + " holds the character " + std::string(1, c) +
             ", which a file name on Windows or Linux may not";
  }
  if (name.size() > max_list_name_bytes)
    return "the list name " + quoted + " is too long for a file name (" +
           std::to_string(name.size()) + " bytes; at most " + std::to_string(max_list_name_bytes) +
           ")";
  return {};
}

std::vector<std::string> software_list_files(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  std::filesystem::directory_iterator it(fs_path(folder), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = utf8_of(it->path().filename());
    if (name.size() > 4 && ascii_lower(name.substr(name.size() - 4)) == ".xml" &&
        it->is_regular_file(error))
      files.push_back(join_path(folder, name));
  }
  if (error) throw Error("cannot read the folder " + folder + ": " + error.message());
  std::sort(files.begin(), files.end());
  return files;
}

SoftwareListsResult convert_software_lists(const SoftwareListSettings& settings,
                                           SoftwareListsView& view) {
  const bool to_romcenter = !settings.romcenter_dir.empty();
  if (to_romcenter) check_romcenter_folder(settings.romcenter_dir);
  if (!path_exists(settings.path))
    throw Error("the software list path " + settings.path + " does not exist");
  const bool folder = is_directory(settings.path);
  if (folder && !to_romcenter)
    throw Error("with --output, give one software list file, not the folder " + settings.path +
                " (--romcenter DIR writes the data file of every list in it)");
  const std::vector<std::string> files =
      folder ? software_list_files(settings.path) : std::vector<std::string>{settings.path};

  SoftwareListsResult result;
  DataFileNames names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    view.list_started(i, files.size(), file);
    const OpenDataFile open = [&](std::string_view list_name) {
      if (!to_romcenter) return std::make_unique<OutputFile>(settings.output);
      if (const std::string problem = list_name_problem(list_name); !problem.empty())
        throw Error(problem);
      names.claim(list_name, file);
      return std::make_unique<OutputFile>(join_path(datas_folder_path(settings.romcenter_dir),
                                                    software_list_data_file_name(list_name)));
    };
    try {
      const SoftwareListResult list = convert_software_list(file, open, view);
      if (!list.is_software_list) {
        result.skipped.push_back(file);
        continue;
      }
      ++result.data_files;
      result.rows += list.rows;
    } catch (const SoftwareListStopped&) {
      throw;
    } catch (const Error& e) {
      result.failed.push_back({file, e.what()});
    }
  }
  if (!folder && !result.skipped.empty())
    throw Error(settings.path + " is not a software list (its root element is not softwarelist)");
  if (folder && result.data_files == 0 && result.failed.empty())
    throw Error("the folder " + settings.path + " holds no software lists (*.xml files whose " +
                "root element is softwarelist)");
  return result;
}

}  // namespace mess2rc
