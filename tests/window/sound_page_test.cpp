// The Sound page on SDL's dummy driver: playing tracks and moving on to the
// next one, stopping, the position and volume bars, extracting and replacing a
// track, and playing an effect.
#include "app/FileDialog.h"
#include "app/Messages.h"
#include "app/StyleService.h"
#include "app/Unit1.h"
#include "audio/player/bass_simple_fx.h"
#include "document/EffectList.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/AudioClips.h"
#include "tests/window/WindowTestSupport.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <deque>
#include <memory>

using vu2::Bytes;
using vu2::test::ArchiveBuilder;
using vu2::test::ReadBytes;
using vu2::test::WriteBytes;

class SoundPageTest : public QObject, protected vu2::test::WindowFixture {
    Q_OBJECT

    std::deque<QString>& m_answers = m_user.Answers;
    QStringList& m_messages = m_user.Messages;
    Bytes m_archive;
    Bytes m_effect;
    Bytes m_effect2;
    Bytes m_bank;

    // Three short tracks behind other entries, so a track's number is not its
    // entry's, and records whose parameter words a rewrite must keep.
    ArchiveBuilder Archive() const
    {
        ArchiveBuilder b;
        b.Add(0, vu2::test::Pattern(3000, 21))
            .Add(4, vu2::test::MakeMp3(0.4, 440), {0x1111, 0x2222, 0x3333, 0x4444})
            .Add(3, m_bank)
            .Add(0, vu2::test::Pattern(700, 22), {7, 8, 9, 10})
            .Add(4, vu2::test::MakeMp3(0.4, 660), {0x5151, 0x6262, 0x7373, 0x8484})
            .Add(4, vu2::test::MakeMp3(0.4, 550), {0x0A0A, 0x0B0B, 0x0C0C, 0x0D0D});
        return b;
    }

    std::unique_ptr<TForm1> OpenArchive()
    {
        auto form = NewForm();
        m_messages.clear(); // only what the test's own steps cause counts
        WriteBytes(Path("MUSIC.DAT"), m_archive);
        m_answers.push_back(Path("MUSIC.DAT"));
        form->Button1Click();
        return form;
    }

private slots:
    void initTestCase()
    {
        PrepareSuite();
        // A bank of two effects; the tracks come with the archive.
        m_effect = vu2::test::MakeWav(0.2, 880);
        m_effect2 = vu2::test::MakeWav(0.3, 440);
        const Bytes& effect2 = m_effect2;
        const uint32_t second = 512 + uint32_t(m_effect.size());
        m_bank = vu2::test::SoundBank({{512, uint32_t(m_effect.size())}, {second, uint32_t(effect2.size())}, {0, 0}},
            false, second + effect2.size());
        std::copy(m_effect.begin(), m_effect.end(), m_bank.begin() + 512);
        std::copy(effect2.begin(), effect2.end(), m_bank.begin() + second);
        m_archive = Archive().Build();
    }

    void init() { PrepareCase(); }

