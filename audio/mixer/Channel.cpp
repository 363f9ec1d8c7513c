/*
 * Decodes a stream into a ring on the decoder or control threads, and in the audio callback turns
 * ring frames into stereo output: linear resampling to the device rate, per-channel filter bands,
 * a history for levels and spectra, then volume and pan added into the mix. The decoding side is
 * serialised by m_decodeMutex; the callback side reads shared values through atomics and otherwise
 * touches only its own fields. Reposition joins the two sides by stopping the channel, waiting out
 * the callback with Device::Quiesce, and resetting both before restoring the state. Equaliser
 * settings pass from control threads to the callback through a sequence counter.
 */
#include "audio/mixer/Channel.h"

#include "audio/mixer/Device.h"
#include "audio/mixer/SyncDispatcher.h"

#include <algorithm>
#include <cmath>

namespace vu2::audio::detail {

namespace {

// Half a second at the source rate, e.g. 22050 frames at 44100 Hz, which FrameRing rounds up to
// 32768.
constexpr double kRingSeconds = 0.5; // decoded ahead of the output
constexpr size_t kDecodeChunk = 4096; // frames per decoder call
constexpr size_t kPrefillFrames = 8192; // decoded at once when a stream is made or moved

} // namespace

// Members initialise in declaration order, so m_format copies decoder->Format() before m_decoder
// takes the pointer. m_decodeBuffer holds one chunk at the source's full channel count, while the
// ring keeps at most two channels. m_step at 48000 Hz into 44100 Hz is about 1.088 source frames
// per output frame.
Channel::Channel(Handle handle, std::unique_ptr<Decoder> decoder, uint32_t flags, uint32_t outRate)
    : m_handle(handle)
    , m_flags(flags)
    , m_outRate(outRate)
    , m_format(decoder->Format())
    , m_decoder(std::move(decoder))
    , m_decodeBuffer(kDecodeChunk * m_format.channels)
    , m_ring(static_cast<size_t>(m_format.rate * kRingSeconds), std::min<uint32_t>(m_format.channels, 2))
    , m_resample(m_format.rate != outRate)
    , m_step(static_cast<double>(m_format.rate) / outRate)
{
    std::lock_guard lock(m_decodeMutex);
    FillLocked(kPrefillFrames);
}

size_t Channel::TryFill(size_t budget)
{
    // try_to_lock lets the feeder skip this channel for one pass instead of waiting behind a
    // Reposition that holds the mutex.
    std::unique_lock lock(m_decodeMutex, std::try_to_lock);
    return lock.owns_lock() ? FillLocked(budget) : 0;
}

// Caller holds m_decodeMutex. Each read is limited by ring space, remaining budget and
// kDecodeChunk; the loop stops on a full ring, a spent budget or an empty read. An empty read
// without the end flag leaves the stream open for a later pass.
size_t Channel::FillLocked(size_t budget)
{
    size_t added = 0;
    const uint32_t in = m_format.channels;
    while (added < budget && !m_decodeEnded.load(std::memory_order_relaxed)) {
        const size_t want = std::min({m_ring.WritableFrames(), budget - added, kDecodeChunk});
        if (want == 0)
            break;
        const ReadResult r = m_decoder->Read(m_decodeBuffer.data(), want);
        if (r.frames == 0) {
            if (r.end)
                m_decodeEnded.store(true, std::memory_order_release);
            break;
        }
        // The result is clamped to `want`, so the ring write below always has room.
        const size_t frames = std::min(r.frames, want);
        if (in > 2) {
            // Keep the front pair: the output is stereo.
            for (size_t i = 0; i < frames; ++i) {
                // The frame compacts in place: writes land at i * 2, never past i * in, so no
                // frame still to be read is overwritten.
                m_decodeBuffer[i * 2] = m_decodeBuffer[i * in];
                m_decodeBuffer[i * 2 + 1] = m_decodeBuffer[i * in + 1];
            }
        }
        m_ring.Write(m_decodeBuffer.data(), frames);
        added += frames;
    }
    return added;
}

bool Channel::Reposition(uint64_t frame, Device& device)
{
    std::lock_guard lock(m_decodeMutex);
    // Seeking comes first, so a failed seek leaves the ring, position and state untouched.
    const int64_t reached = m_decoder->Seek(frame);
    if (reached < 0)
        return false;
    // Stopping, then Quiesce, guarantees that no callback is inside Mix while the ring and mix
    // state are reset below.
    const uint8_t before = m_state.exchange(kStopped);
    device.Quiesce();
    m_ring.Reset();
    ResetMixState();
    m_consumed.store(static_cast<uint64_t>(reached), std::memory_order_release);
    m_decodeEnded.store(false, std::memory_order_release);
    // End events posted after this carry the new generation.
    m_generation.fetch_add(1);
    FillLocked(kPrefillFrames);
    // The previous state returns once the ring is prefilled, e.g. a playing stream keeps playing;
    // only kEnded becomes kStopped.
    m_state.store(before == kEnded ? uint8_t{kStopped} : before);
    return true;
}

void Channel::ResetMixState()
{
    m_frac = 0;
    // Two source frames must be taken into m_a and m_b before the first output frame.
    m_need = 2;
    for (LiveBand& band : m_eq)
        band.state[0] = band.state[1] = BiquadState{};
    for (size_t i = 0; i < kHistoryFrames; ++i) {
        m_historyL[i].store(0, std::memory_order_relaxed);
        m_historyR[i].store(0, std::memory_order_relaxed);
    }
    m_historyWritten.store(0, std::memory_order_release);
}

// The counter is odd while bands change and even again after the final release store. m_eqCount
// only grows, to the highest slot written plus one; the caller keeps `slot` below kMaxEqBands.
void Channel::SetEqBand(size_t slot, const BiquadCoefs& coefs, uint32_t mask)
{
    const uint32_t seq = m_eqSeq.load(std::memory_order_relaxed);
    m_eqSeq.store(seq + 1, std::memory_order_relaxed);
    // Orders the odd counter before the band stores, so a reader that catches any new value sees a
    // changed counter on its recheck.
    std::atomic_thread_fence(std::memory_order_release);
    SharedBand& band = m_eqShared[slot];
    band.c[0].store(coefs.b0, std::memory_order_relaxed);
    band.c[1].store(coefs.b1, std::memory_order_relaxed);
    band.c[2].store(coefs.b2, std::memory_order_relaxed);
    band.c[3].store(coefs.a1, std::memory_order_relaxed);
    band.c[4].store(coefs.a2, std::memory_order_relaxed);
    band.mask.store(mask, std::memory_order_relaxed);
    if (slot + 1 > m_eqCount.load(std::memory_order_relaxed))
        m_eqCount.store(static_cast<uint32_t>(slot + 1), std::memory_order_relaxed);
    m_eqSeq.store(seq + 2, std::memory_order_release);
}

// Returns at once when nothing changed since the last copy or a write is under way. It copies into
// a local array and adopts the copy only if the counter has not moved. Filter states are left
// alone, so new coefficients do not reset a band's history.
void Channel::LoadEq()
{
    const uint32_t seq = m_eqSeq.load(std::memory_order_acquire);
    if (seq == m_eqSeen || (seq & 1))
        return;
    LiveBand copy[kMaxEqBands];
    const uint32_t count = std::min<uint32_t>(m_eqCount.load(std::memory_order_relaxed), kMaxEqBands);
    for (uint32_t i = 0; i < count; ++i) {
        const SharedBand& s = m_eqShared[i];
        copy[i].c = {s.c[0].load(std::memory_order_relaxed), s.c[1].load(std::memory_order_relaxed),
            s.c[2].load(std::memory_order_relaxed), s.c[3].load(std::memory_order_relaxed),
            s.c[4].load(std::memory_order_relaxed)};
        copy[i].mask = s.mask.load(std::memory_order_relaxed);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    if (m_eqSeq.load(std::memory_order_relaxed) != seq)
        return; // being rewritten: try again next callback
    for (uint32_t i = 0; i < count; ++i) {
        m_eq[i].c = copy[i].c;
        m_eq[i].mask = copy[i].mask;
    }
    m_eqLive = count;
    m_eqSeen = seq;
}

void Channel::Mix(float* out, size_t frames, float* tmp, SyncDispatcher* events)
{
    // A stream that is not playing adds nothing and leaves the ring untouched.
    if (m_state.load() != kPlaying)
        return;
    LoadEq();

    const size_t avail = m_ring.ReadableFrames();
    const bool stereo = m_ring.Channels() > 1;
    size_t produced = 0;
    size_t taken = 0;
    if (!m_resample) {
        // At equal rates frames pass one to one; on underrun fewer than `frames` are produced and
        // the rest of `out` stays as it was.
        produced = taken = std::min(avail, frames);
        for (size_t i = 0; i < produced; ++i) {
            const float* f = m_ring.Frame(i);
            tmp[2 * i] = f[0];
            tmp[2 * i + 1] = stereo ? f[1] : f[0];
        }
    } else {
        // Linear interpolation between source frames m_a and m_b.
        while (produced < frames) {
            while (m_need > 0 && taken < avail) {
                const float* f = m_ring.Frame(taken++);
                m_a[0] = m_b[0];
                m_a[1] = m_b[1];
                m_b[0] = f[0];
                m_b[1] = stereo ? f[1] : f[0];
                --m_need;
            }
            // On underrun, m_a, m_b and m_need carry over, so the next callback resumes at the
            // same point.
            if (m_need > 0)
                break;
            const auto t = static_cast<float>(m_frac);
            tmp[2 * produced] = m_a[0] + (m_b[0] - m_a[0]) * t;
            tmp[2 * produced + 1] = m_a[1] + (m_b[1] - m_a[1]) * t;
            ++produced;
            m_frac += m_step;
            // m_need is the whole part of the advanced fraction. With m_step 0.5 (22050 into
            // 44100), m_need is 1 after every second output, so each source frame yields outputs
            // at t = 0 and t = 0.5.
            m_need = static_cast<uint32_t>(m_frac);
            m_frac -= m_need;
        }
    }
    // The taken frames are released only after the last Frame() read.
    m_ring.Consume(taken);

    // Bands address source channels; a mono source feeds both sides.
    for (uint32_t b = 0; b < m_eqLive; ++b) {
        LiveBand& band = m_eq[b];
        const bool left = band.mask & 1;
        const bool right = stereo ? (band.mask & 2) != 0 : left;
        for (size_t i = 0; i < produced; ++i) {
            if (left)
                tmp[2 * i] = band.state[0].Process(band.c, tmp[2 * i]);
            if (right)
                tmp[2 * i + 1] = band.state[1].Process(band.c, tmp[2 * i + 1]);
        }
    }

    // What is heard, before volume and pan (levels are the stream's own).
    uint64_t w = m_historyWritten.load(std::memory_order_relaxed);
    for (size_t i = 0; i < produced; ++i, ++w) {
        m_historyL[w % kHistoryFrames].store(tmp[2 * i], std::memory_order_relaxed);
        m_historyR[w % kHistoryFrames].store(tmp[2 * i + 1], std::memory_order_relaxed);
    }
    // The release store publishes the samples to Level and RecentMono on other threads.
    m_historyWritten.store(w, std::memory_order_release);

    const float volume = m_volume.load(std::memory_order_relaxed);
    const float pan = m_pan.load(std::memory_order_relaxed);
    // Pan attenuates only the opposite side, linearly: pan 0.5 gives the left half the volume and
    // the right full volume.
    const float gainL = volume * (pan > 0 ? 1.0f - pan : 1.0f);
    const float gainR = volume * (pan < 0 ? 1.0f + pan : 1.0f);
    for (size_t i = 0; i < produced; ++i) {
        out[2 * i] += tmp[2 * i] * gainL;
        out[2 * i + 1] += tmp[2 * i + 1] * gainR;
    }
    // Counts source frames taken, not output frames, so Position stays in the stream's own frames.
    m_consumed.store(m_consumed.load(std::memory_order_relaxed) + taken, std::memory_order_release);

    // The decoder's end flag is read before the ring: every frame written
    // before it was raised is then visible, so an empty ring means all heard.
    if (m_decodeEnded.load(std::memory_order_acquire) && m_ring.ReadableFrames() == 0) {
        uint8_t expected = kPlaying;
        // The compare-exchange moves kPlaying to kEnded once, so the end event is posted once.
        if (m_state.compare_exchange_strong(expected, kEnded))
            events->PostFromAudio({m_handle, kSyncEnd, m_generation.load()});
    }
}

// Looks back outRate / 50 frames (20 ms), at least one, capped by the history size and by the
// frames written; at 48000 Hz that is 960. Peaks clip at 1.0, which scales to 32768.
uint32_t Channel::Level() const
{
    const uint64_t written = m_historyWritten.load(std::memory_order_acquire);
    const uint64_t n = std::min<uint64_t>({written, kHistoryFrames, std::max<uint32_t>(m_outRate / 50, 1)});
    float left = 0, right = 0;
    for (uint64_t i = 1; i <= n; ++i) {
        const size_t at = (written - i) % kHistoryFrames;
        left = std::max(left, std::fabs(m_historyL[at].load(std::memory_order_relaxed)));
        right = std::max(right, std::fabs(m_historyR[at].load(std::memory_order_relaxed)));
    }
    const auto scale = [](float v) { return static_cast<uint32_t>(std::lround(std::min(v, 1.0f) * 32768.0f)); };
    return scale(left) | (scale(right) << 16);
}

// With only 100 frames written, the first 412 outputs are zero and the last 100 are those frames.
void Channel::RecentMono(float* out) const
{
    constexpr size_t kFrames = 512;
    const uint64_t written = m_historyWritten.load(std::memory_order_acquire);
    for (size_t i = 0; i < kFrames; ++i) {
        // Frame `written - kFrames + i`, if it exists.
        if (written + i < kFrames) {
            out[i] = 0;
            continue;
        }
        const size_t at = (written - kFrames + i) % kHistoryFrames;
        out[i]
            = 0.5f * (m_historyL[at].load(std::memory_order_relaxed) + m_historyR[at].load(std::memory_order_relaxed));
    }
}

} // namespace vu2::audio::detail
