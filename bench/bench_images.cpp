// Showing a picture from the Image page's list: the work between a click and
// the bitmap, for the two largest kinds the game has. Goal: under 2 ms each.
//   texture: 256 x 256 pixels at 8 bits, stored tiled and LZSS-compressed,
//            with a 256-colour palette entry;
//   raw:     320 x 240 16-bit picture, LZSS-compressed.
// The "Memory" runs time the steps on bytes already in memory; the "Loaded"
// runs go through the catalogue of an archive on disk, as the window does.

#include <benchmark/benchmark.h>

#include "archive/ArchiveScanner.h"
#include "archive/ArchiveSession.h"
#include "base/ByteOrder.h"
#include "compression/LZSSFlag.h"
#include "document/ScanDat.h"
#include "images/ImageDisplay.h"
#include "images/PXLWork.h"
#include "images/TIMVTWork.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/SampleData.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr uint16_t kTexUnits = 128; // 256 pixels at 8 bits
constexpr uint16_t kTexRows = 256;

struct Samples {
    vu2::Bytes palette;
    vu2::Bytes storedTexture; // tiled, then compressed
    vu2::Bytes storedRaw; // compressed
    std::string folder;
    std::string archive;

    Samples()
    {
        const auto texture = vu2::test::TextureLike8(256, 256, 1);
        palette.assign(texture.begin(), texture.begin() + 512);
        const vu2::Bytes pixels(texture.begin() + 512, texture.end());
        storedTexture = vu2::LZSSEncode(vu2::TileBlocks(pixels, kTexUnits, kTexRows));
        storedRaw = vu2::LZSSEncode(vu2::test::PictureLike16(320, 240, 1));

        std::string tmpl = (std::filesystem::temp_directory_path() / "vu2-bench-images-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        folder = tmpl;
        archive = folder + "/BENCH.DAT";
        vu2::test::ArchiveBuilder b;
        b.Add(6, storedTexture, {0, 0, kTexUnits, kTexRows}) // "Compress Tim Image"
            .Add(2, palette, {0, 480, 256, 1})
            .Add(5, storedRaw, {0, 0x60, 0, 0}); // "Compress Data", raw picture
        const vu2::Bytes file = b.Build();
        vu2::FileStream out(archive, vu2::FileStream::Mode::Create);
        out.WriteBuffer(file);
    }
    ~Samples()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Samples& Data()
{
    static Samples s;
    return s;
}

void PutBlock(vu2::Bytes& tim, const vu2::Bytes& data, uint16_t w, uint16_t h)
{
    vu2::AppendLE32(tim, static_cast<uint32_t>(data.size() + 12));
    for (uint16_t v : {uint16_t{0}, uint16_t{0}, w, h})
        vu2::AppendLE16(tim, v);
    tim.insert(tim.end(), data.begin(), data.end());
}

void TextureMemory(benchmark::State& state)
{
    Samples& s = Data();
    for (auto _ : state) {
        const vu2::Bytes pixels = vu2::UntileBlocks(vu2::LZSSDecode(s.storedTexture), kTexUnits, kTexRows);
        vu2::Bytes tim = {0x10, 0, 0, 0, 9, 0, 0, 0};
        tim.reserve(pixels.size() + s.palette.size() + 32);
        PutBlock(tim, s.palette, 256, 1);
        PutBlock(tim, pixels, kTexUnits, kTexRows);
        vu2::Bitmap bmp;
        vu2::TimToBitmap(tim, 0, bmp);
        benchmark::DoNotOptimize(bmp.Pixels.data());
    }
}

void RawMemory(benchmark::State& state)
{
    Samples& s = Data();
    for (auto _ : state) {
        vu2::Bitmap bmp;
        vu2::PXLToBitmap(vu2::LZSSDecode(s.storedRaw), bmp);
        benchmark::DoNotOptimize(bmp.Pixels.data());
    }
}

void Loaded(benchmark::State& state, int image)
{
    Samples& s = Data();
    vu2::Catalogue cat;
    vu2::ScanView view;
    vu2::OpenDatFile(cat, s.archive);
    vu2::ScanDat(*cat.DatFile, 1, 0, cat, view);
    const vu2::ImageChoice choice{1, 9, 0};
    for (auto _ : state) {
        vu2::Bitmap bmp = vu2::DecodeImage(cat, image, choice);
        benchmark::DoNotOptimize(bmp.Pixels.data());
    }
}

BENCHMARK(TextureMemory)->Name("texture256x256/Memory")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loaded, texture, 1)->Name("texture256x256/Loaded")->Unit(benchmark::kMillisecond);
BENCHMARK(RawMemory)->Name("raw320x240/Memory")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Loaded, raw, 2)->Name("raw320x240/Loaded")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
