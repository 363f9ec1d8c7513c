// Files inside a disc image through the window: the open dialogs' second
// step (the files on the disc), the caption, commands whose changes go back
// into the image, and the question before a file moves. The image is the
// sample make-samples writes.
#include "app/DiscFileChooser.h"
#include "app/Unit1.h"
#include "base/FileFaults.h"
#include "disc/DiscImage.h"
#include "tests/window/WindowTestSupport.h"
#include "ui_Unit1.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

using vu2::Bytes;
using vu2::test::ReadBytes;
using vu2::test::WriteBytes;

class DiscWindowTest : public QObject, protected vu2::test::WindowFixture {
    Q_OBJECT

    // What the file chooser was shown and how it is answered (empty: cancel).
    QStringList m_listed;
    // Index the chooser reported as preselected, or -1 when no chooser has been shown since the
    // case began.
    int m_preselected = -1;
    // Queue of answers for the chooser, taken front first, one per showing; an empty string or an
    // exhausted queue answers as a cancel.
    std::deque<std::string> m_choices;

    // Runs the MAKE_SAMPLES program on the case folder, so every case starts from unmodified
    // sample files; its output is discarded and it must finish within waitForFinished's default
    // timeout and exit with 0.
    void MakeSamples()
    {
        QProcess run;
        run.setStandardOutputFile(QProcess::nullDevice());
        run.start(QStringLiteral(MAKE_SAMPLES), {Folder()});
        QVERIFY(run.waitForFinished());
        QCOMPARE(run.exitCode(), 0);
    }

    QString Cue() const { return Path("PS1_SAMPLE.cue"); }

    // Reads a file's current bytes back out of the image on disk, bypassing the window, so the
    // tests see what was actually written into the image.
    static Bytes OnDisc(const QString& image, const std::string& path)
    {
        vu2::DiscImage disc(image.toStdString());
        return disc.ReadFile(disc.Find(path));
    }
    // Starting sector of a file on the image, used to tell a change made in place from one that
    // moved the file.
    static uint32_t SectorOf(const QString& image, const std::string& path)
    {
        return vu2::DiscImage(image.toStdString()).Find(path).Sector;
    }

    // "Scan .DAT" on `image`, choosing the sample archive on it.
    std::unique_ptr<TForm1> OpenArchiveOn(const QString& image)
    {
        // Two answers are queued: the path for the open dialog, then the disc file for the
        // chooser. Clearing the user record afterwards makes later counts of messages and
        // questions cover only the steps that follow.
        auto form = NewForm();
        m_user.Answers.push_back(image);
        m_choices.push_back("/DATA/PS1_SAMPLE.DAT");
        form->Button1Click();
        m_user.Clear();
        return form;
    }

    // "Replace data" of entry 1 with `data`; false when it was refused.
    void ReplaceFirstEntry(TForm1& form, const Bytes& data)
    {
        WriteBytes(Path("new.bin"), data);
        m_user.Answers.push_back(Path("new.bin"));
        // Row 0 of the grid is entry 1.
        form.ui->StringGrid1->setCurrentCell(0, 0);
        form.Guarded([&form] { form.Replacedata1Click(); });
    }

    // The same replacement made on a plain copy of the sample archive.
    Bytes Oracle(const Bytes& data)
    {
        // A plain copy with the backup box unchecked, so the expected bytes come from the ordinary
        // archive path with no .bak file; the window is destroyed before the copy is read back,
        // and the record is cleared so the caller's counts start empty.
        QFile::copy(Path("PS1_SAMPLE.DAT"), Path("oracle.DAT"));
        auto form = NewForm();
        form->ui->Bak->setChecked(false);
        m_user.Answers.push_back(Path("oracle.DAT"));
        form->Button1Click();
        ReplaceFirstEntry(*form, data);
        form.reset();
        m_user.Clear();
        return ReadBytes(Path("oracle.DAT"));
    }

