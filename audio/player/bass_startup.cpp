// One-time library start-up, decoder plug-ins beside the executable, and the
// dialog filter of every playable type.
#include "audio/player/bass_startup.h"
#include "audio/player/bass_simple.h"
#include "audio/player/bass_text.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

namespace vu2::audio {

// Set only after a successful start, so a start that threw is tried again by the next player.
bool BassInitialized = false;
// When set, InitBass calls it instead of StartBassDevice.
BassInitHookFn BassInitHook = nullptr;
uint32_t BassFloatFlag = 0;
uint32_t BassUnicodeFlag = 0;
// Each plug-in format adds ';' and its own pattern text, so the string is empty or begins with
// ';'.
std::string BassPluginExts;
std::string BassFilter;
std::string BassExtensions;
uint8_t BassLanguage = 0;

namespace {

constexpr const char* kMainPatterns = "*.mp3;*.mp2;*.mp1;*.ogg;*.wav;*.aiff";
constexpr const char* kTrackerPatterns = "*.mo3;*.xm;*.mod;*.s3m;*.it;*.mtm;*.umx";
constexpr uint32_t kDefaultRate = 44100;

// When non-empty, it is the only folder searched, and plug-ins are loaded by full path.
std::string g_pluginFolderOverride;

[[noreturn]] void ThrowNotLoaded()
{
    throw BassError("BASS.DLL not Loaded!\r" + BassErrorText(-7));
}

std::filesystem::path PathFromUtf8(const std::string& s)
{
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

std::string Utf8FromPath(const std::filesystem::path& p)
{
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

bool WildcardMatch(std::string_view pattern, std::string_view name)
{
#if defined(_WIN32)
    // On Windows both sides are lowercased, so matching ignores ASCII case.
    const std::string p = text::LowerAscii(pattern), n = text::LowerAscii(name);
    pattern = p, name = n;
#endif
    // Iterative match with backtracking to the last '*'.
    size_t pi = 0, ni = 0, star = std::string_view::npos, resume = 0;
    while (ni < name.size()) {
        if (pi < pattern.size() && (pattern[pi] == '?' || pattern[pi] == name[ni])) {
            ++pi, ++ni;
        } else if (pi < pattern.size() && pattern[pi] == '*') {
            star = pi++;
            resume = ni;
        } else if (star != std::string_view::npos) {
            pi = star + 1;
            ni = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty remainder, so "bass*" matches "bass".
    while (pi < pattern.size() && pattern[pi] == '*')
        ++pi;
    return pi == pattern.size();
}

} // namespace

void StartBassDevice(void* window, bool raiseRate)
{
    if (!BASS_Init(-1, kDefaultRate, 0, window, nullptr))
        ThrowNotLoaded();
    if (!raiseRate)
        return;
    DeviceInfo info{};
    // Stays at the default rate when the device reports no higher maximum.
    if (!BASS_GetInfo(&info) || info.maxrate <= kDefaultRate)
        return;
    BASS_Free();
    if (BASS_Init(-1, info.maxrate, 0, window, nullptr))
        return;
    // If the device refuses its maximum rate, it is started again at the default; only a second
    // failure throws.
    if (!BASS_Init(-1, kDefaultRate, 0, window, nullptr))
        ThrowNotLoaded();
}

void InitBass(void* window, bool raiseRate)
{
    if (BassInitialized)
        return;
    BassFloatFlag = 0;
    if ((BASS_GetVersion() >> 16) != 0x0204) {
        throw BassError("An incorrect version of BASS.DLL was loaded (2.4 is required)");
    }
    if (BassInitHook) {
        BassInitHook(window, raiseRate);
    } else {
        StartBassDevice(window, raiseRate);
    }
    BassInitialized = true;
    // Plug-ins are loaded once, after the device has started.
    LoadPlugins();
}

std::string ExecutableFolder()
{
    std::filesystem::path exe;
#if defined(_WIN32)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        // A result equal to the buffer size means the path was cut short, so the buffer doubles
        // and the call is repeated.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    exe = std::filesystem::path(buffer);
#elif defined(__APPLE__)
    uint32_t size = 0;
    // The first call only reports the size the buffer needs.
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0)
        return {};
    exe = std::filesystem::path(buffer.c_str());
#else
    std::error_code ec;
    exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
#endif
    std::string folder = Utf8FromPath(exe.parent_path());
    // A trailing separator is added so callers can append a file name directly.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') {
        folder += static_cast<char>(std::filesystem::path::preferred_separator);
    }
    return folder;
}

void SetPluginFolderForTests(std::string folder)
{
    g_pluginFolderOverride = std::move(folder);
}

void FindFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& list, bool keep)
{
    if (!keep)
        list.clear();
    std::error_code ec;
    // An empty folder means the current directory; an error opening or advancing the listing ends
    // the search quietly.
    std::filesystem::directory_iterator it(PathFromUtf8(folder.empty() ? "." : folder), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code kind;
        if (!it->is_regular_file(kind))
            continue;
        const std::string name = Utf8FromPath(it->path().filename());
        // Only bare file names are collected, not paths.
        if (WildcardMatch(pattern, name))
            list.push_back(name);
    }
}

void LoadPlugins()
{
    BASS_SetConfig(kConfigNetPlaylist, 1);
    BASS_SetConfig(kConfigUpdateThreads, 25);
    BassUnicodeFlag = kUnicode;
    BassPluginExts.clear();

    // Beside the executable first (a portable copy, the build tree), then the
    // program's own library folder of an installed copy; a name found in
    // both is loaded once, from beside the executable.
    struct Folder {
        std::string path;
        // With false, only the name is handed to the library.
        bool byFullPath; // the library looks bare names up beside the executable only
    };
    std::vector<Folder> folders;
    if (!g_pluginFolderOverride.empty()) {
        folders.push_back({g_pluginFolderOverride, true});
    } else {
        folders.push_back({ExecutableFolder(), false});
#ifdef VU2VU_PLUGIN_FOLDER_FROM_PROGRAM
        folders.push_back({ExecutableFolder() + VU2VU_PLUGIN_FOLDER_FROM_PROGRAM, true});
#endif
    }

    // The add-ons that share the prefix but decode nothing (bass_fx, bassmix,
    // bassasio, basswasapi, bassenc...) end in one of these.
    std::vector<std::string> skip;
    for (const char* stem : {"x", "ow", "sp", "enc"})
        skip.push_back(stem + std::string(kPluginSuffix));

    std::vector<std::string> seen;
    for (const Folder& folder : folders) {
        std::vector<std::string> names;
        FindFiles(folder.path, std::string("bass*") + kPluginSuffix, names, false);
        for (const std::string& name : names) {
            const std::string lower = text::LowerAscii(name);
            bool skipped = false;
            for (const std::string& s : skip)
                skipped = skipped || lower.find(s) != std::string::npos;
            for (const std::string& s : seen)
                skipped = skipped || s == lower;
            if (skipped)
                continue;
            seen.push_back(lower);
            const std::string file
                = folder.byFullPath ? Utf8FromPath(PathFromUtf8(folder.path) / PathFromUtf8(name)) : name;
            const BassHandle plugin = BASS_PluginLoad(file.c_str(), BassUnicodeFlag);
            if (plugin == 0)
                continue;
            const PluginInfo* info = BASS_PluginGetInfo(plugin);
            if (info == nullptr)
                continue;
            for (uint32_t i = 0; i < info->formatc; ++i) {
                // A format without an extension string still adds a lone ';'.
                BassPluginExts += ';';
                if (info->formats[i].exts)
                    BassPluginExts += info->formats[i].exts;
            }
        }
    }

    const std::string& p = BassPluginExts;
    // Alternating label and pattern fields separated by '|': all formats, main, tracker, plug-in,
    // and every file.
    BassFilter = std::string("All Formats|") + kMainPatterns + ";" + kTrackerPatterns + ";" + p + "|"
        + "Main(mp3 ogg wav aif)" + "|" + kMainPatterns + "|" + "Tracks(xm mod umx)" + "|" + kTrackerPatterns + "|"
        + "Other " + "(" + p + ")|" + p + "|" + "All Files|*.*";
    // The three pattern groups joined by spaces; the plug-in part keeps its leading ';'.
    BassExtensions = std::string(kMainPatterns) + " " + kTrackerPatterns + " " + p;
}

} // namespace vu2::audio
