#include "settings/IniFile.h"

#include "archive/FileFaults.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vu2 {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr std::string_view kNewLine = "\r\n";
#else
constexpr std::string_view kNewLine = "\n";
#endif

// Our strings are UTF-8; on Windows a narrow path would be taken as the ANSI
// code page instead.
fs::path ToPath(const std::string& name) {
#ifdef _WIN32
    return fs::path(std::u8string(name.begin(), name.end()));
#else
    return fs::path(name);
#endif
}

std::FILE* OpenFile(const fs::path& path, const char* mode) {
#ifdef _WIN32
    std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

bool SyncFile(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

struct Line {
    std::string text;
    std::string eol;  // kept per line so a rewrite touches only changed lines
};

std::vector<Line> SplitLines(const std::string& data) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < data.size()) {
        const auto newline = data.find('\n', start);
        if (newline == std::string::npos) {
            lines.push_back({data.substr(start), ""});
            break;
        }
        const bool crlf = newline > start && data[newline - 1] == '\r';
        const std::size_t end = crlf ? newline - 1 : newline;
        lines.push_back({data.substr(start, end - start), crlf ? "\r\n" : "\n"});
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

Parsed Classify(std::string_view text, bool firstLine) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (firstLine && text.substr(0, bom.size()) == bom) text.remove_prefix(bom.size());
    text = Trim(text);
    if (text.empty()) return {Kind::Blank, {}, {}};
    if (text.front() == ';') return {Kind::Comment, {}, {}};
    if (text.front() == '[') {
        const auto close = text.find(']');
        const auto inner = close == std::string_view::npos ? text.substr(1) : text.substr(1, close - 1);
        return {Kind::Section, Trim(inner), {}};
    }
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) return {Kind::Other, {}, {}};
    return {Kind::Key, Trim(text.substr(0, equals)), Trim(text.substr(equals + 1))};
}

// Where a key stands: only the first section of the name counts, and in it the
// first line of the key, as with the platform's INI files.
struct Location {
    std::ptrdiff_t section = -1;
    std::ptrdiff_t key = -1;
    std::ptrdiff_t lastContent = -1;  // a new key goes after this line
    std::string value;
};

Location Find(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Location at;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Parsed line = Classify(lines[i].text, i == 0);
        const auto index = static_cast<std::ptrdiff_t>(i);
        if (line.kind == Kind::Section) {
            if (at.section >= 0) break;
            if (EqualNoCase(line.name, section)) at.section = at.lastContent = index;
            continue;
        }
        if (at.section < 0) continue;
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

std::string ReadWholeFile(std::FILE* file, bool& ok) {
    std::string data;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.append(buffer, got);
    ok = !std::ferror(file);
    return data;
}

// Reading never fails: a file that cannot be read reads as empty, so every
// key takes its default.
std::vector<Line> LoadLines(const std::string& fileName) {
    std::unique_ptr<std::FILE, FileCloser> file(OpenFile(ToPath(fileName), "rb"));
    if (!file) return {};
    bool ok = false;
    std::string data = ReadWholeFile(file.get(), ok);
    return ok ? SplitLines(data) : std::vector<Line>{};
}

std::optional<int> ParseInteger(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
        // from_chars would take a minus sign here too.
        if (text.front() == '-') return std::nullopt;
    } else if (!text.empty() && text.front() == '+') {
        // from_chars takes no plus sign, but a written "+5" is plainly 5.
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

fs::path TempName(const fs::path& target) {
    static unsigned counter = 0;
    std::random_device random;
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long mixed = (static_cast<unsigned long long>(random()) << 16) ^ ticks ^ ++counter;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08llx.tmp", mixed & 0xFFFFFFFFull);
    fs::path name = target.filename();
    name += suffix;
    return name;
}

void CheckText(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument("INI names and values cannot hold a line break");
}

}  // namespace

IniWriteError::IniWriteError(const std::string& fileName)
    : std::runtime_error("Unable to write to " + fileName) {}

IniFile::IniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& defaultValue) const {
    const Location at = Find(LoadLines(fileName_), section, key);
    return at.key >= 0 ? at.value : defaultValue;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
    const Location at = Find(LoadLines(fileName_), section, key);
    if (at.key < 0) return defaultValue;
    return ParseInteger(at.value).value_or(defaultValue);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    CheckText(section);
    CheckText(key);
    CheckText(value);

    // Through a link the file it points to is replaced, not the link.
    fs::path target = ToPath(fileName_);
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = std::move(resolved);
    }

    // An existing file must be both readable (its other lines are kept) and
    // writable (a read-only file stays as it is, even though its folder would
    // let us rename over it).
    std::vector<Line> lines;
    const fs::file_status oldStatus = fs::status(target, ec);
    const bool existed = fs::exists(oldStatus);
    if (existed) {
        // The file layer's fault seam reaches this store too, so tests can fail every step.
        if (InjectedFault(FileOp::Open, target.string())) throw IniWriteError(fileName_);
        std::unique_ptr<std::FILE, FileCloser> old(OpenFile(target, "r+b"));
        if (!old) throw IniWriteError(fileName_);
        bool ok = !InjectedFault(FileOp::Read, target.string());
        if (ok) lines = SplitLines(ReadWholeFile(old.get(), ok));
        if (!ok) throw IniWriteError(fileName_);
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
        throw IniWriteError(fileName_);
    }

    std::string newLine(kNewLine);
    for (const Line& line : lines)
        if (!line.eol.empty()) {
            newLine = line.eol;
            break;
        }

    const std::string text = key + "=" + value;
    const Location at = Find(lines, section, key);
    if (at.key >= 0) {
        lines[static_cast<std::size_t>(at.key)].text = text;
    } else {
        std::vector<Line> added;
        if (at.section < 0) added.push_back({"[" + section + "]", newLine});
        added.push_back({text, newLine});
        const std::size_t after = at.section < 0 ? lines.size() : static_cast<std::size_t>(at.lastContent) + 1;
        if (after > 0 && lines[after - 1].eol.empty()) lines[after - 1].eol = newLine;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after), added.begin(), added.end());
    }

    std::string data;
    for (const Line& line : lines) {
        data += line.text;
        data += line.eol;
    }

    const fs::path folder = target.parent_path();
    fs::path temp;
    std::unique_ptr<std::FILE, FileCloser> out;
    for (int attempt = 0; attempt < 16 && !out; ++attempt) {
        temp = folder / TempName(target);
        if (InjectedFault(FileOp::Create, temp.string())) break;
        out.reset(OpenFile(temp, "wbx"));
        // Only a name already taken is worth another try.
        if (!out && errno != EEXIST) break;
    }
    if (!out) throw IniWriteError(fileName_);

    bool ok = !InjectedFault(FileOp::Write, temp.string())
        && std::fwrite(data.data(), 1, data.size(), out.get()) == data.size();
    ok = ok && !InjectedFault(FileOp::Flush, temp.string()) && std::fflush(out.get()) == 0 && SyncFile(out.get());
    ok = (std::fclose(out.release()) == 0) && ok;
    if (ok && existed) fs::permissions(temp, oldStatus.permissions(), ec);  // best effort
    if (ok && InjectedFault(FileOp::Rename, target.string())) ok = false;
    if (ok) {
        fs::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(temp, ec);
        throw IniWriteError(fileName_);
    }
}

}  // namespace vu2