    void AnswerChooser()
    {
        // Stands in for the dialog in every case: records what the chooser listed and preselected,
        // then consumes one queued choice. initTestCase installs it once; theChooserDialog removes
        // it and installs it again at its end.
        DiscFileChooser::SetAnswerHook([this](const DiscFileChooser& chooser) -> std::optional<std::string> {
            m_listed.clear();
            for (const vu2::DiscEntry& e : chooser.Files())
                m_listed << QString::fromStdString(e.Path);
            m_preselected = chooser.Preselected();
            if (m_choices.empty())
                return std::nullopt;
            const std::string choice = m_choices.front();
            m_choices.pop_front();
            if (choice.empty())
                return std::nullopt;
            return choice;
        });
    }

private slots:
    void initTestCase()
    {
        PrepareSuite();
        AnswerChooser();
    }

    void init()
    {
        PrepareCase();
        m_listed.clear();
        m_preselected = -1;
        m_choices.clear();
        // Regenerated per case because several cases write into the image and its track file.
        MakeSamples();
    }

    void opensAFileOnTheDisc()
    {
        // A plain open of the same texture gives the image count that loading it from the disc
        // must match.
        auto plain = NewForm();
        plain->OpenGivenFile(Path("SAMPLE.TEX"));
        const int images = plain->ui->ListImages->count();
        QVERIFY(images > 0);

        auto form = NewForm();
        m_user.Answers.push_back(Cue());
        m_choices.push_back("/DATA/SAMPLE.TEX");
        form->Button5Click();
        QCOMPARE(m_user.Filters.last(),
            QStringLiteral("TEX File(*.TEX)|*.tex|Disc Image(*.cue;*.iso;*.bin)|*.cue;*.iso;*.bin|Any Files(*.*)|*.*"));
        // Files only, in the disc's order; the button's kind is selected first.
        QCOMPARE(m_listed, QStringList({"/SYSTEM.CNF", "/DATA/PS1_SAMPLE.DAT", "/DATA/SAMPLE.TEX", "/DATA/MOVIE.STR"}));
        // Index 2 is /DATA/SAMPLE.TEX in the listed order, the one entry matching the TEX button.
        QCOMPARE(m_preselected, 2);
        QCOMPARE(form->windowTitle(), QStringLiteral("Vortani 2 File Tool - ") + Cue() + ":/DATA/SAMPLE.TEX");
        QCOMPARE(form->ui->ListImages->count(), images);
        QVERIFY2(m_user.Messages.isEmpty(), qPrintable(m_user.Messages.join('\n')));

        // Cancelling the second step leaves the loaded file as it was. The
        // dialog opened in the image's folder, not in that of the working copy.
        m_user.Answers.push_back(Cue());
        m_choices.push_back("");
        // The empty choice cancels at the chooser, after the open dialog was answered.
        form->Button1Click();
        QCOMPARE(m_user.Directories.last(), Folder());
        QCOMPARE(form->windowTitle(), QStringLiteral("Vortani 2 File Tool - ") + Cue() + ":/DATA/SAMPLE.TEX");
        QCOMPARE(form->ui->ListImages->count(), images);

        // The raw track file is a disc image as well; "IMAGE:/PATH" (the
        // command line's form) needs no choice.
        m_user.Answers.push_back(Path("PS1_SAMPLE.bin"));
        m_choices.push_back("/DATA/PS1_SAMPLE.DAT");
        form->Button1Click();
        QCOMPARE(form->windowTitle(),
            QStringLiteral("Vortani 2 File Tool - ") + Path("PS1_SAMPLE.bin") + ":/DATA/PS1_SAMPLE.DAT");
        auto plainArchive = NewForm();
        plainArchive->OpenGivenFile(Path("PS1_SAMPLE.DAT"));
        // Loaded from the raw .bin, the archive has as many entries as the same archive opened
        // from a plain file.
        QCOMPARE(form->Cat.DatCount, plainArchive->Cat.DatCount);
        // Cleared so that an empty list afterwards proves the chooser was never shown for the
        // "IMAGE:/PATH" form.
        m_listed.clear();
        form->OpenGivenFile(Cue() + ":/DATA/SAMPLE.TEX");
        QVERIFY(m_listed.isEmpty());
        QCOMPARE(form->ui->ListImages->count(), images);

        // An entry saved as .bin is no disc image: it opens as an archive.
        QFile::copy(Path("PS1_SAMPLE.DAT"), Path("entry.bin"));
        // A copy of the archive under a .bin name; no chooser appears and the caption has no ":"
        // part.
        m_user.Answers.push_back(Path("entry.bin"));
        form->Button1Click();
        QVERIFY(m_listed.isEmpty());
        QCOMPARE(form->windowTitle(), QStringLiteral("Vortani 2 File Tool - ") + Path("entry.bin"));
        QVERIFY(form->ui->StringGrid1->RowCount() > 2);
        QVERIFY2(m_user.Messages.isEmpty(), qPrintable(m_user.Messages.join('\n')));
    }

