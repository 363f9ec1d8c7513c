#include "base/FileCopy.h"

#include "base/Errors.h"
#include "base/FileFaults.h"

#include <algorithm>
#include <cerrno>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace vu2 {

namespace {

#ifndef _WIN32
// Copies [at, end) by the kernel; false when the kernel cannot copy between
// these two files at all (another file system, an old kernel), so the caller
// falls back to reading and writing.
bool KernelCopy(int in, int out, int64_t at, int64_t end, int& err)
{
    while (at < end) {
        loff_t from = at, to = at;
        const ssize_t n
            = ::copy_file_range(in, &from, out, &to, static_cast<size_t>(std::min<int64_t>(end - at, 1 << 30)), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        if (n == 0) {
            err = EIO; // the source ended before its size: it changed under us
            return false;
        }
        at += n;
    }
    return true;
}
#endif

} // namespace

void CopyWholeFile(FileStream& from, FileStream& to, int64_t size)
{
    if (const int err = InjectedFault(FileOp::Write, to.Path()))
        throw StreamWriteError(to.ReportedPath(), err);
#ifndef _WIN32
    const int in = from.Handle(), out = to.Handle();
    int64_t at = 0;
    while (at < size) {
        // Only the stretches holding data are copied; the size set at the end
        // leaves the rest as holes, as the source has them.
        off_t data = ::lseek(in, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // nothing but a hole up to the end
            data = static_cast<off_t>(at); // no hole support: copy everything
        }
        if (data >= size)
            break;
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = static_cast<off_t>(size);
        int err = 0;
        if (!KernelCopy(in, out, data, hole, err)) {
            if (err != EXDEV && err != ENOSYS && err != EINVAL && err != EOPNOTSUPP && err != EBADF)
                throw StreamWriteError(to.ReportedPath(), err);
            from.Seek(data);
            to.Seek(data);
            to.CopyFrom(from, hole - data);
        }
        at = hole;
    }
    to.SetSize(size);
#else
    from.Seek(0);
    to.Seek(0);
    to.CopyFrom(from, size);
#endif
}

} // namespace vu2
