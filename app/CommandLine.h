#pragma once
// The window program's own command line: at most one file to open, or a
// question (--help, --version) answered on the terminal without a window.
// Read before Qt starts, so that a question or a mistake is answered without
// a display; Qt's own options (-style fusion, -display :1, ...) are passed
// over and left to Qt.
#include <string>
#include <vector>

struct WindowCommandLine {
    enum class Action { Run, Help, Version, UsageError };
    Action What = Action::Run;
    std::string Path; // the file to open; empty for none
    std::string Error; // for UsageError
};

// `args` without the program name.
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args);

// What --help prints.
std::string WindowUsage();
