#include "base/FileHold.h"

#include <map>
#include <mutex>
#include <utility>

namespace vu2 {

namespace {

// The holds of this process by file: a second open of a held file would be
// refused as if another copy held it.
std::mutex g_mutex;
std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<FileStream>> g_holds;

std::pair<uint64_t, uint64_t> Key(const FileIdentity& file)
{
    return {file.Device, file.Inode};
}

} // namespace

void FileHold::Take(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (const auto file = IdentityOf(path)) {
        const auto found = g_holds.find(Key(*file));
        if (found != g_holds.end()) {
            if (auto shared = found->second.lock()) {
                m_file = std::move(shared);
                return;
            }
            g_holds.erase(found);
        }
    }
    auto opened = std::make_shared<FileStream>(path, FileStream::Mode::OpenReadHeld);
    g_holds[Key(IdentityOf(*opened))] = opened;
    m_file = std::move(opened);
}

bool FileHold::Holds(const FileIdentity& file) const
{
    return m_file && IdentityOf(*m_file) == file;
}

void FileHold::TakeOver(FileHold& other) noexcept
{
    m_file = std::move(other.m_file);
}

} // namespace vu2
