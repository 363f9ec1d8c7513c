#pragma once
// A hold on a file the tool rewrites whole, such as a disc image a file was
// taken out of: while one copy of the tool holds it, another cannot open it
// to change it, so neither rewrite undoes the other. Within one copy the hold
// is shared (the window takes a second file out of an image before it lets go
// of the first). The hold is advisory; other programs are not stopped.
#include "base/FileIdentity.h"
#include "base/Stream.h"

#include <memory>
#include <string>

namespace vu2 {

class FileHold {
public:
    // Holds the file `path` names now; "Cannot open file ..." saying so when
    // another copy of the tool holds it.
    void Take(const std::string& path);
    bool Holds(const FileIdentity& file) const;
    // Gives up the hold on the file held now, and takes over `other`'s.
    void TakeOver(FileHold& other) noexcept;

private:
    std::shared_ptr<FileStream> m_file;
};

} // namespace vu2
