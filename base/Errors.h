#pragma once
// Failures end the running command; their texts are the ones users of the
// original tool know, so scripts and habits built on them keep working.
#include <stdexcept>
#include <string>

namespace vu2 {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, int systemCode = 0)
        : std::runtime_error(message)
        , m_code(systemCode)
    {
    }
    // The errno behind a failed system call, 0 when there is none.
    int SystemCode() const { return m_code; }

private:
    int m_code;
};

// The user answered No to a command's question: it ends with nothing
// written, which is no failure to be shown as one.
class Cancelled : public Error {
public:
    using Error::Error;
};

// "Cannot open file "<path>". <reason>"
Error CannotOpenFile(const std::string& path, int systemCode);
// "Cannot create file "<path>". <reason>"
Error CannotCreateFile(const std::string& path, int systemCode);
// The same text with a reason of ours, where the system would not refuse but we do.
Error CannotCreateFile(const std::string& path, const std::string& reason);
Error StreamReadError();
Error StreamWriteError();
// A write that failed for a reason the user can act on (a full disk), with the file named:
// "Stream write error: "<path>". <reason>"
Error StreamWriteError(const std::string& path, int systemCode);
Error StreamWriteError(const std::string& path, const std::string& reason);

// The system's text for an errno value.
std::string SystemReason(int err);

} // namespace vu2