    void changesGoBackIntoTheImage()
    {
        const Bytes bin = ReadBytes(Path("PS1_SAMPLE.bin"));
        // 0x4B bytes of 'a', a replacement that stays within the file's place on the disc (sector
        // 23 before and after).
        const Bytes fits(0x4B, 'a');
        const Bytes oracle = Oracle(fits);
        // Makes sure the replacement really changes the archive, so comparing against the oracle
        // proves something.
        QVERIFY(oracle != ReadBytes(Path("PS1_SAMPLE.DAT")));

        auto form = OpenArchiveOn(Cue());
        // Opening from an image leaves the backup box checked, so this replacement makes
        // PS1_SAMPLE.bin.bak.
        QVERIFY(form->ui->Bak->isChecked());
        ReplaceFirstEntry(*form, fits);
        QCOMPARE(OnDisc(Cue(), "/DATA/PS1_SAMPLE.DAT"), oracle);
        QCOMPARE(SectorOf(Cue(), "/DATA/PS1_SAMPLE.DAT"), 23u);
        QVERIFY(m_user.Questions.isEmpty());
        // The image gets the backup, announced once; the working copy none.
        QCOMPARE(m_user.Messages, QStringList{Path("PS1_SAMPLE.bin.bak")});
        QCOMPARE(ReadBytes(Path("PS1_SAMPLE.bin.bak")), bin);
        const QString working = QString::fromStdString(form->Cat.DatFileName);
        // The working copy's folder holds only the archive: the backup goes next to the image
        // instead.
        QCOMPARE(QDir(QFileInfo(working).path()).entryList(QDir::Files), QStringList{"PS1_SAMPLE.DAT"});

        ReplaceFirstEntry(*form, Bytes(0x4B, 'b'));
        // A second change leaves the first backup untouched; it still holds the image as opened.
        QCOMPARE(ReadBytes(Path("PS1_SAMPLE.bin.bak")), bin);
        QVERIFY(OnDisc(Cue(), "/DATA/PS1_SAMPLE.DAT") != oracle);

        // Nothing writes onto the image's own files, nor reads a whole image into an entry.
        const Bytes now = ReadBytes(Path("PS1_SAMPLE.bin"));
        m_user.Clear();
        // Extracting entry 1 onto the track file and onto the cue sheet is refused each time,
        // giving one message each.
        for (const QString& target : {Path("PS1_SAMPLE.bin"), Cue()}) {
            m_user.Answers.push_back(target);
            form->ui->StringGrid1->setCurrentCell(0, 0);
            form->Guarded([&form] { form->E1Click(); });
        }
        m_user.Answers.push_back(Path("PS1_SAMPLE.bin"));
        // Replacing with the image's own track file as the source is the third refusal.
        form->Guarded([&form] { form->Replacedata1Click(); });
        QVERIFY2(m_user.Messages.size() == 3, qPrintable(m_user.Messages.join("\n")));
        QVERIFY2(m_user.Messages[2].contains("holds the loaded file"), qPrintable(m_user.Messages[2]));
        QCOMPARE(ReadBytes(Path("PS1_SAMPLE.bin")), now);

        // The working copy goes with the window.
        form.reset();
        // The folder holding the working copy is removed when the form is destroyed.
        QVERIFY(!QFileInfo::exists(QFileInfo(working).path()));
    }

