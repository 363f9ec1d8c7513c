// The Sound page on the PlayStation release: a sound bank's samples listed,
// played through the player at the Option page's rate, saved as WAV or .vag
// and replaced from a WAV at another rate.
#include "app/Unit1.h"
#include "audio/player/bass_simple_fx.h"
#include "document/VagSamples.h"
#include "sound/SpuAdpcm.h"
#include "sound/VabHeader.h"
#include "sound/VagFile.h"
#include "sound/WavAudio.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/window/WindowTestSupport.h"
#include "ui_Unit1.h"

#include <QComboBox>
#include <QDir>
#include <QtTest>

#include <cmath>

using vu2::Bytes;
using vu2::test::ReadBytes;
using vu2::test::WriteBytes;

// Each case writes a new SOUND.DAT from the samples built once per suite, opens it through the
// scan button and drives the Sound page. The list and file names count from 1, while m_samples
// counts from 0, so row 1, "VAG #2" and m_samples[1] are the same sample.
class VagPageTest : public QObject, protected vu2::test::WindowFixture {
    Q_OBJECT

    std::deque<QString>& m_answers = m_user.Answers;
    QStringList& m_messages = m_user.Messages;
    // Encoded sample blocks, filled by initTestCase, in bank order. Tests compare what the window
    // plays, saves or keeps against these exact bytes.
    std::vector<Bytes> m_samples;

    // Builds count 16-bit samples of a sine with amplitude 8000, advancing step radians per
    // sample. With step 0.05, one period spans about 2π / 0.05 ≈ 126 samples.
    static std::vector<int16_t> Sine(size_t count, double step)
    {
        std::vector<int16_t> pcm(count);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>(8000 * std::sin(step * static_cast<double>(i)));
        return pcm;
    }

    // Entry 2 is a header listing each sample's size in order, and entry 3 holds the same samples
    // back to back. The header's sizes therefore locate every sample in the body, which is the
    // layout the window is expected to read.
    std::unique_ptr<TForm1> OpenBank()
    {
        std::vector<uint32_t> sizes;
        Bytes body;
        for (const Bytes& s : m_samples) {
            sizes.push_back(static_cast<uint32_t>(s.size()));
            body.insert(body.end(), s.begin(), s.end());
        }
        WriteBytes(Path("SOUND.DAT"),
            vu2::test::ArchiveBuilder()
                .Add(0, vu2::test::Pattern(900, 3))
                .Add(3, vu2::NewVabHeader(sizes))
                .Add(4, body)
                .Build());
        auto form = NewForm();
        // Cleared after the form is made, so only messages that come from the open and from later
        // steps are counted.
        m_messages.clear();
        // The Mode combo has to be at index 1 before Button1Click, because the open reads the
        // archive for the release that is chosen at that moment.
        form->ui->Mode->setCurrentIndex(1);
        m_answers.push_back(Path("SOUND.DAT"));
        form->Button1Click();
        return form;
    }

private slots:
    void initTestCase()
    {
        PrepareSuite();
        // Three different steps give three samples with different bytes, so a test that picks the
        // wrong row compares unequal.
        for (double step : {0.05, 0.11, 0.3})
            m_samples.push_back(vu2::EncodeVagSample(Sine(2000, step)));
    }

    void init() { PrepareCase(); }

    void samplesAreListedAndPlayAtTheChosenRate()
    {
        auto form = OpenBank();
        QVERIFY(form->ui->SoundB->isEnabled());
        QCOMPARE(form->ui->ListSE->count(), 3);
        QCOMPARE(form->ui->ListSE->item(1)->text(), QStringLiteral("VAG #2 (program 0, tone 1)"));
        QCOMPARE(form->ui->ListBGM->count(), 0);
        QVERIFY(form->Bass);
        form->SoundBClick();
        form->ui->ListSE->setCurrentRow(1);
        form->ListSEClick();
        QCOMPARE(form->Bass->Status(), 1);
        // Before the VagRate combo is touched, the stream is a mono 16-bit WAV of the decoded
        // sample at 22050 Hz.
        QVERIFY(form->SeStream->Data() == vu2::WavFile16Mono(vu2::DecodeAdpcm(m_samples[1]), 22050));

        // Play, with no music, plays the chosen sample; at the rate the Option page says.
        auto* rate = form->findChild<QComboBox*>(QStringLiteral("VagRate"));
        QVERIFY(rate);
        // The rate is chosen by its text rather than its index, so the test does not depend on the
        // order of the combo's items.
        rate->setCurrentIndex(rate->findText(QStringLiteral("11025")));
        form->ui->ListSE->setCurrentRow(2);
        // With ListBGM empty (count 0 above), Play takes the selected sample, and the WAV is
        // rebuilt at the new rate of 11025.
        form->Button16Click();
        QCOMPARE(form->Bass->Status(), 1);
        QVERIFY(form->SeStream->Data() == vu2::WavFile16Mono(vu2::DecodeAdpcm(m_samples[2]), 11025));
        form->Button17Click();
        QVERIFY(m_messages.isEmpty());
    }

