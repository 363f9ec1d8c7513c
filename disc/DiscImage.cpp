/*
 * Opens a disc image's data track, reads its ISO volume, and finds and reads the files on it. The
 * constructors chain: a path becomes a DataTrack, and the track's file is opened as a stream. A
 * change stamp is taken when that stream is a FileStream, then a reader and the volume's entries
 * are built over it. Each file entry's Form is then checked against its sectors' subheaders. Find
 * looks a path up by exact bytes first, then without case or version, and refuses ambiguous names.
 * ReadFile returns the file's bytes.
 */
#include "disc/DiscImage.h"

#include "base/Errors.h"

#include <algorithm>
#include <cctype>

namespace vu2 {

namespace {

// A path without case and version, and the version it names (0: none).
std::string Normalised(const std::string& path, int* version = nullptr)
{
    if (version) {
        *version = 0;
        // Digits after the last ';' count only when no '/' follows it; at most five are read.
        // "FILE.BIN;1" gives 1, and "A;X" gives 0.
        if (const size_t semi = path.rfind(';'); semi != std::string::npos && path.find('/', semi) == std::string::npos)
            for (size_t i = semi + 1;
                 i < path.size() && i < semi + 6 && std::isdigit(static_cast<unsigned char>(path[i])); ++i)
                *version = *version * 10 + (path[i] - '0');
    }
    return FoldedIsoPath(path);
}

std::unique_ptr<Stream> OpenTrackFile(const DataTrack& track)
{
    return std::make_unique<FileStream>(track.FilePath, FileStream::Mode::OpenRead);
}

} // namespace

std::string FoldedIsoPath(const std::string& path)
{
    // The result starts with a single '/', is upper-cased, and drops each ";version" up to the
    // next '/'. For example, "dir/file.bin;1" becomes "/DIR/FILE.BIN", and "/a" becomes "/A".
    std::string folded = "/";
    bool inVersion = false;
    for (const char c : path) {
        if (c == '/')
            inVersion = false;
        else if (c == ';')
            inVersion = true;
        if (!inVersion && !(c == '/' && folded.size() == 1))
            folded += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return folded;
}

DiscImage::DiscImage(const std::string& imagePath)
    : DiscImage(LocateDataTrack(imagePath))
{
}

DiscImage::DiscImage(const DataTrack& track)
    : DiscImage(OpenTrackFile(track), track)
{
}

DiscImage::DiscImage(std::unique_ptr<Stream> file, DataTrack track)
    : m_file(std::move(file))
    , m_opened([this]() -> std::optional<FileChangeStamp> {
        const auto* onDisk = dynamic_cast<const FileStream*>(m_file.get());
        return onDisk ? ChangeStampOf(*onDisk) : std::nullopt;
    }())
    , m_reader(*m_file, std::move(track))
    , m_volume(ReadIsoVolume(m_reader))
{
    // A record may say nothing of the form (no XA attributes) or say Form 1
    // while the sectors are Form 2: the sectors' own subheaders decide.
    for (DiscEntry& e : m_volume.Entries) {
        // Folders, entries already marked Form 2 and empty files are skipped.
        if (e.Directory || e.Form == 2 || e.Size == 0)
            continue;
        const uint32_t sectors = SectorsFor(e.Size);
        // An entry past the track's end is left alone; ReadFile reports it.
        if (uint64_t{e.Sector} + sectors > static_cast<uint64_t>(Track().Sectors))
            continue; // reading it says that it is damaged
        // A single Form 2 sector marks the whole entry as Form 2.
        for (uint32_t s = 0; s < sectors; ++s)
            if (m_reader.IsForm2(e.Sector + s)) {
                e.Form = 2;
                break;
            }
    }
}

const DiscEntry& DiscImage::Find(const std::string& path) const
{
    const auto& entries = m_volume.Entries;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const DiscEntry& e) { return e.Path == path; });
    // A path that matches the same bytes twice is ambiguous even without folding.
    bool alike
        = it != entries.end() && std::any_of(it + 1, entries.end(), [&](const DiscEntry& e) { return e.Path == path; });
    if (it == entries.end()) {
        // Without case; a version picks one of several, none the highest.
        int version = 0;
        const std::string wanted = Normalised(path, &version);
        for (auto e = entries.begin(); e != entries.end(); ++e) {
            // A requested version skips entries of other versions but still accepts unversioned
            // ones. Otherwise the highest version wins, and equal versions are ambiguous. With
            // FILE;1 and FILE;2, "file" picks 2 and "file;1" picks 1.
            if (Normalised(e->Path) != wanted || (version != 0 && e->Version != version && e->Version != 0))
                continue;
            if (it != entries.end() && e->Version == it->Version)
                alike = true;
            else if (it == entries.end() || e->Version > it->Version) {
                it = e;
                alike = false;
            }
        }
    }
    if (it == entries.end())
        throw Error("The disc image holds no file \"" + path + "\"; `disc ls` lists what it holds");
    // Names whose bytes differ (one in Latin-1, one in UTF-8; or only in
    // case, asked without it) may read alike: which one is meant is not
    // for us to guess.
    if (alike)
        throw Error("Several files on the disc image read as \"" + path
            + "\" (their names differ in bytes that are shown alike, or in case); which one is meant cannot be "
              "told. Nothing was done.");
    if (it->Directory)
        throw Error("\"" + path + "\" is a folder on the disc, not a file");
    return *it;
}

Bytes DiscImage::ReadFile(const DiscEntry& entry)
{
    const uint32_t sectors = SectorsFor(entry.Size);
    // The sum is taken in 64 bits so a large sector number cannot wrap past the check.
    if (uint64_t{entry.Sector} + sectors > static_cast<uint64_t>(Track().Sectors))
        throw Error("The disc image is damaged: \"" + entry.Path + "\" lies past the end of the data track");
    Bytes out;
    // On a raw track, a Form 2 file keeps every byte after each sector's first 16, and the output
    // is not trimmed to Size.
    if (entry.Form == 2 && Track().SectorBytes == 2352) {
        out.reserve(size_t{sectors} * kForm2ExtractBytes);
        for (uint32_t s = 0; s < sectors; ++s) {
            const Bytes raw = m_reader.Raw(entry.Sector + s);
            out.insert(out.end(), raw.begin() + 16, raw.end());
        }
        return out;
    }
    out.reserve(entry.Size);
    for (uint32_t s = 0; s < sectors; ++s) {
        const Bytes data = m_reader.UserData(entry.Sector + s);
        // The last sector gives only what remains of Size: with Size 5000, the third sector gives
        // 904 bytes.
        const size_t take = std::min<size_t>(2048, entry.Size - size_t{s} * 2048);
        out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return out;
}

} // namespace vu2