    void aGrowingFileMovesOnlyWhenTheUserSaysSo()
    {
        const Bytes bin = ReadBytes(Path("PS1_SAMPLE.bin"));
        const Bytes grown(10000, 'g');
        const Bytes oracle = Oracle(grown);
        QVERIFY(oracle.size() > 59 * 2048u);

        auto form = OpenArchiveOn(Cue());
        form->ui->Bak->setChecked(false);
        // Cell (4,1) of the grid, compared after the refused move to show the window kept its old
        // state.
        const QString before = form->ui->StringGrid1->Cell(4, 1);
        // Answers No to the question about moving the file.
        m_user.Replies.push_back(false);
        ReplaceFirstEntry(*form, grown);
        QCOMPARE(m_user.Questions.size(), 1);
        QVERIFY2(m_user.Questions[0].contains("moves from sector 23 to sector 120")
                && m_user.Questions[0].contains("finds its files by sector number"),
            qPrintable(m_user.Questions[0]));
        QCOMPARE(m_user.Messages.size(), 1);
        QVERIFY2(m_user.Messages[0].startsWith("Cancelled"), qPrintable(m_user.Messages[0]));
        // The user's own No is no failure.
        QCOMPARE(m_user.Kinds, QList<MessageKind>{MessageKind::Information});
        // Neither the image nor the window holds the change.
        QCOMPARE(ReadBytes(Path("PS1_SAMPLE.bin")), bin);
        // The working copy is rolled back to the unchanged archive.
        QCOMPARE(ReadBytes(QString::fromStdString(form->Cat.DatFileName)), ReadBytes(Path("PS1_SAMPLE.DAT")));
        QCOMPARE(form->ui->StringGrid1->Cell(4, 1), before);

        m_user.Clear();
        // The same replacement answered Yes: the file moves to sector 120 and the other files on
        // the disc keep their contents.
        m_user.Replies.push_back(true);
        ReplaceFirstEntry(*form, grown);
        QCOMPARE(m_user.Questions.size(), 1);
        QVERIFY2(m_user.Messages.isEmpty(), qPrintable(m_user.Messages.join('\n')));
        QCOMPARE(SectorOf(Cue(), "/DATA/PS1_SAMPLE.DAT"), 120u);
        QCOMPARE(OnDisc(Cue(), "/DATA/PS1_SAMPLE.DAT"), oracle);
        QCOMPARE(OnDisc(Cue(), "/DATA/SAMPLE.TEX"), ReadBytes(Path("SAMPLE.TEX")));
    }