    void samplesOutAsWavOrVag()
    {
        auto form = OpenBank();
        form->SoundBClick();
        form->ui->ListSE->setCurrentRow(0);
        m_answers.push_back(Path("first"));
        // The answer "first" has no extension, and the file is read back as first.wav, so a save
        // without an extension writes a WAV.
        form->Button18Click();
        QCOMPARE(m_user.Offered.last(), QStringLiteral("vag-001.wav"));
        QVERIFY(ReadBytes(Path("first.wav")) == vu2::WavFile16Mono(vu2::DecodeAdpcm(m_samples[0]), 22050));
        m_answers.push_back(Path("first.vag"));
        form->Button18Click();
        // The .vag answer keeps the encoded blocks exactly as stored, so they compare equal to
        // m_samples[0] with no decode and re-encode in between.
        QVERIFY(vu2::ReadVagFile(ReadBytes(Path("first.vag"))).Blocks == m_samples[0]);

        m_answers.push_back(Path("all"));
        form->Button19Click();
        QCOMPARE(QDir(Path("all")).entryList(QDir::Files, QDir::Name),
            QStringList({"vag-001.wav", "vag-002.wav", "vag-003.wav"}));
        QVERIFY(ReadBytes(Path("all/vag-003.wav")) == vu2::WavFile16Mono(vu2::DecodeAdpcm(m_samples[2]), 22050));
        QCOMPARE(m_messages.last(), QStringLiteral("Saved 3 files in \"%1\"").arg(Path("all")));
        // The queued true reply answers the question that the second save-all asks, and with it
        // the files come out as .vag instead of .wav.
        m_user.Replies.push_back(true);
        m_answers.push_back(Path("all-vag"));
        form->Button19Click();
        QCOMPARE(QDir(Path("all-vag")).entryList(QDir::Files, QDir::Name),
            QStringList({"vag-001.vag", "vag-002.vag", "vag-003.vag"}));
        QVERIFY(vu2::ReadVagFile(ReadBytes(Path("all-vag/vag-002.vag"))).Blocks == m_samples[1]);
    }

    void replaceFromAWavAtAnotherRate()
    {
        auto form = OpenBank();
        form->SoundBClick();
        form->ui->Bak->setChecked(false);
        // Twice the rate, so twice the samples: the sample comes in at half that count.
        WriteBytes(Path("new.wav"), vu2::WavFile16Mono(Sine(8000, 0.02), 44100));
        form->ui->ListSE->setCurrentRow(1);
        m_answers.push_back(Path("new.wav"));
        form->Button20Click();
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));
        QCOMPARE(form->ui->ListSE->count(), 3);
        QCOMPARE(form->ui->ListSE->currentRow(), 1);
        const std::vector<int16_t> decoded = vu2::DecodeVagSample(form->Cat, 2);
        // The decoded length must lie within 60 of 4000 + 28, so any count from 3969 to 4087
        // passes.
        QVERIFY(std::abs(static_cast<int>(decoded.size()) - (4000 + 28)) < 60);
        // The samples on either side must keep their stored bytes exactly.
        QVERIFY(vu2::VagSampleBytes(form->Cat, 1) == m_samples[0]);
        QVERIFY(vu2::VagSampleBytes(form->Cat, 3) == m_samples[2]);
        // Entry 2 is the header built second in OpenBank. Samples[1] there must now hold the byte
        // size of the replaced sample 2.
        const vu2::VabHeader header = vu2::ReadVabHeader(form->Cat.EntryBytes(2));
        QCOMPARE(header.Samples[1].Size, static_cast<uint32_t>(vu2::VagSampleBytes(form->Cat, 2).size()));
    }
};

// The generated main creates the application and runs the private slots in the order they are
// declared.
QTEST_MAIN(VagPageTest)
#include "vag_page_test.moc"
