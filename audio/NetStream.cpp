/*
 * Runs one HTTP(S) download per NetStream on its own thread through the libcurl multi interface.
 * The header callback picks up icy-metaint and Content-Length anew for each response. The body
 * callback passes bytes through an IcyParser, forwards changed metadata texts to the sink, and
 * appends audio to a buffer capped at kBufferCap, blocking while it is full. Readers on other
 * threads use WaitForData, Peek and Take under the same mutex and condition variable. Run sets
 * done_ and error_ last, which lets Finished and WaitForData tell an ended transfer from a slow
 * one.
 */
#include "audio/NetStream.h"

#include "audio/AudioLibrary.h"
#include "audio/IcyParser.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>

namespace vu2::audio::detail {

namespace {

// Every constructor calls this; call_once makes the global start-up run a single time per process,
// whichever thread gets there first.
void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Timeouts and bad URLs or schemes keep codes of their own; every other failure, including HTTP
// errors (through FAILONERROR) and the abort that a stop causes, reads as a file that could not be
// opened.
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
    // The name must be followed directly by ':'; "icy-metaint:" with nothing after it still
    // matches, gives an empty value, and ParseCount turns that into 0.
    if (line.size() <= name.size() || line[name.size()] != ':' || strncasecmp(line.data(), name.data(), name.size()) != 0)
        return false;
    std::string_view v = line.substr(name.size() + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    // Trims the CR LF that curl leaves on each header line, plus trailing spaces; trailing tabs
    // stay and make ParseCount give 0.
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
        v.remove_suffix(1);
    *value = v;
    return true;
}

// Decimal digits only: a sign, a space, any other character, an empty text, or a value about to
// pass UINT64_MAX all give 0.
uint64_t ParseCount(std::string_view v)
{
    uint64_t n = 0;
    for (char c : v) {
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
    // The thread captures this, so it runs only after every member is built; the url moves into
    // the lambda, giving Run its own copy.
    thread_ = std::thread([this, url = std::move(url), timeoutMs]() mutable { Run(std::move(url), timeoutMs); });
}

// stop_ makes PushAudio give up at its next check and the Run loop leave within about one 100 ms
// poll; join must finish before the members the thread uses are destroyed.
NetStream::~NetStream()
{
    stop_.store(true);
    cv_.notify_all();
    thread_.join();
}

size_t NetStream::OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<NetStream*>(user);
    const std::string_view line(data, size * count);
    std::string_view value;
    // Each redirect hop brings its own status line, so values from the earlier response are
    // dropped; clearing parser_ makes OnBody build a new one with this response's metaint.
    if (line.starts_with("HTTP/") || line.starts_with("ICY ")) {
        // A new response (after a redirect): its own headers count.
        self->metaint_ = 0;
        self->parser_.reset();
        self->contentLength_.store(0);
    } else if (HeaderValue(line, "icy-metaint", &value)) {
        const uint64_t n = ParseCount(value);
        // An interval above 1 << 24 bytes is replaced by 0, as is one that does not parse.
        self->metaint_ = n <= (1u << 24) ? static_cast<size_t>(n) : 0;
    } else if (HeaderValue(line, "content-length", &value)) {
        self->contentLength_.store(ParseCount(value));
    }
    return size * count;
}

size_t NetStream::OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<NetStream*>(user);
    if (!self->parser_)
        self->parser_ = std::make_unique<IcyParser>(self->metaint_);
    std::vector<uint8_t> audio;
    std::vector<std::string> metas;
    // Feed splits the chunk into audio bytes and whole metadata texts; the texts are pushed before
    // that chunk's audio.
    self->parser_->Feed(reinterpret_cast<const uint8_t*>(data), size * count, audio, metas);
    for (const std::string& meta : metas)
        self->PushMeta(meta);
    if (!self->PushAudio(audio.data(), audio.size()))
        return 0; // stopping: makes curl end the transfer
    return size * count;
}

// While the buffer holds the full cap it waits in 50 ms steps, so a stop is seen even without a
// notify. Bytes already taken are erased only once head_ reaches half the vector: with 600000
// stored and head_ at 300000, the first 300000 go and head_ returns to 0.
bool NetStream::PushAudio(const uint8_t* data, size_t size)
{
    std::unique_lock lock(mutex_);
    while (size > 0) {
        if (stop_.load())
            return false;
        const size_t held = buffer_.size() - head_;
        if (held >= kBufferCap) {
            cv_.wait_for(lock, std::chrono::milliseconds(50));
            continue;
        }
        if (head_ > 0 && head_ >= buffer_.size() / 2) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(head_));
            head_ = 0;
        }
        // With 500000 held, n is at most 524288 - 500000 = 24288; the rest waits for the next pass
        // of the loop.
        const size_t n = std::min(size, kBufferCap - held);
        buffer_.insert(buffer_.end(), data, data + n);
        data += n;
        size -= n;
        cv_.notify_all();
    }
    return true;
}

