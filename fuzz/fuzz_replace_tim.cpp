// "Replace TIM" takes a TIM file apart before it writes anything. Here it runs
// against an archive held in memory, with a writer that records instead of
// writing. The first bytes choose the image, the palette argument and whether
// the catalogue is an archive or a texture bank; the rest is the TIM. A
// refused TIM must leave no write and the table words as they were; an
// accepted one must hand each entry exactly the TIM's block, in the entry's
// stored form, which reading it back the way "Extract TIM" does gives again.

#include "FuzzSupport.h"

#include "archive/ArchiveScanner.h"
#include "base/ByteOrder.h"
#include "base/Errors.h"
#include "compression/LZSSFlag.h"
#include "document/ScanDat.h"
#include "images/TIMVTWork.h"
#include "images/TimAssembly.h"
#include "tests/support/ArchiveBuilder.h"

#include <optional>
#include <string>

namespace {

using vu2::Bytes;
using vu2::fuzz::Check;

struct Recorded {
    int Entry;
    Bytes Data;
    uint16_t P[4];
};

// One image of each texture kind, a raw picture and two palettes.
const vu2::Bytes& ArchiveBytes()
{
    static const Bytes bytes = [] {
        vu2::test::ArchiveBuilder b;
        b.Add(1, vu2::test::Pattern(4096, 1), {320, 0, 64, 32}) // image 1: tiled TIM
            .AddCompressed(6, vu2::test::Pattern(2048, 2), {384, 0, 32, 32}) // image 2: compressed tiled TIM
            .Add(2, vu2::test::Pattern(512, 3), {0, 480, 256, 1}) // palette 1
            .AddCompressed(5, vu2::test::Pattern(66048, 4), {0, 0x6C, 0, 0}) // image 3: picture with colours
            .AddCompressed(5, Bytes(153600, 0x11), {1, 0x6C, 2, 3}) // image 4: bare picture
            .AddCompressed(5, Bytes(153600, 0x22), {0, 0x60, 0, 0}) // image 5: raw picture
            .Add(2, vu2::test::Pattern(32, 7), {0, 481, 16, 1}); // palette 2
        return b.Build();
    }();
    return bytes;
}

struct Block {
    uint16_t X, Y, W, H;
    Bytes Data;
};

// The TIM's blocks as an independent reader sees them: from byte 8, each a
// 32-bit length, four words and length - 12 bytes of data.
std::optional<Block> BlockAt(std::span<const uint8_t> tim, size_t& at)
{
    if (tim.size() < at + 12)
        return std::nullopt;
    const uint8_t* h = tim.data() + at;
    const uint32_t length = vu2::LoadLE32(h);
    if (length <= 12 || length - 12 > tim.size() - at - 12)
        return std::nullopt;
    Block b{vu2::LoadLE16(h + 4), vu2::LoadLE16(h + 6), vu2::LoadLE16(h + 8), vu2::LoadLE16(h + 10),
        Bytes(h + 12, h + length)};
    at += length;
    return b;
}

void CheckWords(const Recorded& w, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    Check(w.P[0] == x && w.P[1] == y && w.P[2] == width && w.P[3] == height, "table words");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vu2::fuzz::Input in(data, size);
    const int n = in.U8() % 7; // 0 and 6 do not exist
    const int32_t pal = static_cast<int32_t>(in.U8() % 6) - 2; // -2 and 3 are refused
    const uint8_t kindByte = in.U8() % 3;
    const std::span<const uint8_t> tim = in.Rest();

    // Scanned once: ReplaceTIM changes only the table words, which are put
    // back after every run.
    static vu2::Catalogue& cat = *[] {
        auto* scanned = new vu2::Catalogue;
        vu2::MemoryStream archive(ArchiveBytes());
        vu2::ScanView view;
        vu2::ScanDat(archive, 1, 0, *scanned, view);
        Check(scanned->ImageCount == 5 && scanned->PalCount == 2, "the archive lists what it was built with");
        return scanned;
    }();
    cat.Kind = kindByte == 0 ? vu2::LoadedKind::Archive
        : kindByte == 1      ? vu2::LoadedKind::ItemBank
                             : vu2::LoadedKind::FileBank;
    uint16_t words[8][4];
    for (size_t e = 1; e <= 7; ++e) {
        words[e][0] = cat.DatP1[e];
        words[e][1] = cat.DatP2[e];
        words[e][2] = cat.DatP3[e];
        words[e][3] = cat.DatP4[e];
    }

    struct Restore {
        vu2::Catalogue& cat;
        uint16_t (&words)[8][4];
        ~Restore()
        {
            for (size_t e = 1; e <= 7; ++e) {
                cat.DatP1[e] = words[e][0];
                cat.DatP2[e] = words[e][1];
                cat.DatP3[e] = words[e][2];
                cat.DatP4[e] = words[e][3];
            }
        }
    } restore{cat, words};

    std::vector<Recorded> writes;
    int rewrites = 0;
    const vu2::EntryWriter record = [&](std::vector<vu2::EntryUpdate> updates) {
        ++rewrites;
        for (vu2::EntryUpdate& u : updates)
            writes.push_back({u.Entry, std::move(u.Data), {u.P[0], u.P[1], u.P[2], u.P[3]}});
    };
    try {
        vu2::ReplaceTIM(cat, tim, n, pal, record);
    } catch (const vu2::Error&) {
        Check(writes.empty(), "a refused TIM writes nothing");
        for (size_t e = 1; e <= 7; ++e)
            Check(cat.DatP1[e] == words[e][0] && cat.DatP2[e] == words[e][1] && cat.DatP3[e] == words[e][2]
                    && cat.DatP4[e] == words[e][3],
                "a refused TIM leaves the table words");
        return 0;
    }

    const auto img = static_cast<size_t>(n);
    Check(n >= 1 && n <= 4 && pal >= -1 && pal <= 2, "only textures and real palette arguments are accepted");
    const int k = cat.ImageEntry[img];
    size_t at = 8;
    Check(!writes.empty() && writes[0].Entry == k, "the image comes first");
    for (const Recorded& w : writes) {
        const auto e = static_cast<size_t>(w.Entry);
        Check(cat.DatP1[e] == w.P[0] && cat.DatP2[e] == w.P[1] && cat.DatP3[e] == w.P[2] && cat.DatP4[e] == w.P[3],
            "the catalogue holds the words written");
    }

    if (pal == -1) {
        Check(writes.size() == 1, "a picture's own colours go with it");
        std::optional<Block> clut;
        if (cat.ImageHasClut[img] == 1)
            clut = BlockAt(tim, at);
        const std::optional<Block> image = BlockAt(tim, at);
        Check(image.has_value() && (cat.ImageHasClut[img] == 0 || clut.has_value()), "accepted blocks are whole");
        Bytes expected = image->Data;
        if (clut)
            expected.insert(expected.end(), clut->Data.begin(), clut->Data.end());
        Check(vu2::LZSSDecode(writes[0].Data) == expected, "pixels and own colours stored compressed");
        CheckWords(writes[0], words[k][0], words[k][1], words[k][2], words[k][3]);
        return 0;
    }

    std::optional<Block> clut;
    if (pal > 0)
        clut = BlockAt(tim, at);
    const std::optional<Block> image = BlockAt(tim, at);
    Check(image.has_value() && (pal == 0 || clut.has_value()), "accepted blocks are whole");
    Check(writes.size() == (pal > 0 ? 2u : 1u), "one entry per block");
    Check(rewrites == 1, "all of them in one rewrite");
    CheckWords(writes[0], image->X, image->Y, image->W, image->H);
    Bytes stored = writes[0].Data;
    if (cat.ImageCompressed[img] == 1)
        stored = vu2::LZSSDecode(stored);
    Bytes pixels = image->Data;
    if (cat.ImageTiled[img] == 1) {
        stored = vu2::UntileBlocks(stored, image->W, image->H);
        pixels.resize(vu2::BlockOrderBytes(image->W, image->H));
    }
    Check(stored == pixels, "the image entry gives the TIM's pixels back");
    if (pal > 0) {
        const int q = cat.PalEntry[static_cast<size_t>(pal)];
        Check(writes[1].Entry == q, "the palette goes to its entry");
        Check(writes[1].Data == clut->Data, "the palette is stored as it comes");
        CheckWords(writes[1], clut->X, clut->Y, clut->W, clut->H);
    }
    if (cat.Kind != vu2::LoadedKind::Archive)
        for (const Recorded& w : writes)
            Check(w.Data.size()
                    == (w.Entry % 2 == 0                            ? 512u
                            : cat.Kind == vu2::LoadedKind::ItemBank ? 8192u
                                                                    : 12288u),
                "a bank's slots keep their size");
    return 0;
}
