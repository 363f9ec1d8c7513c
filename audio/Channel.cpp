/*
 * Runs a channel's path from decoder to output. The decoder thread tops up the ring through
 * TryFill or FillLocked, while Mix, on the audio callback, drains the ring, resamples it linearly
 * to the output rate, applies the equaliser, records history and adds the result into the output.
 * Reposition stops the channel and waits out the callback before it resets the ring and mix state.
 * Equaliser settings reach Mix through a sequence lock, with SetEqBand writing and LoadEq copying,
 * and Level and RecentMono read the history that Mix writes.
 */
#include "audio/Channel.h"

#include "audio/Device.h"
#include "audio/SyncDispatcher.h"

#include <algorithm>
#include <cmath>

namespace vu2::audio::detail {

namespace {

constexpr double kRingSeconds = 0.5;     // decoded ahead of the output
constexpr size_t kDecodeChunk = 4096;    // frames per decoder call
constexpr size_t kPrefillFrames = 8192;  // decoded at once when a stream is made or moved

} // namespace

Channel::Channel(Handle handle, std::unique_ptr<Decoder> decoder, uint32_t flags, uint32_t outRate)
    : handle_(handle),
      flags_(flags),
      outRate_(outRate),
      format_(decoder->Format()),
      decoder_(std::move(decoder)),
      decodeBuffer_(kDecodeChunk * format_.channels),
      ring_(static_cast<size_t>(format_.rate * kRingSeconds), std::min<uint32_t>(format_.channels, 2)),
      resample_(format_.rate != outRate),
      step_(static_cast<double>(format_.rate) / outRate)
{
    std::lock_guard lock(decodeMutex_);
    FillLocked(kPrefillFrames);
}

size_t Channel::TryFill(size_t budget)
{
    // When the lock is busy, the decoder thread adds nothing rather than waiting, and its next
    // pass tries again.
    std::unique_lock lock(decodeMutex_, std::try_to_lock);
    return lock.owns_lock() ? FillLocked(budget) : 0;
}

size_t Channel::FillLocked(size_t budget)
{
    size_t added = 0;
    const uint32_t in = format_.channels;
    while (added < budget && !decodeEnded_.load(std::memory_order_relaxed)) {
        // Bounded by ring space, the remaining budget and the decode buffer's size in frames, so
        // decodeBuffer_ is never overrun.
        const size_t want = std::min({ring_.WritableFrames(), budget - added, kDecodeChunk});
        if (want == 0)
            break;
        const ReadResult r = decoder_->Read(decodeBuffer_.data(), want);
        // Zero frames without the end flag, such as a network stream with no bytes yet, ends this
        // fill but does not mark the stream finished.
        if (r.frames == 0) {
            if (r.end)
                decodeEnded_.store(true, std::memory_order_release);
            break;
        }
        const size_t frames = std::min(r.frames, want);
        // The copy can be done in place because the write index i*2 never passes the read index
        // i*in. With 6 channels, frame 1 moves from samples 6..7 to 2..3.
        if (in > 2) {
            // Keep the front pair: the output is stereo.
            for (size_t i = 0; i < frames; ++i) {
                decodeBuffer_[i * 2] = decodeBuffer_[i * in];
                decodeBuffer_[i * 2 + 1] = decodeBuffer_[i * in + 1];
            }
        }
        ring_.Write(decodeBuffer_.data(), frames);
        added += frames;
    }
    return added;
}

bool Channel::Reposition(uint64_t frame, Device& device)
{
    std::lock_guard lock(decodeMutex_);
    // The seek runs first, so a failure leaves the channel untouched. The frame reached can differ
    // from the frame requested.
    const int64_t reached = decoder_->Seek(frame);
    if (reached < 0)
        return false;
    // Storing kStopped makes any callback that enters afterwards return at once, and Quiesce waits
    // for one already inside. Only after both can the ring and mix state be reset without racing
    // the reader.
    const uint8_t before = state_.exchange(kStopped);
    device.Quiesce();
    ring_.Reset();
    ResetMixState();
    consumed_.store(static_cast<uint64_t>(reached), std::memory_order_release);
    decodeEnded_.store(false, std::memory_order_release);
    // A new generation lets an end event posted before the move be recognised as stale and
    // dropped.
    generation_.fetch_add(1);
    FillLocked(kPrefillFrames);
    state_.store(before == kEnded ? uint8_t{kStopped} : before);
    return true;
}

void Channel::ResetMixState()
{
    frac_ = 0;
    // Two frames are needed before the first output, so both a_ and b_ come from the new stream
    // rather than from old values.
    need_ = 2;
    for (LiveBand& band : eq_)
        band.state[0] = band.state[1] = BiquadState{};
    for (size_t i = 0; i < kHistoryFrames; ++i) {
        historyL_[i].store(0, std::memory_order_relaxed);
        historyR_[i].store(0, std::memory_order_relaxed);
    }
    historyWritten_.store(0, std::memory_order_release);
}

void Channel::SetEqBand(size_t slot, const BiquadCoefs& coefs, uint32_t mask)
{
    const uint32_t seq = eqSeq_.load(std::memory_order_relaxed);
    // An odd value marks the write in progress, and the release fence orders it before the band
    // stores. With a single writer, a plain load and store are enough.
    eqSeq_.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    SharedBand& band = eqShared_[slot];
    band.c[0].store(coefs.b0, std::memory_order_relaxed);
    band.c[1].store(coefs.b1, std::memory_order_relaxed);
    band.c[2].store(coefs.b2, std::memory_order_relaxed);
    band.c[3].store(coefs.a1, std::memory_order_relaxed);
    band.c[4].store(coefs.a2, std::memory_order_relaxed);
    band.mask.store(mask, std::memory_order_relaxed);
    // eqCount_ only grows, to the highest slot written plus one.
    if (slot + 1 > eqCount_.load(std::memory_order_relaxed))
        eqCount_.store(static_cast<uint32_t>(slot + 1), std::memory_order_relaxed);
    eqSeq_.store(seq + 2, std::memory_order_release);
}

void Channel::LoadEq()
{
    const uint32_t seq = eqSeq_.load(std::memory_order_acquire);
    // Nothing to do when the bands are unchanged since the last copy, or when a write is under
    // way.
    if (seq == eqSeen_ || (seq & 1))
        return;
    LiveBand copy[kMaxEqBands];
    const uint32_t count = std::min<uint32_t>(eqCount_.load(std::memory_order_relaxed), kMaxEqBands);
    for (uint32_t i = 0; i < count; ++i) {
        const SharedBand& s = eqShared_[i];
        copy[i].c = {s.c[0].load(std::memory_order_relaxed), s.c[1].load(std::memory_order_relaxed),
                     s.c[2].load(std::memory_order_relaxed), s.c[3].load(std::memory_order_relaxed),
                     s.c[4].load(std::memory_order_relaxed)};
        copy[i].mask = s.mask.load(std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    // A changed sequence means the copy may mix old and new values, so it is discarded and the
    // previous bands stay in use.
    if (eqSeq_.load(std::memory_order_relaxed) != seq)
        return; // being rewritten: try again next callback
    // Only coefficients and masks are replaced. Filter state carries on, so changing a band does
    // not restart its history.
    for (uint32_t i = 0; i < count; ++i) {
        eq_[i].c = copy[i].c;
        eq_[i].mask = copy[i].mask;
    }
    eqLive_ = count;
    eqSeen_ = seq;
}

void Channel::Mix(float* out, size_t frames, float* tmp, SyncDispatcher* events)
{
    // A channel that is not playing adds nothing and leaves its ring untouched.
    if (state_.load() != kPlaying)
        return;
    LoadEq();

    const size_t avail = ring_.ReadableFrames();
    const bool stereo = ring_.Channels() > 1;
    size_t produced = 0;
    size_t taken = 0;
    if (!resample_) {
        // One ring frame per output frame. If the ring is short, the rest of the output stays as
        // it was.
        produced = taken = std::min(avail, frames);
        for (size_t i = 0; i < produced; ++i) {
            const float* f = ring_.Frame(i);
            tmp[2 * i] = f[0];
            tmp[2 * i + 1] = stereo ? f[1] : f[0];
        }
    } else {
        // Linear interpolation between source frames a_ and b_.
        while (produced < frames) {
            // With step_ 0.5 (doubling the rate), frac_ alternates between 0 and 0.5 and need_
            // between 0 and 1. Each source frame therefore yields two outputs, at t 0 and t 0.5.
            while (need_ > 0 && taken < avail) {
                const float* f = ring_.Frame(taken++);
                a_[0] = b_[0];
                a_[1] = b_[1];
                b_[0] = f[0];
                b_[1] = stereo ? f[1] : f[0];
                --need_;
            }
            // The ring ran dry mid-way. a_, b_, frac_ and need_ keep their values, so the next
            // callback resumes smoothly.
            if (need_ > 0)
                break;
            const auto t = static_cast<float>(frac_);
            tmp[2 * produced] = a_[0] + (b_[0] - a_[0]) * t;
            tmp[2 * produced + 1] = a_[1] + (b_[1] - a_[1]) * t;
            ++produced;
            frac_ += step_;
            need_ = static_cast<uint32_t>(frac_);
            frac_ -= need_;
        }
    }
    // Frames are consumed only after reading, since the producer may overwrite them as soon as
    // they are consumed.
    ring_.Consume(taken);

    // Bands address source channels; a mono source feeds both sides.
    for (uint32_t b = 0; b < eqLive_; ++b) {
        LiveBand& band = eq_[b];
        const bool left = band.mask & 1;
        // For a mono source, the right side follows the left bit, so a mask of 1 filters both
        // sides.
        const bool right = stereo ? (band.mask & 2) != 0 : left;
        for (size_t i = 0; i < produced; ++i) {
            if (left)
                tmp[2 * i] = band.state[0].Process(band.c, tmp[2 * i]);
            if (right)
                tmp[2 * i + 1] = band.state[1].Process(band.c, tmp[2 * i + 1]);
        }
    }

    // What is heard, before volume and pan (levels are the stream's own).
    uint64_t w = historyWritten_.load(std::memory_order_relaxed);
    // Indexed by a running frame count modulo kHistoryFrames. The release store that follows
    // publishes the new frames to Level and RecentMono.
    for (size_t i = 0; i < produced; ++i, ++w) {
        historyL_[w % kHistoryFrames].store(tmp[2 * i], std::memory_order_relaxed);
        historyR_[w % kHistoryFrames].store(tmp[2 * i + 1], std::memory_order_relaxed);
    }
    historyWritten_.store(w, std::memory_order_release);

    const float volume = volume_.load(std::memory_order_relaxed);
    const float pan = pan_.load(std::memory_order_relaxed);
    // Only the far side is reduced: with pan 0.5 the left gain is half the volume and the right
    // gain is the full volume.
    const float gainL = volume * (pan > 0 ? 1.0f - pan : 1.0f);
    const float gainR = volume * (pan < 0 ? 1.0f + pan : 1.0f);
    for (size_t i = 0; i < produced; ++i) {
        out[2 * i] += tmp[2 * i] * gainL;
        out[2 * i + 1] += tmp[2 * i + 1] * gainR;
    }
    // Counts source frames taken, not output frames produced, so Position stays in the stream's
    // own frames when resampling.
    consumed_.store(consumed_.load(std::memory_order_relaxed) + taken, std::memory_order_release);

    // The decoder's end flag is read before the ring: every frame written
    // before it was raised is then visible, so an empty ring means all heard.
    if (decodeEnded_.load(std::memory_order_acquire) && ring_.ReadableFrames() == 0) {
        uint8_t expected = kPlaying;
        // The exchange posts the end event only once, and not at all if a control thread has
        // changed the state in the meantime.
        if (state_.compare_exchange_strong(expected, kEnded))
            events->PostFromAudio({handle_, kSyncEnd, generation_.load()});
    }
}

uint32_t Channel::Level() const
{
    const uint64_t written = historyWritten_.load(std::memory_order_acquire);
    // The last 20 ms of output, for example 960 frames at 48000 Hz, limited by the history size
    // and by the frames written so far, and never less than 1.
    const uint64_t n = std::min<uint64_t>({written, kHistoryFrames, std::max<uint32_t>(outRate_ / 50, 1)});
    float left = 0, right = 0;
    for (uint64_t i = 1; i <= n; ++i) {
        const size_t at = (written - i) % kHistoryFrames;
        left = std::max(left, std::fabs(historyL_[at].load(std::memory_order_relaxed)));
        right = std::max(right, std::fabs(historyR_[at].load(std::memory_order_relaxed)));
    }
    // Clamped at 1.0, so a full-scale peak gives 32768, which still fits in its 16 bits.
    const auto scale = [](float v) { return static_cast<uint32_t>(std::lround(std::min(v, 1.0f) * 32768.0f)); };
    return scale(left) | (scale(right) << 16);
}

void Channel::RecentMono(float* out) const
{
    constexpr size_t kFrames = 512;
    const uint64_t written = historyWritten_.load(std::memory_order_acquire);
    for (size_t i = 0; i < kFrames; ++i) {
        // Frame `written - kFrames + i`, if it exists.
        if (written + i < kFrames) {
            out[i] = 0;
            continue;
        }
        const size_t at = (written - kFrames + i) % kHistoryFrames;
        out[i] = 0.5f * (historyL_[at].load(std::memory_order_relaxed) + historyR_[at].load(std::memory_order_relaxed));
    }
}

} // namespace vu2::audio::detail
