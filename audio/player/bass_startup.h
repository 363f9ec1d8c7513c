#pragma once
// Starting the audio library once per process, and finding the plug-ins:
// state every player of the process shares.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vu2::audio {

// A failed library start-up: wrong version or no device. The texts are the
// ones users of the original tool know, file names included.
class BassError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using BassInitHookFn = void (*)(void* window, bool raiseRate);

extern bool BassInitialized; // start-up has run
extern BassInitHookFn BassInitHook; // replaces the device start (TBassSimpleFX installs InitBassFX)
extern uint32_t BassFloatFlag; // 0, or kSampleFloat when float samples work
extern uint32_t BassUnicodeFlag; // kUnicode after start-up
extern std::string BassPluginExts; // ";*.flac;*.fla" per loaded plug-in format
extern std::string BassFilter; // "Desc|patterns|..." dialog filter of every playable type
extern std::string BassExtensions; // pattern list of every playable type

// Starts the library once per process; throws BassError. `window` is passed through.
void InitBass(void* window, bool raiseRate);
// The device start shared by InitBass and InitBassFX; throws BassError.
void StartBassDevice(void* window, bool raiseRate);

// Plug-ins are "bass*" + this suffix in the executable's folder, or in the
// program's own library folder when it is installed.
#if defined(_WIN32)
inline constexpr const char* kPluginSuffix = ".dll";
#elif defined(__APPLE__)
inline constexpr const char* kPluginSuffix = ".dylib";
#else
inline constexpr const char* kPluginSuffix = ".so";
#endif

void LoadPlugins();
// Folder of the running executable, with a trailing separator.
std::string ExecutableFolder();
// Makes LoadPlugins search `folder` instead and load by full path (the library
// looks bare names up beside the executable). Empty restores the default.
void SetPluginFolderForTests(std::string folder);

// Adds the names (without folder) of the files in `folder` matching `pattern`
// ('*' and '?') to `list`, clearing it first unless `keep`.
void FindFiles(const std::string& folder, const std::string& pattern, std::vector<std::string>& list, bool keep);

} // namespace vu2::audio
