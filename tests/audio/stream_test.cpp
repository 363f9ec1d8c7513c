// Streams from memory, files and modules: formats, lengths, playing to the
// end, stopping, pausing, seeking, tags, and bytes that are not audio.
#include "audio/decoders/Decoder.h"
#include "audio/decoders/FormatProbe.h"
#include "tests/audio/layer_support.h"
#include "tests/support/AudioClips.h"
#include "tests/support/SampleData.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace vu2::audio::test {
namespace {

using vu2::test::ClipFrames;

// One clip format to check: a builder for its bytes and the values a stream opened on those bytes
// must report.
struct ClipCase {
    const char* name;
    // Builds the bytes anew on each call; the test passes the result to Keep before opening a
    // stream on its data pointer.
    std::function<std::vector<uint8_t>()> make;
    uint32_t rate;
    uint32_t channels;
    // Expected length in frames per channel. The byte length checked is this times channels times
    // 4 for float output or 2 for 16-bit output.
    uint64_t frames;
    // Content type that BASS_ChannelGetInfo must report. The module case expects a music type
    // rather than a stream type.
    uint32_t ctype;
};

// Returns a new list on each call, so no clip is built until a test calls its make.
std::vector<ClipCase> Clips()
{
    using namespace vu2::test;
    return {
        {"wav16", [] { return MakeWav(0.25, 440, 22050, 1); }, 22050, 1, ClipFrames(0.25, 22050), kCtypeStreamWav},
        {"wavfloat", [] { return MakeWavFloat(0.25, 440, 48000, 2); }, 48000, 2, ClipFrames(0.25, 48000),
            kCtypeStreamWav},
        {"mp3", [] { return MakeMp3(0.5, 440, 44100, 2); }, 44100, 2, ClipFrames(0.5, 44100), kCtypeStreamMp3},
        {"aiff", [] { return MakeAiff(0.25, 440, 44100, 2); }, 44100, 2, ClipFrames(0.25, 44100), kCtypeStreamAiff},
        {"ogg", [] { return MakeOgg(0.25, 440, 44100, 2); }, 44100, 2, ClipFrames(0.25, 44100), kCtypeStreamOgg},
        // Modules render at the output rate.
        {"mod", [] { return MakeMod(); }, 44100, 2, ClipFrames(kModSeconds, 44100), kCtypeMusicMod},
    };
}

// Fixture that adds a temporary folder to LayerTest, for tests that must open streams or modules
// by path.
class LayerStream : public LayerTest {
protected:
    // Writes the bytes under the given name in the fixture's folder and returns the path that was
    // written.
    std::filesystem::path TempFile(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return m_folder.Write(name, bytes);
    }

private:
    vu2::test::TempFolder m_folder{"vu2-layer"};
};

TEST_F(LayerStream, EveryCoreFormatFromMemoryHasItsRateChannelsAndExactLength)
{
    for (const ClipCase& c : Clips()) {
        SCOPED_TRACE(c.name);
        // The bound reference is used for both flag settings, so one buffer serves the float
        // stream and the 16-bit stream.
        const std::vector<uint8_t>& bytes = Keep(c.make());
        // kSampleFloat gives 4-byte samples; 0 gives 16-bit samples. Both must report the same
        // rate, channels and frame count.
        for (uint32_t flags : {kSampleFloat, 0u}) {
            const Handle h = BASS_StreamCreateFile(1, bytes.data(), 0, bytes.size(), flags);
            ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
            ChannelInfo info{};
            ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
            EXPECT_EQ(info.freq, c.rate);
            EXPECT_EQ(info.chans, c.channels);
            EXPECT_EQ(info.ctype, c.ctype);
            // A stream read from memory has no file name to report.
            EXPECT_EQ(info.filename, nullptr);
            // For example, wavfloat (2 channels, float) gives 2 × 4 = 8 bytes per frame, and wav16
            // (1 channel, 16-bit) gives 1 × 2 = 2.
            const uint64_t bytesPerFrame = c.channels * (flags ? 4 : 2);
            const uint64_t length = BASS_ChannelGetLength(h, kPosByte);
            EXPECT_EQ(length, c.frames * bytesPerFrame);
            // The exact double comparison needs the seconds to come out as frames divided by rate,
            // with no rounding drift from the byte count.
            EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, length), static_cast<double>(c.frames) / c.rate);
            // Seconds are converted to whole frames the same way ClipFrames does, then scaled by
            // the frame size, so 0.1 s at 22050 Hz mono 16-bit is ClipFrames(0.1, 22050) × 2
            // bytes.
            EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, 0.1), ClipFrames(0.1, c.rate) * bytesPerFrame);
            // For a memory stream, the end file position is the size of the buffer it was given.
            EXPECT_EQ(BASS_StreamGetFilePosition(h, kFilePosEnd), bytes.size());
            EXPECT_EQ(BASS_ChannelGetPosition(h, kPosByte), 0u);
            EXPECT_TRUE(BASS_StreamFree(h));
        }
    }
}

