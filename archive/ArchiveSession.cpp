#include "archive/ArchiveSession.h"

#include <memory>

namespace vu2 {

void OpenDatFile(Catalogue& cat, const std::string& path)
{
    // The old handle goes first: it holds the lock on the file we are about to open.
    cat.DatFile.reset();
    cat.DatFile = std::make_unique<FileStream>(path, FileStream::Mode::OpenReadWrite);
    cat.DatFileName = path;
}

void ReloadArchive(Catalogue& cat, int gameIndex, int modeIndex, ScanView& view)
{
    const std::string path = cat.DatFileName;
    OpenDatFile(cat, path);
    ScanDat(*cat.DatFile, gameIndex, modeIndex, cat, view);
}

} // namespace vu2
