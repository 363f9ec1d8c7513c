#include "sound/VabHeader.h"

#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "sound/SpuAdpcm.h"

#include <algorithm>
#include <cstring>

namespace vu2 {

namespace {

// These are byte offsets of header fields within the fixed part.
constexpr size_t kVersionAt = 4, kIdAt = 8, kTotalSizeAt = 12, kProgramsAt = 18, kTonesAt = 20, kSamplesAt = 22;
// This is the offset of the 16-bit sample number inside a tone record.
constexpr size_t kToneVagAt = 22; // within a tone record

Error NotAHeader(const std::string& why)
{
    return Error("The sound bank's header does not read: " + why);
}

} // namespace

VabHeader ReadVabHeader(std::span<const uint8_t> header, int64_t bodySize)
{
    if (header.size() < kVabFixedBytes || std::memcmp(header.data(), "pBAV", 4) != 0)
        throw NotAHeader("it does not start with \"pBAV\"");
    VabHeader h;
    h.Version = LoadLE32(header.data() + kVersionAt);
    // Banks outside versions 5 to 7 are refused rather than read.
    if (h.Version < 5 || h.Version > 7)
        throw NotAHeader("its version is " + std::to_string(h.Version) + ", not 5 to 7");
    h.BankId = LoadLE32(header.data() + kIdAt);
    h.Programs = LoadLE16(header.data() + kProgramsAt);
    h.Tones = LoadLE16(header.data() + kTonesAt);
    const size_t samples = LoadLE16(header.data() + kSamplesAt);
    // This bound also keeps the size-table position below within the program table's fixed span.
    if (static_cast<size_t>(h.Programs) > kVabPrograms)
        throw NotAHeader(
            "it names " + std::to_string(h.Programs) + " programs, more than " + std::to_string(kVabPrograms));
    // The first word of the table is no sample's.
    if (samples > kVabSizeWords - 1)
        throw NotAHeader("it names " + std::to_string(samples) + " samples, more than its size table holds ("
            + std::to_string(kVabSizeWords - 1) + ")");
    // The program table always takes kVabPrograms records, used or not. Tone records follow it,
    // kVabTonesPerProgram for each used program, and then the size table.
    const size_t tonesAt = kVabFixedBytes + kVabPrograms * kVabProgramBytes;
    h.SizeTableAt = tonesAt + static_cast<size_t>(h.Programs) * kVabTonesPerProgram * kVabToneBytes;
    if (header.size() < h.SizeTableAt + kVabSizeWords * 2)
        throw NotAHeader("it is " + std::to_string(header.size()) + " bytes, too short for its "
            + std::to_string(h.Programs) + " programs and the size table ("
            + std::to_string(h.SizeTableAt + kVabSizeWords * 2) + " bytes)");
    // Samples lie back to back in the body. Each table word counts 8-byte units, so words 2 and 4
    // give samples at 0 (16 bytes) and at 16 (32 bytes), 48 in all. The 64-bit sum cannot wrap
    // before the body check.
    uint64_t offset = 0;
    for (size_t i = 1; i <= samples; ++i) {
        VabSample s;
        s.Offset = static_cast<uint32_t>(offset);
        s.Size = uint32_t{LoadLE16(header.data() + h.SizeTableAt + 2 * i)} * 8;
        offset += s.Size;
        h.Samples.push_back(s);
    }
    // A negative bodySize skips this check.
    if (bodySize >= 0 && offset > static_cast<uint64_t>(bodySize))
        throw NotAHeader(
            "its samples take " + std::to_string(offset) + " bytes, but the body holds " + std::to_string(bodySize));
    // Which tone plays each sample: tones name samples from 1.
    for (int p = 0; p < h.Programs; ++p)
        for (size_t t = 0; t < kVabTonesPerProgram; ++t) {
            const uint8_t* tone
                = header.data() + tonesAt + (static_cast<size_t>(p) * kVabTonesPerProgram + t) * kVabToneBytes;
            // The number is read as signed, so a word with its top bit set becomes negative and
            // names no sample.
            const int vag = static_cast<int16_t>(LoadLE16(tone + kToneVagAt));
            // Only a sample whose Program is still below 0 takes this tone, so the first tone in
            // program-then-tone order wins. Numbers of 0 or past `samples` are ignored.
            if (vag >= 1 && static_cast<size_t>(vag) <= samples
                && h.Samples[static_cast<size_t>(vag) - 1].Program < 0) {
                h.Samples[static_cast<size_t>(vag) - 1].Program = p;
                h.Samples[static_cast<size_t>(vag) - 1].Tone = static_cast<int>(t);
            }
        }
    return h;
}

std::vector<uint8_t> WithSampleSize(std::span<const uint8_t> header, size_t index, uint32_t size)
{
    // Reading the header first validates it and gives SizeTableAt. Only that one word of the copy
    // changes.
    const VabHeader h = ReadVabHeader(header);
    if (index >= h.Samples.size())
        throw Error("The sound bank has no sample " + std::to_string(index + 1));
    // The stored word is size/8, so 4096 bytes become 512. The largest size that fits is 0xFFFF*8
    // = 524280 bytes.
    if (size % 8 != 0 || size / 8 > 0xFFFF)
        throw Error("A sample of " + std::to_string(size)
            + " bytes does not fit the bank's size table (a multiple of 8 bytes, below 512 KiB)");
    std::vector<uint8_t> out(header.begin(), header.end());
    StoreLE16(out.data() + h.SizeTableAt + 2 * (index + 1), static_cast<uint16_t>(size / 8));
    return out;
}

std::vector<uint8_t> NewVabHeader(std::span<const uint32_t> sizes, uint32_t bankId)
{
    if (sizes.size() > kVabSizeWords - 1)
        throw Error("A sound bank holds at most " + std::to_string(kVabSizeWords - 1) + " samples");
    // Programs are rounded up so every sample gets a tone. Zero samples give no programs and no
    // tone records.
    const size_t programs = (sizes.size() + kVabTonesPerProgram - 1) / kVabTonesPerProgram;
    const size_t tonesAt = kVabFixedBytes + kVabPrograms * kVabProgramBytes;
    const size_t tableAt = tonesAt + programs * kVabTonesPerProgram * kVabToneBytes;
    std::vector<uint8_t> h(tableAt + kVabSizeWords * 2, 0);
    std::memcpy(h.data(), "pBAV", 4);
    StoreLE32(h.data() + kVersionAt, 7);
    StoreLE32(h.data() + kIdAt, bankId);
    uint64_t body = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] % 8 != 0 || sizes[i] / 8 > 0xFFFF)
            throw Error("A sample of " + std::to_string(sizes[i]) + " bytes does not fit a sound bank's size table");
        body += sizes[i];
        StoreLE16(h.data() + tableAt + 2 * (i + 1), static_cast<uint16_t>(sizes[i] / 8));
        // Sample i gets tone record i, counted across programs, and that record names it by its
        // 1-based number.
        StoreLE16(h.data() + tonesAt + i * kVabToneBytes + kToneVagAt, static_cast<uint16_t>(i + 1));
    }
    // This is the total size: the header's own bytes plus every sample's bytes.
    StoreLE32(h.data() + kTotalSizeAt, static_cast<uint32_t>(h.size() + body));
    StoreLE16(h.data() + kProgramsAt, static_cast<uint16_t>(programs));
    StoreLE16(h.data() + kTonesAt, static_cast<uint16_t>(sizes.size()));
    StoreLE16(h.data() + kSamplesAt, static_cast<uint16_t>(sizes.size()));
    // The program table: each program's number of tones, then full volume.
    for (size_t p = 0; p < programs; ++p) {
        // Each program gets kVabTonesPerProgram tones, except the last, which takes the remainder
        // n - p*kVabTonesPerProgram.
        h[kVabFixedBytes + p * kVabProgramBytes]
            = static_cast<uint8_t>(std::min(kVabTonesPerProgram, sizes.size() - p * kVabTonesPerProgram));
        h[kVabFixedBytes + p * kVabProgramBytes + 1] = 127;
    }
    return h;
}

// Splits an ADPCM body into samples at each whole block whose end flag is set. For example, five
// blocks with the flag on the second give samples [0,32) and [32,80). An empty body gives none.
std::vector<VabSample> SplitAtEndFlags(std::span<const uint8_t> body)
{
    std::vector<VabSample> out;
    size_t start = 0;
    for (size_t at = 0; at < body.size(); at += kAdpcmBlockBytes) {
        const size_t end = std::min(body.size(), at + kAdpcmBlockBytes);
        // A cut final block never has its flag byte read. It ends the last sample anyway, because
        // `end` reaches the body's size.
        const bool ends = end - at == kAdpcmBlockBytes && (body[at + 1] & kAdpcmEnd);
        if (ends || end == body.size()) {
            out.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)});
            start = end;
        }
    }
    return out;
}

} // namespace vu2
