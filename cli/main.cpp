// vu2vu-cli: the window's operations on the game's files, for scripts and batch work.
// Exit status: 0 success, 1 an error (message on stderr), 2 a usage error.
#include "cli/CliSupport.h"
#include "cli/HelpFormat.h"

#include "base/TemporaryFiles.h"
#include "document/FileKinds.h"

#include "Version.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    // A command ended by Ctrl+C or a hang-up leaves no half-written file behind.
    vu2::EndCleanlyOnSignals();
    vu2cli::GlobalOptions global;
    vu2cli::Runner run;

    CLI::App app{"Reads and changes the data files of Vortani 2 (PC and PlayStation releases).", "vu2vu-cli"};
    app.set_version_flag("--version", "vu2vu-cli 0.4");
    // Lets the global options stand after the subcommand's arguments too.
    app.fallthrough();
    app.set_version_flag("--version", std::string("vu2vu-cli ") + kVu2vuVersion);
    app.require_subcommand(1);
    app.add_option("--kind", global.Kind, "Reader for FILE; by default from its name: " + vu2::FileKindNameRules())
        ->check(CLI::IsMember(vu2::FileKindWords()));
    app.add_option("--platform", global.Platform, "Release the archive comes from")
        ->check(CLI::IsMember({"pc", "ps1"}))
        ->capture_default_str();

    vu2cli::AddArchiveCommands(app, global, run);
    vu2cli::AddImageCommands(app, global, run);
    vu2cli::AddLzssCommands(app, run);
    vu2cli::AddDiscCommands(app, run);
    vu2cli::AddSoundCommands(app, global, run);
    vu2cli::AddHistoryCommands(app, global, run);
    vu2cli::FinishHelp(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help requests end with 0; every other parse failure is a usage error.
        return app.exit(e) == 0 ? 0 : 2;
    }

    try {
        run();
        return 0;
    } catch (const vu2cli::UsageError& e) {
        std::cerr << "vu2vu-cli: " << e.what() << "\nRun with --help for more information.\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vu2vu-cli: " << e.what() << '\n';
        return 1;
    }
}