TEST_F(LayerStream, MusicLoadTakesModulesOnly)
{
    const std::vector<uint8_t>& mod = Keep(vu2::test::MakeMod());
    const Handle music = BASS_MusicLoad(1, mod.data(), 0, static_cast<uint32_t>(mod.size()), kMusicPrescan, 0);
    ASSERT_NE(music, 0u) << BASS_ErrorGetCode();
    // Modules render at 44100 Hz stereo 16-bit here, so each frame is 2 × 2 = 4 bytes.
    EXPECT_EQ(BASS_ChannelGetLength(music, kPosByte), ClipFrames(vu2::test::kModSeconds, 44100) * 2 * 2);
    // A module moves to the start of a row (60 ms, 2646 frames apart), and
    // its position says so.
    ASSERT_TRUE(BASS_ChannelSetPosition(music, BASS_ChannelSeconds2Bytes(music, 0.5), kPosByte));
    // Divides by 4 bytes per frame to turn the byte position into a frame number.
    const uint64_t frame = BASS_ChannelGetPosition(music, kPosByte) / 4;
    // 0.5 s is 22050 frames. The row starts nearest to it are 8 × 2646 = 21168 and 9 × 2646 =
    // 23814, and both lie within the 2646-frame tolerance of the next check.
    EXPECT_EQ(frame % 2646, 0u);
    EXPECT_NEAR(static_cast<double>(frame), 22050.0, 2646.0);

    const auto path = TempFile("song.mod", mod);
    // With kUnicode the path is passed as the platform's native path string, and the reported
    // filename must match it exactly.
    const Handle fromFile = BASS_MusicLoad(0, path.c_str(), 0, 0, kUnicode, 0);
    ASSERT_NE(fromFile, 0u) << BASS_ErrorGetCode();
    ChannelInfo info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(fromFile, &info));
    EXPECT_STREQ(info.filename, path.c_str());

    const std::vector<uint8_t>& wav = Keep(vu2::test::MakeWav(0.1, 440));
    // A WAV that BASS_StreamCreateFile accepts is still refused here, with a file-format error.
    EXPECT_EQ(BASS_MusicLoad(1, wav.data(), 0, static_cast<uint32_t>(wav.size()), 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorFileForm);
}

