#pragma once
// A network stream: libcurl on a thread of its own downloads the body, strips
// the ICY metadata out of it and keeps the audio bytes in a bounded buffer
// for the decoder thread. A full buffer holds the download back (and so, over
// TCP, the server), which is what a paused radio stream needs.
#include "audio/Decoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vu2::audio::detail {

class IcyParser;

class NetStream final : public ByteFeed {
public:
    using MetaSink = std::function<void()>;

    explicit NetStream(std::string url, int timeoutMs);
    ~NetStream() override; // stops the transfer and waits for its thread

    // Waits up to `timeoutMs` until `bytes` audio bytes are buffered or the
    // transfer has ended. kOk when at least some bytes came, else the error.
    int WaitForData(size_t bytes, int timeoutMs);
    // Buffered audio bytes, without taking them.
    size_t Peek(void* out, size_t n);

    size_t Take(void* out, size_t n, int waitMs) override;
    bool Finished() const override;

    // Called on the network thread whenever a metadata text differs from the
    // one before; LastMeta() already holds it. Texts that came before the
    // sink was set are not replayed.
    void SetMetaSink(MetaSink sink);
    std::string LastMeta() const;
    uint64_t ContentLength() const { return contentLength_.load(); } // 0 when not given

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnBody(char* data, size_t size, size_t count, void* user);
    void Run(std::string url, int timeoutMs);
    bool PushAudio(const uint8_t* data, size_t size);
    void PushMeta(const std::string& meta);

    static constexpr size_t kBufferCap = 512 * 1024;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<uint8_t> buffer_; // audio bytes from head_ on
    size_t head_ = 0;
    bool done_ = false;
    int error_ = 0;   // library code once the transfer failed
    std::string lastMeta_;
    MetaSink sink_;

    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> contentLength_{0};
    size_t metaint_ = 0;                  // network thread only
    std::unique_ptr<IcyParser> parser_;
    std::thread thread_;
};

} // namespace vu2::audio::detail
