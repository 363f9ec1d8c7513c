/*
 * Plays one audio source at a time (a file, a network URL or a caller-owned memory block) through
 * the audio library, and tracks whether it is loaded, playing or paused. Opening runs OpenFile or
 * OpenStream, then CreateStream, which frees the old stream, picks a loader, reapplies the volume,
 * reads tags and registers the notification callbacks. Notifications reach a player only through a
 * numeric id looked up in a global registry. They run under the same recursive per-player lock
 * that every locking method takes. Retire resets the player and removes its id, so late
 * notifications find nothing.
 */
#include "audio/player/bass_simple.h"
#include "audio/player/bass_text.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace vu2::audio {

namespace {

constexpr const char* kMainPatterns = "*.mp3;*.mp2;*.mp1;*.ogg;*.wav;*.aiff";
constexpr const char* kTrackerPatterns = "*.mo3;*.xm;*.mod;*.s3m;*.it;*.mtm;*.umx";

const char* Message(int n)
{
    // Languages 0 and 1 each have their own table; any other BassLanguage value falls back to
    // table 0.
    return BassMessages[BassLanguage < 2 ? BassLanguage : 0][n];
}

bool FileExists(const std::string& name)
{
    // The error_code overloads keep a missing or unreadable path from throwing; they report false
    // instead.
    std::error_code ec;
    // The bytes are taken as UTF-8, so non-ASCII names resolve to the same file on every platform.
    const std::filesystem::path path(std::u8string(name.begin(), name.end()));
    // A directory with a playable-looking name is rejected here, before any loader sees it.
    return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

} // namespace

// Notifications carry a number, not the player's address: a notification
// still queued when its player is destroyed finds no entry (or an anchor
// whose owner is gone) instead of a dangling pointer, and a new player that
// happens to reuse the address never receives an old player's notifications.
struct BassSyncAnchor {
    // Recursive, because locked methods call one another while holding it, for example Play to
    // OpenFile to CreateStream to SetVolume.
    std::recursive_mutex lock;
    // Cleared by Retire under the lock; WithPlayer then skips the body even though the anchor is
    // still alive.
    TBassSimple* owner = nullptr;
};

namespace {

// Guards both the registry map and g_nextSyncId.
std::mutex g_registryLock;
// A function-local static, so it is built on first use by whichever thread reaches it first.
std::unordered_map<uintptr_t, std::shared_ptr<BassSyncAnchor>>& Registry()
{
    static std::unordered_map<uintptr_t, std::shared_ptr<BassSyncAnchor>> registry;
    return registry;
}
// Ids start at 1 and only ever grow, so no two players in one run share an id.
uintptr_t g_nextSyncId = 1;

} // namespace

// ---- construction ----------------------------------------------------------

TBassSimple::TBassSimple(void* handle)
{
    Loaded = false;
    // Runs first, so a failing library start throws before any registry entry exists.
    InitBass(handle, true);
    ProcessPosition = -1.0;
    ProcessState = -1;
    Handle = handle;
    RadioTitleUnicode = true;
    FreeOnStop = true;
    Stream = 0;
    Rvolume = 100;

    // The anchor is shared with the registry, so a notification that copied it keeps the lock
    // alive after the player is gone.
    m_anchor = std::make_shared<BassSyncAnchor>();
    m_anchor->owner = this;
    {
        std::lock_guard lock(g_registryLock);
        m_syncId = g_nextSyncId++;
        Registry().emplace(m_syncId, m_anchor);
    }
    // Leaves the player empty: no stream, no file name, all flags false.
    Reset();
}

TBassSimple::~TBassSimple()
{
    Retire();
}

void TBassSimple::Retire()
{
    // A player whose constructor threw before the anchor was made has nothing to retire.
    if (!m_anchor)
        return;
    {
        std::lock_guard lock(m_anchor->lock);
        // Makes the call idempotent: a derived destructor retires first, then the base
        // destructor's call returns here.
        if (m_anchor->owner == nullptr)
            return;
        // Runs with the anchor lock held, so a notification waiting on that lock sees owner
        // already null once it gets in.
        Reset();
        m_anchor->owner = nullptr;
    }
    // Taken only after the anchor lock is released; WithPlayer takes the two locks in the same
    // order, registry first.
    std::lock_guard lock(g_registryLock);
    Registry().erase(m_syncId);
}

std::recursive_mutex& TBassSimple::Mutex() const
{
    return m_anchor->lock;
}

void* TBassSimple::SyncUser() const
{
    // The id travels through the library's user pointer as an integer, never dereferenced.
    return reinterpret_cast<void*>(m_syncId);
}

void TBassSimple::Raise(const TNotifyEvent& event)
{
    if (event)
        event(this);
}

void TBassSimple::Warn(const std::string& text, const std::string& caption)
{
    BassMessageBox(Handle, text, caption, kMbIconWarning);
}

// ---- sources ---------------------------------------------------------------

void TBassSimple::OpenStream(const std::vector<uint8_t>* memory)
{
    std::lock_guard lock(Mutex());
    MemoryPointer = memory;
    bassMemory = true;
    CreateStream();
}

void TBassSimple::OpenFile(const std::string& filename)
{
    std::lock_guard lock(Mutex());
    // An empty name keeps the current mode, so Play() after Play(memory) replays the memory block.
    if (!filename.empty())
        bassMemory = false;
    if (bassMemory)
        return;
    const size_t length = text::Utf8Length(filename);
    // Names of three or more characters reopen only when nothing is loaded or the name differs, so
    // replaying the same file keeps its stream.
    if (length >= 3) {
        if (!Loaded || filename != Rfilename) {
            Rfilename = filename;
            CreateStream();
        }
    } else if (!Loaded && text::Utf8Length(Rfilename) > 3) {
        CreateStream();
    }
}

void TBassSimple::Play(const std::vector<uint8_t>* memory)
{
    std::lock_guard lock(Mutex());
    OpenStream(memory);
    // The empty name leaves memory mode on, so OpenFile returns at once and the stream just
    // created is played.
    Play(std::string());
}

void TBassSimple::Play(const std::string& filename)
{
    std::lock_guard lock(Mutex());
    OpenFile(filename);
    if (!Loaded)
        return;
    // Only a paused stream resumes; anything else starts from its beginning.
    if (BASS_ChannelPlay(Stream, Paused ? 0 : 1)) {
        Paused = false;
        Played = true;
        Raise(OnPlay);
        Raise(OnServerPlay);
    } else {
        Warn(std::string(Message(3)) + "\r\n" + BassErrorText(-7), "Error Play");
    }
}

void TBassSimple::CreateStream()
{
    std::lock_guard lock(Mutex());
    // Busy blocks re-entry from handlers raised below, such as OnTitleChange. FreeStream checks it
    // too, so a nested call cannot free the stream being built.
    if (Busy)
        return;
    FreeStream();
    Busy = true;
    Loaded = false;
    bassRadio = false;

    BassHandle created = 0;
    if (bassMemory) {
        const uint8_t* data = MemoryPointer ? MemoryPointer->data() : nullptr;
        const uint64_t size = MemoryPointer ? MemoryPointer->size() : 0;
        // With no block, a null pointer and size 0 are passed and the library's failure is
        // reported below.
        created = BASS_StreamCreateFile(1, data, 0, size, BassFloatFlag);
    } else {
        std::string ext, prefix;
        if (!SplitFileName(Rfilename, ext, prefix)) {
            Busy = false;
            return;
        }
        // Any prefix containing http counts as a network source; the extension is not checked.
        if (prefix.find("http") != std::string::npos) {
            title = "Loading ...";
            bassRadio = true;
            Raise(OnTitleChange);
            created = BASS_StreamCreateURL(Rfilename.c_str(), 0, BassFloatFlag | kStreamStatus, nullptr, nullptr);
            // Stored before MetaSync so the handlers raised there already see the new stream.
            Stream = created;
            MetaSync(created);
        } else if (!FileExists(Rfilename)) {
            Warn(Message(1) + Rfilename, "Error");
            Busy = false;
            return;
        } else if (ext.size() < 2) {
            // A name without an extension (or ending in a dot) is in every
            // pattern list as an empty part: it names no type at all.
            Warn(Message(0) + Rfilename, "Error");
            Busy = false;
            return;
        } else if (std::string_view(kTrackerPatterns).find(ext) != std::string_view::npos) {
            created = BASS_MusicLoad(0, Rfilename.c_str(), 0, 0, BassUnicodeFlag | kMusicPrescan, 0);
        } else if ((kMainPatterns + BassPluginExts).find(ext) != std::string::npos) {
            created = BASS_StreamCreateFile(0, Rfilename.c_str(), 0, 0, BassFloatFlag | BassUnicodeFlag);
        } else {
            Warn(Message(0) + Rfilename, "Error");
            Busy = false;
            return;
        }
    }
    Stream = created;
    // One report covers every loader's failure, including the URL.
    if (created == 0) {
        Warn(Message(2) + BassErrorText(-7), "Error BASS_StreamCreateFile");
        Busy = false;
        return;
    }

    Busy = false;
    Loaded = true;
    // Called after Loaded is set, because SetVolume only reaches the library for a loaded stream.
    SetVolume(Rvolume);

    BASS_ChannelSetSync(created, kSyncEnd, 0, &TBassSimple::EndSyncProc, SyncUser());
    // A network stream gets no position notification, so OnChangePosition is never raised for it.
    if (!bassRadio)
        BASS_ChannelSetSync(created, kSyncSetPos, 0, &TBassSimple::SetPosSyncProc, SyncUser());
    BASS_ChannelSetSync(created, kSyncFree, 0, &TBassSimple::FreeSyncProc, SyncUser());

    // Memory streams skip tags entirely and keep the previous title and IDv1Tag.
    if (!bassMemory)
        ReadTags();
    Raise(OnReady);
    // The metadata callback is registered only when a title handler exists to receive the changes.
    if (!bassMemory && OnTitleChange) {
        if (bassRadio)
            BASS_ChannelSetSync(created, kSyncMeta, 0, &TBassSimple::MetaSyncProc, SyncUser());
        Raise(OnTitleChange);
    }
}

void TBassSimple::ReadTags()
{
    std::lock_guard lock(Mutex());
    // Cleared first, so a network stream ends with an all-zero tag and the fields never keep an
    // older file's bytes.
    std::memset(&IDv1Tag, 0, sizeof IDv1Tag);
    if (bassRadio)
        return;
    const char* tag = BASS_ChannelGetTags(Stream, kTagId3);
    if (tag == nullptr) {
        // Marks the tag as absent without a terminator; only the three id bytes are set.
        std::memcpy(IDv1Tag.id, "non", 3);
        title = text::ExtractFileName(Rfilename);
        return;
    }
    std::memcpy(&IDv1Tag, tag, sizeof IDv1Tag);
    auto field = [](const char* bytes, size_t size) {
        // strnlen, because a full-width ID3v1 field has no terminating zero.
        return text::Trim(text::AnsiToUtf8(std::string(bytes, strnlen(bytes, size))));
    };
    const std::string artist = field(IDv1Tag.artist, sizeof IDv1Tag.artist);
    const std::string song = field(IDv1Tag.title, sizeof IDv1Tag.title);
    // Both parts need at least two characters; otherwise the bare file name is used.
    if (text::Utf8Length(artist) >= 2 && text::Utf8Length(song) >= 2) {
        title = artist + " - " + song;
    } else {
        title = text::ExtractFileName(Rfilename);
    }
}

// ---- commands --------------------------------------------------------------

void TBassSimple::FreeStream()
{
    std::lock_guard lock(Mutex());
    // During CreateStream the old stream has already been freed; a nested call must not touch the
    // one being built.
    if (Busy)
        return;
    // Raised even when no stream exists.
    Raise(OnServerStop);
    Loaded = false;
    const BassHandle current = Stream;
    if (current != 0) {
        Played = false;
        Paused = false;
        BASS_ChannelStop(current);
        // Freeing raises the library's free notification. That waits for this lock, and by then
        // Stream is 0 or a newer handle, so Loaded is left alone.
        BASS_StreamFree(current);
        Stream = 0;
    }
}

void TBassSimple::Stop()
{
    std::lock_guard lock(Mutex());
    if (!Loaded)
        return;
    bassRadio = false;
    BASS_ChannelStop(Stream);
    // Rewinds before the optional free, because SetSecondsPosition does nothing once Loaded is
    // false.
    SetSecondsPosition(0);
    Paused = false;
    Played = false;
    Raise(OnStop);
    if (FreeOnStop)
        FreeStream();
}

void TBassSimple::Pause()
{
    std::lock_guard lock(Mutex());
    if (!Loaded)
        return;
    if (Paused) {
        // Paused is still true here, so Play resumes from the paused place instead of restarting.
        Play(std::string());
        return;
    }
    Raise(OnServerStop);
    BASS_ChannelPause(Stream);
    Paused = true;
    Played = false;
}

void TBassSimple::Reset()
{
    std::lock_guard lock(Mutex());
    Loaded = false;
    Played = false;
    Paused = false;
    Rfilename.clear();
    FreeStream();
}

// ---- readings --------------------------------------------------------------

int32_t TBassSimple::Status() const
{
    // Reads only atomics and takes no lock, so hosts may poll it without waiting on a notification
    // in progress.
    if (!Loaded)
        return -1;
    int32_t status = 0;
    if (Played)
        status = 1;
    if (Paused)
        status = 2;
    return status;
}

double TBassSimple::SecondsLength() const
{
    std::lock_guard lock(Mutex());
    if (!Loaded)
        return 0;
    return BASS_ChannelBytes2Seconds(Stream, BASS_ChannelGetLength(Stream, kPosByte));
}

double TBassSimple::SecondsPosition() const
{
    std::lock_guard lock(Mutex());
    if (!Loaded)
        return 0;
    return BASS_ChannelBytes2Seconds(Stream, BASS_ChannelGetPosition(Stream, kPosByte));
}

void TBassSimple::SetSecondsPosition(double seconds)
{
    std::lock_guard lock(Mutex());
    if (!Loaded)
        return;
    BASS_ChannelSetPosition(Stream, BASS_ChannelSeconds2Bytes(Stream, seconds), kPosByte);
}

int32_t TBassSimple::SecondsToBytes(double sec) const
{
    std::lock_guard lock(Mutex());
    if (!Loaded)
        return 0;
    // Only the low 32 bits of the library's byte count are kept, reinterpreted as signed.
    return static_cast<int32_t>(static_cast<uint32_t>(BASS_ChannelSeconds2Bytes(Stream, sec)));
}

std::string TBassSimple::TimeLength() const
{
    return SecondsToTime(SecondsLength());
}
std::string TBassSimple::TimePosition() const
{
    return SecondsToTime(SecondsPosition());
}

uint8_t TBassSimple::Volume() const
{
    return Rvolume;
}

void TBassSimple::SetVolume(uint8_t volume)
{
    std::lock_guard lock(Mutex());
    // Values 101 to 255 become 100. The library takes 0.0 to 1.0, so 60 becomes 0.6.
    Rvolume = volume > 100 ? 100 : volume;
    if (Loaded)
        BASS_ChannelSetAttribute(Stream, kAttribVolume, Rvolume / 100.0f);
}

void TBassSimple::ChannelLevel(bool volume_calc)
{
    std::lock_guard lock(Mutex());
    Channel = {};
    // Any state other than playing, paused included, leaves both levels at zero.
    if (Status() != 1)
        return;
    const uint32_t level = BASS_ChannelGetLevel(Stream);
    const double k = volume_calc ? Rvolume / 100.0 : 1.0;
    // The low 16 bits hold the left level and the high 16 the right. A left part of 16384 gives
    // 0.5, or 0.25 when volume_calc applies at volume 50.
    Channel.left = (level & 0xFFFF) * k / 32768.0;
    Channel.right = (level >> 16) * k / 32768.0;
}

int32_t TBassSimple::Channels() const
{
    std::lock_guard lock(Mutex());
    if (Status() == -1)
        return 0;
    ChannelInfo info{};
    if (!BASS_ChannelGetInfo(Stream, &info))
        return 0;
    return static_cast<int32_t>(info.chans);
}

std::string TBassSimple::ChannelsText() const
{
    // Zero channels, meaning nothing loaded or info unavailable, also reads as "stereo".
    return Channels() == 1 ? "mono" : "stereo";
}

int32_t TBassSimple::kbps() const
{
    std::lock_guard lock(Mutex());
    if (!Loaded)
        return 0;
    const uint64_t bytes = BASS_StreamGetFilePosition(Stream, kFilePosEnd);
    const double seconds = SecondsLength();
    // A network stream has no file length, and an empty stream no duration.
    if (bytes == UINT64_MAX || !(seconds > 0))
        return 0;
    // Bytes divided by seconds times 125 is kilobits per second. 4,000,000 bytes over 200 s gives
    // 160; adding 0.5 before truncating rounds to the nearest whole number.
    return static_cast<int32_t>(std::trunc(static_cast<double>(bytes) / (seconds * 125) + 0.5));
}

int32_t TBassSimple::kHz() const
{
    std::lock_guard lock(Mutex());
    if (!Loaded)
        return 0;
    ChannelInfo info{};
    if (!BASS_ChannelGetInfo(Stream, &info))
        return 0;
    return static_cast<int32_t>(info.freq);
}

void TBassSimple::ProcessPause()
{
    std::lock_guard lock(Mutex());
    // A network stream cannot be resumed at a position, so it is marked as not to be restored.
    if (!Loaded || bassRadio) {
        ProcessPosition = -1.0;
    } else {
        ProcessPosition = SecondsPosition();
        ProcessState = Status();
    }
    FreeStream();
}

void TBassSimple::ProcessContinue()
{
    std::lock_guard lock(Mutex());
    // Does nothing if a stream is open or nothing was saved; the saved values are kept, so a later
    // call can restore them again once the stream is unloaded.
    if (Loaded || ProcessPosition < 0)
        return;
    CreateStream();
    if (!Loaded || bassRadio)
        return;
    SetSecondsPosition(ProcessPosition);
    // Forces the next Play to resume at the restored place rather than restart. If it does not
    // play, the stream stays paused there.
    Paused = true;
    if (ProcessState == 1)
        Play(std::string());
}

std::string TBassSimple::filename() const
{
    std::lock_guard lock(Mutex());
    return Rfilename;
}

bool TBassSimple::Radio() const
{
    return bassRadio;
}
bool TBassSimple::Memory() const
{
    return bassMemory;
}

std::string TBassSimple::Title() const
{
    std::lock_guard lock(Mutex());
    return title;
}

// ---- notifications (library's dispatch thread) ----------------------------

namespace {

// Runs `body` on the player behind `user` with its lock held, unless the
// player is gone.
template <class Body> void WithPlayer(void* user, Body body)
{
    // Copied under the registry lock and used after releasing it, so the global lock is never held
    // while waiting for a player.
    std::shared_ptr<BassSyncAnchor> anchor;
    {
        std::lock_guard lock(g_registryLock);
        const auto it = Registry().find(reinterpret_cast<uintptr_t>(user));
        if (it == Registry().end())
            return;
        anchor = it->second;
    }
    std::lock_guard lock(anchor->lock);
    // Owner is null once Retire has run; that player is skipped even though its anchor survived.
    if (anchor->owner)
        body(*anchor->owner);
}

} // namespace

// A notification may arrive after the player has moved on to another stream
// (it was queued while the host stopped or replaced the stream). Only the
// free notification still counts then, and it must not unload the new stream.

void TBassSimple::EndSyncProc(BassHandle, BassHandle channel, uint32_t, void* user)
{
    WithPlayer(user, [channel](TBassSimple& player) {
        if (channel != player.Stream)
            return;
        player.Raise(player.OnServerStop);
        // Stop raises OnStop and, with FreeOnStop set, frees the ended stream before OnEndPlay
        // runs.
        player.Stop();
        player.Raise(player.OnEndPlay);
    });
}

void TBassSimple::FreeSyncProc(BassHandle, BassHandle channel, uint32_t, void* user)
{
    WithPlayer(user, [channel](TBassSimple& player) {
        player.Raise(player.OnServerStop);
        // Loaded is cleared only when the freed channel is the current one; a stale free still
        // raises both events.
        if (channel == player.Stream)
            player.Loaded = false;
        player.Raise(player.OnFree);
    });
}

void TBassSimple::SetPosSyncProc(BassHandle, BassHandle channel, uint32_t, void* user)
{
    WithPlayer(user, [channel](TBassSimple& player) {
        if (channel != player.Stream)
            return;
        player.Raise(player.OnChangePosition);
        // Reapplies the stored volume after a seek unless a volume slide is in progress, which
        // would be cut short.
        if (!BASS_ChannelIsSliding(channel, kAttribVolume))
            player.SetVolume(player.Rvolume);
    });
}

void TBassSimple::MetaSyncProc(BassHandle, BassHandle channel, uint32_t, void* user)
{
    WithPlayer(user, [channel](TBassSimple& player) {
        if (channel != player.Stream)
            return;
        player.MetaSync(channel);
    });
}

void TBassSimple::MetaSync(BassHandle channel)
{
    std::lock_guard lock(Mutex());
    const std::optional<std::string> next
        = TitleFromMetadata(BASS_ChannelGetTags(channel, kTagMeta), RadioTitleUnicode, Rfilename);
    // The file name is the title until metadata yields one; if none is found, no change is raised.
    title = Rfilename;
    if (!next)
        return;
    title = *next;
    Raise(OnTitleChange);
}

} // namespace vu2::audio
