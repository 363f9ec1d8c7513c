/*
 * Hashes a file while it is written by reading it back through a second handle on a thread of its
 * own. Write passes the bytes on to the output stream and records the new end under the mutex. It
 * wakes the reader whenever the end crosses a 4 MiB boundary, and the reader then hashes
 * everything up to the recorded end. Finish or the destructor sets the done flag, the reader
 * hashes the rest and stops, and Finish returns the digest or rethrows the reader's error.
 */
#include "document/TrailingHash.h"

#include "base/Errors.h"

#include <algorithm>

namespace vu2 {

namespace {

// What the reader takes at a time: large enough that waking it is rare.
constexpr int64_t kChunk = int64_t{4} << 20;

} // namespace

TrailingHash::TrailingHash(FileStream& out)
    : m_out(out)
    , m_in(out.Path(), FileStream::Mode::OpenRead)
    , m_written(out.Position())
{
    // The reader starts at offset 0, so starting from an empty position is what makes the hash
    // cover the whole file.
    if (m_written != 0)
        throw Error("the new file is hashed from its first byte");
    // The thread is started in the body, once every member it touches exists.
    m_thread = std::thread([this] { Run(); });
}

// Stops and joins the reader even when Finish was never called; a thread still joinable at
// destruction would terminate the program.
TrailingHash::~TrailingHash()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_more.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void TrailingHash::Seek(int64_t)
{
    throw Error("the new file is written in order");
}

size_t TrailingHash::Read(void*, size_t)
{
    throw Error("the new file is written, not read");
}

void TrailingHash::SetSize(int64_t)
{
    throw Error("the new file is written in order");
}

void TrailingHash::Write(const void* buffer, size_t count)
{
    m_out.Write(buffer, count);
    const int64_t written = m_out.Position();
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // Compares chunk indexes. For example, going from 4,000,000 to 4,300,000 bytes crosses
        // 4,194,304 and wakes the reader, while small writes inside one chunk only update the
        // count.
        wake = written / kChunk != m_written / kChunk;
        m_written = written;
    }
    if (wake)
        m_more.notify_one();
}

Sha256 TrailingHash::Finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_more.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    if (m_error)
        std::rethrow_exception(m_error);
    return m_sha;
}

void TrailingHash::Run() noexcept
{
    try {
        Sha256Builder sha;
        Bytes buffer(static_cast<size_t>(kChunk));
        int64_t at = 0;
        for (;;) {
            int64_t upto = 0;
            bool last = false;
            {
                std::unique_lock lock(m_mutex);
                // A wake from Write can find less than a chunk past `at`, because `at` need not
                // sit on a boundary; the predicate then keeps the reader waiting.
                m_more.wait(lock, [&] { return m_done || m_written - at >= kChunk; });
                upto = m_written;
                last = m_done;
            }
            m_in.Seek(at);
            while (at < upto) {
                const auto n = static_cast<size_t>(std::min(kChunk, upto - at));
                m_in.ReadBuffer(buffer.data(), n);
                sha.Add(std::span<const uint8_t>(buffer.data(), n));
                at += static_cast<int64_t>(n);
            }
            // Done was set after the last Write, so this final round has read up to the file's
            // end.
            if (last)
                break;
        }
        m_sha = sha.Finish();
    } catch (...) {
        // Any failure, including failing to allocate the buffer, is kept for Finish to rethrow,
        // since nothing may escape a noexcept thread function.
        m_error = std::current_exception();
    }
}

} // namespace vu2
