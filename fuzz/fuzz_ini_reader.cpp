// Settings.ini is a text file anyone can edit. Whatever it holds, reading the
// window's keys must give a value or the default, and writing one key must
// change that key alone: afterwards it reads as written and every other key
// reads as before.

#include "FuzzSupport.h"

#include "settings/IniFile.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using vu2::fuzz::Check;

const std::string& Path()
{
    // Never destroyed: the clean-up at exit still needs it.
    static const std::string* path = [] {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        const fs::path dir = base / ("vu2-fuzz-ini-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::atexit([] { std::error_code ec; fs::remove_all(fs::path(Path()).parent_path(), ec); });
        return new std::string((dir / "Settings.ini").string());
    }();
    return *path;
}

struct Key {
    const char* section;
    const char* key;
};

// The window's keys, and two that only share a name or a section with them.
constexpr Key kKeys[] = {
    {"Option", "Backup"}, {"Option", "Delete Backup"}, {"Option", "Stretch Image"}, {"Option", "EDLZ"},
    {"Option", "Game"},   {"Option", "Platform"},      {"Option", "Style"},         {"General", "Backup"},
    {"option", "other"},
};

struct Values {
    std::string text[std::size(kKeys)];
    int number[std::size(kKeys)];
};

Values ReadAll(const vu2::IniFile& ini)
{
    Values v;
    for (size_t k = 0; k < std::size(kKeys); ++k) {
        v.text[k] = ini.ReadString(kKeys[k].section, kKeys[k].key, "\x01");
        v.number[k] = ini.ReadInteger(kKeys[k].section, kKeys[k].key, -12345);
        Check(ini.ReadBool(kKeys[k].section, kKeys[k].key, true) == (v.number[k] != 0), "a bool is an integer");
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return -1;
    {
        std::FILE* f = std::fopen(Path().c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    vu2::IniFile ini(Path());
    const Values before = ReadAll(ini);

    // The last input byte picks the key written, so every key gets rewritten.
    const size_t target = size ? data[size - 1] % std::size(kKeys) : 1;
    ini.WriteString(kKeys[target].section, kKeys[target].key, "7");
    const Values after = ReadAll(ini);
    for (size_t k = 0; k < std::size(kKeys); ++k) {
        // Names match without regard to case.
        const bool same = strcasecmp(kKeys[k].key, kKeys[target].key) == 0
            && strcasecmp(kKeys[k].section, kKeys[target].section) == 0;
        if (same) {
            Check(after.text[k] == "7" && after.number[k] == 7, "the written key reads as written");
        } else {
            Check(after.text[k] == before.text[k], "other keys keep their values");
        }
    }
    return 0;
}