TEST_F(LayerStream, BytesThatAreNotAudioAreRefused)
{
    // Unloading the plug-ins first makes the FLAC case refused like the other non-audio bytes.
    BASS_PluginFree(0); // FLAC is only read through the plug-in
    // 4000 bytes of 'x', with an English sentence written over the start.
    std::vector<uint8_t> text(4000, 'x');
    const std::string hello = "This is not a sound at all.";
    std::copy(hello.begin(), hello.end(), text.begin());
    std::vector<uint8_t> wavCut = vu2::test::MakeWav(0.1, 440);
    // 30 bytes leaves a RIFF header that claims a fmt chunk but ends before the chunk is complete.
    wavCut.resize(30); // inside the fmt chunk
    std::vector<uint8_t> noise = vu2::test::RandomBytes(8192, 7);
    noise[0] = 0x00; // not an MPEG frame sync
    // One MPEG frame header alone, in the middle of noise, is no MP3.
    std::vector<uint8_t> loneHeader = vu2::test::RandomBytes(8192, 7);
    loneHeader[0] = 0x00;
    const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64}; // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes
    std::copy(std::begin(header), std::end(header), loneHeader.begin() + 100);
    // 100 + 417 is where a second frame would begin after the lone header. Zeroing that byte means
    // no sync follows to confirm the first frame.
    loneHeader[100 + 417] = 0x00;
    std::vector<uint8_t> noChannels = vu2::test::MakeWav(0.1, 440);
    noChannels[22] = 0; // recognised as WAV, but impossible
    // Keep returns references, so the list holds pointers to buffers that stay alive through the
    // loop. The second entry is a bare RIFF/WAVE header with no chunks.
    const std::vector<uint8_t>* cases[] = {
        &Keep(std::move(text)),
        &Keep({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}),
        &Keep(std::move(wavCut)),
        &Keep(std::move(noise)),
        &Keep(std::move(loneHeader)),
        &Keep(std::move(noChannels)),
        &Keep(vu2::test::MakeFlac(0.1, 440)),
    };
    for (const std::vector<uint8_t>* bytes : cases) {
        EXPECT_EQ(BASS_StreamCreateFile(1, bytes->data(), 0, bytes->size(), 0), 0u);
        const int error = BASS_ErrorGetCode();
        // Either error is accepted, because which one is returned depends on how far recognition
        // gets before the data is rejected.
        EXPECT_TRUE(error == kErrorFileForm || error == kErrorFormat) << error;
    }
    // A missing path fails when the file is opened, so the error is kErrorFileOpen and not a
    // format error.
    EXPECT_EQ(BASS_StreamCreateFile(0, "/no/such/file.mp3", 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorFileOpen);
}

TEST_F(LayerStream, MpegDataAfterJunkPlaysFromMemoryAsFromAnMp3File)
{
    const std::vector<uint8_t> mp3 = vu2::test::MakeMp3(0.5, 440);
    // One byte, a few hundred bytes and many kilobytes of zeros come before the real data.
    for (const size_t junk : {size_t(1), size_t(300), size_t(20000)}) {
        SCOPED_TRACE(junk);
        std::vector<uint8_t> bytes(junk, 0x00);
        // A cut frame's tail is the usual junk: it must not hide what follows.
        bytes.insert(bytes.end(), mp3.begin() + 7, mp3.begin() + 7 + std::min<size_t>(junk, 200));
        bytes.insert(bytes.end(), mp3.begin(), mp3.end());
        const std::vector<uint8_t>& kept = Keep(std::move(bytes));
        // The file path carries an .mp3 name. The memory stream below has no name, yet it must
        // find the same type and length.
        const Handle fromFile = BASS_StreamCreateFile(0, TempFile("junk.mp3", kept).c_str(), 0, 0, 0);
        ASSERT_NE(fromFile, 0u) << BASS_ErrorGetCode();
        const Handle fromMemory = BASS_StreamCreateFile(1, kept.data(), 0, kept.size(), 0);
        ASSERT_NE(fromMemory, 0u) << BASS_ErrorGetCode();
        ChannelInfo memoryInfo{}, fileInfo{};
        ASSERT_TRUE(BASS_ChannelGetInfo(fromMemory, &memoryInfo));
        ASSERT_TRUE(BASS_ChannelGetInfo(fromFile, &fileInfo));
        EXPECT_EQ(memoryInfo.ctype, fileInfo.ctype);
        EXPECT_EQ(BASS_ChannelGetLength(fromMemory, kPosByte), BASS_ChannelGetLength(fromFile, kPosByte));
        EXPECT_TRUE(BASS_StreamFree(fromMemory));
        EXPECT_TRUE(BASS_StreamFree(fromFile));
    }
}

