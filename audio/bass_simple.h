#pragma once
// The audio player (TBassSimple) and the start-up, plug-in and message routines
// that every player of the process shares.
//
// Threads: a player is driven from the host's (window) thread. The library
// calls the four notification procedures on its dispatch thread; they take the
// player's lock, so the player's state never sees two threads at once, and the
// events they raise (OnEndPlay, OnServerStop, OnFree, OnChangePosition,
// OnTitleChange) run on that dispatch thread with the lock held. A handler
// there may use the player, but must not wait for the host's thread (post a
// queued call instead), or both threads would wait on each other.
#include "audio/AudioLibrary.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vu2::audio {

// ---- start-up and messages, one state per process ------------------------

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
extern uint8_t BassLanguage; // row of BassMessages

// [row][n]: 0 unknown type, 1 missing file, 2 no stream, 3 play failed; each ends in CR LF.
extern const char* const BassMessages[2][4];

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

// "BASS_ERROR_HANDLE (5)"; an unknown code gives " (10)"; -7 reads the library's last error.
std::string BassErrorText(int code);

// Icon value the player passes to BassMessageBox (the platform's warning icon).
inline constexpr int kMbIconWarning = 0x30;
using MessageBoxFn = std::function<void(void* owner, const std::string& text, const std::string& caption, int icon)>;
// The host shows the box (with an OK button); tests record it. Without a
// handler the box goes to stderr.
void SetBassMessageBoxHandler(MessageBoxFn handler);
void BassMessageBox(void* owner, const std::string& text, const std::string& caption, int icon);

// Clock text: "03:07", or "1:02:03" from an hour on; halves round to even.
std::string SecondsToTime(double seconds);

// `prefix`: the first four characters, `ext`: the extension with its dot,
// both lower case. False (outputs untouched) for fewer than 4 characters.
bool SplitFileName(const std::string& name, std::string& ext, std::string& prefix);

// The title that network metadata gives: nullopt when the text holds no
// "StreamTitle=" (no title change); `fallback` when there is no text or the
// title is blank or a single character. `utf8` false: the text is ANSI.
std::optional<std::string> TitleFromMetadata(const char* text, bool utf8, const std::string& fallback);

// ---- the player ----------------------------------------------------------

struct TBassLevel {
    double left = 0;
    double right = 0;
};

// ID3v1: the 128 bytes at the end of a tagged file.
struct TAG_ID3 {
    char id[3]; // "TAG"; ours: "non" when the file has none
    char title[30];
    char artist[30];
    char album[30];
    char year[4];
    char comment[30];
    uint8_t genre;
};
static_assert(sizeof(TAG_ID3) == 128);

// The library's handle type under a name the player's own `Handle` field
// (the owner window) cannot hide.
using BassHandle = vu2::audio::Handle;

class TBassEqalizer;
struct BassSyncAnchor; // ties notifications to a live player (bass_simple.cpp)

class TBassSimple {
public:
    using TNotifyEvent = std::function<void(TBassSimple* sender)>;

    // Starts the library on first use (throws BassError); `handle` is the
    // owner window, passed through to message boxes and the library.
    explicit TBassSimple(void* handle);
    virtual ~TBassSimple();
    TBassSimple(const TBassSimple&) = delete;
    TBassSimple& operator=(const TBassSimple&) = delete;

    // Sources. A memory block is not owned: it must stay alive and unchanged
    // while its stream exists (until Stop, Reset, another source or the end).
    void OpenFile(const std::string& filename);
    void OpenStream(const std::vector<uint8_t>* memory);
    void Play(const std::string& filename = {});
    void Play(const std::vector<uint8_t>* memory);

    virtual void Stop();
    virtual void Pause();
    virtual void Reset();
    void FreeStream();

    // -1 empty, 0 loaded, 1 playing, 2 paused (paused wins over playing).
    int32_t Status() const;
    double SecondsLength() const;
    double SecondsPosition() const;
    void SetSecondsPosition(double seconds);
    int32_t SecondsToBytes(double sec) const;
    std::string TimeLength() const;
    std::string TimePosition() const;
    uint8_t Volume() const;
    void SetVolume(uint8_t volume); // percent, capped at 100
    void ChannelLevel(bool volume_calc);
    int32_t Channels() const;
    std::string ChannelsText() const;
    int32_t kbps() const;
    int32_t kHz() const; // in Hz: 44100
    void ProcessPause();
    void ProcessContinue();

    std::string filename() const; // Rfilename
    bool Radio() const; // bassRadio
    bool Memory() const; // bassMemory
    // `title` read under the lock, for threads other than the event handlers'.
    std::string Title() const;

    std::atomic<bool> RadioTitleUnicode{true};
    std::atomic<bool> FreeOnStop{true};
    void* Handle = nullptr;
    std::atomic<BassHandle> Stream{0};
    // Assigned before the player is used (the library's thread reads them);
    // an empty one is skipped.
    TNotifyEvent OnEndPlay, OnStop, OnPlay, OnFree, OnReady, OnChangePosition, OnTitleChange, OnServerPlay,
        OnServerStop;
    TBassLevel Channel;
    TAG_ID3 IDv1Tag{};
    std::string title;

protected:
    virtual void CreateStream();
    virtual void ReadTags();

    std::recursive_mutex& Mutex() const;
    // Cuts the player off from notifications still on their way and frees its
    // stream. The most derived destructor calls it first, so no notification
    // runs while a derived part is torn down.
    void Retire();

private:
    friend class TBassEqalizer;

    static void EndSyncProc(BassHandle sync, BassHandle channel, uint32_t data, void* user);
    static void FreeSyncProc(BassHandle sync, BassHandle channel, uint32_t data, void* user);
    static void SetPosSyncProc(BassHandle sync, BassHandle channel, uint32_t data, void* user);
    static void MetaSyncProc(BassHandle sync, BassHandle channel, uint32_t data, void* user);
    void MetaSync(BassHandle channel);
    void Raise(const TNotifyEvent& event);
    void* SyncUser() const;
    void Warn(const std::string& text, const std::string& caption);

    std::shared_ptr<BassSyncAnchor> m_anchor;
    uintptr_t m_syncId = 0;

protected:
    // The player's own state, not for hosts. Atomic because readers such as
    // Status() run without the lock on the host's thread while notifications
    // change the flags on the library's thread.
    std::atomic<uint8_t> Rvolume{100};
    std::atomic<bool> Loaded{false};
    std::atomic<bool> bassMemory{false};
    const std::vector<uint8_t>* MemoryPointer = nullptr;
    std::atomic<bool> Played{false};
    std::atomic<bool> Paused{false};
    std::atomic<bool> Busy{false};
    std::atomic<bool> bassRadio{false};
    std::string Rfilename;
    double ProcessPosition = -1.0;
    int32_t ProcessState = -1;
};

} // namespace vu2::audio
