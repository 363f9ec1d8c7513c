#pragma once
// One file operation made to fail at one of its calls while a command runs,
// for the tests that walk a write through every failure it can meet.
#include "base/FileFaults.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

namespace vu2::test {

// Runs `command` with the `nth` call of `op` failing with `err`; the hook is
// removed afterwards, even when the command throws. True when that call came.
// `refused`, when given, fails at every call (EPERM), as an operation the file
// system does not offer would: FileOp::Link for one without hard links.
// Calls on the files of the history (XDG_STATE_HOME) are not counted: their
// failures have tests of their own, and one after the change has landed is
// quiet by design.
inline bool FailAtCall(
    FileOp op, int nth, int err, const std::function<void()>& command, std::optional<FileOp> refused = std::nullopt)
{
    int seen = 0;
    bool fired = false;
    SetFaultHook([&](FileOp o, const std::string& path) {
        if (refused && o == *refused)
            return EPERM;
        if (o != op || path.find("/vu2vu/history/") != std::string::npos || ++seen != nth)
            return 0;
        fired = true;
        return err;
    });
    struct Unhook {
        ~Unhook() { SetFaultHook({}); }
    } unhook;
    command();
    return fired;
}

} // namespace vu2::test
