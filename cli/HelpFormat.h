#pragma once
// How vu2vu-cli's help reads: every line within 80 columns, one example per
// command, and the same closing notes (global options, numbering, exit
// status) under the program's help and every command's.
namespace CLI {
class App;
}

namespace vu2cli {

inline constexpr int kHelpColumns = 80;

// Call once every subcommand is registered: installs the wrapping formatter
// on the program and every subcommand, and adds each command's example and
// the shared notes to its footer.
void FinishHelp(CLI::App& app);

} // namespace vu2cli
