// Network streams: the ICY metadata parser, and a radio stream served by a
// small server on the loopback interface.
#include "audio/net/IcyParser.h"
#include "tests/audio/layer_support.h"
#include "tests/support/AudioClips.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>

namespace vu2::audio::test {
namespace {

using detail::IcyParser;
using detail::StreamTitle;

// Audio bytes with a metadata block (length byte, text, zero padding) after
// every `metaint` of them; `metas[i]` follows block i ("" = empty block).
std::vector<uint8_t> Interleave(
    const std::vector<uint8_t>& audio, size_t metaint, const std::vector<std::string>& metas)
{
    // Each full run of metaint audio bytes is followed by one metadata block. Example: 1000 audio
    // bytes with metaint 100 give ten full runs, so ten blocks, and the metas beyond the list's
    // end become empty blocks.
    std::vector<uint8_t> out;
    size_t block = 0;
    for (size_t i = 0; i < audio.size(); i += metaint) {
        const size_t n = std::min(metaint, audio.size() - i);
        out.insert(out.end(), audio.begin() + static_cast<ptrdiff_t>(i), audio.begin() + static_cast<ptrdiff_t>(i + n));
        // A short final run ends the output with no block after it, so the stream never ends
        // inside a block.
        if (n < metaint)
            break;
        // Blocks past the end of metas get the empty string, which gives a length byte of 0 and no
        // text.
        const std::string meta = block < metas.size() ? metas[block] : "";
        ++block;
        // The length byte counts 16-byte units, rounded up. Example: "StreamTitle='One';" is 18
        // bytes, so (18 + 15) / 16 = 2 units and 32 - 18 = 14 zero bytes of padding.
        const size_t units = (meta.size() + 15) / 16;
        out.push_back(static_cast<uint8_t>(units));
        out.insert(out.end(), meta.begin(), meta.end());
        out.insert(out.end(), units * 16 - meta.size(), 0);
    }
    return out;
}

TEST(LayerIcy, AudioAndTitlesSurviveAnySplitOfTheBytes)
{
    // Multiplying by 7 varies the bytes, so a dropped, doubled or misplaced byte changes the
    // result rather than matching by chance.
    std::vector<uint8_t> audio(1000);
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = static_cast<uint8_t>(i * 7);
    const std::vector<std::string> metas
        = {"StreamTitle='One';", "", "StreamTitle='Rock 'n' Roll';StreamUrl='';", "StreamTitle='Exactly sixteen!';"};
    const std::vector<uint8_t> stream = Interleave(audio, 100, metas);
    // The empty block is left out of the expectation, so the parser must report only blocks that
    // carry text.
    const std::vector<std::string> expected = {metas[0], metas[2], metas[3]};
    // The chunk sizes fall on and beside the 16-byte unit and the 100-byte metaint, plus single
    // bytes and one read larger than the whole 1122-byte stream. Block state must therefore
    // survive being cut at any point.
    for (size_t chunk : {1u, 2u, 15u, 16u, 17u, 100u, 101u, 4096u}) {
        SCOPED_TRACE(chunk);
        // Each split gets a fresh parser so no partial block carries over from the previous size.
        IcyParser parser(100);
        std::vector<uint8_t> gotAudio;
        std::vector<std::string> gotMetas;
        // The last chunk is clipped with std::min so the final Feed never reads past the stream.
        for (size_t i = 0; i < stream.size(); i += chunk)
            parser.Feed(stream.data() + i, std::min(chunk, stream.size() - i), gotAudio, gotMetas);
        EXPECT_EQ(gotAudio, audio);
        EXPECT_EQ(gotMetas, expected);
    }
    // No metaint: every byte is audio.
    IcyParser plain(0);
    std::vector<uint8_t> gotAudio;
    std::vector<std::string> gotMetas;
    plain.Feed(stream.data(), stream.size(), gotAudio, gotMetas);
    EXPECT_EQ(gotAudio, stream);
    EXPECT_TRUE(gotMetas.empty());
}

TEST(LayerIcy, TitlesEndAtTheClosingQuoteAndSemicolon)
{
    // The title runs to the closing "';", so single quotes inside it stay and doubled quotes are
    // not unescaped. A title with no end keeps the rest of the text, and a lone closing quote is
    // dropped. StreamTitle is found even after other fields.
    const struct {
        const char* meta;
        const char* title; // nullptr: no title
    } cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='';", "Artist - Song"},
        {"StreamTitle='Rock 'n' Roll';", "Rock 'n' Roll"},
        {"StreamTitle='It''s';", "It''s"},
        {"StreamTitle='';", ""},
        {"StreamTitle='No end", "No end"},
        {"StreamTitle='Cut short'", "Cut short"},
        {"StreamUrl='http://x';StreamTitle='Later';", "Later"},
        {"StreamUrl='http://x';", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // StreamTitle returns an optional, and it is empty when the text holds no StreamTitle
        // field.
        const auto title = StreamTitle(c.meta);
        if (c.title) {
            ASSERT_TRUE(title.has_value()) << c.meta;
            EXPECT_EQ(*title, c.title) << c.meta;
        } else {
            EXPECT_FALSE(title.has_value()) << c.meta;
        }
    }
}

// Serves one connection: "ICY 200 OK", metadata every kMetaint bytes, the
// first half of an MP3 with one title, then (once told to go on) the rest
// with another, then closes. Every wait is bounded.
class LoopbackRadio {
public:
    // Both halves of the clip are cut on multiples of this, so every block boundary falls where
    // the client counts it.
    static constexpr size_t kMetaint = 2048;

