/*
 * Keeps the window's Option controls and the settings file in step. After a path is set,
 * LoadSettings reads each key into the controls, or WriteDefaultSettings writes the defaults, and
 * SaveSettings writes the controls back. The IniFile is kept in m_settingsFile between these
 * calls, and FreeSettings drops it. The kBoxes and kCombos tables drive both directions, so
 * reading and writing use the same keys and defaults.
 */
#include "settings/SettingsWork.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace vu2 {

namespace {

const std::string kSection = "Option";

struct BoxKey {
    OptionBox box;
    const char* key;
    bool byDefault;
};

struct ComboKey {
    OptionCombo combo;
    const char* key;
    int byDefault;
};

// In the order they stand in the file.
constexpr BoxKey kBoxes[] = {
    {OptionBox::Bak, "Backup", true},
    {OptionBox::DBak, "Delete Backup", false},
    {OptionBox::CheckBox3, "Stretch Image", true},
    {OptionBox::EDLZ, "EDLZ", true},
};

constexpr ComboKey kCombos[] = {
    {OptionCombo::GameSel, "Game", 1},
    {OptionCombo::Mode, "Platform", 0},
};

constexpr const char* kStyleKey = "Style";
// Not among the defaults a first start writes: the key appears once a window
// that plays PlayStation samples closes.
constexpr const char* kSampleRateKey = "PlayStation Sample Rate";
constexpr const char* kDefaultStyle = "Carbon";

// The same ASCII-only case folding the INI store uses, applied here to style names.
bool EqualNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// A directory at the path counts as missing, so LoadSettings returns false rather than reading it.
bool FileExists(const std::string& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(std::filesystem::path(path), ec);
    return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

} // namespace

void SettingsWork::SetSettingsPath(std::string path)
{
    m_settingsPath = std::move(path);
}

void SettingsWork::WriteDefaultSettings()
{
    // Replaces any IniFile already held; each of the seven writes rewrites the whole file, and no
    // sample rate is written.
    IniFile& file = m_settingsFile.emplace(m_settingsPath);
    for (const BoxKey& b : kBoxes)
        file.WriteBool(kSection, b.key, b.byDefault);
    for (const ComboKey& c : kCombos)
        file.WriteInteger(kSection, c.key, c.byDefault);
    file.WriteString(kSection, kStyleKey, kDefaultStyle);
}

bool SettingsWork::LoadSettings(OptionControls& controls)
{
    if (!FileExists(m_settingsPath))
        return false;
    const IniFile& file = m_settingsFile.emplace(m_settingsPath);

    for (const BoxKey& b : kBoxes)
        controls.SetChecked(b.box, file.ReadBool(kSection, b.key, b.byDefault));
    for (const ComboKey& c : kCombos) {
        const int index = file.ReadInteger(kSection, c.key, c.byDefault);
        // An index outside the list becomes -1, no selection; with Game=5 and three items the
        // combo ends up unselected.
        controls.SetItemIndex(c.combo, index >= 0 && index < controls.ItemCount(c.combo) ? index : -1);
    }

    // A missing, zero or negative rate leaves the window's choice as it is.
    if (const int rate = file.ReadInteger(kSection, kSampleRateKey, 0); rate > 0)
        controls.SetSampleRate(rate);

    // Names match as loosely as the platform's style names do; the entry's own
    // spelling is what gets activated and, at close, saved.
    const std::string stored = file.ReadString(kSection, kStyleKey, kDefaultStyle);
    const std::vector<std::string> styles = controls.StyleItems();
    std::size_t chosen = 0;
    while (chosen < styles.size() && !EqualNoCase(styles[chosen], stored))
        ++chosen;
    // For example, a stored "carbon" selects an entry "Carbon"; a name no entry matches falls back
    // to entry 0.
    if (chosen == styles.size())
        chosen = 0; // the system's own look
    // With no styles there is nothing to select, so nothing is activated.
    if (styles.empty()) {
        controls.SetStyleIndex(-1);
    } else {
        controls.SetStyleIndex(static_cast<int>(chosen));
        controls.ActivateStyle(styles[chosen]);
    }
    return true;
}

void SettingsWork::SaveSettings(const OptionControls& controls)
{
    // Without an earlier load or default write, a set path still gets a file; with an empty path
    // nothing is saved.
    if (!m_settingsFile) {
        if (m_settingsPath.empty())
            return;
        m_settingsFile.emplace(m_settingsPath);
    }
    IniFile& file = *m_settingsFile;
    for (const BoxKey& b : kBoxes)
        file.WriteBool(kSection, b.key, controls.Checked(b.box));
    for (const ComboKey& c : kCombos)
        file.WriteInteger(kSection, c.key, controls.ItemIndex(c.combo));
    file.WriteString(kSection, kStyleKey, controls.StyleText());
    // A rate of 0 means nothing to keep, so a rate already in the file stays there.
    if (const int rate = controls.SampleRate(); rate > 0)
        file.WriteInteger(kSection, kSampleRateKey, rate);
}

void SettingsWork::FreeSettings() noexcept
{
    // Drops the IniFile object only; the file on disk is left as it is.
    m_settingsFile.reset();
}

} // namespace vu2
