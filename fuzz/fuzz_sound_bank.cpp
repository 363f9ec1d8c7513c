// A PlayStation sound bank's header and body, and a .VAG file, as an archive
// or a user hands them over: any bytes read without a crash; every sample a
// header lists lies in the body; a body split at its end flags is covered
// exactly; decoding reads whole blocks only; a .VAG that reads, written
// again, reads back the same; a new header for the split reads back its
// sizes. The body is also a sound file as a user may hand one over (read
// by libsndfile from memory), and, taken as 16-bit samples, encoded: the
// search never misses them by more than the per-block search does.
// Input: a 16-bit header length, the header, then the body (also read as a
// .VAG file).

#include "FuzzSupport.h"

#include "base/Errors.h"
#include "sound/SpuAdpcm.h"
#include "sound/VabHeader.h"
#include "sound/VagFile.h"
#include "sound/WavAudio.h"

using vu2::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vu2::fuzz::Input in(data, size);
    const size_t headerBytes = in.U16();
    const std::span<const uint8_t> rest = in.Rest();
    const std::span<const uint8_t> header = rest.first(std::min(headerBytes, rest.size()));
    const std::span<const uint8_t> body = rest.subspan(header.size());

    try {
        const vu2::VabHeader vab = vu2::ReadVabHeader(header, static_cast<int64_t>(body.size()));
        for (const vu2::VabSample& s : vab.Samples) {
            Check(uint64_t{s.Offset} + s.Size <= body.size(), "every listed sample lies in the body");
            const std::vector<int16_t> pcm = vu2::DecodeAdpcm(body.subspan(s.Offset, s.Size));
            Check(pcm.size() <= s.Size / vu2::kAdpcmBlockBytes * vu2::kAdpcmBlockSamples, "whole blocks only");
        }
        if (!vab.Samples.empty()) {
            const std::vector<uint8_t> changed = vu2::WithSampleSize(header, 0, 16);
            Check(changed.size() == header.size(), "the size table changes in place");
            Check(vu2::ReadVabHeader(changed).Samples.front().Size == 16, "the new size reads back");
        }
    } catch (const vu2::Error&) {
    }

    const std::vector<vu2::VabSample> split = vu2::SplitAtEndFlags(body);
    uint64_t covered = 0;
    for (const vu2::VabSample& s : split) {
        Check(s.Offset == covered && s.Size > 0, "samples follow one another");
        covered += s.Size;
    }
    Check(covered == body.size(), "the split covers the body");
    std::vector<uint32_t> sizes;
    for (const vu2::VabSample& s : split)
        if (sizes.size() < 255 && s.Size % 8 == 0 && s.Size / 8 <= 0xFFFF)
            sizes.push_back(s.Size);
    const vu2::VabHeader fresh = vu2::ReadVabHeader(vu2::NewVabHeader(sizes));
    Check(fresh.Samples.size() == sizes.size(), "a new header lists every sample");
    for (size_t k = 0; k < sizes.size(); ++k)
        Check(fresh.Samples[k].Size == sizes[k] && fresh.Samples[k].Tone == static_cast<int>(k % 16),
            "a new header reads back its sizes and tones");

    try {
        const std::vector<int16_t> pcm = vu2::ReadSoundAsMono(body, 22050, 100000);
        Check(pcm.size() <= 100000, "no longer than asked");
    } catch (const vu2::Error&) {
    }

    // Eight blocks are enough for every path through the search.
    std::vector<int16_t> pcm(std::min<size_t>(body.size() / 2, 8 * vu2::kAdpcmBlockSamples));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(body[2 * i] | body[2 * i + 1] << 8);
    const std::vector<uint8_t> searched = vu2::EncodeAdpcm(pcm, {}, {2, 3, 4});
    const std::vector<uint8_t> perBlock = vu2::EncodeAdpcmPerBlock(pcm);
    Check(searched.size() == perBlock.size(), "the same blocks");
    const auto miss = [&](const std::vector<uint8_t>& blocks) {
        const std::vector<int16_t> back = vu2::DecodeAdpcm(blocks);
        Check(back.size() >= pcm.size(), "every sample comes back");
        int64_t sum = 0;
        for (size_t i = 0; i < back.size(); ++i) {
            const int64_t d = back[i] - (i < pcm.size() ? pcm[i] : 0);
            sum += d * d;
        }
        return sum;
    };
    Check(miss(searched) <= miss(perBlock), "the search is never worse than the per-block search");

    try {
        const vu2::VagFile vag = vu2::ReadVagFile(body);
        Check(vag.Blocks.size() % vu2::kAdpcmBlockBytes == 0, "whole blocks");
        const vu2::VagFile again = vu2::ReadVagFile(vu2::WriteVagFile(vag));
        Check(again.Blocks == vag.Blocks && again.SampleRate == vag.SampleRate && again.Name == vag.Name,
            "written and read back the same");
    } catch (const vu2::Error&) {
    }
    return 0;
}
