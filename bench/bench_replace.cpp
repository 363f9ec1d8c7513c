// Rewriting an archive after one entry changed, against copying the file.
// The rewrite streams the unchanged parts from the old file into the new one,
// so it should cost about one copy of the archive and hold only a few buffers,
// never the archive itself. The archive is 32 entries of 2 MiB (64 MiB); the
// first entry grows, so every later entry moves.
//
// Reference: the same archive copied through the same file layer the rewrite
// uses (FileStream read, ReplacementFile write with fsync and rename), taking
// turns with the rewrite. A kernel copy (std::filesystem::copy_file, no fsync)
// is timed too, for scale.
// Memory: the live heap is counted by replacing operator new/delete; the
// figure is the peak of live heap bytes above what was live before the call.

#include <benchmark/benchmark.h>

#include "archive/ArchiveSession.h"
#include "archive/EntryReplace.h"
#include "archive/TableRecord.h"
#include "base/ReplacementFile.h"
#include "document/LoadedFile.h"
#include "document/ScanDat.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace fs = std::filesystem;

// ---- heap accounting ----

namespace {
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};
std::atomic<int64_t> g_largest{0};

void Note(void* p)
{
    const auto n = static_cast<int64_t>(malloc_usable_size(p));
    const int64_t live = g_live.fetch_add(n) + n;
    int64_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) { }
    int64_t largest = g_largest.load();
    while (n > largest && !g_largest.compare_exchange_weak(largest, n)) { }
}

void* Allocate(size_t n)
{
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p)
        throw std::bad_alloc();
    Note(p);
    return p;
}

void Release(void* p) noexcept
{
    if (!p)
        return;
    g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
    std::free(p);
}

// Starts a measurement: returns the live bytes the peak is counted from.
int64_t ResetPeak()
{
    const int64_t live = g_live.load();
    g_peak.store(live);
    g_largest.store(0);
    return live;
}

long MaxRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

void* operator new(size_t n)
{
    return Allocate(n);
}
void* operator new[](size_t n)
{
    return Allocate(n);
}
void operator delete(void* p) noexcept
{
    Release(p);
}
void operator delete[](void* p) noexcept
{
    Release(p);
}
void operator delete(void* p, size_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, size_t) noexcept
{
    Release(p);
}

// ---- the archive ----

namespace {

constexpr int kEntries = 32;
constexpr size_t kEntrySize = 2u << 20;

struct Setup {
    fs::path dir;
    std::string archive;
    std::string copy;
    int64_t archiveSize = 0;

