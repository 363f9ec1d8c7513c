#pragma once
// The audio player (TBassSimple). Its start-up and plug-in routines are in
// bass_startup.h, its messages in bass_messages.h.
//
// Threads: a player is driven from the host's (window) thread. The library
// calls the four notification procedures on its dispatch thread; they take the
// player's lock, so the player's state never sees two threads at once, and the
// events they raise (OnEndPlay, OnServerStop, OnFree, OnChangePosition,
// OnTitleChange) run on that dispatch thread with the lock held. A handler
// there may use the player, but must not wait for the host's thread (post a
// queued call instead), or both threads would wait on each other.
#include "audio/AudioLibrary.h"
#include "audio/player/bass_messages.h"
#include "audio/player/bass_startup.h"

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
