/*
 * Keeps the wizard's choices as values of one registry key, texts as REG_SZ and flags as
 * REG_DWORD. Loading reads the values one by one, so a missing one, or one of another type, falls
 * back to its default without disturbing the rest. Saving opens the key once, writes value after
 * value and tells whether every write succeeded. The software list folder has its own load, save
 * and forget, and saving a run's settings does not touch it.
 */
#include "app/settings.h"

#include <windows.h>

#include <cwchar>

#include "base/text.h"

namespace mess2rc {

namespace {

constexpr wchar_t kRomCenter[] = L"RomCenter";
constexpr wchar_t kEmulator[] = L"Emulator";
constexpr wchar_t kLinks[] = L"Links";
constexpr wchar_t kWindowsText[] = L"WindowsText";
constexpr wchar_t kSoftwareLists[] = L"SoftwareLists";
constexpr wchar_t kSkipDevices[] = L"SkipDevices";
constexpr wchar_t kSkipMechanical[] = L"SkipMechanical";
constexpr wchar_t kSkipNodump[] = L"SkipNodump";
constexpr wchar_t kFormats[] = L"DataFiles";  // "romcenter", "xml" or "both"
constexpr wchar_t kSoftwareListFolder[] = L"SoftwareListFolder";

// A missing value, another type or a failed read all give false, the default of the flags in
// WizardSettings; a number other than 0 gives true.
bool read_flag(const wchar_t* value) {
  DWORD flag = 0, size = sizeof flag;
  return RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, value, RRF_RT_REG_DWORD, nullptr, &flag,
                      &size) == ERROR_SUCCESS &&
         flag != 0;
}

bool write_text(HKEY key, const wchar_t* value, const std::string& text) {
  const std::wstring wide = to_wide(text);
  // The size is in bytes and counts the closing NUL: "xml" is stored as (3 + 1) * 2 = 8 bytes.
  return RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                        static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool write_flag(HKEY key, const wchar_t* value, bool flag) {
  const DWORD data = flag ? 1 : 0;
  return RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof data) == ERROR_SUCCESS;
}

}  // namespace

std::optional<std::string> read_registry_text(const wchar_t* key, const wchar_t* value) {
  // The size first: a folder past 260 characters is a folder too.
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0) {
    return std::nullopt;
  }
  // The size came back in bytes. For "xml", 8 bytes make 4 characters, and one more is added as
  // room to spare.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  // A value that has grown past the buffer since the first call fails here and reads as nothing.
  if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Cuts the text at its first NUL, which drops the closing one and the spare room; to_utf8 would
  // otherwise be given them as text.
  text.resize(wcsnlen(text.c_str(), text.size()));
  if (text.empty()) return std::nullopt;
  return to_utf8(text);
}

WizardSettings load_wizard_settings() {
  WizardSettings settings;
  settings.romcenter_dir = read_registry_text(kSettingsKey, kRomCenter);
  settings.emulator = read_registry_text(kSettingsKey, kEmulator);
  settings.links = read_flag(kLinks);
  settings.windows_text = read_flag(kWindowsText);
  settings.software_lists = read_flag(kSoftwareLists);
  settings.skip_devices = read_flag(kSkipDevices);
  settings.skip_mechanical = read_flag(kSkipMechanical);
  settings.skip_nodump = read_flag(kSkipNodump);
  const std::optional<std::string> formats = read_registry_text(kSettingsKey, kFormats);
  // An absent value compares unequal to both texts, so it keeps the default, romcenter, as does a
  // text not known here.
  if (formats == "xml") settings.formats = WizardSettings::Formats::xml;
  if (formats == "both") settings.formats = WizardSettings::Formats::both;
  return settings;
}

bool save_wizard_settings(const WizardSettings& settings) {
  HKEY key = nullptr;
  // Opens the key, or creates it on the first save.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  bool saved = true;
  // A path that is not set is not written, so the one kept earlier stays. The &= does not cut the
  // work short: after one failed write the later values are still written, and the result is
  // false.
  if (settings.romcenter_dir) saved &= write_text(key, kRomCenter, *settings.romcenter_dir);
  if (settings.emulator) saved &= write_text(key, kEmulator, *settings.emulator);
  saved &= write_flag(key, kLinks, settings.links);
  saved &= write_flag(key, kWindowsText, settings.windows_text);
  saved &= write_flag(key, kSoftwareLists, settings.software_lists);
  saved &= write_flag(key, kSkipDevices, settings.skip_devices);
  saved &= write_flag(key, kSkipMechanical, settings.skip_mechanical);
  saved &= write_flag(key, kSkipNodump, settings.skip_nodump);
  saved &= write_text(key, kFormats,
                      settings.formats == WizardSettings::Formats::xml    ? "xml"
                      : settings.formats == WizardSettings::Formats::both ? "both"
                                                                          : "romcenter");
  RegCloseKey(key);
  return saved;
}

std::optional<std::string> load_software_list_folder() {
  return read_registry_text(kSettingsKey, kSoftwareListFolder);
}

void forget_software_list_folder() {
  HKEY key = nullptr;
  // Opened, not created: without the key there is nothing to forget.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  // The result is not looked at, since a value that was never there is already forgotten.
  RegDeleteValueW(key, kSoftwareListFolder);
  RegCloseKey(key);
}

bool save_software_list_folder(const std::string& folder) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool saved = write_text(key, kSoftwareListFolder, folder);
  RegCloseKey(key);
  return saved;
}

}  // namespace mess2rc
