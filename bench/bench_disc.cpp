// Replacing one entry of an archive inside a 650 MB disc image, and one file
// of the image with a backup, against `cp` of the same image in the same run. The replacement runs as the command line
// runs `replace IMAGE:/DATA/GAME.DAT 1 ...`: the archive is copied out, its
// entry rewritten, and the archive written back into a new image beside the
// old one (unchanged stretches copied by the kernel, fsync, rename).
//
// The image is built at run time in a temporary folder: raw 2352-byte Mode 2
// sectors, a 4 MiB archive, then a filler file of ~650 MB. Argument 0 leaves
// the filler's sectors as a hole (a sparse file, no disk used), argument 1
// writes them. Counters: ratio_cp (replace / cp), ratio_cp_sync (replace /
// cp followed by a sync of the copy, as the replacement syncs its image).

#include <benchmark/benchmark.h>

#include "archive/ArchiveSession.h"
#include "archive/EntryReplace.h"
#include "base/ReplacementFile.h"
#include "disc/DiscImage.h"
#include "disc/SectorCodes.h"
#include "document/DiscMember.h"
#include "document/LoadedFile.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/TempFolder.h"
#include "tools/SampleDisc.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFillerSectors = 650u * 1000 * 1000 / 2048;

double Seconds(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The image: the disc builder's small image, then the filler's record and the
// volume size widened to cover ~650 MB more sectors at the end.
std::string MakeImage(const fs::path& dir, bool dense)
{
    vu2::test::ArchiveBuilder archive;
    for (uint8_t i = 0; i < 16; ++i)
        archive.Add(0, vu2::test::Pattern(256 * 1024, i));
    const std::vector<samples::DiscFile> files = {
        {"DATA", "GAME.DAT", archive.Build()},
        {"DATA", "FILLER.BIN", vu2::Bytes(2048, 0)},
    };
    vu2::Bytes image = samples::DataTrackImage(files);
    const auto sectors = static_cast<uint32_t>(image.size() / 2352);
    const uint32_t total = sectors - 1 + kFillerSectors;
    auto user = [&image](uint32_t sector) { return image.data() + size_t{sector} * 2352 + 24; };
    auto both = [](uint8_t* p, uint32_t v) {
        for (int b = 0; b < 4; ++b) {
            p[b] = static_cast<uint8_t>(v >> (8 * b));
            p[7 - b] = static_cast<uint8_t>(v >> (8 * b));
        }
    };
    both(user(16) + 80, total);
    vu2::SealForm1Sector(image.data() + size_t{16} * 2352);
    // FILLER.BIN is the last record of the DATA folder (sector 21).
    uint8_t* folder = user(21);
    size_t at = 0, last = 0;
    while (folder[at] != 0) {
        last = at;
        at += folder[at];
    }
    both(folder + last + 10, kFillerSectors * 2048);
    vu2::SealForm1Sector(image.data() + size_t{21} * 2352);
    image.resize(image.size() - 2352);

    const std::string path = (dir / "BIG.bin").string();
    vu2::FileStream out(path, vu2::FileStream::Mode::Create);
    out.WriteBuffer(image);
    if (dense) {
        vu2::Bytes chunk(2352 * 512);
        for (size_t s = 0; s < 512; ++s) {
            vu2::WriteSectorHeader(chunk.data() + s * 2352, 0, 2);
            chunk[s * 2352 + 18] = 0x08;
        }
        for (uint32_t done = 0; done < kFillerSectors; done += 512)
            out.WriteBuffer(chunk.data(), size_t{std::min<uint32_t>(512, kFillerSectors - done)} * 2352);
    } else {
        out.SetSize(static_cast<int64_t>(image.size()) + int64_t{kFillerSectors} * 2352);
    }
    out.Close();
    return path;
}

void ReplaceInsideImage(const std::string& image, uint8_t seed)
{
    vu2::DiscMember member(*vu2::SplitDiscFileName(image + ":/DATA/GAME.DAT"));
    vu2::Catalogue cat;
    vu2::ScanView view;
    vu2::OpenDatFile(cat, member.WorkingPath());
    vu2::ReadLoadedFile(cat, vu2::LoadedKind::Archive, 1, 0, view);
    vu2::BackupOptions off;
    off.Bak = false;
    const vu2::Bytes data = vu2::test::Pattern(cat.DatSize[1], seed);
    vu2::ReplaceFileDat(cat, 1, data, cat.DatP1[1], cat.DatP2[1], cat.DatP3[1], cat.DatP4[1], off);
    cat.DatFile.reset();
    member.PutBack(off, [](const std::string&) { return true; });
}

void BM_ReplaceEntryInDiscImage(benchmark::State& state)
{
    const fs::path dir = vu2::test::MakeTempFolder("vu2vu-bench-disc");
    const std::string image = MakeImage(dir, state.range(0) == 1);
    const std::string copy = (dir / "COPY.bin").string();
    double replace = 0, cp = 0, cpSync = 0;
    uint8_t seed = 1;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ReplaceInsideImage(image, ++seed);
        const double t = Seconds(start);
        replace += t;
        state.SetIterationTime(t);

        state.PauseTiming();
        fs::remove(copy);
        start = std::chrono::steady_clock::now();
        if (std::system(("cp " + image + " " + copy).c_str()) != 0)
            state.SkipWithError("cp failed");
        cp += Seconds(start);
        fs::remove(copy);
        start = std::chrono::steady_clock::now();
        if (std::system(("cp " + image + " " + copy + " && sync " + copy).c_str()) != 0)
            state.SkipWithError("cp failed");
        cpSync += Seconds(start);
        fs::remove(copy);
        state.ResumeTiming();
    }
    state.counters["image_MB"] = static_cast<double>(fs::file_size(image)) / 1e6;
    state.counters["ratio_cp"] = replace / cp;
    state.counters["ratio_cp_sync"] = replace / cpSync;
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_ReplaceEntryInDiscImage)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// `disc replace IMAGE /DATA/GAME.DAT IN --backup latest` on the dense image:
// the new image and the backup of the old one, both on disk before the
// command ends, against `cp IMAGE COPY && sync COPY` run in turn with it.
// Counters: the pairwise ratio's min, median and max.
void BM_DiscReplaceWithLatestBackup(benchmark::State& state)
{
    const fs::path dir = vu2::test::MakeTempFolder("vu2vu-bench-backup");
    const std::string image = MakeImage(dir, true);
    const std::string copy = (dir / "COPY.bin").string();
    vu2::BackupOptions latest;
    latest.DBak = true;
    vu2::Bytes original;
    {
        vu2::DiscImage disc(image);
        original = disc.ReadFile(disc.Find("/DATA/GAME.DAT"));
    }
    std::vector<double> ratios;
    uint8_t seed = 1;
    for (auto _ : state) {
        vu2::Bytes data = original;
        data[data.size() - 1] = ++seed;
        auto start = std::chrono::steady_clock::now();
        vu2::ReplaceDiscFileBackedUp(image, "/DATA/GAME.DAT", data, latest, [](const std::string&) { return true; });
        const double replace = Seconds(start);
        state.SetIterationTime(replace);

        state.PauseTiming();
        fs::remove(copy);
        start = std::chrono::steady_clock::now();
        if (std::system(("cp " + image + " " + copy + " && sync " + copy).c_str()) != 0)
            state.SkipWithError("cp failed");
        ratios.push_back(replace / Seconds(start));
        fs::remove(copy);
        state.ResumeTiming();
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["image_MB"] = static_cast<double>(fs::file_size(image)) / 1e6;
    state.counters["backup_MB"] = static_cast<double>(fs::file_size(image + ".bak")) / 1e6;
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_DiscReplaceWithLatestBackup)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
