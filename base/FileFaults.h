#pragma once
// A seam in the file layer: tests make any single file operation fail, as a full
// disk or a refused rename would, and check that no user file was harmed.
#include <functional>
#include <string>

namespace vu2 {

enum class FileOp { Open, Create, Read, Write, Flush, Rename, Remove, Truncate, Link };

// Returns an errno value to make the operation fail, or 0 to let it run.
using FaultHook = std::function<int(FileOp op, const std::string& path)>;

// Installs the hook for the whole process; an empty hook removes it.
void SetFaultHook(FaultHook hook);

// Called by the file layer before each operation; 0 when no fault is planned.
int InjectedFault(FileOp op, const std::string& path);

} // namespace vu2