    void growingRefusedWhenAudioFollowsInTheSameBin()
    {
        // One .bin holding the data track and then the audio track.
        Bytes one = ReadBytes(Path("PS1_SAMPLE.bin"));
        // Raw sectors of 2352 bytes in the data track; the audio track starts right after them.
        const size_t dataSectors = one.size() / 2352;
        const Bytes audio = ReadBytes(Path("PS1_SAMPLE_TRACK2.bin"));
        one.insert(one.end(), audio.begin(), audio.end());
        WriteBytes(Path("ONE.bin"), one);
        // Cue time as MM:SS:FF at 75 frames per second, minutes fixed at 00; e.g. 160 sectors
        // gives 160 / 75 = 2 s and 160 % 75 = 10 frames, "00:02:10".
        const QString time = QStringLiteral("00:%1:%2")
                                 .arg(dataSectors / 75, 2, 10, QLatin1Char('0'))
                                 .arg(dataSectors % 75, 2, 10, QLatin1Char('0'));
        const QByteArray sheet = "FILE \"ONE.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                 "  TRACK 02 AUDIO\n    INDEX 01 "
            + time.toLatin1() + "\n";
        WriteBytes(Path("ONE.cue"), Bytes(sheet.begin(), sheet.end()));

        auto form = OpenArchiveOn(Path("ONE.cue"));
        ReplaceFirstEntry(*form, Bytes(10000, 'g'));
        // Refused before any question is asked, since growing would overrun the audio that follows
        // in the same file.
        QVERIFY(m_user.Questions.isEmpty());
        QCOMPARE(m_user.Messages.size(), 1);
        QVERIFY2(m_user.Messages[0].contains("track 2 (AUDIO) follows the data track"), qPrintable(m_user.Messages[0]));
        QCOMPARE(ReadBytes(Path("ONE.bin")), one);
        // No backup is made for a refused change, even with the backup box checked.
        QVERIFY(!QFileInfo::exists(Path("ONE.bin.bak")));
        QCOMPARE(ReadBytes(QString::fromStdString(form->Cat.DatFileName)), ReadBytes(Path("PS1_SAMPLE.DAT")));

        // What fits still goes in.
        m_user.Clear();
        ReplaceFirstEntry(*form, Bytes(0x4B, 'a'));
        // The box is still checked here, so the only message expected is the announced backup
        // path.
        QVERIFY2(m_user.Messages.size() <= 1, qPrintable(m_user.Messages.join('\n'))); // the backup's path
        QCOMPARE(OnDisc(Path("ONE.cue"), "/DATA/PS1_SAMPLE.DAT"), Oracle(Bytes(0x4B, 'a')));
    }

    // A full disk while the image is written: the image stays as it was, and
    // so does the window. Where the working copy cannot be put back either,
    // the file is closed rather than shown with a change the image lacks.
    void aFullDiskKeepsImageAndWindowTogether()
    {
        const Bytes bin = ReadBytes(Path("PS1_SAMPLE.bin"));
        const std::string images = Folder().toStdString();
        // First pass: only the image's write fails. Second pass: once it has failed, writes into
        // the working copy's folder fail too.
        for (const bool workingCopyFails : {false, true}) {
            m_user.Clear();
            auto form = OpenArchiveOn(Cue());
            form->ui->Bak->setChecked(false);
            const std::string workingFolder
                = QFileInfo(QString::fromStdString(form->Cat.DatFileName)).path().toStdString();
            const QString entrySize = form->ui->StringGrid1->Cell(4, 1);
            bool imageFailed = false;
            // Only writes are failed: a write whose path starts with the image folder and contains
            // ".vu2tmp" fails with ENOSPC and flags the image failure; in the second pass, writes
            // under the working folder fail only after that flag is set.
            vu2::SetFaultHook([&](vu2::FileOp op, const std::string& path) {
                if (op != vu2::FileOp::Write)
                    return 0;
                if (path.rfind(images, 0) == 0 && path.find(".vu2tmp") != std::string::npos) {
                    imageFailed = true;
                    return ENOSPC;
                }
                return workingCopyFails && imageFailed && path.rfind(workingFolder, 0) == 0 ? ENOSPC : 0;
            });
            ReplaceFirstEntry(*form, Bytes(0x4B, 'a'));
            // Removed before the checks, so reading files back is not failed.
            vu2::SetFaultHook({});

            QVERIFY(imageFailed);
            QCOMPARE(m_user.Messages.size(), 1);
            // The single message carries the system's text for ENOSPC.
            QVERIFY2(m_user.Messages[0].contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                qPrintable(m_user.Messages[0]));
            QCOMPARE(ReadBytes(Path("PS1_SAMPLE.bin")), bin);
            // No ".vu2tmp" file is left beside the image after the failed write.
            QCOMPARE(QDir(Folder()).entryList({"*.vu2tmp*"}, QDir::Files), QStringList());
            if (!workingCopyFails) {
                QCOMPARE(ReadBytes(QString::fromStdString(form->Cat.DatFileName)), ReadBytes(Path("PS1_SAMPLE.DAT")));
                QCOMPARE(form->ui->StringGrid1->Cell(4, 1), entrySize);
            } else {
                QVERIFY2(m_user.Messages[0].endsWith("The file was closed, since it could not be read again as the "
                                                     "image holds it."),
                    qPrintable(m_user.Messages[0]));
                // The archive is closed: no open file, a bare caption, an empty grid and no
                // working folder.
                QVERIFY(!form->Cat.DatFile);
                QCOMPARE(form->windowTitle(), QStringLiteral("Vortani 2 File Tool"));
                QCOMPARE(form->ui->StringGrid1->Cell(1, 1), QString());
                QVERIFY(!QFileInfo::exists(QString::fromStdString(workingFolder)));
            }
            QFile::remove(Path("new.bin"));
        }
    }

