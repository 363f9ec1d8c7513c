// What the history costs: a replace that records its step against the same
// replace without, and an undo (and redo) against the replace, on an archive
// of 300 MiB whose first entry changes size, so every later entry moves and
// each is one rewrite of the whole file.
//
// Two copies of the archive take turns in every iteration, so each operation
// meets the same disk and the same load from other processes: the plain
// copy gets the plain replace, the other the recorded replace, then its
// undo and its redo. The figures are the mean seconds of each and their
// ratios (counters record_ratio, undo_ratio, redo_ratio).
#include <benchmark/benchmark.h>

#include "archive/ArchiveSession.h"
#include "archive/EntryReplace.h"
#include "archive/TableRecord.h"
#include "document/HistoryJournal.h"
#include "document/HistoryMoves.h"
#include "document/LoadedFile.h"
#include "document/ScanDat.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 60;
constexpr size_t kEntrySize = 5u << 20; // 60 x 5 MiB = 300 MiB

struct Setup {
    fs::path dir;
    std::string plain, recorded;
    vu2::HistorySettings settings;

    Setup()
    {
        std::string tmpl = (fs::temp_directory_path() / "vu2-bench-history-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir = tmpl;
        plain = (dir / "PLAIN.DAT").string();
        recorded = (dir / "GAME.DAT").string();
        settings.Folder = (dir / "state" / "vu2vu" / "history").string();
        vu2::Bytes table(2048, 0);
        for (int r = 0; r < kEntries; ++r)
            vu2::StoreTableFields(table.data() + static_cast<size_t>(r) * vu2::kTableRecordSize,
                {0, static_cast<uint32_t>(kEntrySize), {}});
        vu2::StoreLE32(table.data() + kEntries * vu2::kTableRecordSize, vu2::kTableTerminator);
        vu2::FileStream out(plain, vu2::FileStream::Mode::Create);
        out.WriteBuffer(table);
        vu2::Bytes entry(kEntrySize);
        for (int r = 0; r < kEntries; ++r) {
            for (size_t k = 0; k < entry.size(); ++k)
                entry[k] = static_cast<uint8_t>(k * 7 + static_cast<size_t>(r) + (k >> 11));
            out.WriteBuffer(entry);
        }
        out.Close();
        fs::copy_file(plain, recorded);
    }

    ~Setup()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

struct Loaded {
    vu2::Catalogue cat;
    vu2::ScanView view;
    explicit Loaded(const std::string& path)
    {
        vu2::OpenDatFile(cat, path);
        vu2::ScanDat(*cat.DatFile, 1, 0, cat, view);
    }
    void Reload() { vu2::ReloadLoadedFile(cat, 1, 0, view); }
};

template <typename F> double Timed(F&& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_HistoryTurns(benchmark::State& state)
{
    Setup s;
    Loaded plain(s.plain), recorded(s.recorded);
    const vu2::Bytes grownA(kEntrySize + 1, 0x11);
    const vu2::Bytes grownB(kEntrySize + 2049, 0x22);
    const vu2::BackupOptions noBackup(false, false);
    const auto replace = [&](Loaded& file, const vu2::Bytes& data, bool record) {
        vu2::BackupOptions options = noBackup;
        if (record)
            options.Record = vu2::RecordHistory(vu2::HistoryName(s.recorded), "replace", s.settings);
        vu2::ReplaceEntries(file.cat, {{1, data, {}}}, options);
        file.Reload();
    };
    const auto move = [&](bool back) {
        vu2::HistoryJournal journal = vu2::OpenHistory(recorded.cat, vu2::HistoryName(s.recorded), s.settings);
        vu2::MoveHistory(
            recorded.cat, journal, back ? vu2::UndoPosition(journal, 1) : vu2::RedoPosition(journal, 1), noBackup);
        recorded.Reload();
    };
    // The history's first step hashes the file as it was first opened; later ones know it.
    replace(recorded, grownB, true);
    double tPlain = 0, tRecord = 0, tUndo = 0, tRedo = 0;
    int turn = 0;
    for (auto _ : state) {
        const vu2::Bytes& data = (turn++ % 2) ? grownB : grownA;
        tPlain += Timed([&] { replace(plain, data, false); });
        const double t = Timed([&] { replace(recorded, data, true); });
        tRecord += t;
        tUndo += Timed([&] { move(true); });
        tRedo += Timed([&] { move(false); });
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_s"] = tPlain / n;
    state.counters["record_s"] = tRecord / n;
    state.counters["undo_s"] = tUndo / n;
    state.counters["redo_s"] = tRedo / n;
    state.counters["record_ratio"] = tRecord / tPlain;
    state.counters["undo_ratio"] = tUndo / tPlain;
    state.counters["redo_ratio"] = tRedo / tPlain;
}

} // namespace

BENCHMARK(BM_HistoryTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

BENCHMARK_MAIN();
