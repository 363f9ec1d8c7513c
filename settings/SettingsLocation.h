#pragma once
// Where Settings.ini lives. A portable copy keeps it beside the program; an
// installed program may not write its own folder (/usr/bin), so it keeps it
// in the user's configuration folder instead.
#include <string>

namespace vu2 {

// `programFolder` when the current user may write it; otherwise
// `xdgConfigHome`/vu2vu, or `home`/.config/vu2vu when that variable is unset,
// empty or relative (the XDG base directory rules). The configuration folder
// is created when missing; when that fails the path is returned all the same
// and the first write of the file reports the failure.
std::string SettingsFolder(const std::string& programFolder, const char* xdgConfigHome, const char* home);

} // namespace vu2
