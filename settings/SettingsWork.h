#pragma once

#include <optional>
#include <string>

#include "settings/IniFile.h"
#include "settings/OptionControls.h"

namespace vu2 {

// The user's options kept in Settings.ini between runs: read into the Option
// page when the window is created, written back from it when it closes.
//
// The window calls, at creation: SetSettingsPath; LoadSettings; only if that
// returned false, WriteDefaultSettings, FreeSettings, LoadSettings. At close:
// SaveSettings, then FreeSettings.
class SettingsWork {
public:
    void SetSettingsPath(std::string path);
    const std::string& SettingsPath() const { return m_settingsPath; }

    // Opens SettingsFile for SettingsPath and writes the seven defaults.
    // Throws IniWriteError at the first refused key; the rest are not written.
    void WriteDefaultSettings();

    // False, with nothing changed, when no file exists at SettingsPath.
    // Otherwise opens SettingsFile (it stays open), reads the seven keys into
    // the controls, selects and activates the style, and returns true.
    bool LoadSettings(OptionControls& controls);

    // Writes the seven controls' states through SettingsFile (opened for
    // SettingsPath if none is open). Throws IniWriteError at the first
    // refused key; the object stays usable, so a later save or free works.
    void SaveSettings(const OptionControls& controls);

    void FreeSettings() noexcept;

    bool SettingsFileOpen() const { return m_settingsFile.has_value(); }

private:
    std::string m_settingsPath;
    std::optional<IniFile> m_settingsFile;
};

} // namespace vu2
