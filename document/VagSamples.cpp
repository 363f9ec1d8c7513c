/*
 * Lists the PlayStation sound-bank samples of a loaded archive, reads and converts them, and
 * replaces one. ListVagSamples walks the entries in order, pairs each body entry with the
 * header-like entry seen before it, and splits the body by the header's size table or else at the
 * end flags. A body is listed only when every sample reads as ADPCM. The resulting cat.VagSamples,
 * numbered from 1, is the state every other function reads through CheckVagSample.
 * ReplaceVagSample splices the new blocks into the body, updates the header's size table, and
 * passes both to `write` with a check that re-lists the rewritten file and compares every sample.
 */
#include "document/VagSamples.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "document/LoadedFile.h"
#include "sound/SpuAdpcm.h"
#include "sound/VabHeader.h"
#include "sound/VagFile.h"
#include "sound/WavAudio.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vu2 {

namespace {

// The PlayStation release's type codes of the sound bank's parts.
constexpr uint32_t kVagHeaderType = 3, kVagBodyType = 4, kVagConfigType = 5;
constexpr size_t kTotalSizeAt = 12; // the header's "total size": header and body together

bool StartsAsHeader(std::span<const uint8_t> bytes)
{
    // Only the first four bytes are compared; ReplaceVagSample still parses the whole header
    // before trusting it.
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "pBAV", 4) == 0;
}

std::string SampleLine(size_t n, const VagSampleSpot& s)
{
    std::string line = "VAG #" + std::to_string(n);
    // A negative Program leaves out program and tone; n 3, Program 2, Tone 0 gives "VAG #3
    // (program 2, tone 0)".
    if (s.Program >= 0)
        line += " (program " + std::to_string(s.Program) + ", tone " + std::to_string(s.Tone) + ")";
    return line;
}

// A "VAG Config" entry counts as a header only when it reads as one.
bool ConfigIsHeader(Stream& file, const Catalogue& cat, size_t i)
{
    // The size and signature are checked first so that only likely headers are read whole and
    // parsed; any Error from parsing means "not a header".
    if (cat.DatSize[i] < kVabFixedBytes || ReadRange(file, cat.DatPointer[i], 4) != Bytes{'p', 'B', 'A', 'V'})
        return false;
    try {
        ReadVabHeader(ReadRange(file, cat.DatPointer[i], cat.DatSize[i]));
        return true;
    } catch (const Error&) {
        return false;
    }
}

// The new sample's blocks with the original's loop flags.
Bytes WithFlagsOf(std::span<const uint8_t> blocks, std::span<const uint8_t> original)
{
    Bytes out(blocks.begin(), blocks.end());
    // Trailing bytes short of a whole block are not counted; ReplaceVagSample refuses such input
    // and empty input, so count is at least 1 here.
    const size_t count = out.size() / kAdpcmBlockBytes;
    for (size_t b = 0; b < count; ++b)
        out[b * kAdpcmBlockBytes + 1] = 0;
    const size_t was = original.size() / kAdpcmBlockBytes;
    for (size_t b = 0; b < was; ++b) {
        const uint8_t flags = original[b * kAdpcmBlockBytes + 1];
        if (flags & kAdpcmLoopStart)
            out[std::min(b, count - 1) * kAdpcmBlockBytes + 1] |= kAdpcmLoopStart;
    }
    if (was > 0)
        out[(count - 1) * kAdpcmBlockBytes + 1]
            |= static_cast<uint8_t>(original[(was - 1) * kAdpcmBlockBytes + 1] & (kAdpcmEnd | kAdpcmRepeat));
    return out;
}

} // namespace

