// Playing, positions, attributes, tags, levels, spectra and the equaliser.
#include "audio/AudioLibrary.h"

#include "audio/LibraryState.h"
#include "audio/decoders/Handles.h"
#include "audio/mixer/PeakEq.h"
#include "audio/mixer/Spectrum.h"

#include <cmath>

namespace vu2::audio {

using namespace detail;

namespace {

// Returned as -1 by the 64-bit position, length and conversion calls on failure;
// BASS_ChannelBytes2Seconds also treats it as an unknown length rather than a real byte count.
constexpr uint64_t kNoBytes = UINT64_MAX;
// Per stream, the number of distinct metadata texts whose pointers BASS_ChannelGetTags keeps alive
// after handing them out.
constexpr size_t kKeptMetaTexts = 16;

// Lib().mutex held: the channel of a handle, or nullptr with kErrorHandle set.
Channel* Find(Handle handle, ChannelRecord** record = nullptr)
{
    // The caller must hold Lib().mutex, because the returned pointers point into Lib().channels;
    // `record` is written only when the handle is found.
    ChannelRecord* r = FindChannel(handle);
    if (!r) {
        SetError(kErrorHandle);
        return nullptr;
    }
    if (record)
        *record = r;
    return r->channel.get();
}

} // namespace

// Play without restart on a channel that is already playing succeeds and changes nothing. A
// restart, or a channel that has ended, rewinds a seekable channel to frame 0. A channel that
// cannot seek and is not ended just carries on from where it is. One that has ended fails with
// kErrorEnded.
int BASS_ChannelPlay(Handle handle, int restart)
{
    std::lock_guard lock(Lib().mutex);
    Channel* channel = Find(handle);
    if (!channel)
        return 0;
    const Channel::State state = channel->GetState();
    if (state == Channel::kPlaying && !restart)
        return Succeed(1);
    // An ended stream can only start again from its beginning.
    if (restart || state == Channel::kEnded) {
        if (channel->Seekable()) {
            if (!channel->Reposition(0, *Lib().device))
                return Fail(kErrorStart, 0);
        } else if (state == Channel::kEnded) {
            return Fail(kErrorEnded, 0);
        }
    }
    channel->SetState(Channel::kPlaying);
    // The feeder is woken so that the channel, now playing, gets frames.
    Lib().feeder->Wake();
    return Succeed(1);
}

int BASS_ChannelStop(Handle handle)
{
    std::lock_guard lock(Lib().mutex);
    Channel* channel = Find(handle);
    if (!channel)
        return 0;
    // A pending end notification of this run no longer applies.
    channel->NextGeneration();
    // An ended channel stays kEnded, so a later BASS_ChannelPlay still rewinds it, or refuses it
    // when it cannot seek, instead of resuming.
    channel->SetState(channel->GetState() == Channel::kEnded ? Channel::kEnded : Channel::kStopped);
    return Succeed(1);
}

int BASS_ChannelPause(Handle handle)
{
    std::lock_guard lock(Lib().mutex);
    Channel* channel = Find(handle);
    if (!channel)
        return 0;
    const Channel::State state = channel->GetState();
    // Pausing twice gives kErrorAlready, and stopped or ended channels give kErrorNoPlay.
    // BASS_ChannelPlay without restart resumes a paused channel in place.
    if (state == Channel::kPaused)
        return Fail(kErrorAlready, 0);
    if (state != Channel::kPlaying)
        return Fail(kErrorNoPlay, 0);
    channel->SetState(Channel::kPaused);
    return Succeed(1);
}

int BASS_ChannelSetAttribute(Handle handle, uint32_t attrib, float value)
{
    std::lock_guard lock(Lib().mutex);
    Channel* channel = Find(handle);
    if (!channel)
        return 0;
    // fmax(NaN, 0) would quietly give 0, so NaN is rejected first. Other values are clamped, not
    // refused: volume 1.5 becomes 1 and pan -3 becomes -1.
    if (std::isnan(value))
        return Fail(kErrorIllParam, 0);
    if (attrib == kAttribVolume)
        channel->SetVolume(std::fmin(std::fmax(value, 0.0f), 1.0f));
    else if (attrib == kAttribPan)
        channel->SetPan(std::fmin(std::fmax(value, -1.0f), 1.0f));
    else
        return Fail(kErrorIllType, 0);
    return Succeed(1);
}

// The attribute argument is ignored, but the handle is still checked so that a bad one reports
// kErrorHandle.
int BASS_ChannelIsSliding(Handle handle, uint32_t)
{
    std::lock_guard lock(Lib().mutex);
    if (!Find(handle))
        return 0;
    return Succeed(0); // attributes change at once; nothing ever slides
}

uint64_t BASS_ChannelGetPosition(Handle handle, uint32_t mode)
{
    std::lock_guard lock(Lib().mutex);
    Channel* channel = Find(handle);
    if (!channel)
        return kNoBytes;
    if (mode != kPosByte)
        return Fail(kErrorNotAvail, kNoBytes);
    // The frame count is turned into bytes of the stream's format. For example, frame 44100 of a
    // stereo float stream (8 bytes a frame) gives 352800.
    return Succeed(channel->Position() * channel->BytesPerFrame());
}

uint64_t BASS_ChannelGetLength(Handle handle, uint32_t mode)
{
    std::lock_guard lock(Lib().mutex);
    Channel* channel = Find(handle);
    if (!channel)
        return kNoBytes;
    // Channels that cannot seek have no length here, so the caller gets -1 with kErrorNotAvail.
    if (mode != kPosByte || !channel->Seekable())
        return Fail(kErrorNotAvail, kNoBytes);
    return Succeed(channel->Format().frames * channel->BytesPerFrame());
}

double BASS_ChannelBytes2Seconds(Handle handle, uint64_t pos)
{
    std::lock_guard lock(Lib().mutex);
    Channel* channel = Find(handle);
    if (!channel)
        return -1.0;
    if (pos == kNoBytes)
        return Fail(kErrorIllParam, -1.0); // an unknown length stays unknown
    // Bytes become frames, and frames become seconds at the stream's own rate: 352800 / 8 / 44100
    // = 1.0 s.
    return Succeed(static_cast<double>(pos) / channel->BytesPerFrame() / channel->Format().rate);
}

uint64_t BASS_ChannelSeconds2Bytes(Handle handle, double pos)
{
    std::lock_guard lock(Lib().mutex);
    Channel* channel = Find(handle);
    if (!channel)
        return kNoBytes;
    // The negated test also catches NaN. The 1e9 s cap keeps the frame count, times the bytes per
    // frame, well inside 64 bits.
    if (!(pos >= 0.0) || pos > 1e9)
        return Fail(kErrorIllParam, kNoBytes);
    // Whole frames; the small margin keeps 0.1 s from landing a frame short.
    const auto frames = static_cast<uint64_t>(std::floor(pos * channel->Format().rate + 1e-6));
    // At 44100 Hz, 0.1 s gives 4410 frames; with 8-byte frames that is 35280 bytes.
    return Succeed(frames * channel->BytesPerFrame());
}

int BASS_ChannelSetPosition(Handle handle, uint64_t pos, uint32_t mode)
{
    {
        std::lock_guard lock(Lib().mutex);
        Channel* channel = Find(handle);
        if (!channel)
            return 0;
        if (mode != kPosByte)
            return Fail(kErrorNotAvail, 0);
        if (!channel->Seekable())
            return Fail(kErrorNotFile, 0);
        // The byte position is rounded down to a whole frame: 35283 / 8 gives frame 4410.
        const uint64_t frame = pos / channel->BytesPerFrame();
        // A frame equal to the total length, which is the very end, is allowed; anything past it
        // fails.
        if (frame > channel->Format().frames)
            return Fail(kErrorPosition, 0);
        if (!channel->Reposition(frame, *Lib().device))
            return Fail(kErrorPosition, 0);
        Lib().feeder->Wake();
        // SetPos syncs are posted to the dispatch thread, so they run there rather than on this
        // thread. They fire for any run generation.
        Lib().dispatcher->Post([handle] { FireSyncs(handle, kSyncSetPos, 0, kAnyGeneration); });
    }
    return Succeed(1);
}

int BASS_ChannelGetInfo(Handle handle, ChannelInfo* info)
{
    std::lock_guard lock(Lib().mutex);
    ChannelRecord* record = nullptr;
    Channel* channel = Find(handle, &record);
    if (!channel)
        return 0;
    if (!info)
        return Fail(kErrorIllParam, 0);
    const StreamFormat& f = channel->Format();
    info->freq = f.rate;
    info->chans = f.channels;
    info->flags = channel->Flags();
    info->ctype = f.ctype;
    info->origres = f.origres;
    info->plugin = record->plugin;
    // The name points into the channel's record, so it stays valid while the stream exists. Memory
    // and source-less streams report nullptr.
    info->filename = record->fileName.empty() ? nullptr : record->fileName.c_str();
    return Succeed(1);
}

const char* BASS_ChannelGetTags(Handle handle, uint32_t tags)
{
    std::lock_guard lock(Lib().mutex);
    ChannelRecord* record = nullptr;
    if (!Find(handle, &record))
        return nullptr;
    // This is the 128-byte block read from the end of the source when the stream was created; it
    // is offered only when that block starts with "TAG".
    if (tags == kTagId3 && record->hasId3)
        return Succeed<const char*>(record->id3.data());
    if (tags == kTagMeta && record->net) {
        std::string meta = record->net->LastMeta();
        if (!meta.empty()) {
            // The caller reads the text after the lock is gone: the texts
            // handed out stay put until kKeptMetaTexts newer ones have come.
            if (record->metaTexts.empty() || record->metaTexts.back() != meta) {
                record->metaTexts.push_back(std::move(meta));
                // Once more than kKeptMetaTexts are held, the oldest is dropped: the 17th distinct
                // text removes the first.
                if (record->metaTexts.size() > kKeptMetaTexts)
                    record->metaTexts.pop_front();
            }
            return Succeed<const char*>(record->metaTexts.back().c_str());
        }
    }
    return Fail(kErrorNotAvail, static_cast<const char*>(nullptr));
}

uint32_t BASS_ChannelGetLevel(Handle handle)
{
    std::lock_guard lock(Lib().mutex);
    Channel* channel = Find(handle);
    if (!channel)
        return 0;
    // A paused or stopped channel has no level; it returns 0 with kErrorNoPlay.
    if (channel->GetState() != Channel::kPlaying)
        return Fail(kErrorNoPlay, 0u);
    return Succeed(channel->Level());
}

uint64_t BASS_StreamGetFilePosition(Handle handle, uint32_t mode)
{
    std::lock_guard lock(Lib().mutex);
    ChannelRecord* record = nullptr;
    if (!Find(handle, &record))
        return kNoBytes;
    if (mode != kFilePosEnd)
        return Fail(kErrorIllType, kNoBytes);
    // For network streams the answer is whatever length the connection reports. For memory and
    // file streams it is the source size recorded at creation, which for memory is length minus
    // offset.
    if (record->net)
        return Succeed(record->net->ContentLength());
    return Succeed(record->sourceBytes);
}

uint32_t BASS_ChannelGetData(Handle handle, void* buffer, uint32_t length)
{
    // The recent samples are copied under the lock into this local buffer. The transform at
    // FftMagnitudes runs after the lock is released, so other calls are not held up by it.
    float mono[kFftSize];
    uint32_t used = 0;
    {
        std::lock_guard lock(Lib().mutex);
        Channel* channel = Find(handle);
        if (!channel)
            return 0xFFFFFFFFu;
        if (!buffer || length != kDataFft512)
            return Fail(kErrorIllParam, 0xFFFFFFFFu);
        channel->RecentMono(mono);
        // The bytes reported as used are kFftSize frames in the stream's own byte format, whatever
        // the channel count.
        used = static_cast<uint32_t>(kFftSize) * channel->BytesPerFrame();
    }
    FftMagnitudes(mono, static_cast<float*>(buffer));
    return Succeed(used);
}

// Priority is ignored. The effect is only a handle tied to the channel; no band is active until
// BASS_FXSetParameters sets one.
Handle BASS_ChannelSetFX(Handle handle, uint32_t type, int)
{
    std::lock_guard lock(Lib().mutex);
    ChannelRecord* record = nullptr;
    if (!Find(handle, &record))
        return 0;
    if (type != kFxPeakEq)
        return Fail(kErrorIllType, Handle{0});
    const Handle fx = NewHandle();
    record->effects.push_back(fx);
    Lib().effectOwner[fx] = handle;
    return Succeed(fx);
}

int BASS_FXSetParameters(Handle fx, const void* params)
{
    std::lock_guard lock(Lib().mutex);
    auto owner = Lib().effectOwner.find(fx);
    if (owner == Lib().effectOwner.end())
        return Fail(kErrorHandle, 0);
    ChannelRecord* record = nullptr;
    // The effect leads to its owning channel; a channel freed since then fails here with
    // kErrorHandle.
    Channel* channel = Find(owner->second, &record);
    if (!channel)
        return 0;
    if (!params)
        return Fail(kErrorIllParam, 0);
    const auto& p = *static_cast<const PeakEqParams*>(params);
    // The bands run on the output, after any rate conversion.
    const double rate = Lib().device->Rate();
    // The width is valid either as a positive finite Q, or with Q 0 as a bandwidth above 0 and up
    // to 10 octaves.
    const bool widthOk = (p.fQ > 0 && std::isfinite(p.fQ)) || (p.fQ == 0 && p.fBandwidth > 0 && p.fBandwidth <= 10);
    // The centre must lie below half the output rate, so at 48000 Hz it must be under 24000 Hz.
    // The gain must be finite and within ±60 dB.
    if (p.lBand < 0 || !widthOk || !(p.fCenter > 0 && p.fCenter < rate / 2) || !std::isfinite(p.fGain)
        || std::fabs(p.fGain) > 60)
        return Fail(kErrorIllParam, 0);
    // Slots are keyed by effect and band, so setting the same band again updates it in place. A
    // new key takes the next index, and all the channel's effects together share at most
    // kMaxEqBands slots.
    const auto key = std::make_pair(fx, p.lBand);
    auto slot = record->eqSlots.find(key);
    if (slot == record->eqSlots.end()) {
        if (record->eqSlots.size() >= Channel::kMaxEqBands)
            return Fail(kErrorIllParam, 0);
        slot = record->eqSlots.emplace(key, record->eqSlots.size()).first;
    }
    // -1 selects every channel. Any other value, negative ones included, is used bit for bit as a
    // mask.
    const uint32_t mask = p.lChannel == -1 ? 0xFFFFFFFFu : static_cast<uint32_t>(p.lChannel);
    channel->SetEqBand(slot->second, PeakingEq(rate, p.fCenter, p.fGain, p.fBandwidth, p.fQ), mask);
    return Succeed(1);
}

} // namespace vu2::audio