    Setup()
    {
        std::string tmpl = (fs::temp_directory_path() / "vu2-bench-replace-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir = tmpl;
        archive = (dir / "BIG.DAT").string();
        copy = (dir / "COPY.DAT").string();

        // Written entry by entry, so building it does not raise the process's peak memory.
        vu2::Bytes table(2048, 0);
        for (int r = 0; r < kEntries; ++r)
            vu2::StoreTableFields(table.data() + static_cast<size_t>(r) * vu2::kTableRecordSize,
                {0, static_cast<uint32_t>(kEntrySize), {}});
        vu2::StoreLE32(table.data() + kEntries * vu2::kTableRecordSize, vu2::kTableTerminator);
        vu2::FileStream out(archive, vu2::FileStream::Mode::Create);
        out.WriteBuffer(table);
        vu2::Bytes entry(kEntrySize);
        for (int r = 0; r < kEntries; ++r) {
            for (size_t k = 0; k < entry.size(); ++k)
                entry[k] = static_cast<uint8_t>(k * 7 + static_cast<size_t>(r));
            out.WriteBuffer(entry);
        }
        archiveSize = out.Size();
    }

    ~Setup()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Setup& Files()
{
    static Setup setup;
    return setup;
}

struct Figures {
    double seconds = 0;
    int runs = 0;
    int64_t peakHeap = 0;
    int64_t largest = 0;
    double Mean() const { return runs ? seconds / runs : 0; }
};
Figures g_copy, g_kernelCopy, g_replace;
long g_rssBeforeReplace = 0, g_rssAfterReplace = 0;

template <typename F> double Timed(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Copies the archive the way the rewrite writes it: through the file layer,
// fsync and rename included.
void CopyThroughFileLayer(const Setup& s)
{
    vu2::FileStream in(s.archive, vu2::FileStream::Mode::OpenRead);
    vu2::ReplacementFile out(s.copy);
    out.Out().CopyFrom(in, in.Size());
    out.Commit();
}

void BM_CopyKernel(benchmark::State& state)
{
    Setup& s = Files();
    for (auto _ : state) {
        const double t = Timed([&] { fs::copy_file(s.archive, s.copy, fs::copy_options::overwrite_existing); });
        state.SetIterationTime(t);
        g_kernelCopy.seconds += t;
        ++g_kernelCopy.runs;
    }
    state.SetBytesProcessed(state.iterations() * s.archiveSize);
}

// Copy and rewrite take turns in each iteration, so both meet the same disk
// and the same load from other processes; the iteration time is the rewrite's.
void BM_ReplaceFirstEntry(benchmark::State& state)
{
    Setup& s = Files();
    vu2::Catalogue cat;
    vu2::ScanView view;
    vu2::OpenDatFile(cat, s.archive);
    vu2::ScanDat(*cat.DatFile, 1, 0, cat, view);
    // One byte and one sector more than the entry held, by turns: every run
    // moves all later entries.
    const vu2::Bytes grownA(kEntrySize + 1, 0x11);
    const vu2::Bytes grownB(kEntrySize + 2049, 0x22);
    const vu2::BackupOptions noBackup{false, false, {}};
    g_rssBeforeReplace = MaxRssKiB();
    bool flip = false;
    for (auto _ : state) {
        int64_t base = ResetPeak();
        const double copy = Timed([&] { CopyThroughFileLayer(s); });
        g_copy.seconds += copy;
        ++g_copy.runs;
        g_copy.peakHeap = std::max(g_copy.peakHeap, g_peak.load() - base);

        const vu2::Bytes& data = flip ? grownB : grownA;
        flip = !flip;
        base = ResetPeak();
        // The reload is timed too: closing the old handle is when the old
        // file's blocks are freed, which the copy pays in its rename.
        const double t = Timed([&] {
            vu2::ReplaceFileDat(cat, 1, data, 0, 0, 0, 0, noBackup);
            vu2::ReloadLoadedFile(cat, 1, 0, view);
        });
        state.SetIterationTime(t);
        g_replace.seconds += t;
        ++g_replace.runs;
        g_replace.peakHeap = std::max(g_replace.peakHeap, g_peak.load() - base);
        g_replace.largest = std::max(g_replace.largest, g_largest.load());
    }
    g_rssAfterReplace = MaxRssKiB();
    state.counters["copy_ms"] = g_copy.Mean() * 1e3;
    state.counters["ratio"] = g_copy.Mean() > 0 ? g_replace.Mean() / g_copy.Mean() : 0;
    state.SetBytesProcessed(state.iterations() * s.archiveSize);
}

BENCHMARK(BM_ReplaceFirstEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CopyKernel)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Files();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double mib = 1024.0 * 1024.0;
    std::printf("\narchive: %.1f MiB (%d entries of %.0f MiB), entry 1 grown so every later entry moves\n",
        static_cast<double>(Files().archiveSize) / mib, kEntries, static_cast<double>(kEntrySize) / mib);
    std::printf("copy through the file layer (fsync + rename): %8.1f ms   peak heap %6.2f MiB\n", g_copy.Mean() * 1e3,
        static_cast<double>(g_copy.peakHeap) / mib);
    std::printf("kernel copy (copy_file, no fsync):            %8.1f ms\n", g_kernelCopy.Mean() * 1e3);
    std::printf(
        "ReplaceFileDat + reload, entry 1:             %8.1f ms   peak heap %6.2f MiB, largest block %.2f MiB\n",
        g_replace.Mean() * 1e3, static_cast<double>(g_replace.peakHeap) / mib,
        static_cast<double>(g_replace.largest) / mib);
    if (g_copy.Mean() > 0)
        std::printf("ratio rewrite / copy: %.2f (goal: at most 1.5)\n", g_replace.Mean() / g_copy.Mean());
    std::printf("peak RSS growth over the rewrites: %.2f MiB (archive %.0f MiB)\n",
        static_cast<double>(g_rssAfterReplace - g_rssBeforeReplace) / 1024.0,
        static_cast<double>(Files().archiveSize) / mib);
    return 0;
}
