#include "disc/SectorCopy.h"

#include "base/Errors.h"
#include "base/FileFaults.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vu2 {

namespace {

// What one copy_file_range call moves at most.
constexpr int64_t kStretch = int64_t{32} << 20;

// By read and write, where the kernel cannot copy between these files.
void CopyThroughMemory(FileStream& source, FileStream& target, int64_t offset, int64_t count)
{
    source.Seek(offset);
    target.Seek(offset);
    target.CopyFrom(source, count);
}

void CopyStretch(FileStream& source, FileStream& target, int64_t offset, int64_t count)
{
    loff_t in = offset;
    loff_t out = offset;
    int64_t left = count;
    while (left > 0) {
        if (const int err = InjectedFault(FileOp::Write, target.Path()))
            throw StreamWriteError(target.ReportedPath(), err);
        const loff_t from = out;
        const ssize_t n = ::copy_file_range(
            source.Handle(), &in, target.Handle(), &out, static_cast<size_t>(std::min(left, kStretch)), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
                CopyThroughMemory(source, target, in, left);
                return;
            }
            throw StreamWriteError(target.ReportedPath(), errno);
        }
        if (n == 0)
            throw StreamReadError();
        // The new image is flushed before it replaces the old one; starting
        // the disk on each stretch now lets that flush overlap the copying
        // instead of following it. Only a hint: the flush still decides.
        ::sync_file_range(target.Handle(), from, n, SYNC_FILE_RANGE_WRITE);
        left -= n;
    }
}

} // namespace

void CopySectors(FileStream& source, FileStream& target, int64_t offset, int64_t count)
{
    const int64_t end = offset + count;
    int64_t at = offset;
    while (at < end) {
        const off_t data = ::lseek(source.Handle(), at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                return; // only a hole is left
            CopyStretch(source, target, at, end - at);
            return;
        }
        if (data >= end)
            return;
        off_t hole = ::lseek(source.Handle(), data, SEEK_HOLE);
        if (hole < 0)
            hole = end;
        const int64_t stop = std::min<int64_t>(hole, end);
        CopyStretch(source, target, data, stop - data);
        at = stop;
    }
}

} // namespace vu2
