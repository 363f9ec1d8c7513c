// Settings.ini is a text file anyone can edit. Whatever it holds, reading the
// window's keys must give a value or nothing, and writing one key must change
// that key alone: afterwards it reads as written, every other key reads as
// before, and every line the write did not touch keeps its bytes.

#include "FuzzSupport.h"

#include "settings/IniText.h"

#include <strings.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using vu2::fuzz::Check;

struct Key {
    const char* section;
    const char* key;
};

// The window's keys, and two that only share a name or a section with them.
constexpr Key kKeys[] = {
    {"Option", "Backup"},
    {"Option", "Delete Backup"},
    {"Option", "Stretch Image"},
    {"Option", "EDLZ"},
    {"Option", "Game"},
    {"Option", "Platform"},
    {"Option", "Style"},
    {"General", "Backup"},
    {"option", "other"},
};

struct Values {
    std::optional<std::string> text[std::size(kKeys)];
};

Values ReadAll(std::string_view ini)
{
    Values v;
    for (size_t k = 0; k < std::size(kKeys); ++k) {
        v.text[k] = vu2::IniLookup(ini, kKeys[k].section, kKeys[k].key);
        if (v.text[k]) {
            Check(v.text[k]->find('\n') == std::string::npos, "a value is one line");
            vu2::IniInteger(*v.text[k]);
        }
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return -1;
    const std::string_view ini(reinterpret_cast<const char*>(data), size);
    const Values before = ReadAll(ini);

    // The last input byte picks the key written, so every key gets rewritten.
    const size_t target = size ? data[size - 1] % std::size(kKeys) : 1;
    const std::string written = vu2::IniAssign(ini, kKeys[target].section, kKeys[target].key, "7", "\n");
    const Values after = ReadAll(written);
    for (size_t k = 0; k < std::size(kKeys); ++k) {
        const bool same = strcasecmp(kKeys[k].key, kKeys[target].key) == 0
            && strcasecmp(kKeys[k].section, kKeys[target].section) == 0;
        if (same) {
            Check(after.text[k] == "7" && vu2::IniInteger(*after.text[k]) == 7, "the written key reads as written");
        } else {
            Check(after.text[k] == before.text[k], "other keys keep their values");
        }
    }
    // Writing the same value again changes nothing.
    Check(vu2::IniAssign(written, kKeys[target].section, kKeys[target].key, "7", "\n") == written,
        "a second write of the same value leaves the text as it is");
    return 0;
}
