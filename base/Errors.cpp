/*
 * Builds each error the file layer throws from a fixed text with the path in double quotes; the
 * errno overloads append the system's reason and keep the errno, so a caller can read it back
 * through SystemCode().
 */
#include "base/Errors.h"

#include <cstring>

namespace vu2 {

Error CannotOpenFile(const std::string& path, int systemCode)
{
    return Error("Cannot open file \"" + path + "\". " + SystemReason(systemCode), systemCode);
}

Error CannotCreateFile(const std::string& path, int systemCode)
{
    return Error("Cannot create file \"" + path + "\". " + SystemReason(systemCode), systemCode);
}

// The reason is ours, so the Error carries code 0.
Error CannotCreateFile(const std::string& path, const std::string& reason)
{
    return Error("Cannot create file \"" + path + "\". " + reason);
}

Error StreamReadError()
{
    return Error("Stream read error");
}

Error StreamWriteError()
{
    return Error("Stream write error");
}

Error StreamWriteError(const std::string& path, int systemCode)
{
    return Error("Stream write error: \"" + path + "\". " + SystemReason(systemCode), systemCode);
}

Error StreamWriteError(const std::string& path, const std::string& reason)
{
    return Error("Stream write error: \"" + path + "\". " + reason);
}

std::string SystemReason(int err)
{
    return std::strerror(err);
}

} // namespace vu2
