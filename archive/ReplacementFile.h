#pragma once
// A user's file is never rewritten in place: its new content goes into a
// temporary file in the same folder, which takes the old name only once it is
// complete and on disk. Until then the old file is untouched; if anything fails
// the temporary file is removed.
#include "archive/Stream.h"

#include <memory>
#include <string>

namespace vu2 {

class ReplacementFile {
public:
    // Creates the temporary file; "Cannot create file "<target>". <reason>" when
    // the folder refuses it.
    explicit ReplacementFile(std::string targetPath);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    Stream& Out() { return *m_out; }
    const std::string& TemporaryPath() const { return m_tempPath; }

    // Flushes, gives the new file the old one's permissions and renames it over
    // the target. After a failure the target is as it was and the temporary
    // file is gone.
    void Commit();

private:
    void Discard() noexcept;

    std::string m_target;
    std::string m_tempPath;
    std::unique_ptr<FileStream> m_out;
    bool m_done = false;
};

// Writes `bytes` to `path` through a ReplacementFile.
void WriteFileSafely(const std::string& path, std::span<const uint8_t> bytes);

} // namespace vu2
