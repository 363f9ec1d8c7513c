// Disc images: the first input byte picks how the rest is taken (a 2048-byte
// .iso, raw Mode 1 or Mode 2 sectors, or a cue sheet's text). Whatever the
// bytes, the reader either lists files that lie in the track and reads each
// of them, or stops with a clear error.

#include "FuzzSupport.h"

#include "base/Errors.h"
#include "disc/CueSheet.h"
#include "disc/DataTrack.h"
#include "disc/DiscImage.h"

#include <memory>

using vu2::fuzz::Check;

namespace {

int64_t FakeFileSize(const std::string&)
{
    return 700 * 1024 * 1024;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vu2::fuzz::Input input(data, size);
    const uint8_t how = input.U8();
    const auto rest = input.Rest();
    try {
        if (how % 4 == 3) {
            const auto tracks = vu2::ParseCueSheet({reinterpret_cast<const char*>(rest.data()), rest.size()});
            Check(!tracks.empty(), "a parsed sheet has tracks");
            const vu2::DataTrack t = vu2::DataTrackOfSheet(tracks, "folder", FakeFileSize);
            Check(t.Sectors >= 0 && t.StartByte >= 0, "the track lies in its file");
            return 0;
        }
        vu2::DataTrack track;
        track.SectorBytes = how % 4 == 0 ? 2048 : 2352;
        track.Mode = how % 4 == 2 ? 2 : 1;
        track.Sectors = static_cast<int64_t>(rest.size()) / track.SectorBytes;
        vu2::DiscImage image(std::make_unique<vu2::MemoryStream>(vu2::Bytes(rest.begin(), rest.end())), track);
        for (const vu2::DiscEntry& e : image.Entries()) {
            Check(!e.Path.empty() && e.Path.front() == '/', "paths start at the root");
            if (e.Directory)
                continue;
            const vu2::Bytes bytes = image.ReadFile(e);
            const size_t sectors = vu2::SectorsFor(e.Size);
            Check(bytes.size() == (e.Form == 2 && track.SectorBytes == 2352 ? sectors * 2336 : e.Size),
                "a file reads whole");
        }
    } catch (const vu2::Error&) {
    }
    return 0;
}
