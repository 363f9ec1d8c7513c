/*
 * Reads sectors of a data track from its stream: each index is checked against the track's sector
 * count and placed at the start byte plus index times stored size, and raw sectors are stepped
 * past to their user data.
 */
#include "disc/TrackReader.h"

#include "base/Errors.h"

namespace vu2 {

int64_t TrackReader::UserOffset() const
{
    if (m_track.SectorBytes == 2048)
        return 0;
    // Raw Mode 1 has 16 bytes of sync and header first; Mode 2 adds an 8-byte subheader, hence 24.
    return m_track.Mode == 1 ? 16 : 24;
}

Bytes TrackReader::Raw(int64_t sector)
{
    if (sector < 0 || sector >= m_track.Sectors)
        throw Error("The disc image is damaged: sector " + std::to_string(sector) + " lies past the end of its "
            + std::to_string(m_track.Sectors) + "-sector data track");
    return ReadRange(m_file, ByteOf(sector), m_track.SectorBytes);
}

Bytes TrackReader::UserData(int64_t sector)
{
    Bytes raw = Raw(sector);
    const auto at = raw.begin() + UserOffset();
    return Bytes(at, at + 2048);
}

bool TrackReader::IsForm2(int64_t sector)
{
    if (m_track.SectorBytes != 2352 || m_track.Mode != 2)
        return false;
    if (sector < 0 || sector >= m_track.Sectors)
        throw Error("The disc image is damaged: sector " + std::to_string(sector) + " lies past the end of its "
            + std::to_string(m_track.Sectors) + "-sector data track");
    uint8_t submode = 0;
    m_file.Seek(ByteOf(sector) + 18);
    m_file.ReadBuffer(&submode, 1);
    return (submode & 0x20) != 0;
}

} // namespace vu2
