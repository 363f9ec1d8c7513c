// Making and freeing streams, and the notifications set on them.
#include "audio/AudioLibrary.h"

#include "audio/LibraryState.h"
#include "audio/decoders/FormatProbe.h"
#include "audio/decoders/Handles.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vu2::audio {

namespace detail {

namespace {

// The source of BASS_StreamCreate: nothing, at a given format.
class SilentDecoder final : public Decoder {
public:
    // The format has no length and a fixed rate and channel count; every read yields zero frames.
    SilentDecoder(uint32_t rate, uint32_t channels) { m_format = {rate, channels, kCtypeStream, 0, 0}; }
    const StreamFormat& Format() const override { return m_format; }
    ReadResult Read(float*, size_t) override { return {0, true}; }
    // Seeking succeeds only to frame 0, which is where BASS_ChannelPlay rewinds to.
    int64_t Seek(uint64_t frame) override { return frame == 0 ? 0 : -1; }

private:
    StreamFormat m_format;
};

// The running library's session and output rate; false when not running.
bool CurrentSession(uint64_t* session, uint32_t* rate)
{
    // The session recorded here lets AddChannel notice a BASS_Free or a new BASS_Init that
    // happened while the stream was being opened.
    std::lock_guard lock(Lib().mutex);
    if (!Lib().initialized)
        return false;
    *session = Lib().session;
    *rate = Lib().device->Rate();
    return true;
}

// The extension includes the dot and is lowercased: "Song.MP3" gives ".mp3". A dot in a folder
// name, as in "dir.v2/track", gives an empty result, and so does a memory stream's empty name.
std::string LowerExtension(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

void ReadId3v1(ByteSource& source, ChannelRecord& record)
{
    // Sources shorter than 128 bytes cannot hold the tag. hasId3 is set only when all 128 bytes
    // were read and they begin with "TAG".
    if (source.Size() < 128)
        return;
    if (source.ReadAt(source.Size() - 128, record.id3.data(), 128) == 128
        && std::memcmp(record.id3.data(), "TAG", 3) == 0)
        record.hasId3 = true;
}

// The bytes a memory or file stream reads; nullptr with the error set.
std::shared_ptr<ByteSource> OpenSource(int mem, const void* file, uint64_t offset, uint64_t length, std::string* name)
{
    if (!file)
        return Fail(kErrorIllParam, std::shared_ptr<ByteSource>{});
    if (mem) {
        // For memory, `length` is counted from `file` itself, so offset 10 with length 100 gives
        // the 90 bytes starting at file + 10.
        if (length == 0 || offset >= length)
            return Fail(kErrorIllParam, std::shared_ptr<ByteSource>{});
        return MemorySource(static_cast<const uint8_t*>(file) + offset, length - offset);
    }
    *name = static_cast<const char*>(file);
    int error = kOk;
    auto source = FileSource(*name, offset, length, &error);
    if (!source)
        SetError(error);
    return source;
}

} // namespace

// The session is checked both before and after building the channel, because construction decodes
// without the lock. If the library was freed or re-initialised in between, the new channel is
// dropped and kErrorInit is returned.
Handle AddChannel(std::unique_ptr<Decoder> decoder, uint32_t flags, ChannelRecord record, uint64_t session)
{
    Library& lib = Lib();
    uint32_t rate = 0;
    {
        std::lock_guard lock(lib.mutex);
        if (!lib.initialized || lib.session != session)
            return Fail(kErrorInit, Handle{0});
        rate = lib.device->Rate();
    }
    // Made (and its first frames decoded) outside the lock.
    auto channel = std::make_shared<Channel>(NewHandle(), std::move(decoder), flags, rate);
    std::lock_guard lock(lib.mutex);
    if (!lib.initialized || lib.session != session)
        return Fail(kErrorInit, Handle{0});
    // A device that will not take the channel gives kErrorNoChan; the channel is then destroyed
    // and never reaches the feeder.
    if (!lib.device->Attach(channel.get()))
        return Fail(kErrorNoChan, Handle{0});
    lib.feeder->Add(channel);
    const Handle handle = channel->Id();
    record.channel = std::move(channel);
    lib.channels.emplace(handle, std::move(record));
    return Succeed(handle);
}

// The caller holds Lib().mutex, and the handle must exist: the lookup is not checked. The channel
// is stopped and removed from the device and the feeder before the record is handed back, so the
// caller can destroy it after unlocking.
ChannelRecord DetachChannel(Handle handle)
{
    Library& lib = Lib();
    auto it = lib.channels.find(handle);
    ChannelRecord record = std::move(it->second);
    lib.channels.erase(it);
    record.channel->SetState(Channel::kStopped);
    lib.device->Detach(record.channel.get());
    lib.feeder->Remove(record.channel.get());
    if (record.net)
        record.net->SetMetaSink(nullptr);
    std::vector<SyncEntry> procs;
    for (const SyncEntry& s : record.syncs) {
        lib.syncOwner.erase(s.sync);
        if (s.type == kSyncFree)
            procs.push_back(s);
    }
    for (Handle fx : record.effects)
        lib.effectOwner.erase(fx);
    if (!procs.empty())
        lib.dispatcher->Post([procs, handle] {
            for (const SyncEntry& s : procs)
                s.proc(s.sync, handle, 0, s.user);
        });
    return record;
}

} // namespace detail

using namespace detail;

Handle BASS_StreamCreate(uint32_t freq, uint32_t chans, uint32_t flags, void* proc, void*)
{
    uint64_t session = 0;
    uint32_t rate = 0;
    if (!CurrentSession(&session, &rate))
        return Fail(kErrorInit, Handle{0});
    // `user` is ignored, and a callback source is refused; only the silent source-less stream
    // exists.
    if (proc)
        return Fail(kErrorNotAvail, Handle{0}); // only the source-less stream of the float probe
    if (!PlausibleFormat(freq, chans))
        return Fail(freq < kMinRate || freq > kMaxRate ? kErrorFreq : kErrorIllParam, Handle{0});
    return AddChannel(std::make_unique<SilentDecoder>(freq, chans), flags, ChannelRecord{}, session);
}

Handle BASS_StreamCreateFile(int mem, const void* file, uint64_t offset, uint64_t length, uint32_t flags)
{
    uint64_t session = 0;
    uint32_t rate = 0;
    if (!CurrentSession(&session, &rate))
        return Fail(kErrorInit, Handle{0});
    ChannelRecord record;
    record.source = OpenSource(mem, file, offset, length, &record.fileName);
    if (!record.source)
        return 0;
    int error = kOk;
    // The decoder is chosen with the lowercased extension, which is empty for memory streams. It
    // may also record the plug-in that decodes the stream.
    auto decoder = OpenStreamDecoder(record.source, LowerExtension(record.fileName), rate, &record.plugin, &error);
    if (!decoder)
        return Fail(error, Handle{0});
    record.sourceBytes = record.source->Size();
    ReadId3v1(*record.source, record);
    return AddChannel(std::move(decoder), flags, std::move(record), session);
}

Handle BASS_MusicLoad(int mem, const void* file, uint64_t offset, uint32_t length, uint32_t flags, uint32_t freq)
{
    uint64_t session = 0;
    uint32_t rate = 0;
    if (!CurrentSession(&session, &rate))
        return Fail(kErrorInit, Handle{0});
    // freq 0 renders the module at the device rate. Otherwise it must be 8000..192000 Hz and
    // replaces that rate.
    if (freq != 0) {
        if (freq < 8000 || freq > 192000)
            return Fail(kErrorFreq, Handle{0});
        rate = freq;
    }
    ChannelRecord record;
    record.source = OpenSource(mem, file, offset, length, &record.fileName);
    if (!record.source)
        return 0;
    int error = kOk;
    // kMusicPrescan needs nothing extra: a module's exact length is known at load.
    auto decoder = OpenMusicDecoder(record.source, rate, &error);
    if (!decoder)
        return Fail(error, Handle{0});
    record.sourceBytes = record.source->Size();
    return AddChannel(std::move(decoder), flags, std::move(record), session);
}

// The offset, the status callback and `user` are ignored.
Handle BASS_StreamCreateURL(const char* url, uint32_t, uint32_t flags, void*, void*)
{
    uint64_t session = 0;
    uint32_t rate = 0;
    if (!CurrentSession(&session, &rate))
        return Fail(kErrorInit, Handle{0});
    if (!url || !*url)
        return Fail(kErrorIllParam, Handle{0});
    uint32_t timeoutMs = 0;
    {
        std::lock_guard lock(Lib().mutex);
        // The configured timeout is clamped, so 0 becomes 100 ms and 120000 becomes 60000 ms.
        timeoutMs = std::clamp<uint32_t>(Lib().netTimeoutMs, 100, 60000);
    }
    ChannelRecord record;
    record.fileName = url;
    record.net = std::make_shared<NetStream>(url, static_cast<int>(timeoutMs));
    // Opening waits until 4096 bytes have arrived or the timeout passes; any other result is
    // returned as the error.
    const int waited = record.net->WaitForData(4096, static_cast<int>(timeoutMs));
    if (waited != kOk)
        return Fail(waited, Handle{0});
    uint8_t head[64] = {};
    // Only the first n bytes of `head` come from the stream; the rest stay zero.
    const size_t n = record.net->Peek(head, sizeof head);
    const Container kind = SniffContainer(head, n);
    if (kind != Container::kMpeg && kind != Container::kId3)
        return Fail(kErrorFileForm, Handle{0}); // radio here means MPEG audio
    int error = kOk;
    auto decoder = OpenMpegFeedDecoder(record.net, static_cast<int>(timeoutMs), &error);
    if (!decoder)
        return Fail(error, Handle{0});
    // A copy of the network stream is kept because `record` is moved into AddChannel just below.
    const std::shared_ptr<NetStream> net = record.net;
    const Handle handle = AddChannel(std::move(decoder), flags, std::move(record), session);
    if (!handle)
        return 0;
    {
        std::lock_guard lock(Lib().mutex);
        std::weak_ptr<SyncDispatcher> dispatcher = Lib().dispatcher;
        // The sink holds the dispatcher only weakly, so metadata that arrives after the dispatcher
        // is gone posts nothing. Otherwise it queues the stream's Meta syncs.
        net->SetMetaSink([dispatcher, handle] {
            if (auto d = dispatcher.lock())
                d->Post([handle] { FireSyncs(handle, kSyncMeta, 0, kAnyGeneration); });
        });
    }
    return Succeed(handle);
}

int BASS_StreamFree(Handle stream)
{
    ChannelRecord record; // let go after the lock: closing may wait for a network thread
    {
        std::lock_guard lock(Lib().mutex);
        // When the library is not running, every handle counts as unknown.
        if (!Lib().initialized || !FindChannel(stream))
            return Fail(kErrorHandle, 0);
        record = DetachChannel(stream);
    }
    return Succeed(1);
}

// The sync's parameter is ignored. Only End, Meta, Free and SetPos are accepted, and each sync is
// recorded both in the channel's list and in Lib().syncOwner so that DetachChannel can drop it.
Handle BASS_ChannelSetSync(Handle channel, uint32_t type, uint64_t, SyncProc* proc, void* user)
{
    std::lock_guard lock(Lib().mutex);
    ChannelRecord* record = FindChannel(channel);
    if (!record)
        return Fail(kErrorHandle, Handle{0});
    if (type != kSyncEnd && type != kSyncMeta && type != kSyncFree && type != kSyncSetPos)
        return Fail(kErrorIllType, Handle{0});
    if (!proc)
        return Fail(kErrorIllParam, Handle{0});
    const Handle sync = NewHandle();
    record->syncs.push_back({sync, type, proc, user});
    Lib().syncOwner[sync] = channel;
    return Succeed(sync);
}

} // namespace vu2::audio
