#include "archive/ArchiveSession.h"

#include "base/Errors.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#define access _access
#define W_OK 2
#else
#include <unistd.h>
#endif

namespace vu2 {

namespace {

// Refusals that mean "you may read this but not write it".
bool RefusesWriting(int err)
{
    return err == EACCES || err == EPERM || err == EROFS;
}

} // namespace

// A file is rewritten by a new file in its folder, so a folder that may not
// be written makes the file read-only as surely as its own mode bits do.
bool MayNotBeWritten(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0)
        return true;
    std::string final = path;
    try {
        final = FinalTarget(path);
    } catch (const Error&) {
        // No folder to resolve: opening the file says so in its own words.
    }
    const std::filesystem::path folder = std::filesystem::path(final).parent_path();
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0;
}

void OpenDatFile(Catalogue& cat, const std::string& path)
{
    // The old handle goes first: it holds the lock on the file we are about to open.
    cat.DatFile.reset();
    cat.ReadOnly = false;
    if (!MayNotBeWritten(path)) {
        try {
            cat.DatFile = std::make_unique<FileStream>(path, FileStream::Mode::OpenReadWrite);
            cat.DatFileName = path;
            return;
        } catch (const Error& e) {
            if (!RefusesWriting(e.SystemCode()))
                throw;
        }
    }
    cat.DatFile = std::make_unique<FileStream>(path, FileStream::Mode::OpenRead);
    cat.DatFileName = path;
    cat.ReadOnly = true;
}

void CheckWritable(const Catalogue& cat)
{
    if (cat.DatFile && cat.ReadOnly)
        throw Error("\"" + (cat.ShownName.empty() ? cat.DatFileName : cat.ShownName)
            + "\" is open read-only (the file, its folder or its disk may not be "
              "written), so it cannot be changed. Nothing was written.");
}

FilesInUse LoadedFileInUse(const Catalogue& cat)
{
    if (!cat.DatFile)
        return {};
    FilesInUse inUse = cat.Containers;
    inUse.push_back(IdentityOf(*cat.DatFile));
    return inUse;
}

Bytes ReadReplacementSource(const Catalogue& cat, const std::string& path)
{
    if (cat.DatFile) {
        const auto source = IdentityOf(path);
        if (source && *source == IdentityOf(*cat.DatFile))
            throw Error("\"" + path
                + "\" is the loaded file itself; an entry cannot be replaced with the whole file. "
                  "Choose the file that holds the new data. Nothing was written.");
        if (source && std::find(cat.Containers.begin(), cat.Containers.end(), *source) != cat.Containers.end())
            throw Error("\"" + path
                + "\" holds the loaded file; an entry cannot be replaced with the whole disc image. "
                  "Choose the file that holds the new data. Nothing was written.");
    }
    return ReadWholeFile(path);
}

} // namespace vu2