    // Binding port 0 lets the kernel choose a free loopback port, which getsockname reads back.
    // The thread starts only once m_port is set, so Url() is valid as soon as the constructor
    // returns.
    explicit LoopbackRadio(std::vector<uint8_t> mp3)
        : m_mp3(std::move(mp3))
    {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listener, 1);
        socklen_t len = sizeof addr;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Releasing the promise first means a test that never called GoOn does not leave Serve waiting
    // its full 10 seconds before the join. The listener is closed only after the thread has
    // finished with it.
    ~LoopbackRadio()
    {
        GoOn();
        m_thread.join();
        close(m_listener);
    }

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/radio"; }
    // The exchange makes every call after the first do nothing, since setting a std::promise's
    // value a second time throws std::future_error.
    void GoOn()
    {
        if (!m_released.exchange(true))
            m_go.set_value();
    }
    bool AskedForMetadata() const { return m_askedForMeta.load(); }

private:
    // With no client within 10 seconds, Serve returns without sending anything.
    void Serve()
    {
        pollfd p{m_listener, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            return;
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        std::string request;
        char buf[1024];
        // Reading stops at the blank line ending the headers, at 8192 bytes, on a 5-second
        // silence, or when the peer closes. The server then answers with whatever request it has.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
            pollfd c{client, POLLIN, 0};
            if (poll(&c, 1, 5000) <= 0)
                break;
            const ssize_t n = recv(client, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, static_cast<size_t>(n));
        }
        // Lower-casing lets "Icy-MetaData: 1" in any letter case match the search below.
        for (char& ch : request)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // This flag is written before the head is sent, so a client that has received the answer
        // finds it already set.
        m_askedForMeta = request.find("icy-metadata: 1") != std::string::npos;

        const std::string head = "ICY 200 OK\r\nicy-name: Loopback\r\nicy-metaint: " + std::to_string(kMetaint)
            + "\r\ncontent-type: audio/mpeg\r\n\r\n";
        // Half is rounded down to whole blocks so the second Interleave starts its count in step
        // with the client. Example: a 16000-byte clip gives 8000 / 2048 = 3 blocks, so 6144 bytes
        // go first.
        const size_t half = m_mp3.size() / 2 / kMetaint * kMetaint;
        const std::vector<uint8_t> first(m_mp3.begin(), m_mp3.begin() + static_cast<ptrdiff_t>(half));
        const std::vector<uint8_t> second(m_mp3.begin() + static_cast<ptrdiff_t>(half), m_mp3.end());
        // Each step runs only if the previous one succeeded. Only the first block of each half
        // carries a title, and the second half is never sent if GoOn does not come within 10
        // seconds.
        const bool ok = Send(client, head.data(), head.size())
            && Send(client, Interleave(first, kMetaint, {"StreamTitle='First';"}))
            && m_goFuture.wait_for(std::chrono::seconds(10)) == std::future_status::ready
            && Send(client, Interleave(second, kMetaint, {"StreamTitle='Rock 'n' Roll';StreamUrl='';"}));
        (void)ok;
        // Closing the connection is what ends the stream on the client side, whether or not every
        // send succeeded.
        close(client);
    }
    static bool Send(int fd, const void* data, size_t n)
    {
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would kill
        // the test process. A partial send also counts as failure.
        return send(fd, data, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
    }
    static bool Send(int fd, const std::vector<uint8_t>& bytes) { return Send(fd, bytes.data(), bytes.size()); }

    std::vector<uint8_t> m_mp3;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::promise<void> m_go;
    // m_go is declared above, so it is constructed before this initialiser takes its future.
    std::future<void> m_goFuture = m_go.get_future();
    std::atomic<bool> m_released{false};
    std::atomic<bool> m_askedForMeta{false};
    std::thread m_thread;
};

using LayerNetStream = LayerTest;

TEST_F(LayerNetStream, RadioStreamPlaysWithItsTitles)
{
    // Stereo 44.1 kHz at 128 kbit/s: 16 KB a second, so half of one second
    // holds more than the 4 KB the stream waits for before it starts.
    LoopbackRadio radio(vu2::test::MakeMp3(1.0, 440));
    // A zero handle means failure, and the library's error code is printed with the assertion.
    const Handle h = BASS_StreamCreateURL(radio.Url().c_str(), 0, kSampleFloat | kStreamStatus, nullptr, nullptr);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    EXPECT_TRUE(radio.AskedForMetadata());
    ChannelInfo info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_STREQ(info.filename, radio.Url().c_str());
    // A network stream has no known length and cannot be seeked, so the position call fails with
    // the not-a-file error.
    EXPECT_EQ(BASS_ChannelGetLength(h, kPosByte), UINT64_MAX);
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 0, kPosByte));
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorNotFile);