TEST_F(LayerStream, FilesAreReadByContentWithTheirTagsAndLength)
{
    const std::vector<uint8_t>& untagged = Keep(vu2::test::MakeMp3(0.5, 440));
    std::vector<uint8_t> tagging = untagged;
    // Adds an ID3v1 tag at the end of a copy of the clip, and the untagged original is kept for
    // the plain file.
    vu2::test::AppendId3v1(tagging, "Title Here", "Some Artist");
    const std::vector<uint8_t>& mp3 = Keep(std::move(tagging));
    // A misleading extension: the bytes decide.
    const auto tagged = TempFile("tagged.wav", mp3);
    const auto plain = TempFile("plain.mp3", untagged);

    // kSampleFloat makes the length below count 8 bytes per stereo frame.
    const Handle h = BASS_StreamCreateFile(0, tagged.c_str(), 0, 0, kSampleFloat | kUnicode);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const char* tag = BASS_ChannelGetTags(h, kTagId3);
    ASSERT_NE(tag, nullptr);
    // ID3v1 layout: the "TAG" marker, then a title field at offset 3 and an artist field at offset
    // 33.
    EXPECT_EQ(std::string(tag, 3), "TAG");
    EXPECT_STREQ(tag + 3, "Title Here");
    EXPECT_STREQ(tag + 33, "Some Artist");
    // The file end position counts every byte of the file, the tag included.
    EXPECT_EQ(BASS_StreamGetFilePosition(h, kFilePosEnd), mp3.size());
    // The tag is not audio.
    EXPECT_EQ(BASS_ChannelGetLength(h, kPosByte), ClipFrames(0.5, 44100) * 8);

    const Handle p = BASS_StreamCreateFile(0, plain.c_str(), 0, 0, 0);
    ASSERT_NE(p, 0u);
    // A file with no tag gives null for both the ID3 and metadata tag queries.
    EXPECT_EQ(BASS_ChannelGetTags(p, kTagId3), nullptr);
    EXPECT_EQ(BASS_ChannelGetTags(p, kTagMeta), nullptr);

    // The same from memory.
    const Handle m = BASS_StreamCreateFile(1, mp3.data(), 0, mp3.size(), 0);
    ASSERT_NE(m, 0u);
    // A memory stream must find the trailing tag just as the file stream does.
    EXPECT_NE(BASS_ChannelGetTags(m, kTagId3), nullptr);
}

TEST_F(LayerStream, PlaysToItsEndAndNotifiesOnceOnTheDispatchThread)
{
    const std::vector<uint8_t>& wav = Keep(vu2::test::MakeWav(0.3, 440));
    const Handle h = BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), kSampleFloat);
    ASSERT_NE(h, 0u);
    // Own keeps the recorder alive for the fixture's lifetime, so a late callback from the
    // dispatch thread does not touch freed memory.
    SyncRecorder& ended = Own<SyncRecorder>();
    ASSERT_NE(BASS_ChannelSetSync(h, kSyncEnd, 0, &SyncRecorder::Proc, &ended), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, 1));
    ASSERT_TRUE(WaitFor([&] { return ended.calls.load() > 0; }));
    // After the first call, an extra wait gives a second, wrong end notification time to show up
    // before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ended.calls.load(), 1);
    // The end notification comes from another thread, not from the test's thread.
    EXPECT_NE(ended.LastThread(), std::this_thread::get_id());
    EXPECT_EQ(ended.channels.at(0), h);
    // Every frame was handed to the output.
    EXPECT_EQ(BASS_ChannelGetPosition(h, kPosByte), BASS_ChannelGetLength(h, kPosByte));
    // A level of 0 means the channel has stopped producing output.
    EXPECT_EQ(BASS_ChannelGetLevel(h), 0u); // not playing any more

    // Played again without restart, an ended stream starts from the top.
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    ASSERT_TRUE(WaitFor([&] { return ended.calls.load() == 2; }));
}

// The player's end notification stops and frees the stream from inside the
// procedure; the free notification follows.
struct FreeingProc {
    SyncRecorder freed;
    // The value -1 marks that OnEnd has not run yet. OnEnd stores the 1 or 0 it gets back, and the
    // atomics carry it to the test thread.
    std::atomic<int> stopResult{-1};
    std::atomic<int> freeResult{-1};
    // Runs on the dispatch thread while the stream's end is being handled. It stops the stream,
    // seeks it, and frees it inside the same callback.
    static void OnEnd(Handle, Handle channel, uint32_t, void* user)
    {
        auto* self = static_cast<FreeingProc*>(user);
        self->stopResult = BASS_ChannelStop(channel);
        // The result of this seek is not recorded. It only checks that seeking inside the end
        // procedure, between stop and free, causes no trouble.
        BASS_ChannelSetPosition(channel, 0, kPosByte);
        self->freeResult = BASS_StreamFree(channel);
    }
};

