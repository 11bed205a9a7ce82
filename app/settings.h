// What the wizard keeps from one start to the next, under
// HKEY_CURRENT_USER\Software\mess2rc: the two paths of its last successful
// run, the choices of its Options menu and the software lists' folder.
#pragma once

#include <optional>
#include <string>

namespace mess2rc {

inline constexpr wchar_t kSettingsKey[] = L"Software\\mess2rc";

struct WizardSettings {
  std::optional<std::string> romcenter_dir;  // nothing kept yet: empty
  std::optional<std::string> emulator;
  bool links = false;           // "Parent and BIOS links": the command line's --links
  bool windows_text = false;    // "Text as Windows shows it": --text windows-1252
  bool software_lists = false;  // "Software lists too": --softlist FOLDER as well
  // "Leave out devices", "... mechanical systems", "... ROMs never dumped":
  // --skip devices, mechanical, nodump.
  bool skip_devices = false;
  bool skip_mechanical = false;
  bool skip_nodump = false;
  // The data files written: RomCenter 2's ("Mess bios v0.88.dat"), the XML
  // one other ROM managers read ("Mess bios v0.88.xml"), or both.
  enum class Formats { romcenter, xml, both };
  Formats formats = Formats::romcenter;
};

// Where the software lists are, as the user chose it (the folder picker, or
// "Software list folder..."); kept apart from a run's settings, since it is
// chosen before a run, not by one. Nothing when never chosen.
std::optional<std::string> load_software_list_folder();
bool save_software_list_folder(const std::string& folder);
// Back to the "hash" folder beside the emulator.
void forget_software_list_folder();

// What is kept; what is missing or unreadable reads as never kept.
WizardSettings load_wizard_settings();
// False when the registry refused; the run it follows has succeeded all the
// same.
bool save_wizard_settings(const WizardSettings& settings);

// A text value under HKEY_CURRENT_USER, of any length; nothing when the key or
// the value is missing, empty or not text.
std::optional<std::string> read_registry_text(const wchar_t* key, const wchar_t* value);

}  // namespace mess2rc
