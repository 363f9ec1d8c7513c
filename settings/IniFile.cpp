/*
 * Implements IniFile on top of the text functions in IniText: each read loads the whole file
 * afresh and looks the key up in that text, so nothing is cached between calls. A write first
 * rejects line breaks, follows a link to its target, reads the existing text and builds the new
 * text with IniAssign. It then writes that text into a new temporary file in the same folder,
 * flushes and syncs it, copies the old permissions and renames it over the target. A failed step
 * removes the temporary file and throws IniWriteError, and the old file is not written until that
 * rename.
 */
#include "settings/IniFile.h"

#include "base/FileFaults.h"
#include "settings/IniText.h"

#include <cerrno>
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

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vu2 {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Used only when the old text has no line ending of its own; otherwise IniAssign keeps the text's
// first line ending.
constexpr std::string_view kNewLine = "\r\n";
#else
constexpr std::string_view kNewLine = "\n";
#endif

// Our strings are UTF-8; on Windows a narrow path would be taken as the ANSI
// code page instead.
fs::path ToPath(const std::string& name)
{
#ifdef _WIN32
    return fs::path(std::u8string(name.begin(), name.end()));
#else
    return fs::path(name);
#endif
}

std::FILE* OpenFile(const fs::path& path, const char* mode)
{
#ifdef _WIN32
    // _wfopen wants a wide mode string; the modes passed here are ASCII, so widening each char on
    // its own is enough.
    std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

// Pushes the written bytes past the system's cache to the disk before the rename makes them the
// file; false when that fails.
bool SyncFile(std::FILE* file)
{
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads in 4096-byte chunks until fread returns 0; `ok` then tells whether that stop was a read
// error rather than end of file, so a partly read file is not mistaken for a whole one.
std::string ReadWholeFile(std::FILE* file, bool& ok)
{
    std::string data;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.append(buffer, got);
    ok = !std::ferror(file);
    return data;
}

// Reading never fails: a file that cannot be read reads as empty, so every
// key takes its default.
std::string LoadText(const std::string& fileName)
{
    std::unique_ptr<std::FILE, FileCloser> file(OpenFile(ToPath(fileName), "rb"));
    if (!file)
        return {};
    bool ok = false;
    std::string data = ReadWholeFile(file.get(), ok);
    return ok ? data : std::string{};
}

// Returns a name only, such as "Settings.ini" plus "." plus eight hex digits plus ".tmp", which
// the caller joins to the target's folder; the random value, clock ticks and call counter are
// mixed and cut to their low 32 bits.
fs::path TempName(const fs::path& target)
{
    static unsigned counter = 0;
    std::random_device random;
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long mixed = (static_cast<unsigned long long>(random()) << 16) ^ ticks ^ ++counter;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08llx.tmp", mixed & 0xFFFFFFFFull);
    fs::path name = target.filename();
    name += suffix;
    return name;
}

// Called before anything is opened, so a refused name or value leaves the file as it was.
void CheckText(std::string_view text)
{
    if (text.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument("INI names and values cannot hold a line break");
}

} // namespace

IniWriteError::IniWriteError(const std::string& fileName)
    : std::runtime_error("Unable to write to " + fileName)
{
}

IniFile::IniFile(std::string fileName)
    : m_fileName(std::move(fileName))
{
}

std::string IniFile::ReadString(
    const std::string& section, const std::string& key, const std::string& defaultValue) const
{
    // IniLookup gives nothing for a missing section or key, and value_or turns that into the
    // default.
    return IniLookup(LoadText(m_fileName), section, key).value_or(defaultValue);
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const
{
    const std::optional<std::string> value = IniLookup(LoadText(m_fileName), section, key);
    if (!value)
        return defaultValue;
    // A key that is present but holds no valid integer, such as "abc" or "99999999999", also gives
    // the default.
    return IniInteger(*value).value_or(defaultValue);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const
{
    // The default goes in as 1 or 0, so a missing or unreadable key returns defaultValue
    // unchanged.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    CheckText(section);
    CheckText(key);
    CheckText(value);

    // Through a link the file it points to is replaced, not the link.
    fs::path target = ToPath(m_fileName);
    std::error_code ec;
    // symlink_status looks at the link itself and canonical follows it, so the later rename
    // replaces the file it points to; if resolving fails, the link's own path is kept.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = std::move(resolved);
    }

    // An existing file must be both readable (its other lines are kept) and
    // writable (a read-only file stays as it is, even though its folder would
    // let us rename over it).
    std::string oldText;
    // A missing file sets ec to no_such_file_or_directory; that is the only error after which the
    // write goes on and creates a new file.
    const fs::file_status oldStatus = fs::status(target, ec);
    const bool existed = fs::exists(oldStatus);
    if (existed) {
        // The file layer's fault seam reaches this store too, so tests can fail every step.
        if (InjectedFault(FileOp::Open, target.string()))
            throw IniWriteError(m_fileName);
        // Opened with "r+b" so that a file we may not write is refused here, although nothing is
        // written through this handle; it closes when `old` leaves the block.
        std::unique_ptr<std::FILE, FileCloser> old(OpenFile(target, "r+b"));
        if (!old)
            throw IniWriteError(m_fileName);
        bool ok = !InjectedFault(FileOp::Read, target.string());
        if (ok)
            oldText = ReadWholeFile(old.get(), ok);
        if (!ok)
            throw IniWriteError(m_fileName);
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
        throw IniWriteError(m_fileName);
    }

    const std::string data = IniAssign(oldText, section, key, value, kNewLine);

    const fs::path folder = target.parent_path();
    fs::path temp;
    std::unique_ptr<std::FILE, FileCloser> out;
    // Up to 16 names are tried; the "x" in the mode makes the open fail with EEXIST rather than
    // reuse a file of that name, and any other failure stops at once.
    for (int attempt = 0; attempt < 16 && !out; ++attempt) {
        temp = folder / TempName(target);
        if (InjectedFault(FileOp::Create, temp.string()))
            break;
        out.reset(OpenFile(temp, "wbx"));
        // Only a name already taken is worth another try.
        if (!out && errno != EEXIST)
            break;
    }
    if (!out)
        throw IniWriteError(m_fileName);

    bool ok = !InjectedFault(FileOp::Write, temp.string())
        && std::fwrite(data.data(), 1, data.size(), out.get()) == data.size();
    ok = ok && !InjectedFault(FileOp::Flush, temp.string()) && std::fflush(out.get()) == 0 && SyncFile(out.get());
    // fclose runs even after a failed write so the handle is released, and release() keeps the
    // unique_ptr from closing it twice; a failing close counts as a failed write, since buffered
    // bytes may only fail there.
    ok = (std::fclose(out.release()) == 0) && ok;
    if (ok && existed)
        fs::permissions(temp, oldStatus.permissions(), ec); // best effort
    if (ok && InjectedFault(FileOp::Rename, target.string()))
        ok = false;
    if (ok) {
        // The temporary file lies in the target's folder, so the rename replaces the target as a
        // whole.
        fs::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) {
        // Its own error is ignored, so the exception reports the write that failed.
        fs::remove(temp, ec);
        throw IniWriteError(m_fileName);
    }
}

} // namespace vu2