    // What reaches the output, through SDL's disk driver: the effect, then
    // silence. The end of an effect is no cue for the music. The first case
    // of the suite: the player opens the output device once a process.
    void anEffectPlaysAndTheMusicStaysQuiet()
    {
        const QString output = Path("output.raw");
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", QFile::encodeName(output));
        auto form = OpenArchive();
        qputenv("SDL_AUDIODRIVER", "dummy");
        QVERIFY(form->Bass);
        QCOMPARE(form->ui->ListSE->count(), 2);
        form->SoundBClick();
        QCOMPARE(form->ui->ListBGM->currentRow(), 0);
        form->ui->ListSE->setCurrentRow(0);
        form->ListSEClick();
        QCOMPARE(form->Bass->Status(), 1);
        QVERIFY(form->SeStream->Data() == m_effect);
        // A second click replaces the effect while the first may still play.
        form->ui->ListSE->setCurrentRow(1);
        form->ListSEClick();
        QCOMPARE(form->Bass->Status(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(form->Bass->Status(), -1, 10000);
        // Long enough for a track's queued start to have come and been heard.
        QTest::qWait(700);
        const qint64 heardUpToNow = QFileInfo(output).size();
        QTest::qWait(700);
        QCOMPARE(form->Bass->Status(), -1);
        QCOMPARE(form->ui->ListBGM->currentRow(), 0);
        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray heard = file.readAll();
        QVERIFY2(heard.count('\0') < heard.size(), "the effect never reached the output");
        const QByteArray after = heard.mid(heardUpToNow);
        QVERIFY2(after.count('\0') == after.size(), "something played after the effect");
    }

    void tracksPlayOneAfterAnother()
    {
        auto form = OpenArchive();
        QVERIFY(form->Bass);
        form->SoundBClick();
        QCOMPARE(form->ui->PagesMenu->currentIndex(), 2);
        QCOMPARE(form->ui->ListBGM->currentRow(), 0);
        form->ui->ListBGM->setCurrentRow(1);
        form->Button16Click();
        QCOMPARE(form->Bass->Status(), 1);
        // Track 2 ends; track 3 starts by itself, then playback stops on it.
        QTRY_COMPARE_WITH_TIMEOUT(form->ui->ListBGM->currentRow(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(form->Bass->Status(), -1, 10000);
        QCOMPARE(form->ui->ListBGM->currentRow(), 2);
        QVERIFY(m_messages.isEmpty());
    }

    void stopEmptiesThePositionDisplay()
    {
        auto form = OpenArchive();
        form->SoundBClick();
        form->Button16Click();
        QCOMPARE(form->ui->ProgressBar1->maximum(), 0); // 0.4 s rounds to 0
        form->Button17Click();
        QCOMPARE(form->Bass->Status(), -1);
        form->Timer1Timer();
        QCOMPARE(form->ui->ProgressBar1->value(), 0);
        QCOMPARE(form->ui->Progress->text(), QStringLiteral("00:00-00:00"));
    }

    void volumeBarFollowsTheMouse()
    {
        auto form = OpenArchive();
        form->ProgressBar2MouseMove(Qt::LeftButton, 161, 5);
        QCOMPARE(form->ui->ProgressBar2->value(), 50);
        QCOMPARE(form->ui->Volume->text(), QStringLiteral("Volume-50%"));
        QCOMPARE(int(form->Bass->Volume()), 50);
        // Without a button the bar keeps its value, which is applied again.
        form->Bass->SetVolume(10);
        form->ProgressBar2MouseMove(Qt::NoButton, 300, 5);
        QCOMPARE(form->ui->ProgressBar2->value(), 50);
        QCOMPARE(int(form->Bass->Volume()), 50);
        form->ProgressBar2MouseUp(Qt::LeftButton, 400, 5);
        QCOMPARE(form->ui->ProgressBar2->value(), 100);

        // Dragging the position bar stops the timer until the button is let go.
        form->ui->ProgressBar1->setMaximum(187);
        form->ProgressBar1MouseMove(Qt::LeftButton, 1000, 5);
        QVERIFY(!form->Timer1->isActive());
        QCOMPARE(form->ui->ProgressBar1->value(), 187);
        form->ProgressBar1MouseUp(Qt::LeftButton, 1000, 5);
        QVERIFY(form->Timer1->isActive());
    }

    void extractAndReplaceATrack()
    {
        auto form = OpenArchive();
        form->SoundBClick();
        QCOMPARE(form->ui->ListBGM->count(), 3);
        form->ui->ListBGM->setCurrentRow(1); // track 2, entry 5
        // Whatever the command before left in the save dialog, an MP3 is offered.
        form->ChangeFilter(true, 7);
        m_answers.push_back(Path("track2.mp3"));
        form->Button14Click();
        QCOMPARE(form->S.DefaultExt, QStringLiteral("*.mp3"));
        QCOMPARE(ReadBytes(Path("track2.mp3")), vu2::test::MakeMp3(0.4, 660));

        // A longer track moves the last entry by whole sectors; every record keeps its words.
        const Bytes longer = vu2::test::MakeMp3(1.0, 330);
        WriteBytes(Path("new.mp3"), longer);
        m_answers.push_back(Path("new.mp3"));
        form->ui->ListBGM->setCurrentRow(1);
        form->Button15Click();
        ArchiveBuilder expected = Archive();
        expected.At(5).Data = longer;
        QVERIFY(ReadBytes(Path("MUSIC.DAT")) == expected.Build());
        QCOMPARE(form->ui->ListBGM->count(), 3);
        QCOMPARE(form->ui->ListBGM->currentRow(), 1);
        // With nothing selected extracting and replacing do nothing; Play
        // plays the first track.
        form->ui->ListBGM->setCurrentRow(-1);
        const size_t answers = m_answers.size();
        form->Button14Click();
        form->Button15Click();
        QCOMPARE(m_answers.size(), answers);
        QCOMPARE(form->Bass->Status(), -1);
        form->Button16Click();
        QCOMPARE(form->ui->ListBGM->currentRow(), 0);
        QCOMPARE(form->Bass->Status(), 1);
    }

    void effectsOutToFiles()
    {
        auto form = OpenArchive();
        form->SoundBClick();
        form->ui->ListSE->setCurrentRow(1);
        m_answers.push_back(Path("one.wav"));
        form->Button18Click();
        QCOMPARE(m_user.Offered.last(), QStringLiteral("se-002.wav"));
        QVERIFY(ReadBytes(Path("one.wav")) == m_effect2);

        m_answers.push_back(Path("effects"));
        form->Button19Click();
        QCOMPARE(QDir(Path("effects")).entryList(QDir::Files, QDir::Name), QStringList({"se-001.wav", "se-002.wav"}));
        QVERIFY(ReadBytes(Path("effects/se-001.wav")) == m_effect);
        QVERIFY(ReadBytes(Path("effects/se-002.wav")) == m_effect2);
        QCOMPARE(m_messages,
            QStringList({QStringLiteral("Saved \"one.wav\" (52,964 bytes)"),
                QStringLiteral("Saved 2 files in \"%1\"").arg(Path("effects"))}));
    }

    // The first effect replaced by shorter and by longer bytes: the second
    // effect and every track keep theirs, and the page lists the bank again.
    void replaceKeepsTheOtherEffects_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("shorter") << 100;
        QTest::newRow("longer") << 20000;
    }
    void replaceKeepsTheOtherEffects()
    {
        QFETCH(int, size);
        auto form = OpenArchive();
        form->SoundBClick();
        QVERIFY(form->ui->Button20->isEnabled());
        form->ui->Bak->setChecked(false);
        const Bytes data = vu2::test::Pattern(static_cast<size_t>(size), 31);
        WriteBytes(Path("new.bin"), data);
        form->ui->ListBGM->setCurrentRow(2);
        form->ui->ListSE->setCurrentRow(0);
        m_answers.push_back(Path("new.bin"));
        form->Button20Click();
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));

        QCOMPARE(form->ui->ListBGM->currentRow(), 2);
        QCOMPARE(form->ui->ListSE->count(), 2);
        QCOMPARE(form->ui->ListSE->currentRow(), 0);
        QVERIFY(form->ui->Button20->isEnabled());
        QVERIFY(vu2::EffectBytes(form->Cat, 1) == data);
        QVERIFY(vu2::EffectBytes(form->Cat, 2) == m_effect2);
        const Bytes tracks[]
            = {vu2::test::MakeMp3(0.4, 440), vu2::test::MakeMp3(0.4, 660), vu2::test::MakeMp3(0.4, 550)};
        for (int k = 1; k <= 3; ++k)
            QVERIFY(form->Cat.EntryBytes(form->Cat.BgmEntry[static_cast<size_t>(k)]) == tracks[k - 1]);
    }

    // The effect's own bytes: nothing to write, so no backup either, and the
    // window says so.
    void replaceWithTheSameBytesWritesNothing()
    {
        auto form = OpenArchive();
        form->SoundBClick();
        form->ui->Bak->setChecked(true);
        WriteBytes(Path("same.wav"), m_effect2);
        form->ui->ListSE->setCurrentRow(1);
        m_answers.push_back(Path("same.wav"));
        form->Guarded([&] { form->Button20Click(); });
        QCOMPARE(m_messages,
            QStringList{QStringLiteral(
                "Sound effect 2 is unchanged: the file holds these bytes already; nothing was written.")});
        QVERIFY(ReadBytes(Path("MUSIC.DAT")) == m_archive);
        QVERIFY(!QFile::exists(Path("MUSIC.DAT.bak")));
        QCOMPARE(form->ui->ListSE->count(), 2);
    }
};

QTEST_MAIN(SoundPageTest)
#include "sound_page_test.moc"
