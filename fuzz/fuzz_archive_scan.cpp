// Any file can be opened as an archive of either release. The scanner must
// list what the bytes allow, or stop with a read error, and what it lists must
// hang together: the pointers follow the 2048-byte rule, every list line
// belongs to a numbered element, every image names an existing entry, and a
// picture in a "Compress Data" entry is listed only when it decodes to one of
// the two picture layouts.

#include "FuzzSupport.h"

#include "archive/ArchiveScanner.h"
#include "base/Errors.h"
#include "compression/LZSSFlag.h"
#include "document/ScanDat.h"
#include "sound/SpuAdpcm.h"

#include <algorithm>
#include <limits>

namespace {

using vu2::fuzz::Check;

void CheckScan(vu2::Stream& stream, int mode, const vu2::Catalogue& cat, const vu2::ScanView& view, bool finished)
{
    Check(cat.DatCount >= 0 && cat.DatCount <= 99, "at most 99 entries");
    Check(view.Rows.size() == static_cast<size_t>(cat.DatCount), "one grid row per entry");

    int64_t position = 2048;
    for (int i = 1; i <= cat.DatCount; ++i) {
        const auto n = static_cast<size_t>(i);
        const auto expected = static_cast<uint32_t>(std::min<int64_t>(position, std::numeric_limits<uint32_t>::max()));
        Check(cat.DatPointer[n] == expected, "pointer follows the previous entry's padded end");
        Check(expected % 2048 == 0 || expected == std::numeric_limits<uint32_t>::max(),
            "pointer on a 2048-byte boundary");
        Check(view.Rows[n - 1][2] == vu2::HexCell(expected), "pointer cell shows the pointer");
        position = vu2::NextSector(position + cat.DatSize[n]);
    }
    if (!finished)
        return;

    Check(view.ImageLines.size() == cat.ImageCount, "one image line per image");
    Check(view.PaletteLines.size() == cat.PalCount, "one palette line per palette");
    Check(view.MusicLines.size() == cat.BgmCount, "one music line per track");
    Check(view.EffectLines.size() == (mode == 1 ? cat.VagSamples.size() : cat.SeCount),
        "one effect line per effect, or per sound sample on the console release");
    Check(cat.SeCount <= 254, "at most 254 effects");
    Check(view.EnableImageB == (cat.ImageCount > 0), "image page enabled exactly when there are images");
    for (size_t img = 1; img <= cat.ImageCount; ++img) {
        const int k = cat.ImageEntry[img];
        Check(k >= 1 && k <= cat.DatCount, "an image names a listed entry");
        if (cat.ImageKind[img] != vu2::kImageSelfContained)
            continue;
        const auto e = static_cast<size_t>(k);
        const size_t decoded = vu2::LZSSDecode(vu2::ReadRange(stream, cat.DatPointer[e], cat.DatSize[e])).size();
        Check(decoded == (cat.ImageHasClut[img] ? 66048u : 153600u), "picture layout matches its decoded length");
        Check(cat.ImageClutOffset[img] <= decoded, "own colours lie inside the picture");
    }
    for (size_t p = 1; p <= cat.PalCount; ++p)
        Check(cat.PalEntry[p] >= 1 && cat.PalEntry[p] <= cat.DatCount, "a palette names a listed entry");
    for (size_t t = 1; t <= cat.BgmCount; ++t)
        Check(cat.BgmEntry[t] >= 1 && cat.BgmEntry[t] <= cat.DatCount, "a track names a listed entry");
    if (mode == 1)
        Check(cat.SeCount == 0, "the console release lists no effect bank");
    else
        Check(cat.VagSamples.empty(), "the PC release lists no sound samples");
    uint32_t end = 0;
    int body = 0;
    for (const vu2::VagSampleSpot& s : cat.VagSamples) {
        Check(s.Body >= 1 && s.Body <= cat.DatCount && cat.DatType[static_cast<size_t>(s.Body)] == 4,
            "a sample lies in a body entry");
        if (s.Body != body)
            end = 0;
        body = s.Body;
        Check(s.Offset == end, "a body's samples follow one another");
        end = s.Offset + s.Size;
        Check(end <= cat.DatSize[static_cast<size_t>(s.Body)], "a sample lies inside its body");
        Check(s.Header == 0 || (s.Header >= 1 && s.Header < s.Body), "a header comes before its body");
        Check(vu2::NotAdpcmBecause(
                  vu2::ReadRange(stream, int64_t{cat.DatPointer[static_cast<size_t>(s.Body)]} + s.Offset, s.Size))
                  .empty(),
            "a sample listed is the chip's ADPCM");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const vu2::Bytes file(data, data + size);
    for (const int mode : {0, 1}) {
        vu2::MemoryStream stream(file);
        vu2::Catalogue cat;
        vu2::ScanView view;
        bool finished = true;
        try {
            vu2::ScanDat(stream, 1, mode, cat, view);
        } catch (const vu2::Error& e) {
            // Entries that reach past the end are the one way a scan may stop.
            Check(std::string_view(e.what()) == "Stream read error", "a scan stops only with a read error");
            finished = false;
        }
        CheckScan(stream, mode, cat, view, finished);
        Check(stream.Data() == file, "scanning never writes");
    }
    return 0;
}
