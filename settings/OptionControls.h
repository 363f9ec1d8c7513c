#pragma once

#include <string>
#include <vector>

namespace vu2 {

// The check boxes and combo boxes of the window's Option page that the
// settings keep. The window implements this; SettingsWork only talks to it.
enum class OptionBox { Bak, DBak, CheckBox3, EDLZ };
enum class OptionCombo { GameSel, Mode };

class OptionControls {
public:
    virtual ~OptionControls() = default;

    virtual bool Checked(OptionBox box) const = 0;
    // Runs the box's click handler when the state changes, as a click would.
    virtual void SetChecked(OptionBox box, bool checked) = 0;

    virtual int ItemIndex(OptionCombo combo) const = 0;
    virtual int ItemCount(OptionCombo combo) const = 0;
    virtual void SetItemIndex(OptionCombo combo, int index) = 0; // -1: no selection

    // ComboBox2, the style names in the order shown.
    virtual std::vector<std::string> StyleItems() const = 0;
    virtual int StyleIndex() const = 0;
    // Selects only; choosing from code is not the user's choice, so it
    // activates nothing.
    virtual void SetStyleIndex(int index) = 0;
    // The text of the selected entry.
    virtual std::string StyleText() const = 0;
    // Makes the style current; on failure shows the platform's error itself
    // and keeps the previous style.
    virtual void ActivateStyle(const std::string& name) = 0;

    // The rate PlayStation samples play at, in Hz (0: none to keep). Kept as
    // a rate, not an item index, so a list of rates may change; a rate the
    // window does not offer leaves its choice as it is.
    virtual int SampleRate() const { return 0; }
    virtual void SetSampleRate(int) { }
};

} // namespace vu2
