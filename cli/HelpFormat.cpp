/*
 * Rewrites CLI11's help so every line fits within kHelpColumns. FinishHelp walks the program and
 * its subcommands recursively, installing one shared WrappingFormatter on each. It also rebuilds
 * each footer from the footer's own text, the example found under the command's space-separated
 * path, and kSharedNotes. The formatter sends option, subcommand, description, usage and footer
 * text through Wrap; option and subcommand descriptions wrap into the 50 columns right of the
 * 30-column name column. FinishHelp sees only the subcommands that exist when it runs, so anything
 * added afterwards gets neither the formatter nor the notes.
 */
#include "cli/HelpFormat.h"

#include <CLI/CLI.hpp>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vu2cli {

namespace {

// Appended last to the footer of the program and of every subcommand Finish reaches, after the
// command's own footer text and its example.
const char* const kSharedNotes
    = "Global options (--kind, --platform) may stand before the command or after its arguments.\n"
      "A FILE may be IMAGE:/PATH, a file inside a disc image (.cue, .iso, .bin): Vortani2.cue:/DATA/GAME.DAT; "
      "a change is written back into the image.\n"
      "Entry, image, palette and effect numbers count from 1, as in the window; CLUT rows from 0, as its "
      "\"CLUT#\" list.\n"
      "Exit status: 0 success, 1 error (message on stderr), 2 usage error.";

// One example per command, by its path below the program.
const std::map<std::string, std::string>& Examples()
{
    // Keys are PathOf results: subcommand names joined by single spaces, without the program's own
    // name, so a nested command such as "lzss compress" has its own entry. A command whose path
    // has no key simply gets no example. The map is built on the first call.
    static const std::map<std::string, std::string> examples = {
        {"list", "vu2vu-cli list DATA.DAT --json"},
        {"extract", "vu2vu-cli extract DATA.DAT 12 entry12.bin --decoded"},
        {"replace", "vu2vu-cli replace DATA.DAT 12 entry12.bin --backup first"},
        {"extract-all", "vu2vu-cli extract-all DATA.DAT entries"},
        {"se", "vu2vu-cli se DATA.DAT 4 effect4.wav"},
        {"replace-se", "vu2vu-cli replace-se DATA.DAT 4 effect4.wav --backup first"},
        {"tim", "vu2vu-cli tim DATA.DAT 3 texture3.tim --depth 8 --palette 1"},
        {"replace-tim", "vu2vu-cli replace-tim DATA.DAT 3 texture3.tim --depth 8 --palette 1"},
        {"png", "vu2vu-cli png DATA.DAT 3 texture3.png --depth 8 --palette 1 --clut 0"},
        {"tim2png", "vu2vu-cli tim2png texture3.tim texture3.png"},
        {"bmp", "vu2vu-cli bmp TITLE.PXL 1 title.bmp"},
        {"replace-bmp", "vu2vu-cli replace-bmp TITLE.PXL 1 title.bmp"},
        {"replace-png", "vu2vu-cli replace-png DATA.DAT 3 texture3.png --depth 8 --palette 1"},
        {"export-pngs", "vu2vu-cli export-pngs DATA.DAT pictures"},
        {"import-pngs", "vu2vu-cli import-pngs DATA.DAT pictures --dry-run"},
        {"lzss", "vu2vu-cli lzss decompress packed.bin plain.bin"},
        {"lzss compress", "vu2vu-cli lzss compress plain.bin packed.bin"},
        {"lzss decompress", "vu2vu-cli lzss decompress packed.bin plain.bin"},
        {"disc", "vu2vu-cli disc ls Vortani2.cue --json"},
        {"disc ls", "vu2vu-cli disc ls Vortani2.cue --json"},
        {"disc extract", "vu2vu-cli disc extract Vortani2.cue /DATA/GAME.DAT GAME.DAT"},
        {"disc replace", "vu2vu-cli disc replace Vortani2.cue /DATA/GAME.DAT GAME.DAT --backup first"},
    };
    // Returns a function-local static, so both Examples() calls in Finish see the same map, and
    // comparing find() with end() is valid.
    return examples;
}

// Breaks `text` into lines of at most `width` characters at spaces, keeping
// the line breaks it has and each line's indentation; a word longer than the
// width stands alone.
std::string Wrap(const std::string& text, size_t width)
{
    std::string out;
    // std::getline splits on '\n', so each input line is wrapped on its own and the break between
    // lines is put back at the top of the loop. A trailing '\n' yields no further piece, so it is
    // dropped rather than turned into an empty line.
    std::istringstream paragraphs(text);
    std::string paragraph;
    bool firstParagraph = true;
    while (std::getline(paragraphs, paragraph)) {
        if (!firstParagraph)
            out += '\n';
        firstParagraph = false;
        // The indent is the leading spaces only, not tabs; a line of nothing but spaces gets an
        // empty indent instead of an npos-length substring.
        const std::string indent = paragraph.substr(
            0, paragraph.find_first_not_of(' ') == std::string::npos ? 0 : paragraph.find_first_not_of(' '));
        std::istringstream words(paragraph);
        std::string word, line;
        // Stream extraction splits on any whitespace, so runs of spaces inside a line collapse to
        // one and tabs become single spaces.
        while (words >> word) {
            // The indent counts toward the width. For example, with width 10, line "  abc" (5
            // characters) and word "defgh", 5 + 1 + 5 = 11 > 10, so "  abc" is flushed. The
            // line.empty() test keeps an over-long word from producing an empty line before it.
            if (!line.empty() && line.size() + 1 + word.size() > width) {
                out += line + '\n';
                line.clear();
            }
            // Each new output line, continuations included, starts with the original line's
            // indent, so wrapped text stays aligned under its first line.
            line += (line.empty() ? indent : " ") + word;
        }
        // A line with no words appends nothing, so blank lines between paragraphs survive as empty
        // lines.
        out += line;
    }
    return out;
}

class WrappingFormatter : public CLI::Formatter {
public:
    // Sets the name column to 30 characters, leaving DescriptionWidth() = 80 - 30 = 50 columns for
    // wrapped descriptions.
    WrappingFormatter() { column_width(30); }