    void aReadOnlyImageIsBrowsedOnly()
    {
        // Only read permissions remain for owner and group, so the image opens for browsing and
        // the caption carries "[read-only]".
        QFile::setPermissions(Path("PS1_SAMPLE.bin"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        const Bytes bin = ReadBytes(Path("PS1_SAMPLE.bin"));
        auto form = OpenArchiveOn(Cue());
        QVERIFY(form->windowTitle().endsWith(":/DATA/PS1_SAMPLE.DAT [read-only]"));
        ReplaceFirstEntry(*form, Bytes(0x4B, 'a'));
        QCOMPARE(m_user.Messages.size(), 1);
        QVERIFY2(m_user.Messages[0].startsWith("\"" + Cue() + ":/DATA/PS1_SAMPLE.DAT\" is open read-only"),
            qPrintable(m_user.Messages[0]));
        // The refused replacement leaves the track file as it was.
        QCOMPARE(ReadBytes(Path("PS1_SAMPLE.bin")), bin);
    }

    // The chooser as the user sees it: the kind preselected, streams not
    // selectable, the filter, and Open.
    void theChooserDialog()
    {
        // Without the hook, Execute shows the real modal dialog.
        DiscFileChooser::SetAnswerHook({});
        vu2::DiscImage disc(Cue().toStdString());
        // The "*.dat" filter makes /DATA/PS1_SAMPLE.DAT the current item, the last element
        // expected in seen.
        DiscFileChooser chooser(Cue(), disc.Entries(), QStringLiteral("*.dat"));
        QStringList seen;
        bool streamEnabled = true;
        // A zero-delay timer runs once Execute's modal loop is running, so the dialog can be found
        // as the active modal widget and answered.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            auto* list = dialog->findChild<QTreeWidget*>();
            auto* filter = dialog->findChild<QLineEdit*>();
            QVERIFY(list && filter);
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                seen << list->topLevelItem(i)->text(0);
            // Item 3 is /DATA/MOVIE.STR, the stream, which must not be enabled.
            streamEnabled = list->topLevelItem(3)->flags() & Qt::ItemIsEnabled;
            seen << list->currentItem()->text(0);
            // Typing "sample" hides /SYSTEM.CNF, the only listed path without that word.
            filter->setText(QStringLiteral("sample"));
            QVERIFY(list->topLevelItem(0)->isHidden());
            list->setCurrentItem(list->topLevelItem(2));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
        });
        const std::optional<std::string> chosen = chooser.Execute(nullptr);
        QCOMPARE(seen,
            QStringList({"/SYSTEM.CNF", "/DATA/PS1_SAMPLE.DAT", "/DATA/SAMPLE.TEX", "/DATA/MOVIE.STR",
                "/DATA/PS1_SAMPLE.DAT"}));
        QVERIFY(!streamEnabled);
        QCOMPARE(chosen.value_or(""), std::string("/DATA/SAMPLE.TEX"));
        // Puts the answering hook back for any case that runs after this one.
        AnswerChooser();
    }
};

QTEST_MAIN(DiscWindowTest)
#include "disc_window_test.moc"
