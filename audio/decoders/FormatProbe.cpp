#include "audio/decoders/FormatProbe.h"

#include "audio/decoders/Plugins.h"

#include <libopenmpt/libopenmpt.h>

#include <cstring>
#include <vector>

namespace vu2::audio::detail {

namespace {

// Modules are handed to libopenmpt whole; beyond this a "module" is refused
// rather than read into memory.
constexpr uint64_t kMaxModuleBytes = 256ull << 20;

bool Is(const uint8_t* p, const char* magic)
{
    return std::memcmp(p, magic, std::strlen(magic)) == 0;
}

// An MPEG audio frame header: 11 sync bits, then no reserved version, layer,
// bit-rate index or sample-rate index.
bool MpegFrameHeader(const uint8_t* p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3;
    const int layer = (p[1] >> 1) & 3;
    const int bitrate = p[2] >> 4;
    const int rate = (p[2] >> 2) & 3;
    return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

// The length in bytes of the frame that starts with a valid header, or 0 for a
// free-format frame, whose length only the next header can tell.
size_t MpegFrameLength(const uint8_t* p)
{
    static constexpr uint16_t kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}, // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}, // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}, // MPEG-2/2.5 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}, // MPEG-2/2.5 layers II, III
    };
    static constexpr uint32_t kRates[3] = {44100, 48000, 32000};
    const int version = (p[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = 4 - ((p[1] >> 1) & 3);
    const bool mpeg1 = version == 3;
    const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const uint32_t bitrate = kBitrates[table][p[2] >> 4] * 1000u;
    const uint32_t rate = kRates[(p[2] >> 2) & 3] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const uint32_t padding = (p[2] >> 1) & 1;
    if (bitrate == 0)
        return 0;
    if (layer == 1)
        return (12 * bitrate / rate + padding) * 4;
    return (layer == 3 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
}

// Memory blocks have no name to vouch for them, and real MP3 data may begin
// with junk or a cut frame: two valid headers one frame apart within the first
// 64 KiB are taken as MPEG audio, one alone is not.
bool HasMpegFrames(ByteSource& source)
{
    std::vector<uint8_t> head(64 * 1024);
    head.resize(source.ReadAt(0, head.data(), head.size()));
    for (size_t at = 0; at + 4 <= head.size(); ++at) {
        if (!MpegFrameHeader(&head[at]))
            continue;
        const size_t length = MpegFrameLength(&head[at]);
        const size_t next = at + length;
        if (length >= 4 && next + 4 <= head.size() && MpegFrameHeader(&head[next]))
            return true;
    }
    return false;
}

// Bytes after an ID3v2 tag at the start (the tag's size is "syncsafe": 7 bits a byte).
uint64_t Id3v2Size(const uint8_t* p)
{
    const uint64_t size
        = (uint64_t(p[6] & 0x7F) << 21) | (uint64_t(p[7] & 0x7F) << 14) | (uint64_t(p[8] & 0x7F) << 7) | (p[9] & 0x7F);
    return 10 + size + ((p[5] & 0x10) ? 10 : 0);
}

bool ReadAll(ByteSource& source, std::vector<uint8_t>& out)
{
    if (source.Size() > kMaxModuleBytes)
        return false;
    out.resize(static_cast<size_t>(source.Size()));
    return source.ReadAt(0, out.data(), out.size()) == out.size();
}

bool LooksLikeModule(ByteSource& source)
{
    std::vector<uint8_t> head(openmpt_probe_file_header_get_recommended_size());
    head.resize(source.ReadAt(0, head.data(), head.size()));
    return openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, head.data(), head.size(), source.Size(),
               nullptr, nullptr, openmpt_error_func_ignore, nullptr, nullptr, nullptr)
        == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS;
}

std::unique_ptr<Decoder> ModuleFrom(ByteSource& source, uint32_t rate, int* error)
{
    if (source.Data() && source.Size() <= kMaxModuleBytes)
        return OpenModuleDecoder(source.Data(), static_cast<size_t>(source.Size()), rate, error);
    std::vector<uint8_t> bytes;
    if (!ReadAll(source, bytes)) {
        *error = kErrorFileForm;
        return nullptr;
    }
    return OpenModuleDecoder(bytes.data(), bytes.size(), rate, error);
}

} // namespace

Container SniffContainer(const uint8_t* p, size_t n)
{
    if (n >= 12 && (Is(p, "RIFF") || Is(p, "RIFX") || Is(p, "RF64")) && Is(p + 8, "WAVE"))
        return Container::kRiff;
    if (n >= 12 && Is(p, "FORM") && (Is(p + 8, "AIFF") || Is(p + 8, "AIFC")))
        return Container::kAiff;
    if (n >= 4 && Is(p, "OggS"))
        return Container::kOgg;
    if (n >= 4 && Is(p, "fLaC"))
        return Container::kFlac;
    if (n >= 10 && Is(p, "ID3") && p[3] < 0xFF && p[4] < 0xFF)
        return Container::kId3;
    if (n >= 4 && MpegFrameHeader(p))
        return Container::kMpeg;
    return Container::kUnknown;
}

std::unique_ptr<Decoder> OpenStreamDecoder(
    const std::shared_ptr<ByteSource>& source, std::string_view ext, uint32_t moduleRate, Handle* plugin, int* error)
{
    *plugin = 0;
    uint8_t head[64] = {};
    size_t n = source->ReadAt(0, head, sizeof head);
    Container kind = SniffContainer(head, n);
    if (kind == Container::kId3) {
        // Whatever the tag hides decides; mpg123 skips the tag itself.
        uint8_t inner[64] = {};
        const size_t m = source->ReadAt(Id3v2Size(head), inner, sizeof inner);
        kind = SniffContainer(inner, m) == Container::kFlac ? Container::kFlac : Container::kMpeg;
    }

    int coreError = kErrorFileForm;
    std::unique_ptr<Decoder> decoder;
    switch (kind) {
    case Container::kRiff:
    case Container::kAiff:
    case Container::kOgg:
        decoder = OpenSndfileDecoder(source, &coreError);
        break;
    case Container::kMpeg:
        decoder = OpenMpegDecoder(source, &coreError);
        break;
    case Container::kFlac: // only through a plug-in
        break;
    case Container::kUnknown:
    case Container::kId3:
        if (LooksLikeModule(*source))
            decoder = ModuleFrom(*source, moduleRate, &coreError);
        else if (ext == ".mp3" || ext == ".mp2" || ext == ".mp1" || ext == ".mpga" || HasMpegFrames(*source))
            decoder = OpenMpegDecoder(source, &coreError);
        break;
    }
    if (decoder) {
        *error = kOk;
        return decoder;
    }
    decoder = OpenWithPlugins(source, plugin);
    *error = decoder ? kOk : coreError;
    return decoder;
}

std::unique_ptr<Decoder> OpenMusicDecoder(const std::shared_ptr<ByteSource>& source, uint32_t rate, int* error)
{
    if (!LooksLikeModule(*source)) {
        *error = kErrorFileForm;
        return nullptr;
    }
    return ModuleFrom(*source, rate, error);
}

} // namespace vu2::audio::detail