void ListVagSamples(Stream& file, Catalogue& cat, ScanView& view)
{
    cat.VagSamples.clear();
    cat.VagBodiesRefused.clear();
    // Index of the latest header-like entry, 0 when none is waiting.
    int header = 0;
    for (int i = 1; i <= cat.DatCount; ++i) {
        const auto e = static_cast<size_t>(i);
        const uint32_t type = cat.DatType[e];
        if (type == kVagHeaderType || (type == kVagConfigType && ConfigIsHeader(file, cat, e))) {
            header = i;
            continue;
        }
        if (type != kVagBodyType)
            continue;
        // Reset to 0 so a header pairs only with the next body; other entry types in between do
        // not clear it, and a later header replaces it.
        const int paired = std::exchange(header, 0);
        const Bytes body = ReadRange(file, cat.DatPointer[e], cat.DatSize[e]);
        std::vector<VabSample> samples;
        bool fromHeader = false;
        if (paired > 0) {
            try {
                // The body's size is passed so the header is refused when its table reaches past
                // the body.
                samples = ReadVabHeader(cat.EntryBytes(paired), cat.DatSize[e]).Samples;
                fromHeader = true;
            } catch (const Error&) {
                // A header that does not read, or lies about the body: the
                // end flags still say where each sample ends.
            }
        }
        if (!fromHeader)
            samples = SplitAtEndFlags(body);
        // The type code alone does not make a sound bank (the PC release
        // uses the same codes for its music and effects): every sample must
        // read as the chip's blocks, or the body lists none.
        std::string refusal;
        for (const VabSample& s : samples)
            if (refusal.empty())
                refusal = NotAdpcmBecause(std::span(body).subspan(s.Offset, s.Size), s.Offset);
        if (!refusal.empty()) {
            cat.VagBodiesRefused.push_back(
                "entry " + std::to_string(i) + " is not a PlayStation sound bank body: " + refusal);
            continue;
        }
        // The Sound page is enabled only once some body is accepted.
        view.EnableSoundB = true;
        view.EnableEffectButtons = true;
        for (size_t k = 0; k < samples.size(); ++k) {
            const VabSample& s = samples[k];
            // k is the sample's place within its own bank, which ReplaceVagSample uses to find its
            // size-table slot.
            cat.VagSamples.push_back({i, paired, fromHeader, static_cast<int>(k), s.Offset, s.Size, s.Program, s.Tone});
            // The number shown is the place in the whole list, counting across all bodies.
            view.EffectLines.push_back(SampleLine(cat.VagSamples.size(), cat.VagSamples.back()));
        }
    }
}

std::string RefusedBodiesNote(const Catalogue& cat)
{
    std::string note;
    for (const std::string& why : cat.VagBodiesRefused)
        note += (note.empty() ? " (" : "; ") + why;
    return note.empty() ? note : note + ")";
}

void CheckVagSample(const Catalogue& cat, int n)
{
    if (cat.VagSamples.empty())
        throw Error("The loaded file lists no PlayStation sound samples" + RefusedBodiesNote(cat));
    // n counts from 1, so 0 and anything past the list size are refused.
    if (n < 1 || static_cast<size_t>(n) > cat.VagSamples.size())
        throw Error("VAG #" + std::to_string(n) + " does not exist; the file lists "
            + std::to_string(cat.VagSamples.size()) + " samples" + RefusedBodiesNote(cat));
}

Bytes VagSampleBytes(const Catalogue& cat, int n)
{
    CheckVagSample(cat, n);
    if (!cat.DatFile)
        throw StreamReadError();
    const VagSampleSpot& s = cat.VagSamples[static_cast<size_t>(n - 1)];
    // The pointer is widened to 64 bits before the offset is added, so the sum cannot wrap in 32
    // bits.
    return ReadRange(*cat.DatFile, int64_t{cat.DatPointer[static_cast<size_t>(s.Body)]} + s.Offset, s.Size);
}

std::vector<int16_t> DecodeVagSample(const Catalogue& cat, int n)
{
    return DecodeAdpcm(VagSampleBytes(cat, n));
}

Bytes EncodeVagSample(std::span<const int16_t> pcm)
{
    // A sound saved from a sample starts with that block already.
    const bool silentStart = pcm.size() >= kAdpcmBlockSamples
        && std::all_of(pcm.begin(), pcm.begin() + kAdpcmBlockSamples, [](int16_t v) { return v == 0; });
    // One zeroed block goes first unless the sound already opens with a whole block of silence.
    Bytes out(silentStart ? 0 : kAdpcmBlockBytes, 0);
    const Bytes sound = EncodeAdpcm(pcm);
    out.insert(out.end(), sound.begin(), sound.end());
    return out;
}

Bytes VagBlocksFromFile(std::span<const uint8_t> bytes, uint32_t rate)
{
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "VAGp", 4) == 0)
        return ReadVagFile(bytes).Blocks;
    // The size table counts 8-byte units in 16 bits: 512 KiB less 8, 32767 blocks after the silent one.
    constexpr size_t kMostSamples = (0xFFFF * 8 / kAdpcmBlockBytes - 1) * kAdpcmBlockSamples;
    const std::vector<int16_t> pcm = ReadSoundAsMono(bytes, rate, kMostSamples);
    return EncodeVagSample(pcm);
}

Bytes VagSampleFile(const Catalogue& cat, int n, uint32_t rate, bool asVag)
{
    if (asVag) {
        VagFile vag;
        vag.SampleRate = rate;
        vag.Name = "vag-" + std::to_string(n);
        vag.Blocks = VagSampleBytes(cat, n);
        return WriteVagFile(vag);
    }
    return WavFile16Mono(DecodeVagSample(cat, n), rate);
}

std::string VagSampleFileName(int n, bool asVag)
{
    char name[32];
    // The number is padded to three digits: 7 gives "vag-007.wav"; larger numbers simply grow
    // wider.
    std::snprintf(name, sizeof name, "vag-%03d.%s", n, asVag ? "vag" : "wav");
    return name;
}

