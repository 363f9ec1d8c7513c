// history, undo, redo and restore: every change the commands make is a step
// of the file's history, kept outside the game's folder; these go back and
// forth among them.
#include "cli/CliSupport.h"

#include "base/Errors.h"
#include "document/HistoryJournal.h"
#include "document/HistoryMoves.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <iostream>
#include <memory>

namespace vu2cli {

namespace {

// Holds what is parsed before any command runs and is read by the stored run closures. It sits in
// a function-static so CommandRun and HistorySettingsGiven reach it without objects being passed
// around.
struct HistoryState {
    std::string Command; // the subcommand run, which names the step
    // Bound to --history-limit; the default of 512 MiB becomes 536870912 bytes in Settings.
    double LimitMiB = 512;
};

HistoryState& State()
{
    // Constructed on first use and shared by every caller for the life of the process.
    static HistoryState state;
    return state;
}

vu2::HistorySettings Settings()
{
    // Starts from the defaults and overrides only Limit.
    vu2::HistorySettings settings = vu2::DefaultHistorySettings();
    // "Keep everything" may be written as any huge number: it saturates rather than wraps.
    const double bytes = State().LimitMiB * 1024 * 1024;
    // 2^64 as a double is the first value uint64_t cannot hold, so casting it or anything above it
    // would be undefined. For example, --history-limit 1e20 gives about 1.05e26 bytes, which
    // becomes UINT64_MAX.
    settings.Limit = bytes < 18446744073709551616.0 ? static_cast<uint64_t>(bytes) : UINT64_MAX;
    return settings;
}

std::string TimeText(int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // localtime_r is the POSIX re-entrant form; the result is formatted in local time.
    localtime_r(&t, &local);
    char text[32];
    // "YYYY-MM-DD HH:MM:SS" is 19 characters, which fits the 32-byte buffer with its terminator.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void PrintHistory(const std::string& file, bool json)
{
    vu2::Document doc;
    vu2::ScanView view;
    // Loads with a default-constructed GlobalOptions rather than the caller's, and opens the file
    // for reading only.
    LoadFile(GlobalOptions{}, file, OpenFor::Reading, doc, view);
    vu2::HistoryJournal journal = doc.History();
    const auto& steps = journal.Steps();
    // With no steps there is nothing to compare, so fits is true. Otherwise Settle is given the
    // file's current hash, and its answer becomes both the JSON "fits" field and the text warning
    // below.
    const bool fits = steps.empty() || journal.Settle(journal.HashNow(doc.Path()));
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        // `k-- > 0` walks from the last index down to 0 without wrapping the unsigned index.
        for (size_t k = steps.size(); k-- > 0;) {
            const vu2::HistoryStepInfo& s = steps[k];
            // Cursor counts the applied steps. With a cursor of 2, indexes 0 and 1 are done and
            // the later ones are undone.
            list.push_back({{"number", s.Number}, {"time", s.Time}, {"command", s.Command}, {"changed", s.Changed},
                {"done", k < journal.Cursor()}, {"sizeBefore", s.OldSize}, {"sizeAfter", s.NewSize},
                {"stored", s.Stored}, {"sha256Before", vu2::HexOf(s.Before)}, {"sha256After", vu2::HexOf(s.After)}});
        }
        const nlohmann::ordered_json out = {{"file", journal.Name()},
            {"position",
                journal.Cursor() > 0 ? nlohmann::ordered_json(steps[journal.Cursor() - 1].Number)
                                     : nlohmann::ordered_json(nullptr)},
            {"fits", fits}, {"steps", list}};
        std::cout << out.dump(2) << '\n';
        return;
    }
    // Reached only in text mode; JSON mode has already printed an empty "steps" array.
    if (steps.empty()) {
        std::cout << "no history for \"" << journal.Name() << "\"\n";
        return;
    }
    std::cout << "history of \"" << journal.Name() << "\"\n";
    if (!fits)
        Note("the file was changed by something else since its last step; undo, redo and restore refuse");
    for (size_t k = steps.size(); k-- > 0;) {
        const vu2::HistoryStepInfo& s = steps[k];
        // For example, with 3 steps and a cursor of 2, the second step gets "* " and the third is
        // tagged "[undone]".
        std::cout << (k + 1 == journal.Cursor() ? "* " : "  ") << s.Number << "  " << TimeText(s.Time) << "  "
                  << s.Command << "  (" << s.OldSize << " -> " << s.NewSize << " bytes, " << s.Stored << " kept)"
                  << (k < journal.Cursor() ? "" : "  [undone]") << '\n';
    }
}

enum class Move { Undo, Redo, Restore };

// Opens the file for writing with the caller's options. MoveInHistory is given a lambda that picks
// the target position from the journal. `steps` is used only by Undo and Redo, and `number` only
// by Restore.
void Apply(const GlobalOptions& global, const std::string& file, Move move, int steps, uint64_t number,
    const std::string& backupMode)
{
    vu2::Document doc;
    vu2::ScanView view;
    LoadFile(global, file, OpenFor::Writing, doc, view);
    const std::string said = doc.MoveInHistory(
        [&](const vu2::HistoryJournal& journal) -> std::optional<size_t> {
            return move == Move::Undo ? vu2::UndoPosition(journal, steps)
                : move == Move::Redo  ? vu2::RedoPosition(journal, steps)
                                      : vu2::RestorePosition(journal, number);
        },
        BackupMode(backupMode), view);
    // Prints the message MoveInHistory returns.
    std::cout << said << '\n';
}

} // namespace

// The name of the subcommand whose preparse callback ran, or an empty string if none has run.
std::string CommandRun()
{
    return State().Command;
}

vu2::HistorySettings HistorySettingsGiven()
{
    return Settings();
}

void AddHistoryCommands(CLI::App& app, const GlobalOptions& global, Runner& run)
{
    // Registered on the main app, so the limit applies whichever command records a step.
    app.add_option("--history-limit", State().LimitMiB,
           "MiB of steps kept in each file's history (in $XDG_STATE_HOME/vu2vu/history); the oldest go beyond it")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    // Every subcommand names the steps it records.
    for (CLI::App* sub : app.get_subcommands({}))
        sub->preparse_callback([sub](size_t) { State().Command = sub->get_name(); });

    // One struct serves all four subcommands, which bind their options into the same fields;
    // Backup defaults to "first".
    struct Args {
        std::string File, Backup = "first";
        bool Json = false;
        int Steps = 1;
        uint64_t Number = 0;
    };
    // A shared_ptr, so the arguments outlive this function; every callback and run closure holds
    // its own copy.
    auto args = std::make_shared<Args>();

    CLI::App* history = app.add_subcommand("history", "List the steps of FILE's history, newest first");
    history->add_option("FILE", args->File, "Game file, or IMAGE:/PATH")->required();
    history->add_flag("--json", args->Json, "One JSON object: the position and the steps");
    history->footer("Example: vu2vu-cli history GAME.DAT\nThe step marked * is where the file is; [undone] steps "
                    "can be redone. A new change after an undo drops them.");
    // The callback does no work itself; it stores a closure in `run` for the caller to invoke
    // after parsing. `run` and `global` are captured by reference and must outlive that call.
    history->callback([&run, args] { run = [args] { PrintHistory(args->File, args->Json); }; });

    CLI::App* undo = app.add_subcommand("undo", "Undo the last change of FILE (or the last N)");
    undo->add_option("FILE", args->File, "Game file, or IMAGE:/PATH")->required();
    undo->add_option("--steps", args->Steps, "How many steps")->check(CLI::PositiveNumber)->capture_default_str();
    AddBackupOption(*undo, args->Backup);
    undo->footer("Example: vu2vu-cli undo GAME.DAT --steps 2");
    undo->callback([&global, &run, args] {
        run = [&global, args] { Apply(global, args->File, Move::Undo, args->Steps, 0, args->Backup); };
    });

    CLI::App* redo = app.add_subcommand("redo", "Redo the change last undone of FILE");
    redo->add_option("FILE", args->File, "Game file, or IMAGE:/PATH")->required();
    redo->add_option("--steps", args->Steps, "How many steps")->check(CLI::PositiveNumber)->capture_default_str();
    AddBackupOption(*redo, args->Backup);
    redo->footer("Example: vu2vu-cli redo GAME.DAT");
    redo->callback([&global, &run, args] {
        run = [&global, args] { Apply(global, args->File, Move::Redo, args->Steps, 0, args->Backup); };
    });

    CLI::App* restore = app.add_subcommand("restore", "Bring FILE to the state after step STEP, in one rewrite");
    restore->add_option("FILE", args->File, "Game file, or IMAGE:/PATH")->required();
    // The number is used as given; whether it names a step is left to RestorePosition.
    restore->add_option("STEP", args->Number, "Step number as history lists it; one less than the oldest: before it")
        ->required();
    AddBackupOption(*restore, args->Backup);
    restore->footer("Example: vu2vu-cli restore GAME.DAT 3");
    restore->callback([&global, &run, args] {
        // The step count is fixed at 1, and Apply ignores it for Restore.
        run = [&global, args] { Apply(global, args->File, Move::Restore, 1, args->Number, args->Backup); };
    });
}

} // namespace vu2cli
