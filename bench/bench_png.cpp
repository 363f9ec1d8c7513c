// The PNG round trip of a whole archive, and the command line's start.
//
// 1. export-pngs + import-pngs (in the core, as the command runs them) of
//    every picture of an archive of 60 textures of 128 x 256 pixels and two
//    palettes, shown at 8 bits so each PNG is mapped onto its CLUT; one pixel
//    is edited between the two, so the import decodes every PNG and rewrites
//    the file once. Reference, taking turns in the same run: zlib at level 1
//    deflating and then inflating the same pictures' RGB pixels in memory,
//    the work any PNG writer and reader must do.
// 2. `vu2vu-cli --version` as a whole process against /bin/true: medians of
//    many runs each, taking turns.

#include <benchmark/benchmark.h>

#include "archive/ArchiveSession.h"
#include "archive/ArchiveWriter.h"
#include "base/ReplacementFile.h"
#include "document/LoadedFile.h"
#include "document/PngBatch.h"
#include "document/ScanDat.h"
#include "images/ImageDisplay.h"
#include "images/TIMVTWork.h"
#include "images/TimAssembly.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <zlib.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kTextures = 60;
constexpr uint16_t kUnits = 64, kRows = 256; // 128 x 256 pixels at 8 bits

double Timed(const auto& work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

vu2::Bytes Texture(int seed)
{
    // Shaded bricks with some noise, as painted textures are.
    vu2::Bytes rows(size_t{kUnits} * 2 * kRows);
    uint32_t noise = 12345u + static_cast<uint32_t>(seed);
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t x = i % (kUnits * 2), y = i / (kUnits * 2);
        noise = noise * 1103515245u + 12345u;
        rows[i] = static_cast<uint8_t>(
            ((x / 16 + y / 8) % 2) * 128 + (x + y + static_cast<size_t>(seed)) % 48 + (noise >> 28));
    }
    return vu2::TileBlocks(rows, kUnits, kRows);
}

struct Setup {
    fs::path dir;
    std::string archive;
    fs::path pngs;

