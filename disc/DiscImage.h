#pragma once
// A disc image opened for reading: its data track and the files on it.
#include "base/FileIdentity.h"
#include "base/Stream.h"
#include "disc/IsoVolume.h"
#include "disc/TrackReader.h"

#include <memory>
#include <optional>
#include <string>

namespace vu2 {

// A path on a disc as names on it are compared: upper case, versions (";1")
// dropped from every part, one leading "/". The primary tree and Joliet name
// the same file this way.
std::string FoldedIsoPath(const std::string& path);

class DiscImage {
public:
    // Opens a `.cue`, `.iso` or `.bin` read-only and reads its file tree.
    explicit DiscImage(const std::string& imagePath);
    // The data track in `file` as `track` describes it (the file already open).
    DiscImage(std::unique_ptr<Stream> file, DataTrack track);

    const DataTrack& Track() const { return m_reader.Track(); }
    const IsoVolume& Volume() const { return m_volume; }
    // Files and folders of the primary tree.
    const std::vector<DiscEntry>& Entries() const { return m_volume.Entries; }
    // The file at `path` ("/DATA/GAME.DAT"; case does not matter, a version
    // ";1" may be given); a clear error when there is none or it is a folder.
    const DiscEntry& Find(const std::string& path) const;

    // A Form 1 file's bytes; a Form 2 file as its sectors after their headers
    // (subheader, 2324 data bytes and the spare 4), 2336 bytes each.
    Bytes ReadFile(const DiscEntry& entry);

    TrackReader& Reader() { return m_reader; }
    Stream& File() { return *m_file; }
    // The image file as it was before a byte of it was read: a program that
    // writes it in place meanwhile leaves another stamp (nullopt: not a file).
    const std::optional<FileChangeStamp>& OpenedStamp() const { return m_opened; }

private:
    explicit DiscImage(const DataTrack& track);

    std::unique_ptr<Stream> m_file;
    std::optional<FileChangeStamp> m_opened;
    TrackReader m_reader;
    IsoVolume m_volume;
};

// Bytes of a Form 2 sector after its header, as ReadFile gives them.
constexpr size_t kForm2ExtractBytes = 2336;

} // namespace vu2
