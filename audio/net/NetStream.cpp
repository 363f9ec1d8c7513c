/*
 * Runs a libcurl multi transfer on a thread of its own. The header callback reads icy-metaint and
 * Content-Length. The body callback splits each chunk through an IcyParser and pushes the audio
 * into a buffer capped at kBufferCap, blocking while the buffer is full. Readers take bytes from
 * m_head under the same mutex and condition variable. When the transfer ends, the network thread
 * records its result and m_done.
 */
#include "audio/net/NetStream.h"

#include "audio/AudioLibrary.h"
#include "audio/net/IcyParser.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>

namespace vu2::audio::detail {

namespace {

void InitCurlOnce()
{
    static std::once_flag once;
    // curl_global_init runs once per process, before the first easy handle is made on any thread.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Every failure other than a timeout or a bad URL or scheme reports as a file-open error. That
// includes an HTTP error status, under CURLOPT_FAILONERROR.
int ErrorFor(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return kOk;
    case CURLE_OPERATION_TIMEDOUT:
        return kErrorTimeout;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return kErrorIllParam;
    default:
        return kErrorFileOpen;
    }
}

// "Name: value" when the header line is that name (any case).
bool HeaderValue(std::string_view line, std::string_view name, std::string_view* value)
{
    // The name must be followed directly by the colon, so a space before it does not match. A line
    // no longer than the name is rejected before it is indexed.
    if (line.size() <= name.size() || line[name.size()] != ':'
        || strncasecmp(line.data(), name.data(), name.size()) != 0)
        return false;
    std::string_view v = line.substr(name.size() + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
        v.remove_suffix(1);
    *value = v;
    return true;
}

uint64_t ParseCount(std::string_view v)
{
    uint64_t n = 0;
    for (char c : v) {
        // A non-digit gives 0, which callers treat as absent, and so does an empty value or one
        // that nears UINT64_MAX.
        if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10)
            return 0;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    return n;
}

} // namespace

NetStream::NetStream(std::string url, int timeoutMs)
{
    InitCurlOnce();
    m_thread = std::thread([this, url = std::move(url), timeoutMs]() mutable { Run(std::move(url), timeoutMs); });
}

NetStream::~NetStream()
{
    m_stop.store(true);
    m_cv.notify_all();
    m_thread.join();
}

size_t NetStream::OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<NetStream*>(user);
    const std::string_view line(data, size * count);
    std::string_view value;
    if (line.starts_with("HTTP/") || line.starts_with("ICY ")) {
        // A new response (after a redirect): its own headers count.
        self->m_metaint = 0;
        self->m_parser.reset();
        self->m_contentLength.store(0);
    } else if (HeaderValue(line, "icy-metaint", &value)) {
        const uint64_t n = ParseCount(value);
        // A metaint above 1 << 24 is treated as absent, so every byte counts as audio.
        self->m_metaint = n <= (1u << 24) ? static_cast<size_t>(n) : 0;
    } else if (HeaderValue(line, "content-length", &value)) {
        self->m_contentLength.store(ParseCount(value));
    }
    return size * count;
}

size_t NetStream::OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<NetStream*>(user);
    // The parser is made on the first body chunk of each response, after that response's headers
    // have set m_metaint.
    if (!self->m_parser)
        self->m_parser = std::make_unique<IcyParser>(self->m_metaint);
    std::vector<uint8_t> audio;
    std::vector<std::string> metas;
    self->m_parser->Feed(reinterpret_cast<const uint8_t*>(data), size * count, audio, metas);
    for (const std::string& meta : metas)
        self->PushMeta(meta);
    if (!self->PushAudio(audio.data(), audio.size()))
        return 0; // stopping: makes curl end the transfer
    return size * count;
}

