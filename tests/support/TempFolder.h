#pragma once

#include <filesystem>
#include <string>

#include <stdlib.h>

namespace vu2::test {

// A new empty folder of the test's own under the system's temporary folder,
// or an empty path when none could be made.
inline std::filesystem::path MakeTempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

} // namespace vu2::test
