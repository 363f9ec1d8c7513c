/*
 * Keeps the single process-wide hook in a function-local static; with none installed, every
 * operation gets 0.
 */
#include "base/FileFaults.h"

namespace vu2 {

namespace {
FaultHook& Hook()
{
    static FaultHook hook;
    return hook;
}
} // namespace

void SetFaultHook(FaultHook hook)
{
    Hook() = std::move(hook);
}

int InjectedFault(FileOp op, const std::string& path)
{
    const FaultHook& hook = Hook();
    return hook ? hook(op, path) : 0;
}

} // namespace vu2
