#pragma once
// The library's process-wide state, shared by the AudioLibrary*.cpp files.
//
// Locks: `lifecycle` serialises BASS_Init and BASS_Free; `mutex` guards the
// tables below and is held only briefly. Neither is ever held while a sync
// procedure runs, and nothing waits for the dispatch thread while holding
// them, so a procedure may call back into the library (the player frees its
// stream from the end notification). Under `mutex` the library may wait for
// the audio callback (Device::Quiesce) or the decoder thread (Feeder::Remove);
// neither of those ever takes a library lock.
#include "audio/AudioLibrary.h"
#include "audio/decoders/Decoder.h"
#include "audio/mixer/Channel.h"
#include "audio/mixer/Device.h"
#include "audio/mixer/Feeder.h"
#include "audio/mixer/SyncDispatcher.h"
#include "audio/net/NetStream.h"

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vu2::audio::detail {

struct SyncEntry {
    Handle sync = 0;
    uint32_t type = 0;
    SyncProc* proc = nullptr;
    void* user = nullptr;
};

// What the library keeps about a channel besides the Channel itself.
struct ChannelRecord {
    std::shared_ptr<Channel> channel;
    std::shared_ptr<ByteSource> source; // memory block or file
    std::shared_ptr<NetStream> net; // network streams
    std::string fileName; // file name or address; empty for memory
    uint64_t sourceBytes = 0;
    Handle plugin = 0;
    bool hasId3 = false;
    std::array<char, 128> id3{};
    std::vector<SyncEntry> syncs;
    std::vector<Handle> effects;
    std::map<std::pair<Handle, int32_t>, size_t> eqSlots; // (effect, band) -> Channel slot
    std::deque<std::string> metaTexts; // handed-out tag texts stay valid for the last 16
};

struct Library {
    std::mutex lifecycle;
    std::mutex mutex;
    bool initialized = false;
    uint64_t session = 0; // counts inits, so a stream opened across a re-init is refused
    std::unique_ptr<Device> device;
    std::unique_ptr<Feeder> feeder;
    std::shared_ptr<SyncDispatcher> dispatcher;
    std::unordered_map<Handle, ChannelRecord> channels;
    std::unordered_map<Handle, Handle> syncOwner; // sync -> channel
    std::unordered_map<Handle, Handle> effectOwner; // effect -> channel
    DeviceInfo info{};

    // Configuration, kept across inits.
    uint32_t floatDsp = 0;
    uint32_t netTimeoutMs = 5000;
    uint32_t updateThreads = 1;
    uint32_t netPlaylist = 0;
};

// Never destroyed: the audio and decoder threads may outlive static destruction.
Library& Lib();

// The calling thread's last error code.
void SetError(int code);
template <typename T> T Fail(int code, T result)
{
    SetError(code);
    return result;
}
template <typename T> T Succeed(T result)
{
    SetError(kOk);
    return result;
}

// Lib().mutex held: the record of `handle`, or nullptr.
ChannelRecord* FindChannel(Handle handle);

// Adds a made channel to the running library. Lib().mutex not held.
Handle AddChannel(std::unique_ptr<Decoder> decoder, uint32_t flags, ChannelRecord record, uint64_t session);

// Lib().mutex held: takes the channel out of the mixer, the decoder thread
// and the tables, and queues its free notifications. The record is returned
// so the caller can let it go (closing files and network threads) unlocked.
ChannelRecord DetachChannel(Handle handle);

// On the dispatch thread: runs the procedures of `type` set on `channel`.
// `generation`, when given, must still be the channel's (an end that a
// restart has overtaken is dropped).
constexpr uint32_t kAnyGeneration = UINT32_MAX;
void FireSyncs(Handle channel, uint32_t type, uint32_t data, uint32_t generation);

} // namespace vu2::audio::detail
