// A network stream through the player: the "Loading ..." title, the title
// from the stream's metadata, and the end when the server closes.
#include "tests/audio/player/player_support.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vu2::audio::test {
namespace {

// Serves one ICY connection on 127.0.0.1: the clip with `metadata` before
// every block of kMetaint bytes, then closes. Every wait is bounded.
class OneShotRadio {
public:
    // The clip is cut into 4096-byte blocks, each followed by a metadata block.
    static constexpr size_t kMetaint = 4096;

    OneShotRadio(std::vector<uint8_t> clip, std::string metadata)
        : m_clip(std::move(clip))
        , m_metadata(std::move(metadata))
    {
        // The zeroed sockaddr_in leaves the port at 0, so the kernel picks a free one, which
        // getsockname reads back.
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listener, 1);
        socklen_t length = sizeof addr;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // The join needs no signal: Serve ends on its own after sending everything, after a send
    // error, or after waiting at most 10 seconds for a client.
    ~OneShotRadio()
    {
        m_thread.join();
        close(m_listener);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/live"; }

private:
    void Serve()
    {
        pollfd wait{m_listener, POLLIN, 0};
        if (poll(&wait, 1, 10000) <= 0)
            return;
        const int client = accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        std::string request;
        char buffer[1024];
        // The request is read until the blank line, with the same 8192-byte and 5-second bounds as
        // the read loop in the net test.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 8192) {
            pollfd in{client, POLLIN, 0};
            if (poll(&in, 1, 5000) <= 0)
                break;
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
        }
        std::string body
            = "ICY 200 OK\r\nicy-metaint: " + std::to_string(kMetaint) + "\r\ncontent-type: audio/mpeg\r\n\r\n";
        // Each block: kMetaint bytes of audio, a length byte (units of 16), the padded text.
        std::string meta = m_metadata;
        // Padding to whole 16-byte units. Example: "StreamTitle='Artist - Song';StreamUrl='';" is
        // 41 bytes, so it pads to 48 and its length byte is 3.
        meta.resize((meta.size() + 15) / 16 * 16, '\0');
        for (size_t at = 0; at < m_clip.size(); at += kMetaint) {
            const size_t n = std::min(kMetaint, m_clip.size() - at);
            body.append(reinterpret_cast<const char*>(m_clip.data() + at), n);
            // The same metadata follows every full block, and a short final block gets none.
            if (n == kMetaint) {
                body += static_cast<char>(meta.size() / 16);
                body += meta;
            }
        }
        size_t sent = 0;
        // send may accept only part of the buffer, so the loop resends the rest and gives up on
        // the first error.
        while (sent < body.size()) {
            const ssize_t n = send(client, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        // The close is the stream's end, which the test waits for as the end of playback.
        close(client);
    }

    std::vector<uint8_t> m_clip;
    std::string m_metadata;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

TEST(PlayerRadio, TitleComesFromTheStreamMetadataAndTheEndStopsIt)
{
    BoxRecorder boxes;
    OneShotRadio radio(vu2::test::MakeMp3(1.0, 440), "StreamTitle='Artist - Song';StreamUrl='';");
    std::mutex lock;
    std::vector<std::string> titles;
    std::atomic<int> ended{0};
    TBassSimpleFX player(kOwner);
    player.OnTitleChange = [&](TBassSimple* sender) {
        std::lock_guard guard(lock);
        titles.push_back(sender->title);
    };
    player.OnEndPlay = [&](TBassSimple*) { ++ended; };

    player.Play(radio.Url());
    // On failure the first warning box's text is printed to explain why.
    ASSERT_EQ(player.Status(), 1) << (boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text);
    EXPECT_TRUE(player.Radio());
    EXPECT_EQ(player.kbps(), 0); // no file length to divide
    {
        std::lock_guard guard(lock);
        // By the time Play returns, at least two titles have been reported, and the first is the
        // placeholder.
        ASSERT_GE(titles.size(), 2u);
        EXPECT_EQ(titles[0], "Loading ...");
    }
    // The metadata title arrives later, from the stream's first metadata block.
    ASSERT_TRUE(WaitFor([&] { return player.Title() == "Artist - Song"; }));

    ASSERT_TRUE(WaitFor([&] { return ended == 1; }));
    // After the server closes, the player is empty and no longer a radio, but it keeps the
    // address.
    EXPECT_EQ(player.Status(), -1);
    EXPECT_FALSE(player.Radio());
    EXPECT_EQ(player.filename(), radio.Url());
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
} // namespace vu2::audio::test
