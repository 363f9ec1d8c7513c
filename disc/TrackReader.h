#pragma once
// Sectors of the data track read out of the file that holds it.
#include "base/Stream.h"
#include "disc/DataTrack.h"

namespace vu2 {

class TrackReader {
public:
    TrackReader(Stream& file, DataTrack track)
        : m_file(file)
        , m_track(std::move(track))
    {
    }

    const DataTrack& Track() const { return m_track; }
    Stream& File() { return m_file; }
    // Where sector `sector` of the track starts in the file.
    int64_t ByteOf(int64_t sector) const { return m_track.StartByte + sector * m_track.SectorBytes; }
    // Offset of the 2048 user data bytes within a stored sector.
    int64_t UserOffset() const;
    // The sector as stored (2352 or 2048 bytes); a clear error past the track's end.
    Bytes Raw(int64_t sector);
    // Its 2048 bytes of Form 1 / Mode 1 user data.
    Bytes UserData(int64_t sector);
    // Whether a raw Mode 2 sector's subheader says Form 2; false for any other sector.
    bool IsForm2(int64_t sector);

private:
    Stream& m_file;
    DataTrack m_track;
};

} // namespace vu2
