#pragma once
// A network stream: libcurl on a thread of its own downloads the body, strips
// the ICY metadata out of it and keeps the audio bytes in a bounded buffer
// for the decoder thread. A full buffer holds the download back (and so, over
// TCP, the server), which is what a paused radio stream needs.
#include "audio/decoders/Decoder.h"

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
    uint64_t ContentLength() const { return m_contentLength.load(); } // 0 when not given

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnBody(char* data, size_t size, size_t count, void* user);
    void Run(std::string url, int timeoutMs);
    bool PushAudio(const uint8_t* data, size_t size);
    void PushMeta(const std::string& meta);

    static constexpr size_t kBufferCap = 512 * 1024;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<uint8_t> m_buffer; // audio bytes from m_head on
    size_t m_head = 0;
    bool m_done = false;
    int m_error = 0; // library code once the transfer failed
    std::string m_lastMeta;
    MetaSink m_sink;

    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_contentLength{0};
    size_t m_metaint = 0; // network thread only
    std::unique_ptr<IcyParser> m_parser;
    std::thread m_thread;
};

} // namespace vu2::audio::detail
