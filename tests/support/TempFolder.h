#pragma once
// The one way the suites make folders of their own: under the system's
// temporary folder, unique per call, removed with everything in it.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace vu2::test {

// A new empty folder, or an empty path when none could be made.
inline std::filesystem::path MakeTempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

// A folder that lasts as long as the object. A test that took write
// permission away from anything inside still leaves nothing behind.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "vu2-test")
        : m_path(MakeTempFolder(prefix))
    {
        if (m_path.empty())
            throw std::filesystem::filesystem_error(
                "cannot make a temporary folder", std::make_error_code(std::errc::io_error));
    }
    ~TempFolder() { Remove(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // Removes everything in the folder, for a table of cases run in one test.
    void Clear() const
    {
        RestorePermissions(m_path);
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_path, ec))
            std::filesystem::remove_all(entry.path(), ec);
    }

    // Writes `bytes` as the file `name` in the folder and returns its path.
    std::filesystem::path Write(const std::string& name, std::span<const uint8_t> bytes) const
    {
        const std::filesystem::path path = m_path / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    static void Remove(const std::filesystem::path& path)
    {
        RestorePermissions(path);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }

    // Each folder is opened again before it is entered, so one without
    // permissions is entered after it got them back.
    static void RestorePermissions(const std::filesystem::path& path)
    {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(
                    it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        }
    }

    std::filesystem::path m_path;
};

} // namespace vu2::test