    // "  NAME TYPE  description": the description wraps within the columns
    // right of the name; CLI11 indents every line after a break.
    std::string make_option(const CLI::Option* opt, bool is_positional) const override
    {
        std::stringstream out;
        // The description is wrapped before format_help lays it out, so CLI11 never sees a line
        // wider than the description column.
        CLI::detail::format_help(out, make_option_name(opt, is_positional) + make_option_opts(opt),
            Wrap(make_option_desc(opt), DescriptionWidth()), get_column_width());
        return out.str();
    }

    std::string make_subcommand(const CLI::App* sub) const override
    {
        std::stringstream out;
        CLI::detail::format_help(
            out, sub->get_display_name(true), Wrap(sub->get_description(), DescriptionWidth()), get_column_width());
        return out.str();
    }

    std::string make_description(const CLI::App* app) const override
    {
        // The base class returns an empty string when the app has no description; that case is
        // passed through so no stray newline is added.
        const std::string text = CLI::Formatter::make_description(app);
        return text.empty() ? text : Wrap(text, kHelpColumns) + "\n";
    }

    std::string make_usage(const CLI::App* app, std::string name) const override
    {
        // Usage wraps at the full 80 columns, not the description width.
        return Wrap(CLI::Formatter::make_usage(app, std::move(name)), kHelpColumns) + "\n";
    }

    std::string make_footer(const CLI::App* app) const override
    {
        // Reads the raw footer instead of calling the base make_footer, so the text Finish
        // assembled is wrapped once and gets exactly one trailing newline.
        const std::string footer = app->get_footer();
        return footer.empty() ? footer : Wrap(footer, kHelpColumns) + "\n";
    }

private:
    // For example, 80 - 30 = 50.
    size_t DescriptionWidth() const { return static_cast<size_t>(kHelpColumns) - get_column_width(); }
};

// Walks from app up to the root, prepending each name; the root itself stops the loop, so it
// contributes nothing. For example, "compress" under "lzss" gives "lzss compress", the root gives
// "", and a null app gives "".
std::string PathOf(const CLI::App* app)
{
    std::string path;
    for (; app && app->get_parent(); app = app->get_parent())
        path = app->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

void Finish(CLI::App& app, const std::shared_ptr<WrappingFormatter>& formatter)
{
    // The same formatter object is shared by the whole tree.
    app.formatter(formatter);
    std::string footer = app.get_footer();
    // The root gets no example, only its own footer plus the shared notes.
    if (app.get_parent()) {
        const auto example = Examples().find(PathOf(&app));
        if (example != Examples().end())
            footer += (footer.empty() ? "" : "\n\n") + std::string("Example:\n  ") + example->second;
    }
    // Each call appends, so running Finish twice on one app repeats the example and the notes.
    app.footer(footer + (footer.empty() ? "" : "\n\n") + kSharedNotes);
    // An empty filter makes get_subcommands return all subcommands; the recursion then reaches
    // nested ones such as "disc ls".
    for (CLI::App* sub : app.get_subcommands({}))
        Finish(*sub, formatter);
}

} // namespace

// Creates the single formatter that Finish hands down to every command.
void FinishHelp(CLI::App& app)
{
    Finish(app, std::make_shared<WrappingFormatter>());
}

} // namespace vu2cli