TEST_F(LayerStream, AnEndProcedureMayStopAndFreeItsStream)
{
    const std::vector<uint8_t>& wav = Keep(vu2::test::MakeWav(0.2, 440));
    const Handle h = BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), 0);
    ASSERT_NE(h, 0u);
    FreeingProc& proc = Own<FreeingProc>();
    BASS_ChannelSetSync(h, kSyncEnd, 0, &FreeingProc::OnEnd, &proc);
    // The free sync records into proc.freed, so the test can wait for the free that OnEnd
    // triggers.
    BASS_ChannelSetSync(h, kSyncFree, 0, &SyncRecorder::Proc, &proc.freed);
    ASSERT_TRUE(BASS_ChannelPlay(h, 1));
    // The free notification is the last event, so waiting for it means OnEnd has already stored
    // both results.
    ASSERT_TRUE(WaitFor([&] { return proc.freed.calls.load() == 1; }));
    EXPECT_EQ(proc.stopResult.load(), 1);
    EXPECT_EQ(proc.freeResult.load(), 1);
    EXPECT_NE(proc.freed.LastThread(), std::this_thread::get_id());
    // Once freed, the handle is no longer valid, and playing it reports a handle error.
    EXPECT_FALSE(BASS_ChannelPlay(h, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorHandle);
}

TEST_F(LayerStream, FreeingTheLibraryFreesItsStreams)
{
    const std::vector<uint8_t>& wav = Keep(vu2::test::MakeWav(0.2, 440));
    const Handle h = BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), 0);
    SyncRecorder& freed = Own<SyncRecorder>();
    BASS_ChannelSetSync(h, kSyncFree, 0, &SyncRecorder::Proc, &freed);
    ASSERT_TRUE(BASS_ChannelPlay(h, 1));
    ASSERT_TRUE(BASS_Free());
    // The free sync is counted before BASS_Free returns, which shows that freeing the library
    // frees its streams synchronously.
    EXPECT_EQ(freed.calls.load(), 1); // ran before BASS_Free returned
    // Initialises the output again so the library is usable after this test.
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
}

TEST_F(LayerStream, PauseAndStopHoldThePositionAndRestartStartsOver)
{
    const std::vector<uint8_t>& wav = Keep(vu2::test::MakeWav(3.0, 440));
    const Handle h = BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), kSampleFloat);
    ASSERT_NE(h, 0u);
    // A stream that has never played cannot be paused, and the call reports kErrorNoPlay.
    EXPECT_FALSE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorNoPlay);
    const auto position = [&] { return BASS_ChannelGetPosition(h, kPosByte); };
    // Waits briefly before reading, so a buffer still being rendered when the state changed is
    // counted before the position is compared.
    const auto settled = [&] {
        // A callback under way when the state changed may still add its buffer.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return position();
    };

    ASSERT_TRUE(BASS_ChannelPlay(h, 1));
    ASSERT_TRUE(WaitFor([&] { return position() > 0; }));
    // Masks to the low 16 bits and expects some signal there while the stream plays.
    EXPECT_GT(BASS_ChannelGetLevel(h) & 0xFFFF, 0u);
    ASSERT_TRUE(BASS_ChannelPause(h));
    // Pausing an already paused stream fails with kErrorAlready and leaves it paused.
    EXPECT_FALSE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorAlready);
    const uint64_t paused = settled();
    // Two settled readings that match show the position does not move while paused.
    EXPECT_EQ(settled(), paused);

    ASSERT_TRUE(BASS_ChannelPlay(h, 0)); // resumes
    // Half a second on, so the restart below is clearly nearer the start.
    ASSERT_TRUE(WaitFor([&] { return position() > paused + 22050 * 8; }));
    ASSERT_TRUE(BASS_ChannelStop(h));
    const uint64_t stopped = settled();
    // Position after the resume and stop is past the paused one, and it then holds still like a
    // pause.
    EXPECT_GT(stopped, paused);
    EXPECT_EQ(settled(), stopped);

    ASSERT_TRUE(BASS_ChannelPlay(h, 1)); // from the start
    // Checked at once after the restart: playback has barely begun, so the position is below where
    // it stopped.
    EXPECT_LT(position(), stopped);
}