    Setup()
    {
        std::string tmpl = (fs::temp_directory_path() / "vu2-bench-png-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir = tmpl;
        archive = (dir / "TEX.DAT").string();
        pngs = dir / "pngs";
        std::vector<vu2::ArchiveEntry> entries;
        vu2::Bytes palette(512);
        for (size_t i = 0; i < 256; ++i) {
            palette[2 * i] = static_cast<uint8_t>(i * 37 + 1);
            palette[2 * i + 1] = static_cast<uint8_t>((i * 11) & 0x7F);
        }
        entries.push_back({2, palette, {0, 480, 256, 1}, {}});
        entries.push_back({2, palette, {0, 481, 256, 1}, {}});
        for (int t = 0; t < kTextures; ++t)
            entries.push_back({1, Texture(t), {0, 0, kUnits, kRows}, {}});
        vu2::WriteFileSafely(archive, vu2::WriteArchive(entries));
    }
    ~Setup() { fs::remove_all(dir); }
};

Setup& Files()
{
    static Setup s;
    return s;
}

vu2::Catalogue Open(const Setup& s, vu2::ScanView& view)
{
    vu2::Catalogue cat;
    vu2::OpenDatFile(cat, s.archive);
    cat.Kind = vu2::LoadedKind::Archive;
    vu2::ScanDat(*cat.DatFile, 1, 0, cat, view);
    return cat;
}

const vu2::ImageChoice kChoice{1, vu2::kTimFlags8Bit, 0};

// The pictures' pixels as 8-bit RGB rows, as a PNG holds them.
std::vector<vu2::Bytes> RgbPictures(const Setup& s)
{
    vu2::ScanView view;
    const vu2::Catalogue cat = Open(s, view);
    std::vector<vu2::Bytes> out;
    for (int n = 1; n <= cat.ImagesListed(); ++n) {
        const vu2::Bitmap b = vu2::DecodeImage(cat, n, kChoice);
        vu2::Bytes rgb;
        rgb.reserve(b.Pixels.size() * 3);
        for (const uint32_t c : b.Pixels)
            rgb.insert(
                rgb.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
        out.push_back(std::move(rgb));
    }
    return out;
}

size_t DeflateAndInflate(const std::vector<vu2::Bytes>& pictures)
{
    size_t total = 0;
    for (const vu2::Bytes& rgb : pictures) {
        uLongf packedSize = compressBound(static_cast<uLong>(rgb.size()));
        vu2::Bytes packed(packedSize);
        if (compress2(packed.data(), &packedSize, rgb.data(), static_cast<uLong>(rgb.size()), 1) != Z_OK)
            std::abort();
        vu2::Bytes back(rgb.size());
        uLongf backSize = static_cast<uLongf>(back.size());
        if (uncompress(back.data(), &backSize, packed.data(), packedSize) != Z_OK || back != rgb)
            std::abort();
        total += packedSize;
    }
    return total;
}

// One pixel of the first picture takes the colour of another (neither black,
// which a transparent entry shows too), so the import has one change to write.
void EditOnePixel(const fs::path& png)
{
    vu2::PngPicture p = vu2::DecodePng(vu2::ReadWholeFile(png.string()), "png");
    auto& px = p.Colours.Pixels;
    const auto other = std::find_if(px.begin(), px.end(), [&px](uint32_t c) { return c != px[0] && c != 0; });
    if (other != px.end())
        px[0] = *other;
    vu2::WriteFileSafely(png.string(), vu2::EncodePng(p.Colours));
}

struct Mean {
    double seconds = 0;
    int runs = 0;
    double Value() const { return runs ? seconds / runs : 0; }
};

void BM_ExportImportPngs(benchmark::State& state)
{
    Setup& s = Files();
    const std::vector<vu2::Bytes> pictures = RgbPictures(s);
    Mean zlib, roundTrip, exporting, importing;
    for (auto _ : state) {
        size_t packed = 0;
        zlib.seconds += Timed([&] { packed = DeflateAndInflate(pictures); });
        ++zlib.runs;
        benchmark::DoNotOptimize(packed);
        fs::remove_all(s.pngs);
        fs::create_directories(s.pngs);
        size_t imported = 0;
        vu2::ScanView view;
        vu2::Catalogue cat;
        const double out = Timed([&] {
            vu2::OpenDatFile(cat, s.archive);
            cat.Kind = vu2::LoadedKind::Archive;
            vu2::ScanDat(*cat.DatFile, 1, 0, cat, view);
            vu2::ExportPngs(
                cat, [](int) { return kChoice; }, false, s.pngs.string());
        });
        // The user's edit is no work of the tool's.
        EditOnePixel(s.pngs / "image-001.png");
        const double in = Timed([&] {
            const vu2::BatchImportResult r = vu2::ImportPngs(cat, std::nullopt, s.pngs.string(), {},
                [&](std::vector<vu2::EntryUpdate> updates, const vu2::CommitCheck& check) {
                    vu2::WriteEntries(cat, std::move(updates), {false, false, {}}, check);
                    vu2::ReloadLoadedFile(cat, 1, 0, view);
                });
            for (const auto& line : r.Lines)
                imported += line.State == vu2::ImportLine::Status::Imported;
            if (!r.Written || r.Lines.size() != kTextures || imported != 1) {
                for (const auto& line : r.Lines)
                    if (line.State != vu2::ImportLine::Status::Unchanged)
                        std::fprintf(stderr, "%s: %s\n", line.File.c_str(), line.Why.c_str());
                state.SkipWithError("the import did not write the one edited picture");
            }
        });
        const double t = out + in;
        state.SetIterationTime(t);
        roundTrip.seconds += t;
        ++roundTrip.runs;
        exporting.seconds += out;
        ++exporting.runs;
        importing.seconds += in;
        ++importing.runs;
        benchmark::DoNotOptimize(imported);
    }
    state.counters["pictures"] = kTextures;
    state.counters["zlib_ms"] = zlib.Value() * 1e3;
    // Where the time goes, for whoever makes it shorter.
    state.counters["export_ms"] = exporting.Value() * 1e3;
    state.counters["import_ms"] = importing.Value() * 1e3;
    state.counters["ratio"] = zlib.Value() > 0 ? roundTrip.Value() / zlib.Value() : 0;
}
BENCHMARK(BM_ExportImportPngs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

double RunOnce(const char* program, const std::vector<const char*>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    const double t = Timed([&] {
        if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) == 0)
            waitpid(pid, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    return t;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_CliStart(benchmark::State& state)
{
    std::vector<double> cli, reference;
    for (auto _ : state) {
        reference.push_back(RunOnce("/bin/true", {}));
        const double t = RunOnce(VU2VU_CLI, {"--version"});
        cli.push_back(t);
        state.SetIterationTime(t);
    }
    state.counters["cli_median_ms"] = Median(cli) * 1e3;
    state.counters["true_median_ms"] = Median(reference) * 1e3;
    state.counters["ratio"] = Median(reference) > 0 ? Median(cli) / Median(reference) : 0;
}
BENCHMARK(BM_CliStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

BENCHMARK_MAIN();
