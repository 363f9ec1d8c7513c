/*
 * Turns the window program's arguments into one action before Qt starts. ParseWindowCommandLine
 * first looks for --help or --version, which win wherever they stand before "--". It then walks
 * the words again, passing over Qt's own options through QtOptionWords, ending option parsing at
 * "--", and taking at most one remaining word as the file. WindowUsage builds the help text,
 * listing each file kind from the shared FileKinds table.
 */
#include "app/CommandLine.h"

#include "document/FileKinds.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// Qt's own options (QGuiApplication, QApplication, xcb), with one dash or two;
// Qt takes them out of the line, so they are passed over here.
constexpr std::array<std::string_view, 16> kQtOptionsWithValue
    = {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
        "session", "display", "geometry", "style", "stylesheet", "name", "title", "visual", "dialogs"};
// A flag written with a value, such as "-sync=1", is not counted as Qt's and ends up as an unknown
// option.
constexpr std::array<std::string_view, 5> kQtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// 0: no Qt option; 1: a flag or "-name=value"; 2: the option and its value.
int QtOptionWords(const std::string& arg)
{
    // The caller has checked that the word starts with '-' and is longer than one character;
    // stripping one or two dashes makes "-style" and "--style" compare alike.
    std::string_view name(arg);
    name.remove_prefix(name.starts_with("--") ? 2 : 1);
    const size_t equals = name.find('=');
    const bool hasValue = equals != std::string_view::npos;
    name = name.substr(0, equals);
    auto in = [name](const auto& list) { return std::find(list.begin(), list.end(), name) != list.end(); };
    // "-style=fusion" is one word, while "-style fusion" is two and the value is skipped as well;
    // if the value is missing at the end of the line, the skip just ends the loop.
    if (in(kQtOptionsWithValue))
        return hasValue ? 1 : 2;
    return !hasValue && in(kQtFlags) ? 1 : 0;
}

} // namespace

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args)
{
    // A question is answered whatever else stands on the line.
    for (const std::string& arg : args) {
        // Words after "--" are names, so "-- --help" is a file called "--help".
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h")
            return {WindowCommandLine::Action::Help, {}, {}};
        if (arg == "--version")
            return {WindowCommandLine::Action::Version, {}, {}};
    }
    WindowCommandLine line;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first "--" ends the options; a later "--" is taken as a file name.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (const int words = QtOptionWords(arg)) {
                // One less than the count, because the loop's own increment passes the option word
                // itself.
                i += static_cast<size_t>(words - 1);
                continue;
            }
        }
        // A lone "-" is no option, but no file either; "--" lets a name start with a dash.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
            return {WindowCommandLine::Action::UsageError, {}, "unknown option " + arg};
        // Two names, such as "a.dat b.dat", give a usage error that names both.
        if (!line.Path.empty())
            return {WindowCommandLine::Action::UsageError, {},
                "only one file can be opened, got " + line.Path + " and " + arg};
        line.Path = arg;
    }
    // An empty line yields Run with an empty Path.
    return line;
}

std::string WindowUsage()
{
    std::string kinds;
    for (const vu2::FileKind& row : vu2::FileKinds()) {
        // The "*" row reads "anything else"; every pattern is padded to at least 20 columns and
        // always gets at least one space before the description.
        std::string pattern = std::string(row.Pattern) == "*" ? "anything else" : row.Pattern;
        pattern.resize(std::max<size_t>(pattern.size() + 1, 20), ' ');
        kinds += "  " + pattern + row.What + " (\"" + row.Command + "\")\n";
    }
    return "Usage: VU2VU [FILE]\n"
           "Opens the data files of Vortani 2 (PC and PlayStation releases) in a window:\n"
           "see what they hold, extract pieces and put them back.\n"
           "\n"
           "FILE is opened as its name says, as the matching button would:\n"
        + kinds
        + "A disc image (.cue, .iso, or a raw .bin) lists its files to choose from;\n"
          "IMAGE:/PATH opens the file PATH inside it directly, and changes to that\n"
          "file are written back into the image.\n"
          "\n"
          "Options:\n"
          "  -h, --help     print this help and exit\n"
          "      --version  print the version and exit\n"
          "Qt's own options (-style NAME, -platform NAME, ...) are taken as well.\n"
          "\n"
          "The options are kept in Settings.ini beside the program when its folder is\n"
          "writable, otherwise in $XDG_CONFIG_HOME/vu2vu/ (~/.config/vu2vu/).\n"
          "The command-line companion vu2vu-cli offers the same operations to scripts.\n";
}
