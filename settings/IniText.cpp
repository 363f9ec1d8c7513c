/*
 * Works on INI text as a list of lines, each kept with its own line ending. SplitLines cuts the
 * text, Classify tells what one line is, and Find walks the lines to locate the section, the key
 * and the place for a new key. IniLookup reads the value Find returns; IniAssign edits the line
 * list at that place and joins it back, so unchanged lines come out byte for byte.
 */
#include "settings/IniText.h"

#include <charconv>
#include <cstddef>
#include <system_error>
#include <vector>

namespace vu2 {

namespace {

// Only spaces and tabs are stripped; "  a b\t" gives "a b", and text made only of them gives an
// empty view.
std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// ASCII only; bytes of non-ASCII characters pass unchanged, so such letters match only when
// written identically.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

struct Line {
    std::string text;
    std::string eol; // kept per line so a rewrite touches only changed lines
};

// "a\r\nb\nc" gives ("a", "\r\n"), ("b", "\n"), ("c", ""); empty text gives no lines at all.
std::vector<Line> SplitLines(std::string_view data)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < data.size()) {
        const auto newline = data.find('\n', start);
        if (newline == std::string::npos) {
            // A file cut after the CR of its last CRLF: the CR ends the line,
            // it is not part of the last value.
            std::string_view last = data.substr(start);
            const bool cr = last.ends_with('\r');
            if (cr)
                last.remove_suffix(1);
            lines.push_back({std::string(last), cr ? "\r" : ""});
            break;
        }
        const bool crlf = newline > start && data[newline - 1] == '\r';
        const std::size_t end = crlf ? newline - 1 : newline;
        lines.push_back({std::string(data.substr(start, end - start)), crlf ? "\r\n" : "\n"});
        start = newline + 1;
    }
    return lines;
}

enum class Kind { Blank, Comment, Section, Key, Other };

struct Parsed {
    Kind kind = Kind::Blank;
    std::string_view name;
    std::string_view value;
};

// The BOM is dropped only on the first line, so a header at the very start is still seen as a
// section. The ';' test comes before '[' and '=', so "; a=b" is a comment. A header without ']'
// takes the rest of the line as its name. For "a = b = c" the name is "a" and the value "b = c".
Parsed Classify(std::string_view text, bool firstLine)
{
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (firstLine && text.substr(0, bom.size()) == bom)
        text.remove_prefix(bom.size());
    text = Trim(text);
    if (text.empty())
        return {Kind::Blank, {}, {}};
    if (text.front() == ';')
        return {Kind::Comment, {}, {}};
    if (text.front() == '[') {
        const auto close = text.find(']');
        const auto inner = close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1);
        return {Kind::Section, Trim(inner), {}};
    }
    const auto equals = text.find('=');
    if (equals == std::string_view::npos)
        return {Kind::Other, {}, {}};
    return {Kind::Key, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

// Where a key stands: only the first section of the name counts, and in it the
// first line of the key, as with the platform's INI files.
struct Location {
    // -1 means not found; lastContent starts at the section's header line, so a key added to an
    // empty section goes right after it.
    std::ptrdiff_t section = -1;
    std::ptrdiff_t key = -1;
    std::ptrdiff_t lastContent = -1; // a new key goes after this line
    std::string value;
};

// Lines before the first matching header are skipped, and the next header after it ends the
// search, so a later section of the same name is never read. Blank and comment lines do not move
// lastContent, so a new key goes before the section's trailing blank lines and comments.
Location Find(const std::vector<Line>& lines, std::string_view section, std::string_view key)
{
    Location at;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Parsed line = Classify(lines[i].text, i == 0);
        const auto index = static_cast<std::ptrdiff_t>(i);
        if (line.kind == Kind::Section) {
            if (at.section >= 0)
                break;
            if (EqualNoCase(line.name, section))
                at.section = at.lastContent = index;
            continue;
        }
        if (at.section < 0)
            continue;
        if (line.kind == Kind::Key) {
            at.lastContent = index;
            if (EqualNoCase(line.name, key)) {
                at.key = index;
                at.value = std::string(line.value);
                return at;
            }
        } else if (line.kind == Kind::Other) {
            at.lastContent = index;
        }
    }
    return at;
}

} // namespace

std::optional<std::string> IniLookup(std::string_view text, std::string_view section, std::string_view key)
{
    const Location at = Find(SplitLines(text), section, key);
    if (at.key < 0)
        return std::nullopt;
    return at.value;
}

std::optional<int> IniInteger(std::string_view text)
{
    int base = 10;
    // The size must exceed 2, so "0x" alone goes to the decimal branch and fails there; "0x1F"
    // gives 31, since from_chars is handed only "1F".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
        // from_chars would take a minus sign here too.
        if (text.front() == '-')
            return std::nullopt;
    } else if (!text.empty() && text.front() == '+') {
        // from_chars takes no plus sign, but a written "+5" is plainly 5.
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be used: "12abc" gives nothing, and a number outside int comes back as
    // result_out_of_range and gives nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string IniAssign(std::string_view text, std::string_view section, std::string_view key, std::string_view value,
    std::string_view newLine)
{
    std::vector<Line> lines = SplitLines(text);
    // Takes the first ending that holds a line feed; a lone "\r" at the very end does not count,
    // so newLine is used when that is all the text has.
    std::string eol(newLine);
    for (const Line& line : lines)
        if (line.eol.ends_with('\n')) {
            eol = line.eol;
            break;
        }

    std::string keyLine(key);
    keyLine += '=';
    keyLine += value;
    const Location at = Find(lines, section, key);
    if (at.key >= 0) {
        lines[static_cast<std::size_t>(at.key)].text = std::move(keyLine);
    } else {
        std::vector<Line> added;
        if (at.section < 0)
            added.push_back({"[" + std::string(section) + "]", eol});
        added.push_back({std::move(keyLine), eol});
        // A new section goes at the end of the text; a new key goes after the last key or other
        // line of its section.
        const std::size_t after = at.section < 0 ? lines.size() : static_cast<std::size_t>(at.lastContent) + 1;
        // The line before the added ones must end in a line feed, or they
        // would join it.
        if (after > 0 && lines[after - 1].eol.empty())
            lines[after - 1].eol = eol;
        // For "[Option]\r\nA=1\r" the last line is "A=1" with ending "\r"; it becomes "\r\n"
        // before the new line is inserted.
        if (after > 0 && lines[after - 1].eol == "\r")
            lines[after - 1].eol = "\r\n";
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), added.begin(), added.end());
    }

    std::string data;
    data.reserve(text.size() + section.size() + key.size() + value.size() + 8);
    for (const Line& line : lines) {
        data += line.text;
        data += line.eol;
    }
    return data;
}

} // namespace vu2