// Repeats of the last text are dropped. The sink is copied under the lock and called outside it,
// so a sink that calls LastMeta does not block on the same mutex.
void NetStream::PushMeta(const std::string& meta)
{
    MetaSink sink;
    {
        std::lock_guard lock(mutex_);
        if (meta == lastMeta_)
            return;
        lastMeta_ = meta;
        sink = sink_;
    }
    if (sink)
        sink();
}

// The multi handle and its 100 ms poll let the loop see stop_ even while no data arrives.
void NetStream::Run(std::string url, int timeoutMs)
{
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    curl_slist* headers = curl_slist_append(nullptr, "Icy-MetaData: 1");
    // Old servers answer "ICY 200 OK" in place of an HTTP status line.
    curl_slist* aliases = curl_slist_append(nullptr, "ICY 200 OK");
    // Stays the result when a handle or list could not be made, which ErrorFor turns into
    // kErrorFileOpen.
    CURLcode result = CURLE_FAILED_INIT;
    if (easy && multi && headers && aliases) {
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
        // HTTP statuses of 400 and above end the transfer as an error, so an error page never
        // reaches the parser as audio.
        curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
        // Only connecting is timed; once connected, a stream may run for any length of time.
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
        while (running && !stop_.load()) {
            if (curl_multi_perform(multi, &running) != CURLM_OK)
                break;
            if (running)
                curl_multi_poll(multi, nullptr, 0, 100, nullptr); // wakes to look at stop_
        }
        // A finished transfer leaves a DONE message carrying its result; after a multi error with
        // no stop there is none, and result keeps CURLE_FAILED_INIT.
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE)
                result = msg->data.result;
        // A stopped transfer never ends with kOk, whatever curl reported.
        if (stop_.load())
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
        // Both are set together under the lock, so a reader that sees done_ also sees the final
        // error.
        std::lock_guard lock(mutex_);
        done_ = true;
        error_ = ErrorFor(result);
    }
    cv_.notify_all();
}

// Gives kOk whenever any byte is held, even fewer than `bytes`: asking for 4096 and timing out
// with 100 buffered is still kOk. Only an empty buffer yields kErrorTimeout (transfer still
// running) or the transfer's error.
int NetStream::WaitForData(size_t bytes, int timeoutMs)
{
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return done_ || buffer_.size() - head_ >= bytes; });
    if (buffer_.size() > head_)
        return kOk;
    if (!done_)
        return kErrorTimeout;
    return error_ != kOk ? error_ : kErrorFileForm; // an empty body
}

// head_ does not move, so Take returns the same bytes again later.
size_t NetStream::Peek(void* out, size_t n)
{
    std::lock_guard lock(mutex_);
    const size_t k = std::min(n, buffer_.size() - head_);
    std::memcpy(out, buffer_.data() + head_, k);
    return k;
}

// Waits only for a positive waitMs, and only until the first byte or the end, then hands back
// whatever is held up to n, which may be 0.
size_t NetStream::Take(void* out, size_t n, int waitMs)
{
    std::unique_lock lock(mutex_);
    if (waitMs > 0)
        cv_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return done_ || buffer_.size() > head_; });
    const size_t k = std::min(n, buffer_.size() - head_);
    std::memcpy(out, buffer_.data() + head_, k);
    head_ += k;
    if (k > 0)
        cv_.notify_all(); // room for the network thread
    return k;
}

// True only once the transfer is over, failed or not, and every buffered byte has been taken.
bool NetStream::Finished() const
{
    std::lock_guard lock(mutex_);
    return done_ && buffer_.size() == head_;
}

void NetStream::SetMetaSink(MetaSink sink)
{
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

std::string NetStream::LastMeta() const
{
    std::lock_guard lock(mutex_);
    return lastMeta_;
}

} // namespace vu2::audio::detail
