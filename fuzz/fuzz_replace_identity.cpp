// Replacing an entry with its own bytes must give the archive back byte for
// byte, through the real file layer (a temporary folder, in memory where the
// system offers one). Archives that are not laid out as the game lays them out
// come out normalised (the entry's padding zero, everything else as it was,
// bytes after the last entry included), or are refused with the file exactly
// as it was (a table reaching into the data, an entry cut short).

#include "FuzzSupport.h"

#include "archive/ArchiveSession.h"
#include "archive/EntryReplace.h"
#include "base/Errors.h"
#include "document/ScanDat.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using vu2::Bytes;
using vu2::fuzz::Check;

constexpr size_t kMaxInput = 256 * 1024;

const fs::path& Folder()
{
    // Never destroyed: the clean-up at exit still needs it.
    static const fs::path* folder = [] {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        auto* dir = new fs::path(base / ("vu2-fuzz-identity-" + std::to_string(::getpid())));
        fs::create_directories(*dir);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Folder(), ec);
        });
        return dir;
    }();
    return *folder;
}

void WriteFile(const std::string& path, const Bytes& bytes)
{
    vu2::FileStream f(path, vu2::FileStream::Mode::Create);
    f.WriteBuffer(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput)
        return -1;
    const Bytes original(data, data + size);
    const std::string path = (Folder() / "GAME.DAT").string();
    WriteFile(path, original);

    vu2::Catalogue cat;
    vu2::ScanView view;
    vu2::OpenDatFile(cat, path);
    try {
        vu2::ScanDat(*cat.DatFile, 1, static_cast<int>(size & 1), cat, view);
    } catch (const vu2::Error&) {
        return 0; // the scanner's own target covers files it cannot list
    }
    if (cat.DatCount == 0)
        return 0;
    const int i = 1 + static_cast<int>((size >> 1) % static_cast<size_t>(cat.DatCount));
    const auto n = static_cast<size_t>(i);
    Bytes entry;
    try {
        entry = cat.EntryBytes(i);
    } catch (const vu2::Error&) {
        return 0; // reaches past the end: nothing to put back
    }

    const vu2::BackupOptions noBackup{false, false, {}};
    bool refused = false;
    try {
        vu2::ReplaceFileDat(cat, i, entry, cat.DatP1[n], cat.DatP2[n], cat.DatP3[n], cat.DatP4[n], noBackup);
    } catch (const vu2::Error&) {
        refused = true;
    }
    cat.DatFile.reset();
    const Bytes after = vu2::ReadWholeFile(path);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(Folder()))
        ++files;
    Check(files == 1, "no temporary file is left behind");
    if (refused) {
        Check(after == original, "a refused rewrite leaves the file as it was");
        return 0;
    }

    const int64_t end = int64_t{cat.DatPointer[n]} + cat.DatSize[n];
    const int64_t padded = vu2::NextSector(end);
    const int64_t fileSize = static_cast<int64_t>(size);
    const bool hasLater = i < cat.DatCount;
    const int64_t tail = std::min<int64_t>(hasLater ? cat.DatPointer[n + 1] : padded, fileSize);
    Bytes expected(original.begin(), original.begin() + end);
    expected.resize(static_cast<size_t>(padded), 0);
    expected.insert(expected.end(), original.begin() + tail, original.end());
    const size_t record = static_cast<size_t>(i - 1) * 32 + 4;
    if (expected.size() < record + 12)
        expected.resize(record + 12, 0);
    std::copy(original.begin() + static_cast<std::ptrdiff_t>(record),
        original.begin() + static_cast<std::ptrdiff_t>(record + 12),
        expected.begin() + static_cast<std::ptrdiff_t>(record));
    Check(after == expected, "own bytes give the archive back, normalised");

    const bool tableInHeader = (cat.DatCount + 1) * 32 <= 2048;
    const bool zeroPadding = std::all_of(
        original.begin() + end, original.begin() + std::min(padded, fileSize), [](uint8_t b) { return b == 0; });
    // The padding is all there; what follows it is carried over as it is.
    const bool endsOnSector = fileSize >= padded;
    if (tableInHeader && zeroPadding && endsOnSector && after != original) {
        const auto diff = std::mismatch(after.begin(), after.end(), original.begin(), original.end());
        std::fprintf(stderr, "entry %d of %d (pointer %u, size %u): %zu bytes became %zu, first difference at %td\n", i,
            cat.DatCount, cat.DatPointer[n], cat.DatSize[n], original.size(), after.size(), diff.first - after.begin());
        vu2::fuzz::Fail("a well-formed archive comes back byte for byte");
    }

    return 0;
}