bool NetStream::PushAudio(const uint8_t* data, size_t size)
{
    std::unique_lock lock(m_mutex);
    while (size > 0) {
        if (m_stop.load())
            return false;
        const size_t held = m_buffer.size() - m_head;
        if (held >= kBufferCap) {
            // The timed wait also rechecks m_stop and the free space every 50 ms, not only when
            // Take notifies.
            m_cv.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        // Compacts only once the consumed part is at least half the vector, so an erase moves no
        // more bytes than it frees. For example, 600 KiB held with m_head at 400 KiB moves 200
        // KiB.
        if (m_head > 0 && m_head >= m_buffer.size() / 2) {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(m_head));
            m_head = 0;
        }
        const size_t n = std::min(size, kBufferCap - held);
        m_buffer.insert(m_buffer.end(), data, data + n);
        data += n;
        size -= n;
        m_cv.notify_all();
    }
    return true;
}

void NetStream::PushMeta(const std::string& meta)
{
    MetaSink sink;
    {
        std::lock_guard lock(m_mutex);
        // Repeated identical texts never reach the sink. The sink is called outside the lock, so
        // it may call LastMeta without deadlock.
        if (meta == m_lastMeta)
            return;
        m_lastMeta = meta;
        sink = m_sink;
    }
    if (sink)
        sink();
}

void NetStream::Run(std::string url, int timeoutMs)
{
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    curl_slist* headers = curl_slist_append(nullptr, "Icy-MetaData: 1");
    // Old servers answer "ICY 200 OK" in place of an HTTP status line.
    curl_slist* aliases = curl_slist_append(nullptr, "ICY 200 OK");
    CURLcode result = CURLE_FAILED_INIT;
    if (easy && multi && headers && aliases) {
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1"); // a proxy cannot reach our loopback
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "VU2VU");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_HTTP200ALIASES, aliases);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &NetStream::OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &NetStream::OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_multi_add_handle(multi, easy);
        int running = 1;
        while (running && !m_stop.load()) {
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                break;
            if (running)
                curl_multi_poll(multi, nullptr, 0, 100, nullptr); // wakes to look at m_stop
        }
        int left = 0;
        // The last DONE message gives the result. If the loop broke early, none may exist and
        // result keeps CURLE_FAILED_INIT.
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE)
                result = msg->data.result;
        // A stop overrides whatever curl reported, including the failure caused by a body callback
        // returning 0.
        if (m_stop.load())
            result = CURLE_ABORTED_BY_CALLBACK;
        curl_multi_remove_handle(multi, easy);
    }
    curl_slist_free_all(aliases);
    curl_slist_free_all(headers);
    if (multi)
        curl_multi_cleanup(multi);
    if (easy)
        curl_easy_cleanup(easy);
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_error = ErrorFor(result);
    }
    m_cv.notify_all();
}

int NetStream::WaitForData(size_t bytes, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    m_cv.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&] { return m_done || m_buffer.size() - m_head >= bytes; });
    // Any buffered byte gives kOk, even if fewer than `bytes` arrived, so a short body after the
    // end still plays.
    if (m_buffer.size() > m_head)
        return kOk;
    if (!m_done)
        return kErrorTimeout;
    return m_error != kOk ? m_error : kErrorFileForm; // an empty body
}

size_t NetStream::Peek(void* out, size_t n)
{
    std::lock_guard lock(m_mutex);
    const size_t k = std::min(n, m_buffer.size() - m_head);
    std::memcpy(out, m_buffer.data() + m_head, k);
    return k;
}

size_t NetStream::Take(void* out, size_t n, int waitMs)
{
    std::unique_lock lock(m_mutex);
    // A waitMs of 0 or below returns at once with whatever is buffered, possibly 0 bytes.
    if (waitMs > 0)
        m_cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_done || m_buffer.size() > m_head; });
    const size_t k = std::min(n, m_buffer.size() - m_head);
    std::memcpy(out, m_buffer.data() + m_head, k);
    m_head += k;
    if (k > 0)
        m_cv.notify_all(); // room for the network thread
    return k;
}

bool NetStream::Finished() const
{
    std::lock_guard lock(m_mutex);
    // True only once the transfer has ended, whether it failed or not, and every buffered byte has
    // been taken.
    return m_done && m_buffer.size() == m_head;
}

void NetStream::SetMetaSink(MetaSink sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

std::string NetStream::LastMeta() const
{
    std::lock_guard lock(m_mutex);
    return m_lastMeta;
}

} // namespace vu2::audio::detail
