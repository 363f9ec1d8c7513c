/*
 * Chooses the folder for the settings file: the program's own folder when access() says the
 * current user may write it, otherwise an XDG-style configuration folder, whose creation is tried
 * but not checked here.
 */
#include "settings/SettingsLocation.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace vu2 {

std::string SettingsFolder(const std::string& programFolder, const char* xdgConfigHome, const char* home)
{
    if (access(programFolder.c_str(), W_OK) == 0)
        return programFolder;
    std::filesystem::path base;
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        base = xdgConfigHome;
    else if (home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        return programFolder; // nowhere better: the write error names the file
    const std::filesystem::path folder = base / "vu2vu";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder.string();
}

} // namespace vu2