    // The first title came before any sync could be set: it is in the tags.
    ASSERT_TRUE(WaitFor([&] { return BASS_ChannelGetTags(h, kTagMeta) != nullptr; }));
    EXPECT_STREQ(BASS_ChannelGetTags(h, kTagMeta), "StreamTitle='First';");

    SyncRecorder& meta = Own<SyncRecorder>();
    SyncRecorder& ended = Own<SyncRecorder>();
    // Both syncs are set before GoOn, so the second title's block, which the server sends only
    // after GoOn, cannot arrive before the sync exists.
    BASS_ChannelSetSync(h, kSyncMeta, 0, &SyncRecorder::Proc, &meta);
    BASS_ChannelSetSync(h, kSyncEnd, 0, &SyncRecorder::Proc, &ended);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    radio.GoOn();
    ASSERT_TRUE(WaitFor([&] { return meta.calls.load() == 1; }));
    // The sync callback must run on a thread other than the test's own.
    EXPECT_NE(meta.LastThread(), std::this_thread::get_id());
    const char* text = BASS_ChannelGetTags(h, kTagMeta);
    ASSERT_NE(text, nullptr);
    // value_or("") makes a missing title fail the comparison instead of dereferencing an empty
    // optional.
    EXPECT_EQ(detail::StreamTitle(text).value_or(""), "Rock 'n' Roll");

    // The server closing ends the stream once its audio has been heard.
    ASSERT_TRUE(WaitFor([&] { return ended.calls.load() == 1; }));
    // One second of stereo float audio is 44100 frames of 2 channels at 4 bytes each, which is
    // 352800 bytes.
    EXPECT_EQ(BASS_ChannelGetPosition(h, kPosByte), 44100u * 8);
}

TEST_F(LayerNetStream, NoServerMeansNoStream)
{
    // A port that was just free: nothing listens there.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    // Binding port 0 and reading it back finds a port the kernel considers free. Closing the
    // socket leaves nothing listening there.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    close(s);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    // A refused connection makes creation return 0 with the file-open error.
    EXPECT_EQ(BASS_StreamCreateURL(url.c_str(), 0, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorFileOpen);
}

} // namespace
} // namespace vu2::audio::test