TEST_F(LayerStream, SettingThePositionMovesItExactlyAndNotifies)
{
    const std::vector<uint8_t>& mp3 = Keep(vu2::test::MakeMp3(2.0, 440));
    const Handle h = BASS_StreamCreateFile(1, mp3.data(), 0, mp3.size(), kSampleFloat);
    ASSERT_NE(h, 0u);
    SyncRecorder& moved = Own<SyncRecorder>();
    BASS_ChannelSetSync(h, kSyncSetPos, 0, &SyncRecorder::Proc, &moved);
    const uint64_t second = BASS_ChannelSeconds2Bytes(h, 1.0);
    // One second at 44100 Hz stereo float is 44100 × 2 channels × 4 bytes = 352800 bytes.
    EXPECT_EQ(second, 44100u * 8);
    ASSERT_TRUE(BASS_ChannelSetPosition(h, second, kPosByte));
    // The seek is exact: the position reads back as the requested byte offset, with no rounding to
    // a frame block.
    EXPECT_EQ(BASS_ChannelGetPosition(h, kPosByte), second);
    ASSERT_TRUE(WaitFor([&] { return moved.calls.load() == 1; }));
    // The set-position notification is delivered on the dispatch thread and not on the caller's
    // thread.
    EXPECT_NE(moved.LastThread(), std::this_thread::get_id());

    // The end itself is a position; past it is not.
    const uint64_t length = BASS_ChannelGetLength(h, kPosByte);
    EXPECT_TRUE(BASS_ChannelSetPosition(h, length, kPosByte));
    // Eight bytes is one stereo float frame, so one frame past the end is already refused, with
    // kErrorPosition.
    EXPECT_FALSE(BASS_ChannelSetPosition(h, length + 8, kPosByte));
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorPosition);

    // Seeking a stopped stream does not start it; a restart still starts over.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, second, kPosByte));
    // The 60 ms wait would let a started stream move. The position staying put shows that seeking
    // did not start playback.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(BASS_ChannelGetPosition(h, kPosByte), second);
    ASSERT_TRUE(BASS_ChannelPlay(h, 1));
    EXPECT_LT(BASS_ChannelGetPosition(h, kPosByte), second);
}

TEST_F(LayerStream, AttributesAndEqualiserBandsAreChecked)
{
    const std::vector<uint8_t>& wav = Keep(vu2::test::MakeWav(0.1, 440));
    const Handle h = BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), 0);
    EXPECT_TRUE(BASS_ChannelSetAttribute(h, kAttribVolume, 0.5f));
    // An out-of-range pan is accepted and held to -1 rather than refused.
    EXPECT_TRUE(BASS_ChannelSetAttribute(h, kAttribPan, -1.5f)); // held to -1
    // Attribute 99 is not a known attribute type, so it is refused with kErrorIllType.
    EXPECT_FALSE(BASS_ChannelSetAttribute(h, 99, 1.0f));
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorIllType);
    EXPECT_EQ(BASS_ChannelIsSliding(h, kAttribVolume), 0);
    // Handle 0 is not a channel: the call returns 0 and sets kErrorHandle.
    EXPECT_EQ(BASS_ChannelIsSliding(0, kAttribVolume), 0);
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorHandle);

    EXPECT_EQ(BASS_ChannelSetFX(h, 0x12345, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorIllType);
    const Handle fx = BASS_ChannelSetFX(h, kFxPeakEq, 0);
    ASSERT_NE(fx, 0u);
    // The player's band: number, 0.7 octaves, Q 0, centre, gain, all channels.
    for (int32_t band = 0; band < 10; ++band) {
        // Centres double with each band: 32 Hz for band 0 up to 32 × 512 = 16384 Hz for band 9.
        // All of them are below the 22050 Hz Nyquist frequency of 44100 Hz output.
        const PeakEqParams p{band, 0.7f, 0.0f, 32.0f * float(1 << band), 3.0f, -1};
        EXPECT_TRUE(BASS_FXSetParameters(fx, &p)) << band << " " << BASS_ErrorGetCode();
    }
    const PeakEqParams bad[] = {
        {-1, 0.7f, 0, 1000, 3, -1}, // no band number
        {0, 0.7f, 0, 30000, 3, -1}, // above the Nyquist frequency of the output
        {0, 0.0f, 0, 1000, 3, -1}, // neither bandwidth nor Q
    };
    for (const PeakEqParams& p : bad) {
        EXPECT_FALSE(BASS_FXSetParameters(fx, &p));
        EXPECT_EQ(BASS_ErrorGetCode(), kErrorIllParam);
    }
    // Parameters can only be set on an effect handle; a stream handle is rejected with
    // kErrorHandle.
    EXPECT_FALSE(BASS_FXSetParameters(h, &bad[0])); // a stream is no effect
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorHandle);
    BASS_StreamFree(h);
    // Freeing the stream also frees its effect, so the old effect handle is no longer valid.
    EXPECT_FALSE(BASS_FXSetParameters(fx, &bad[0])); // gone with its stream
    EXPECT_EQ(BASS_ErrorGetCode(), kErrorHandle);
}

