#pragma once
// A new file's SHA-256 read from the file itself while it is being written:
// a thread of its own reads the bytes the writer has put down so far, so by
// the time the last byte is written most of the file is hashed, and the
// writer is never held up. What is hashed is what the file holds, so the hash
// also stands for reading the file back.
#include "base/Stream.h"
#include "document/HistoryHash.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

namespace vu2 {

// Writes through to `out`, in order only: it refuses to seek or read.
class TrailingHash final : public Stream {
public:
    explicit TrailingHash(FileStream& out);
    ~TrailingHash() override;
    TrailingHash(const TrailingHash&) = delete;
    TrailingHash& operator=(const TrailingHash&) = delete;

    int64_t Size() const override { return m_out.Size(); }
    int64_t Position() const override { return m_out.Position(); }
    void Seek(int64_t) override;
    size_t Read(void*, size_t) override;
    void SetSize(int64_t) override;
    void Write(const void* buffer, size_t count) override;

    // Once nothing more is written: the SHA-256 of everything written, as
    // the file holds it. Throws what reading the file threw.
    Sha256 Finish();

private:
    void Run() noexcept;

    FileStream& m_out;
    FileStream m_in;
    std::mutex m_mutex;
    std::condition_variable m_more;
    int64_t m_written = 0;
    bool m_done = false;
    Sha256 m_sha{};
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace vu2