bool ReplaceVagSample(const Catalogue& cat, int n, std::span<const uint8_t> blocks, const EntryRewrite& write)
{
    CheckVagSample(cat, n);
    if (blocks.empty() || blocks.size() % kAdpcmBlockBytes != 0)
        throw Error("The new sound for VAG #" + std::to_string(n) + " is " + std::to_string(blocks.size())
            + " bytes, not whole ADPCM blocks of 16 bytes");
    const VagSampleSpot spot = cat.VagSamples[static_cast<size_t>(n - 1)];
    const Bytes body = cat.EntryBytes(spot.Body);
    Bytes header;
    // Header is 0 for a body that had no header before it.
    if (spot.Header > 0) {
        header = cat.EntryBytes(spot.Header);
        // One that starts as a header but lies would be written wrong either
        // way: the size table cannot be kept true.
        if (StartsAsHeader(header)) {
            try {
                ReadVabHeader(header, static_cast<int64_t>(body.size()));
            } catch (const Error& e) {
                throw Error("VAG #" + std::to_string(n) + " is not replaced, nothing was written: " + e.what());
            }
        } else {
            // A paired entry without the signature is left alone, so only the body is rewritten.
            header.clear();
        }
    }
    const Bytes old(body.begin() + spot.Offset, body.begin() + spot.Offset + spot.Size);
    const Bytes sample = WithFlagsOf(blocks, old);
    // Identical bytes, including the carried-over flags, mean nothing is written and `write` is
    // never called.
    if (sample == old)
        return false;
    // Blocks the chip cannot play would also leave the whole bank unlisted.
    if (const std::string why = NotAdpcmBecause(sample); !why.empty())
        throw Error("The new sound for VAG #" + std::to_string(n)
            + " is not the sound chip's ADPCM, nothing was written: " + why);

    std::vector<EntryUpdate> updates;
    // The new body is the bytes before the sample, the new sample, then the rest, so later samples
    // shift by the change in size.
    Bytes newBody(body.begin(), body.begin() + spot.Offset);
    newBody.insert(newBody.end(), sample.begin(), sample.end());
    newBody.insert(newBody.end(), body.begin() + spot.Offset + spot.Size, body.end());
    if (!header.empty()) {
        const auto index = static_cast<size_t>(spot.InBank);
        Bytes newHeader = WithSampleSize(header, index, static_cast<uint32_t>(sample.size()));
        // The total is updated only when it already matched header plus body: 2048 + 100000 =
        // 102048 becomes 2048 + 100032 = 102080; otherwise it is kept as it was.
        if (LoadLE32(header.data() + kTotalSizeAt) == header.size() + body.size())
            StoreLE32(newHeader.data() + kTotalSizeAt, static_cast<uint32_t>(header.size() + newBody.size()));
        const auto h = static_cast<size_t>(spot.Header);
        updates.push_back(
            {spot.Header, std::move(newHeader), {cat.DatP1[h], cat.DatP2[h], cat.DatP3[h], cat.DatP4[h]}});
    }
    const auto b = static_cast<size_t>(spot.Body);
    updates.push_back({spot.Body, std::move(newBody), {cat.DatP1[b], cat.DatP2[b], cat.DatP3[b], cat.DatP4[b]}});

    std::vector<Bytes> before;
    // A snapshot of every other sample taken before the write; slot n stays empty because its new
    // bytes are compared instead.
    for (size_t k = 1; k <= cat.VagSamples.size(); ++k)
        before.push_back(static_cast<int>(k) == n ? Bytes{} : VagSampleBytes(cat, static_cast<int>(k)));
    // The other entries are compared by the rewrite itself; the samples are
    // found again as opening the file finds them.
    const CommitCheck samplesAsIntended = [&](const std::string& temporary) {
        // The temporary file is re-catalogued the way loading does, so samples are found again
        // exactly as a reopen would find them.
        const Catalogue now = ReadAsLoaded(cat, temporary);
        // Any thrown Error rejects the temporary file; a changed sample count means some body was
        // split or refused differently.
        if (now.VagSamples.size() != before.size())
            throw Error("it lists " + std::to_string(now.VagSamples.size()) + " sound samples, not "
                + std::to_string(before.size()));
        if (VagSampleBytes(now, n) != sample)
            throw Error("VAG #" + std::to_string(n) + " does not hold the new sound");
        for (size_t k = 1; k <= before.size(); ++k)
            if (static_cast<int>(k) != n && VagSampleBytes(now, static_cast<int>(k)) != before[k - 1])
                throw Error("VAG #" + std::to_string(k) + ", which was not to change, is not as it was");
    };
    // Header and body updates travel in one call, so the check sees both changes together.
    write(std::move(updates), samplesAsIntended);
    return true;
}

} // namespace vu2