TEST_F(LayerStream, ASyncProcedureMayFreeTheWholeLibrary)
{
    struct FreeAll {
        std::atomic<int> result{-1};
        // Calls BASS_Free from inside the end procedure on the dispatch thread and stores its
        // result for the test thread.
        static void OnEnd(Handle, Handle, uint32_t, void* user) { static_cast<FreeAll*>(user)->result = BASS_Free(); }
    };
    const std::vector<uint8_t>& wav = Keep(vu2::test::MakeWav(0.1, 440));
    const Handle h = BASS_StreamCreateFile(1, wav.data(), 0, wav.size(), 0);
    FreeAll& proc = Own<FreeAll>();
    SyncRecorder& freed = Own<SyncRecorder>();
    BASS_ChannelSetSync(h, kSyncEnd, 0, &FreeAll::OnEnd, &proc);
    BASS_ChannelSetSync(h, kSyncFree, 0, &SyncRecorder::Proc, &freed);
    ASSERT_TRUE(BASS_ChannelPlay(h, 1));
    // Waits for both OnEnd's result and the free notification that BASS_Free raises for the
    // stream.
    ASSERT_TRUE(WaitFor([&] { return proc.result.load() != -1 && freed.calls.load() == 1; }));
    EXPECT_EQ(proc.result.load(), 1);
    DeviceInfo info{};
    // After BASS_Free there is no device, so BASS_GetInfo fails.
    EXPECT_FALSE(BASS_GetInfo(&info));
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)); // and it starts again
}

// Whatever the bytes, a decoder either refuses them or reaches its end
// within the reads its claimed length allows: cut and damaged copies of
// every clip.
TEST(LayerUntrustedBytes, DamagedClipsAreRefusedOrEndInBoundedWork)
{
    using namespace vu2::test;
    const std::vector<std::vector<uint8_t>> clips
        = {MakeWav(0.2, 440), MakeMp3(0.3, 440), MakeOgg(0.2, 440), MakeAiff(0.2, 440), MakeMod()};
    // Sized for 4096 frames at the largest channel count, so no accepted format can overrun it.
    std::vector<float> out(4096 * detail::kMaxChannels);
    for (size_t c = 0; c < clips.size(); ++c) {
        // Variants 0 to 7 cut the clip short; variants 8 to 23 overwrite bytes at random.
        for (int variant = 0; variant < 24; ++variant) {
            std::vector<uint8_t> bytes = clips[c];
            if (variant < 8) {
                // Keeps (variant + 1) / 9 of the bytes, with integer division. Variant 0 keeps a
                // ninth and variant 7 keeps eight ninths, so each cut is shorter than the clip.
                bytes.resize(bytes.size() * static_cast<size_t>(variant + 1) / 9);
            } else {
                // The seed depends on variant and clip, so each damaged copy is the same on every
                // run and can be reproduced from the trace.
                SampleRng rng(static_cast<uint64_t>(variant * 31 + c));
                // Sixteen random positions get random values. A position may be hit more than
                // once.
                for (int k = 0; k < 16; ++k)
                    bytes[rng.Below(static_cast<uint32_t>(bytes.size()))] = static_cast<uint8_t>(rng.Next());
            }
            SCOPED_TRACE(testing::Message() << "clip " << c << " variant " << variant);
            Handle plugin = 0;
            int error = 0;
            auto decoder = detail::OpenStreamDecoder(
                detail::MemorySource(bytes.data(), bytes.size()), "", 44100, &plugin, &error);
            if (!decoder) {
                // A decoder that is refused must still set an error code.
                EXPECT_NE(error, kOk);
                continue;
            }
            const detail::StreamFormat f = decoder->Format();
            EXPECT_TRUE(detail::PlausibleFormat(f.rate, f.channels));
            // Damage can make a module's song long; only as long as it claims.
            if (f.frames > 60ull * f.rate)
                continue;
            // One read per 4096 claimed frames, plus 50 spare reads. For example, 8820 frames give
            // 8820 / 4096 = 2, plus 50, so 52 reads.
            const uint64_t maxReads = f.frames / 4096 + 50;
            bool ended = false;
            for (uint64_t reads = 0; reads < maxReads && !ended; ++reads)
                ended = decoder->Read(out.data(), 4096).end;
            // Within that budget, the decoder must have signalled its end.
            EXPECT_TRUE(ended);
        }
    }
}

