#include "disc/ReadBackCheck.h"

#include "base/Errors.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vu2 {

namespace {

// The library reports on stderr what we report as an error of our own.
void Quiet(cdio_log_level_t, const char*) { }

struct IsoClose {
    void operator()(iso9660_t* iso) const { iso9660_close(iso); }
};
struct StatFree {
    void operator()(iso9660_stat_t* st) const { iso9660_stat_free(st); }
};

Error NotAsWritten(const std::string& path, const std::string& why)
{
    return Error("a second reader of the image finds " + why + " for \"" + path + "\"");
}

} // namespace

void CheckReadBack(
    const std::string& imageFile, const std::string& path, uint32_t sector, std::span<const uint8_t> data)
{
    cdio_log_set_handler(Quiet);
    // The layout (sector size, where the user data lies) is found by the library itself.
    const std::unique_ptr<iso9660_t, IsoClose> iso(iso9660_open_fuzzy(imageFile.c_str(), 16));
    if (!iso)
        throw NotAsWritten(path, "no file system");
    // Names carry their version (";1") on most discs, not on all.
    std::unique_ptr<iso9660_stat_t, StatFree> st(iso9660_ifs_stat(iso.get(), (path + ";1").c_str()));
    if (!st)
        st.reset(iso9660_ifs_stat(iso.get(), path.c_str()));
    if (!st)
        throw NotAsWritten(path, "no file listed");
    if (st->size != data.size() || static_cast<uint32_t>(st->lsn) != sector)
        throw NotAsWritten(path, "another size or place listed");
    std::vector<uint8_t> block(2048);
    for (size_t at = 0; at < data.size(); at += 2048) {
        const auto lsn = static_cast<lsn_t>(sector + at / 2048);
        if (iso9660_iso_seek_read(iso.get(), block.data(), lsn, 1) != 2048)
            throw NotAsWritten(path, "a sector it cannot read");
        const size_t take = std::min<size_t>(2048, data.size() - at);
        if (std::memcmp(block.data(), data.data() + at, take) != 0)
            throw NotAsWritten(path, "other bytes");
    }
}

} // namespace vu2