// Junk that mpg123's scan counts as one layer I frame but that decodes to
// more, and a damaged module whose ticks of a fraction of a sample add up to a
// frame more than libopenmpt's length: each stream ends at the length it
// reported, which the player shows.
const uint8_t kMpegJunk[] = {
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0x0A,
    0xEF,
    0xFF,
    0xFF,
    0xFF,
    0x0A,
    0xEF,
    0xFF,
    0x0A,
    0xEF,
    0x60,
    0x60,
    0x60,
    0x60,
    0x60,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0x0A,
    0xEF,
    0xFF,
    0x49,
    0x44,
    0x33,
    0x11,
    0x0A,
    0xEF,
    0x60,
    0x3D,
    0x00,
    0x00,
    0x00,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0x0A,
    0xEF,
    0xFF,
    0xFF,
    0xFF,
    0x0A,
    0xEF,
    0xFF,
    0x0A,
    0xEF,
    0x60,
    0x60,
    0x60,
    0x60,
    0x60,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0xFF,
    0x0A,
    0xEF,
    0xFF,
    0x49,
    0x44,
    0x36,
    0x11,
    0x0A,
    0xEF,
    0x60,
    0x3D,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x00,
    0x0A,
    0xEF,
    0xFF,
    0xFF,
    0x0A,
    0xEF,
    0xFF,
    0x49,
    0x60,
    0x30,
    0xFF,
    0x0A,
    0xEF,
    0xFF,
    0x02,
};

// Reads the whole file as bytes. If the file cannot be opened the result is empty, and the test's
// non-empty check catches that.
std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LayerUntrustedBytes, DamagedStreamsNeverRunPastTheirLength)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // An empty hint leaves the format to the content alone.
        const char* hint; // only the name lets MPEG data start with junk
    };
    const Case cases[] = {
        {"MPEG junk", {std::begin(kMpegJunk), std::end(kMpegJunk)}, ".mp3"},
        {"module", FileBytes(VU2_TEST_DATA_DIR "/module-past-its-length.mod"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        Handle plugin = 0;
        int error = 0;
        auto decoder = detail::OpenStreamDecoder(
            detail::MemorySource(c.bytes.data(), c.bytes.size()), c.hint, 44100, &plugin, &error);
        ASSERT_TRUE(decoder) << error;
        // The claimed frame count is the bound the output is checked against.
        const uint64_t length = decoder->Format().frames;
        std::vector<float> out(4096 * detail::kMaxChannels);
        uint64_t total = 0;
        // At most 100 reads of 4096 frames, which is 409600 frames, so a stream that never ends
        // cannot hang the test.
        for (int reads = 0; reads < 100; ++reads) {
            const detail::ReadResult r = decoder->Read(out.data(), 4096);
            // Counts the frames from every read, including the read that sets end.
            total += r.frames;
            if (r.end)
                break;
        }
        // The frames actually produced must not exceed the length the decoder reported.
        EXPECT_LE(total, length);
    }
}

} // namespace
} // namespace vu2::audio::test
