// The window, driven headless: initial state, navigation, filters, settings,
// styles and the Main page commands with scripted dialogs and message boxes.
#include "app/CommandLine.h"
#include "app/FileDialog.h"
#include "app/HistoryDialog.h"
#include "app/Messages.h"
#include "app/StyleService.h"
#include "app/Unit1.h"
#include "base/FileFaults.h"
#include "base/Stream.h"
#include "compression/LZSSFlag.h"
#include "images/PngFile.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/window/WindowTestSupport.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <deque>
#include <functional>
#include <memory>

using vu2::test::ArchiveBuilder;

namespace {

// Returns the whole file for byte comparisons. When the file cannot be opened, Qt returns an empty
// array, and that shows up as a mismatch in the caller.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Truncate makes a shorter write fully replace a longer file written earlier. QVERIFY only returns
// from this helper, but it still records the test as failed.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Headless window tests. m_answers is a queue of dialog answers, used in order; with the queue
// empty, a dialog counts as cancelled. m_dialogFilters records the filter of each file dialog that
// was shown, and m_messages records the text of each message box.
class WindowTest : public QObject, protected vu2::test::WindowFixture {
    Q_OBJECT

    std::deque<QString>& m_answers = m_user.Answers;
    QStringList& m_dialogFilters = m_user.Filters;
    QStringList& m_messages = m_user.Messages;

private slots:
    // Runs once for the suite, before any case.
    void initTestCase() { PrepareSuite(); }

    // Runs before each case. Loops that need a fresh state per row call init() again themselves.
    void init() { PrepareCase(); }

    // Runs first: the audio library starts once per process, on the first window that finds a device.
    void withoutAnAudioDeviceEverythingElseWorks()
    {
        // The current driver is kept so the later cases get it back.
        const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
        // A driver name that no backend matches, so the player cannot open a device and Bass stays
        // null.
        qputenv("SDL_AUDIODRIVER", "no-such-driver");
        {
            auto form = NewForm();
            QCOMPARE(m_messages.size(), 1);
            QVERIFY2(m_messages[0].startsWith(QStringLiteral("BASS.DLL not Loaded!\r")), qPrintable(m_messages[0]));
            QVERIFY(!form->Bass);
            // The other creation steps ran: grid titles, settings, style.
            QCOMPARE(form->ui->StringGrid1->Cell(1, 0), QStringLiteral("Type File"));
            QCOMPARE(form->ui->ComboBox2->currentText(), QStringLiteral("Carbon"));
            // Sound commands do nothing.
            form->Button16Click();
            form->Button17Click();
            form->Timer1Timer();
            QCOMPARE(form->ui->Progress->text(), QStringLiteral("00:00-00:00"));
        }
        // If the variable was unset, dummy is used, so the following cases still get an audio
        // device.
        qputenv("SDL_AUDIODRIVER", driver.isEmpty() ? QByteArray("dummy") : driver);
    }

    void initialState()
    {
        auto form = NewForm();
        Ui::TForm1* ui = form->ui;
        QCOMPARE(form->windowTitle(), QStringLiteral("Vortani 2 File Tool"));
        QCOMPARE(form->size(), QSize(724, 436));
        // A style is chosen from the list; typed text would name none.
        QVERIFY(!ui->ComboBox2->isEditable());
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(ui->PagesMenu->currentIndex(), 0);
        QVERIFY(ui->MainB->isEnabled());
        QVERIFY(!ui->ImageB->isEnabled());
        QVERIFY(!ui->SoundB->isEnabled());
        QVERIFY(!ui->VideoB->isEnabled());
        QVERIFY(!ui->Button6->isEnabled());
        QCOMPARE(ui->StringGrid1->RowCount(), 2);
        // Column 0 is titled with the numero sign, and the other four name the columns. Row 1
        // starts out empty.
        const QStringList titles{QString::fromUtf8("\u2116"), "Type File", "Pointer", "Size", "Other"};
        const int widths[] = {58, 180, 100, 80, 80};
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(ui->StringGrid1->Cell(c, 0), titles[c]);
            QCOMPARE(ui->StringGrid1->columnWidth(c), widths[c]);
            QCOMPARE(ui->StringGrid1->Cell(c, 1), QString());
        }
        QCOMPARE(ui->StringGrid1->rowHeight(0), 24);
        QCOMPARE(ui->ComboBox1->currentText(), QStringLiteral("16bpp"));
        QCOMPARE(ui->Mode->currentText(), QStringLiteral("PC"));
        QCOMPARE(ui->GameSel->currentText(), QStringLiteral("Vortani 2"));
        QVERIFY(!ui->GameSel->isEnabled());
        for (QWidget* hidden : std::initializer_list<QWidget*>{ui->ExTimB, ui->RepTimB, ui->PtoB, ui->BtoP,
                 ui->ComboBox1, ui->FilePalSel, ui->PalleteSel, ui->ExToJpgB, ui->RepToJpgB})
            QVERIFY2(hidden->isHidden(), qPrintable(hidden->objectName()));
        QVERIFY(!ui->Button18->isEnabled() && !ui->Button19->isEnabled() && !ui->Button20->isEnabled());
        QCOMPARE(ui->ProgressBar2->value(), 100);
        QCOMPARE(ui->AbScreen->pixmap().size(), QSize(200, 449));
        QVERIFY(ui->RichEdit1->isReadOnly());
        QVERIFY(ui->RichEdit1->toPlainText().startsWith(
            QStringLiteral("VORTANI 2 FILE TOOL\nVersion 0.4\n\nCurrently program able to:")));
        // The five actions are Extract, Replace, a separator, Undo and History.
        QCOMPARE(form->PopupMenu1->actions().size(), 5); // with a separator before the history's two
        QCOMPARE(form->E1->text(), QStringLiteral("&Extract data..."));
        QCOMPARE(form->Replacedata1->text(), QStringLiteral("&Replace data"));
        QCOMPARE(form->Undo1->text(), QStringLiteral("&Undo"));
        QCOMPARE(form->History1->text(), QStringLiteral("&History..."));
        QVERIFY(m_messages.isEmpty());
    }

    void labelsCentredOnTheirBars()
    {
        auto form = NewForm();
        // Each label is a child of its bar, 3 pixels from the top and centred by integer halves.
        // For a 200-pixel bar and an 80-pixel label, x = 100 − 40 = 60.
        for (auto [label, bar] : {std::pair{form->ui->Progress, form->ui->ProgressBar1},
                 std::pair{form->ui->Volume, form->ui->ProgressBar2}}) {
            QCOMPARE(label->parentWidget(), static_cast<QWidget*>(bar));
            QCOMPARE(label->y(), 3);
            QCOMPARE(label->x(), bar->width() / 2 - label->width() / 2);
        }
        QCOMPARE(form->ui->Progress->text(), QStringLiteral("00:00-00:00"));
        QCOMPARE(form->ui->Volume->text(), QStringLiteral("Volume-100%"));
    }

    void pageButtonsSelectTheirPages()
    {
        auto form = NewForm();
        // The window is shown so the clicks go through the real buttons.
        form->show();
        // Pairs each button with the PagesMenu index it selects: Option is 5, About is 4 and Main
        // is 0.
        const std::pair<QPushButton*, int> buttons[]
            = {{form->ui->OptionB, 5}, {form->ui->AboutB, 4}, {form->ui->MainB, 0}};
        for (auto [button, page] : buttons) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(form->ui->PagesMenu->currentIndex(), page);
        }
        // Disabled page buttons do nothing.
        QTest::mouseClick(form->ui->VideoB, Qt::LeftButton);
        QCOMPARE(form->ui->PagesMenu->currentIndex(), 0);
    }

    void changeFilterTables()
    {
        auto form = NewForm();
        // Codes 1 to 12 for the open dialog. Each filter is a list of label and pattern pairs
        // separated by pipes, and each ends with "Any Files".
        const struct {
            int typ;
            const char* open;
        } open[] = {{1, "DAT File(*.DAT)|*.dat|Any Files(*.*)|*.*"}, {2, "PXL Image(*.PXL)|*.pxl|Any Files(*.*)|*.*"},
            {3, "TEX File(*.TEX)|*.tex|Any Files(*.*)|*.*"}, {4, "DBS File(*.DBS)|*.dbs|Any Files(*.*)|*.*"},
            {5, "ITEM.DAT|ITEM.DAT|Any Files(*.*)|*.*"}, {6, "FILE.DAT|FILE.DAT|Any Files(*.*)|*.*"},
            {7, "TIM Image(*.TIM)|*.tim|Any Files(*.*)|*.*"}, {8, "BMP Image(*.BMP)|*.bmp|Any Files(*.*)|*.*"},
            {9, "JFIF Image(*.JPG)|*.jpg|Any Files(*.*)|*.*"}, {10, "MP3 Sound(*.MP3)|*.mp3|Any Files(*.*)|*.*"},
            {11, "WAV Sound(*.WAV)|*.wav|Any Files(*.*)|*.*"}, {12, "BIN Data(*.bin)|*.bin|Any Files(*.*)|*.*"}};
        for (const auto& row : open) {
            form->ChangeFilter(false, static_cast<uint8_t>(row.typ));
            QCOMPARE(form->O.Filter, QString::fromLatin1(row.open));
            // Open dialogs never get a default extension.
            QVERIFY(form->O.DefaultExt.isEmpty());
        }
        // The save dialog has codes only from 7 to 12, with a single pair and a default extension,
        // such as "*.tim" for code 7.
        const struct {
            int typ;
            const char* filter;
            const char* ext;
        } save[] = {{7, "TIM Image(*.TIM)|*.tim", "*.tim"}, {8, "BMP Image(*.BMP)|*.bmp", "*.bmp"},
            {9, "JFIF Image(*.JPG)|*.jpg", "*.jpg"}, {10, "MP3 Sound(*.MP3)|*.mp3", "*.mp3"},
            {11, "WAV Sound(*.WAV)|*.wav", "*.wav"}, {12, "BIN Data(*.bin)|*.bin", "*.bin"}};
        for (const auto& row : save) {
            form->ChangeFilter(true, static_cast<uint8_t>(row.typ));
            QCOMPARE(form->S.Filter, QString::fromLatin1(row.filter));
            QCOMPARE(form->S.DefaultExt, QString::fromLatin1(row.ext));
        }
        // Codes outside a table leave the dialog as the last call set it.
        form->ChangeFilter(true, 7);
        for (int typ : {0, 1, 3, 6, 13, 255})
            form->ChangeFilter(true, static_cast<uint8_t>(typ));
        QCOMPARE(form->S.Filter, QStringLiteral("TIM Image(*.TIM)|*.tim"));
        QCOMPARE(form->S.DefaultExt, QStringLiteral("*.tim"));
        // The same holds for the open dialog: after code 2, codes 0 and 13 leave the PXL filter in
        // place.
        form->ChangeFilter(false, 2);
        form->ChangeFilter(false, 0);
        form->ChangeFilter(false, 13);
        QCOMPARE(form->O.Filter, QStringLiteral("PXL Image(*.PXL)|*.pxl|Any Files(*.*)|*.*"));
    }

    void platformFilterForm()
    {
        // The pipe pairs become Qt's "label (pattern)" entries joined by ";;", and "*.*" becomes
        // "*".
        QCOMPARE(ToPlatformFilter(QStringLiteral("DAT File(*.DAT)|*.dat|Any Files(*.*)|*.*")),
            QStringLiteral("DAT File(*.DAT) (*.dat);;Any Files(*.*) (*)"));
        QCOMPARE(ToPlatformFilter(QStringLiteral("ITEM.DAT|ITEM.DAT|Any Files(*.*)|*.*")),
            QStringLiteral("ITEM.DAT (ITEM.DAT);;Any Files(*.*) (*)"));
        QCOMPARE(
            ToPlatformFilter(QStringLiteral("TIM Image(*.TIM)|*.tim")), QStringLiteral("TIM Image(*.TIM) (*.tim)"));
    }

    // No Settings.ini exists yet, so the defaults are applied and written, in this exact key
    // order.
    void firstStartWritesDefaultSettings()
    {
        {
            auto form = NewForm();
            QVERIFY(form->ui->Bak->isChecked());
            QVERIFY(!form->ui->DBak->isChecked());
            QVERIFY(form->ui->CheckBox3->isChecked());
            QVERIFY(form->ui->EDLZ->isChecked());
            QVERIFY(form->ui->ImageIM->hasScaledContents());
            QCOMPARE(form->ui->ComboBox2->count(), 2);
            QCOMPARE(form->ui->ComboBox2->itemText(0), QStringLiteral("Windows"));
            QCOMPARE(form->ui->ComboBox2->currentText(), QStringLiteral("Carbon"));
            QCOMPARE(vu2::StyleService::ActiveStyle(), QStringLiteral("Carbon"));
            QCOMPARE(ReadFile(Path("Settings.ini")),
                QByteArray("[Option]\nBackup=1\nDelete Backup=0\nStretch "
                           "Image=1\nEDLZ=1\nGame=1\nPlatform=0\nStyle=Carbon\n"));
            // Closing the window saves the options as they are at that moment, so the unchecked
            // backup box reaches the file as Backup=0.
            form->ui->Bak->setChecked(false);
            form->close();
        }
        QVERIFY(ReadFile(Path("Settings.ini")).contains("Backup=0\n"));
    }

    void storedOptionsAreRestored()
    {
        // Platform=7 selects no Mode item, so the index becomes -1 and is written back as -1. The
        // [Other] section, which the window does not use, survives the rewrite.
        WriteFile(Path("Settings.ini"), "[Option]\nStyle=Windows\nPlatform=7\nStretch Image=0\n[Other]\nKeep=me\n");
        {
            auto form = NewForm();
            QCOMPARE(form->ui->ComboBox2->currentText(), QStringLiteral("Windows"));
            QCOMPARE(vu2::StyleService::ActiveStyle(), QStringLiteral("Windows"));
            QCOMPARE(form->ui->Mode->currentIndex(), -1);
            QVERIFY(!form->ui->ImageIM->hasScaledContents());
            form->close();
        }
        const QByteArray saved = ReadFile(Path("Settings.ini"));
        QVERIFY(saved.contains("Platform=-1\n"));
        QVERIFY(saved.contains("[Other]\nKeep=me\n"));
    }

    void unknownStyleFallsBackToTheSystemLook()
    {
        // A style name that is not in the list falls back to Windows, the first item.
        WriteFile(Path("Settings.ini"), "[Option]\nStyle=Nonesuch\n");
        auto form = NewForm();
        QCOMPARE(form->ui->ComboBox2->currentText(), QStringLiteral("Windows"));
        QCOMPARE(vu2::StyleService::ActiveStyle(), QStringLiteral("Windows"));
        // The user's choice switches at once.
        form->ui->ComboBox2->setCurrentIndex(1);
        form->ComboBox2Change();
        QCOMPARE(vu2::StyleService::ActiveStyle(), QStringLiteral("Carbon"));
    }

    void unwritableSettingsStillOpenAndClose()
    {
        // A folder in place of the settings file refuses every write, even for root.
        QVERIFY(QDir(Folder()).mkdir(QStringLiteral("Settings.ini")));
        auto form = NewForm();
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(m_messages[0], QStringLiteral("Unable to write to ") + Path("Settings.ini"));
        // The designed states stay.
        QVERIFY(!form->ui->Bak->isChecked());
        QVERIFY(!form->ui->CheckBox3->isChecked());
        QCOMPARE(form->ui->Mode->currentText(), QStringLiteral("PC"));
        QCOMPARE(form->ui->ComboBox2->currentIndex(), -1);
        QVERIFY(form->close());
        QCOMPARE(m_messages.size(), 2);
    }

    void scanShowsTheArchive()
    {
        // Entry 1 is a 64×256 TIM of 64·2·256 = 32768 = 0x8000 bytes. Entry 2 is a 256×1 palette,
        // entry 3 a music track, and entry 4 is empty. The grid has the title row plus four entry
        // rows.
        const vu2::Bytes archive = ArchiveBuilder()
                                       .Add(1, vu2::test::Pattern(64 * 2 * 256), {320, 0, 64, 256})
                                       .Add(2, vu2::test::Pattern(512), {0, 480, 256, 1})
                                       .Add(4, vu2::test::Pattern(3000))
                                       .Add(0, {})
                                       .Build();
        WriteFile(Path("GAME.DAT"), vu2::test::ToQt(archive));
        auto form = NewForm();
        m_answers.push_back(Path("GAME.DAT"));
        form->Button1Click();
        // The open dialog for archives also offers disc images.
        QCOMPARE(m_dialogFilters.last(),
            QStringLiteral("DAT File(*.DAT)|*.dat|Disc Image(*.cue;*.iso;*.bin)|*.cue;*.iso;*.bin|Any Files(*.*)|*.*"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Vortani 2 File Tool - ") + Path("GAME.DAT"));
        StringGrid& grid = *form->ui->StringGrid1;
        QCOMPARE(grid.RowCount(), 5);
        QCOMPARE(grid.Cell(0, 1), QStringLiteral("1"));
        QCOMPARE(grid.Cell(1, 1), QStringLiteral("TIM Image"));
        // Cell takes (column, row). Entry 1 starts at 0x0800, and its size cell shows the 0x8000
        // bytes above.
        QCOMPARE(grid.Cell(2, 1), QStringLiteral("0x0800"));
        QCOMPARE(grid.Cell(3, 1), QStringLiteral("0x8000"));
        QCOMPARE(grid.Cell(4, 1), QStringLiteral("64x256"));
        QCOMPARE(grid.Cell(1, 3), QStringLiteral("BGMusic"));
        QCOMPARE(form->ui->ListImages->item(0)->text(), QStringLiteral("TIM#1|64x256"));
        QCOMPARE(form->ui->FilePalSel->itemText(0), QStringLiteral("#1|256x1"));
        QCOMPARE(form->ui->FilePalSel->currentIndex(), 0);
        QCOMPARE(form->ui->ListBGM->item(0)->text(), QStringLiteral("Background Music#1"));
        QVERIFY(form->ui->ImageB->isEnabled());
        QVERIFY(form->ui->SoundB->isEnabled());
        QVERIFY(!form->ui->VideoB->isEnabled());
        QCOMPARE(form->Cat.DatFileName, Path("GAME.DAT").toStdString());

        // A second open clears the view first, then shows the new file.
        WriteFile(Path("EMPTY.DAT"), QByteArray("dumm").append(QByteArray(2044, '\0')));
        m_answers.push_back(Path("EMPTY.DAT"));
        form->Button1Click();
        QCOMPARE(grid.RowCount(), 1);
        QCOMPARE(form->ui->ListImages->count(), 0);
        QCOMPARE(form->ui->FilePalSel->count(), 0);
        QCOMPARE(form->ui->ListBGM->count(), 0);
        QVERIFY(!form->ui->ImageB->isEnabled());
        QVERIFY(!form->ui->SoundB->isEnabled());
        QCOMPARE(grid.Cell(0, 0), QString::fromUtf8("\u2116"));

        // A cancelled dialog changes nothing.
        form->Button1Click();
        QCOMPARE(form->Cat.DatFileName, Path("EMPTY.DAT").toStdString());
    }

    // `VU2VU PATH`: the file goes to the open command its name calls for, as
    // if that button's dialog had answered it; no dialog is shown.
    void givenFileOpensAsItsKindSays()
    {
        // One archive serves as both GAME.DAT and room.tex. The PXL file is 320·240·2 = 153600
        // bytes. Each file goes to the open routine that its name and extension select.
        const vu2::Bytes archive = ArchiveBuilder().Add(1, vu2::test::Pattern(2048), {0, 0, 16, 64}).Build();
        WriteFile(Path("GAME.DAT"), vu2::test::ToQt(archive));
        WriteFile(Path("room.tex"), vu2::test::ToQt(archive));
        WriteFile(Path("PIC.PXL"), QByteArray(320 * 240 * 2, '\0'));
        WriteFile(Path("item.dat"), QByteArray(10240, '\0'));
        WriteFile(Path("FILE.DAT"), QByteArray(14336, '\0'));
        struct Case {
            const char* name;
            vu2::LoadedKind kind;
            const char* filter;
            int page;
        };
        const Case cases[] = {
            {"GAME.DAT", vu2::LoadedKind::Archive,
                "DAT File(*.DAT)|*.dat|Disc Image(*.cue;*.iso;*.bin)|*.cue;*.iso;*.bin|Any Files(*.*)|*.*", 0},
            {"room.tex", vu2::LoadedKind::Archive,
                "TEX File(*.TEX)|*.tex|Disc Image(*.cue;*.iso;*.bin)|*.cue;*.iso;*.bin|Any Files(*.*)|*.*", 1},
            {"PIC.PXL", vu2::LoadedKind::RawPicture,
                "PXL Image(*.PXL)|*.pxl|Disc Image(*.cue;*.iso;*.bin)|*.cue;*.iso;*.bin|Any Files(*.*)|*.*", 0},
            {"item.dat", vu2::LoadedKind::ItemBank,
                "ITEM.DAT|ITEM.DAT|Disc Image(*.cue;*.iso;*.bin)|*.cue;*.iso;*.bin|Any Files(*.*)|*.*", 0},
            {"FILE.DAT", vu2::LoadedKind::FileBank,
                "FILE.DAT|FILE.DAT|Disc Image(*.cue;*.iso;*.bin)|*.cue;*.iso;*.bin|Any Files(*.*)|*.*", 0},
        };
        // Each case gets a new form. m_dialogFilters staying empty across all rows shows that no
        // file dialog opened.
        for (const Case& c : cases) {
            auto form = NewForm();
            form->OpenGivenFile(Path(QString::fromLatin1(c.name)));
            QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));
            QVERIFY2(m_dialogFilters.isEmpty(), c.name);
            QVERIFY2(form->Cat.Kind == c.kind, c.name);
            QCOMPARE(form->Cat.DatFileName, Path(QString::fromLatin1(c.name)).toStdString());
            // O.Filter is the filter the matching button's dialog would have used, even though no
            // dialog was shown.
            QCOMPARE(form->O.Filter, QString::fromLatin1(c.filter));
            QCOMPARE(form->ui->PagesMenu->currentIndex(), c.page);
        }

        // A file that is not there is reported like any failed open; the
        // dialogs work as before afterwards.
        auto form = NewForm();
        // A missing file gives the same message an open through the dialog would give.
        form->OpenGivenFile(Path("GONE.DAT"));
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].startsWith(QStringLiteral("Cannot open file \"") + Path("GONE.DAT")),
            qPrintable(m_messages[0]));
        m_answers.push_back(Path("GAME.DAT"));
        form->Button1Click();
        // This is the only dialog of the whole case, so a size of 1 shows that the given files
        // opened none.
        QCOMPARE(m_dialogFilters.size(), 1);
        QCOMPARE(form->Cat.DatFileName, Path("GAME.DAT").toStdString());
    }

    void windowCommandLine()
    {
        using A = WindowCommandLine::Action;
        struct Case {
            std::vector<std::string> args;
            A what;
            std::string path;
        };
        // "--" ends option parsing, so whatever follows is a path. Help or version wins over a
        // path or an unknown option, while an unknown option or a second path alone is a usage
        // error.
        const Case cases[] = {
            {{}, A::Run, ""},
            {{"GAME.DAT"}, A::Run, "GAME.DAT"},
            {{"--", "-odd.DAT"}, A::Run, "-odd.DAT"},
            {{"--version"}, A::Version, ""},
            {{"GAME.DAT", "--help"}, A::Help, ""},
            {{"-h"}, A::Help, ""},
            {{"--", "--help"}, A::Run, "--help"},
            {{"--bogus", "--version"}, A::Version, ""},
            {{"--bogus"}, A::UsageError, ""},
            {{"A.DAT", "B.DAT"}, A::UsageError, ""},
            // Qt's options, with their values, are Qt's.
            {{"-style", "fusion", "A.DAT", "--reverse"}, A::Run, "A.DAT"},
            {{"--platform=offscreen", "A.DAT"}, A::Run, "A.DAT"},
            {{"-stylish"}, A::UsageError, ""},
        };
        for (const Case& c : cases) {
            const WindowCommandLine line = ParseWindowCommandLine(c.args);
            QVERIFY(line.What == c.what);
            QCOMPARE(line.Path, c.path);
            // Error is filled exactly when the action is UsageError.
            QCOMPARE(line.Error.empty(), c.what != A::UsageError);
        }
        QVERIFY(WindowUsage().starts_with("Usage: VU2VU [FILE]\n"));
    }

    void clearAllResetsTheView()
    {
        // The sound bank's table holds one effect at offset 300 of 10 bytes, followed by a {0,0}
        // pair. ListSE shows only one effect.
        const vu2::Bytes archive = ArchiveBuilder()
                                       .Add(1, vu2::test::Pattern(2048), {0, 0, 16, 64})
                                       .Add(3, vu2::test::SoundBank({{300, 10}, {0, 0}}, false, 400))
                                       .Build();
        WriteFile(Path("A.DAT"), vu2::test::ToQt(archive));
        auto form = NewForm();
        m_answers.push_back(Path("A.DAT"));
        form->Button1Click();
        QVERIFY(form->ui->Button18->isEnabled());
        QCOMPARE(form->ui->ListSE->count(), 1);
        // These two widgets are made visible by hand, so the test can check that ClearAll hides
        // them.
        form->ui->ComboBox1->setVisible(true);
        form->ui->CorU->setVisible(true);
        QVERIFY(form->Cat.DatCount > 0);
        form->ClearAll();
        // After ClearAll the grid is back to a title row and one empty row, like a new window.
        QCOMPARE(form->ui->StringGrid1->RowCount(), 2);
        QCOMPARE(form->ui->StringGrid1->Cell(1, 1), QString());
        QCOMPARE(form->ui->ListSE->count(), 0);
        QCOMPARE(form->ui->ListImages->count(), 0);
        QVERIFY(!form->ui->ImageB->isEnabled() && !form->ui->SoundB->isEnabled());
        QVERIFY(!form->ui->Button18->isEnabled() && !form->ui->Button19->isEnabled());
        QVERIFY(form->ui->ComboBox1->isHidden() && form->ui->CorU->isHidden());
        QVERIFY(!form->Cat.DatFile);
        QCOMPARE(form->Cat.SeEntry, 0);
        QCOMPARE(form->Cat.DatCount, 0); // closing empties the document
        QCOMPARE(form->ui->StringGrid1->Cell(4, 0), QStringLiteral("Other"));
    }

    void extractAndReplaceThroughTheGrid()
    {
        // Entry 2 holds an LZSS-encoded 5000-byte pattern of type 7, and it sits between two plain
        // entries.
        const vu2::Bytes plain = vu2::test::Pattern(5000, 3);
        const vu2::Bytes archive = ArchiveBuilder()
                                       .Add(0, vu2::test::Pattern(100, 1))
                                       .AddCompressed(7, plain)
                                       .Add(0, vu2::test::Pattern(700, 2))
                                       .Build();
        WriteFile(Path("GAME.DAT"), vu2::test::ToQt(archive));
        auto form = NewForm();
        m_answers.push_back(Path("GAME.DAT"));
        form->Button1Click();

        // No current row: both commands do nothing.
        form->ui->StringGrid1->setCurrentCell(-1, -1);
        form->E1Click();
        form->Replacedata1Click();
        QVERIFY(m_dialogFilters.size() == 1);

        // Grid row 1 is entry 2, because the title row is not counted in setCurrentCell.
        form->ui->StringGrid1->setCurrentCell(1, 0); // entry 2, compressed
        m_answers.push_back(Path("entry2.bin"));
        form->E1Click();
        QCOMPARE(m_dialogFilters.last(), QStringLiteral("BIN Data(*.bin)|*.bin"));
        QCOMPARE(ReadFile(Path("entry2.bin")), vu2::test::ToQt(plain)); // EDLZ is on by default
        // 5000 is shown with a thousands separator. takeFirst removes the message, so later checks
        // see only new ones.
        QCOMPARE(m_messages.takeFirst(), QStringLiteral("Saved \"entry2.bin\" (5,000 bytes)"));

        // Replacing it with its own decoded bytes encodes them again: the archive is unchanged.
        m_answers.push_back(Path("entry2.bin"));
        form->ui->StringGrid1->setCurrentCell(1, 0);
        form->Replacedata1Click();
        QCOMPARE(m_dialogFilters.last(), QStringLiteral("BIN Data(*.bin)|*.bin|Any Files(*.*)|*.*"));
        QCOMPARE(ReadFile(Path("GAME.DAT")), vu2::test::ToQt(archive));
        // The first backup shows its path and keeps the file as it was; then the window says what it stored.
        const QString encoded = QStringLiteral("Entry 2: LZSS-encoded: 0x1388 -> %1 bytes.")
                                    .arg(QString::fromStdString(vu2::HexCell(form->Cat.DatSize[2])));
        QCOMPARE(m_messages, (QStringList{Path("GAME.DAT") + QStringLiteral(".bak"), encoded}));
        QCOMPARE(ReadFile(Path("GAME.DAT.bak")), vu2::test::ToQt(archive));

        // Its stored bytes, extracted without decoding, go back as they are.
        form->ui->EDLZ->setChecked(false);
        form->ui->StringGrid1->setCurrentCell(1, 0);
        m_answers.push_back(Path("stored.bin"));
        form->E1Click();
        m_answers.push_back(Path("stored.bin"));
        form->ui->StringGrid1->setCurrentCell(1, 0);
        form->Replacedata1Click();
        QCOMPARE(ReadFile(Path("GAME.DAT")), vu2::test::ToQt(archive));
        QCOMPARE(m_messages.last(), QStringLiteral("Entry 2: stored as given: already LZSS-encoded."));
        m_messages.clear();

        // A larger replacement of entry 1 moves the later entries; the view is rebuilt.
        WriteFile(Path("big.bin"), QByteArray(3000, 'x'));
        m_answers.push_back(Path("big.bin"));
        form->ui->StringGrid1->setCurrentCell(0, 0);
        form->Replacedata1Click();
        QCOMPARE(form->ui->StringGrid1->Cell(3, 1), QStringLiteral("0x0BB8"));
        QCOMPARE(form->ui->StringGrid1->Cell(2, 2), QStringLiteral("0x1800"));
        // No backup message appears, because the backup file made earlier in this case already
        // exists.
        QVERIFY(m_messages.isEmpty()); // the backup exists now, and entry 1 is not compressed
        QVERIFY(form->Cat.DatFile);
    }

    // A change made in the window is a step of the file's history: the
    // shortcuts undo and redo it on any page, the grid's menu names it, and
    // "History..." restores an earlier state, each byte for byte.
    void undoRedoAndHistory()
    {
        // Three plain entries of 100, 700 and 900 bytes, so every replacement is stored as given.
        const vu2::Bytes archive = ArchiveBuilder()
                                       .Add(0, vu2::test::Pattern(100, 1))
                                       .Add(0, vu2::test::Pattern(700, 2))
                                       .Add(0, vu2::test::Pattern(900, 3))
                                       .Build();
        WriteFile(Path("GAME.DAT"), vu2::test::ToQt(archive));
        auto form = NewForm();
        m_answers.push_back(Path("GAME.DAT"));
        form->Button1Click();
        // Triggers the menu action instead of calling the slot directly, and returns the archive
        // as it is after the step.
        const auto replace = [&](int row, const QByteArray& bytes) {
            WriteFile(Path("new.bin"), bytes);
            m_answers.push_back(Path("new.bin"));
            form->ui->StringGrid1->setCurrentCell(row, 0);
            form->Replacedata1->trigger();
            return ReadFile(Path("GAME.DAT"));
        };
        // once holds the file after step 1 (entry 1 replaced), and twice holds it after step 2
        // (entry 3 replaced).
        const QByteArray once = replace(0, QByteArray(3000, 'x'));
        const QByteArray twice = replace(2, QByteArray(10, 'y'));
        m_messages.clear();

        // Opening the grid's menu renames Undo after the step it would undo. The menus are then
        // hidden so none stays open.
        emit form->ui->StringGrid1->customContextMenuRequested(QPoint(4, 4));
        QCOMPARE(form->Undo1->text(), QStringLiteral("&Undo Replace data, entry 3"));
        for (QMenu* menu : form->findChildren<QMenu*>())
            menu->hide();

        // Looks for a form-level action with the given keys and returns null when there is none.
        // Ctrl+Y has to be bound as well.
        const auto shortcut = [&](const QKeySequence& keys) {
            for (QAction* action : form->actions())
                if (action->shortcut() == keys)
                    return action;
            return static_cast<QAction*>(nullptr);
        };
        QAction* undo = shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
        QAction* redo = shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        QVERIFY(undo && redo && shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y)));
        // The Image page is active, so undo and redo are shown to work away from the Main page.
        form->ImageBClick();
        undo->trigger();
        QCOMPARE(m_messages.takeFirst(), QStringLiteral("Undone: Replace data, entry 3"));
        QCOMPARE(ReadFile(Path("GAME.DAT")), once);
        redo->trigger();
        QCOMPARE(m_messages.takeFirst(), QStringLiteral("Redone: Replace data, entry 3"));
        QCOMPARE(ReadFile(Path("GAME.DAT")), twice);

        // The hook picks state 0 only when both steps are in the journal and the cursor is past
        // them; otherwise it returns no choice. It is removed right after the call.
        SetHistoryDialogHook([](const vu2::HistoryJournal& journal) {
            return journal.Steps().size() == 2 && journal.Cursor() == 2 ? std::optional<size_t>(0) : std::nullopt;
        });
        form->MainBClick();
        form->History1->trigger();
        SetHistoryDialogHook({});
        QCOMPARE(m_messages.takeFirst(), QStringLiteral("Restored to before step 1: Replace data, entry 1"));
        QCOMPARE(ReadFile(Path("GAME.DAT")), vu2::test::ToQt(archive));
        // The size of entry 1 is back to 0x0064, the original 100 bytes.
        QCOMPARE(form->ui->StringGrid1->Cell(3, 1), QStringLiteral("0x0064"));

        // Changed by something else: refused, nothing written.
        form->Doc.Close();
        WriteFile(Path("GAME.DAT"), vu2::test::ToQt(vu2::test::Pattern(4096, 9)));
        m_answers.push_back(Path("GAME.DAT"));
        form->Button1Click();
        m_messages.clear();
        form->Guarded([&] { form->RedoClick(); });
        QVERIFY2(!m_messages.isEmpty() && m_messages.first().contains(QStringLiteral("changed by something else")),
            qPrintable(m_messages.join(QStringLiteral("|"))));
        QCOMPARE(ReadFile(Path("GAME.DAT")), vu2::test::ToQt(vu2::test::Pattern(4096, 9)));
    }

    // The three options as the Options page leaves them reach the grid's
    // commands: each row ticks them its own way, extracts a compressed entry
    // and replaces another entry twice.
    void optionsReachTheGridCommands()
    {
        // stored is the encoded form of the plain bytes. Extracting with EDLZ off is expected to
        // give exactly these bytes.
        const vu2::Bytes plain = vu2::test::Pattern(5000, 3);
        const vu2::Bytes archive = ArchiveBuilder().Add(0, vu2::test::Pattern(100, 1)).AddCompressed(7, plain).Build();
        const vu2::Bytes stored = vu2::LZSSEncode(plain);
        const struct {
            const char* name;
            bool bak, deleteOld, decode;
        } rows[] = {
            {"first backup kept, decoded", true, false, true},
            {"backup renewed, stored", true, true, false},
            {"no backup", false, true, false},
        };
        for (const auto& row : rows) {
            // Resets the case state, so each row starts without settings, backups or messages left
            // by the row before.
            init();
            WriteFile(Path("GAME.DAT"), vu2::test::ToQt(archive));
            auto form = NewForm();
            form->ui->Bak->setChecked(row.bak);
            form->ui->DBak->setChecked(row.deleteOld);
            form->ui->EDLZ->setChecked(row.decode);
            m_answers.push_back(Path("GAME.DAT"));
            form->Button1Click();

            form->ui->StringGrid1->setCurrentCell(1, 0);
            m_answers.push_back(Path("entry2.bin"));
            form->E1Click();
            QVERIFY2(ReadFile(Path("entry2.bin")) == vu2::test::ToQt(row.decode ? plain : stored), row.name);
            // The expected size is formatted with the English locale's grouping. The decoded 5000
            // bytes read "5,000".
            QCOMPARE(m_messages.takeFirst(),
                QStringLiteral("Saved \"entry2.bin\" (%1 bytes)")
                    .arg(QLocale(QLocale::English).toString(QFileInfo(Path("entry2.bin")).size())));

            QByteArray before;
            // Entry 1 is replaced twice. before ends up holding the archive as it was just before
            // the second replacement.
            for (const char fill : {'a', 'b'}) {
                before = ReadFile(Path("GAME.DAT"));
                WriteFile(Path("new.bin"), QByteArray(3000, fill));
                m_answers.push_back(Path("new.bin"));
                form->ui->StringGrid1->setCurrentCell(0, 0);
                form->Replacedata1Click();
            }
            QVERIFY2(ReadFile(Path("GAME.DAT")).contains(QByteArray(3000, 'b')), row.name);
            // Without backups no .bak file exists. When old backups are deleted, the .bak holds
            // the file from before the latest write. When they are kept, it stays the original
            // archive.
            if (!row.bak)
                QVERIFY2(!QFile::exists(Path("GAME.DAT.bak")), row.name);
            else if (row.deleteOld)
                QVERIFY2(ReadFile(Path("GAME.DAT.bak")) == before, row.name);
            else
                QVERIFY2(ReadFile(Path("GAME.DAT.bak")) == vu2::test::ToQt(archive), row.name);
            // Only the first backup of a file the user keeps is announced, with its path.
            const QStringList announced = row.bak && !row.deleteOld ? QStringList{Path("GAME.DAT.bak")} : QStringList{};
            QCOMPARE(m_messages, announced);
        }
    }

    // The whole text of each failure message as its box shows it, reason
    // included, with one file operation made to fail.
    void failureMessagesInFull()
    {
        // A single-entry archive. Each case makes one kind of file operation fail with a chosen
        // errno and checks the complete text of the single message box.
        const vu2::Bytes archive = ArchiveBuilder().Add(0, vu2::test::Pattern(100, 1)).Build();
        const struct {
            const char* name;
            vu2::FileOp op;
            int err;
            std::function<void(TForm1&)> act;
            // The file name is filled into %1 as a path in the test's own folder.
            const char* text; // %1: the file, in the test's own folder
            const char* file;
        } cases[] = {
            {"open", vu2::FileOp::Open, EACCES,
                [&](TForm1& form) {
                    m_answers.push_back(Path("GAME.DAT"));
                    form.Button1Click();
                },
                "Cannot open file \"%1\". Permission denied", "GAME.DAT"},
            {"create", vu2::FileOp::Create, ENOSPC,
                [&](TForm1& form) {
                    m_answers.push_back(Path("out.bin"));
                    form.E1Click();
                },
                "Cannot create file \"%1\". No space left on device", "out.bin"},
            {"write", vu2::FileOp::Write, ENOSPC,
                [&](TForm1& form) {
                    m_answers.push_back(Path("out.bin"));
                    form.E1Click();
                },
                "Stream write error: \"%1\". No space left on device", "out.bin"},
            {"settings", vu2::FileOp::Create, ENOSPC, [](TForm1& form) { form.close(); }, "Unable to write to %1",
                "Settings.ini"},
        };
        for (const auto& c : cases) {
            // The archive is opened before the fault hook is set, so only the case's own action
            // meets the failing operation.
            init();
            WriteFile(Path("GAME.DAT"), vu2::test::ToQt(archive));
            auto form = NewForm();
            m_answers.push_back(Path("GAME.DAT"));
            form->Button1Click();
            form->ui->StringGrid1->setCurrentCell(0, 0);
            m_messages.clear();
            // Returns the chosen errno for the chosen operation and 0 for every other, so all
            // other operations proceed.
            vu2::SetFaultHook([&](vu2::FileOp op, const std::string&) { return op == c.op ? c.err : 0; });
            form->Guarded([&] { c.act(*form); });
            // The hook is cleared before the checks, so later file work in the loop is not
            // affected.
            vu2::SetFaultHook({});
            const QString text = QString::fromLatin1(c.text).arg(Path(QString::fromLatin1(c.file)));
            QVERIFY2(m_messages == QStringList{text}, qPrintable(c.name + (": " + m_messages.join('\n'))));
        }
    }

    void loadedFileIsNeverWrittenByMistake()
    {
        const vu2::Bytes archive
            = ArchiveBuilder().Add(0, vu2::test::Pattern(100, 1)).Add(0, vu2::test::Pattern(700, 2)).Build();
        WriteFile(Path("GAME.DAT"), vu2::test::ToQt(archive));
        // LINK.DAT is a symbolic link to the loaded file, which tests refusal by resolved path and
        // not only by name.
        QFile::link(Path("GAME.DAT"), Path("LINK.DAT"));
        auto form = NewForm();
        m_answers.push_back(Path("GAME.DAT"));
        form->Button1Click();
        form->ui->StringGrid1->setCurrentCell(0, 0);

        // Extracting onto the loaded file, under its name or a link's.
        for (const QString& target : {Path("GAME.DAT"), Path("LINK.DAT")}) {
            m_answers.push_back(target);
            form->Guarded([&] { form->E1Click(); });
            QVERIFY2(m_messages.last().startsWith(QStringLiteral("Cannot create file \"") + target + "\"."),
                qPrintable(m_messages.last()));
            QVERIFY(m_messages.last().contains(QStringLiteral("It is the file this command reads")));
        }
        // The open dialog does not offer the loaded file, and refuses it as a source.
        m_answers.push_back(Path("LINK.DAT"));
        form->Guarded([&] { form->Replacedata1Click(); });
        QCOMPARE(m_user.Offered.last(), QString());
        QVERIFY2(
            m_messages.last().contains(QStringLiteral("is the loaded file itself")), qPrintable(m_messages.last()));
        // The archive keeps its bytes, no backup was made, and the link is still a link.
        QCOMPARE(ReadFile(Path("GAME.DAT")), vu2::test::ToQt(archive));
        QVERIFY(!QFile::exists(Path("GAME.DAT.bak")));
        QVERIFY(QFileInfo(Path("LINK.DAT")).isSymLink());
    }

    void readOnlyFileIsBrowsedButNotChanged()
    {
        const vu2::Bytes archive = ArchiveBuilder().Add(0, vu2::test::Pattern(100, 1)).Build();
        WriteFile(Path("GAME.DAT"), vu2::test::ToQt(archive));
        // Read permission only, so the open succeeds and the title is marked read-only.
        QFile::setPermissions(Path("GAME.DAT"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        auto form = NewForm();
        m_answers.push_back(Path("GAME.DAT"));
        form->Button1Click();
        QCOMPARE(form->windowTitle(), QStringLiteral("Vortani 2 File Tool - ") + Path("GAME.DAT") + " [read-only]");
        QCOMPARE(form->ui->StringGrid1->Cell(3, 1), QStringLiteral("0x0064"));

        // Stopped before any dialog, with the file named.
        const qsizetype dialogs = m_dialogFilters.size();
        form->ui->StringGrid1->setCurrentCell(0, 0);
        form->Guarded([&] { form->Replacedata1Click(); });
        QCOMPARE(m_dialogFilters.size(), dialogs);
        QVERIFY2(m_messages.last().contains(QStringLiteral("\"") + Path("GAME.DAT") + "\" is open read-only"),
            qPrintable(m_messages.last()));
        QCOMPARE(ReadFile(Path("GAME.DAT")), vu2::test::ToQt(archive));
        QVERIFY(!QFile::exists(Path("GAME.DAT.bak")));
        // Gives the owner write access back after the checks.
        QFile::setPermissions(Path("GAME.DAT"), QFile::ReadOwner | QFile::WriteOwner);
    }

    // An open that fails once the old file is closed leaves nothing loaded.
    // Left open, the part read would sit under the old file's caption and the
    // next "Replace data" would rewrite the file from it.
    void aFailedOpenLeavesNothingLoaded()
    {
        // good is two plain entries. In cut, entry 2 is an encoded 66048-byte picture entry. Entry
        // 1, 100 bytes at 0x0800, ends before 0x1000, where entry 2 begins.
        const vu2::Bytes good
            = ArchiveBuilder().Add(0, vu2::test::Pattern(100, 1)).Add(0, vu2::test::Pattern(700, 2)).Build();
        vu2::Bytes cut = ArchiveBuilder()
                             .Add(0, vu2::test::Pattern(100, 3))
                             .Add(5, vu2::LZSSEncode(vu2::test::Pattern(66048)), {0, 0x6C, 0, 0})
                             .Build();
        // The picture is classified by its decoded size, and its data now ends early.
        cut.resize(0x1000 + 1000);
        const struct {
            const char* file;
            const char* message;
        } cases[] = {{"CUT.DAT", "Stream read error"}, {"GONE.DAT", "Cannot open file \""}};
        // Both a truncated file and a missing one must fail after GAME.DAT has been loaded.
        for (const auto& c : cases) {
            init();
            WriteFile(Path("GAME.DAT"), vu2::test::ToQt(good));
            WriteFile(Path("CUT.DAT"), vu2::test::ToQt(cut));
            WriteFile(Path("new.bin"), QByteArray(3000, 'x'));
            auto form = NewForm();
            m_answers.push_back(Path("GAME.DAT"));
            form->Button1Click();
            m_answers.push_back(Path(QString::fromLatin1(c.file)));
            form->Guarded([&] { form->Button1Click(); });
            QVERIFY2(m_messages.size() == 1 && m_messages[0].startsWith(QString::fromLatin1(c.message)),
                qPrintable(m_messages.join('\n')));
            // The platform's text names no file; the window adds the one it read.
            if (QByteArray(c.file) == "CUT.DAT")
                QCOMPARE(m_messages[0], QStringLiteral("Stream read error in \"%1\"").arg(Path("CUT.DAT")));

            // The plain caption, no DatFile, and an empty view show that neither the old file nor
            // the part already read stays loaded.
            QCOMPARE(form->windowTitle(), QStringLiteral("Vortani 2 File Tool"));
            QVERIFY2(!form->Cat.DatFile, c.file);
            Ui::TForm1* ui = form->ui;
            QCOMPARE(ui->StringGrid1->RowCount(), 2);
            QCOMPARE(ui->StringGrid1->Cell(1, 1), QString());
            QCOMPARE(ui->ListImages->count() + ui->FilePalSel->count() + ui->ListBGM->count(), 0);
            QVERIFY(!ui->ImageB->isEnabled());

            // The grid's commands do nothing: no dialog, no message, no file written.
            const qsizetype dialogs = m_dialogFilters.size();
            // Both rows are tried with both commands. Unused answers are cleared, so none of them
            // can feed a later dialog.
            for (int row : {0, 1}) {
                ui->StringGrid1->setCurrentCell(row, 0);
                m_answers.push_back(Path("new.bin"));
                form->Guarded([&] { form->Replacedata1Click(); });
                m_answers.push_back(Path("out.bin"));
                form->Guarded([&] { form->E1Click(); });
                m_answers.clear();
            }
            // Still one message in total, and neither file on disk changed. The folder holds
            // neither a backup nor out.bin.
            QCOMPARE(m_dialogFilters.size(), dialogs);
            QCOMPARE(m_messages.size(), 1);
            QCOMPARE(ReadFile(Path("GAME.DAT")), vu2::test::ToQt(good));
            QCOMPARE(ReadFile(Path("CUT.DAT")), vu2::test::ToQt(cut));
            QCOMPARE(QDir(Folder()).entryList({"*.bak", "out.bin"}, QDir::Files), QStringList());
        }
    }

    // A read error in a command on the loaded file names it, in a real box
    // whose title a window manager has room for: one drawn in bold at half as
    // large again as the window's font, beside an icon and three buttons.
    // Qt sizes a box by its text, so a short one came out narrower than that.
    void aReadErrorNamesTheFileUnderAWholeTitle()
    {
        const vu2::Bytes archive
            = ArchiveBuilder().Add(0, vu2::test::Pattern(100, 1)).Add(0, vu2::test::Pattern(700, 2)).Build();
        WriteFile(Path("GAME.DAT"), vu2::test::ToQt(archive));
        auto form = NewForm();
        m_answers.push_back(Path("GAME.DAT"));
        form->Button1Click();
        // Another program cuts the file short behind the window's back, in the second entry.
        QVERIFY(QFile::resize(Path("GAME.DAT"), form->Cat.DatPointer[2] + 100));

        struct Seen {
            QString title, text;
            int width = 0;
        };
        // The zero-delay timer fires once the modal box's event loop runs. It records the box's
        // title, text and width, then clicks the first button to close it.
        const auto answerBox = [](Seen* seen) {
            QTimer::singleShot(0, [seen] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                *seen = {box->windowTitle(), box->text(), box->width()};
                box->buttons().constFirst()->click();
            });
        };
        // Empty hooks let the real message and question boxes appear.
        SetMessageHook({});
        SetQuestionHook({});
        Seen error, question;
        answerBox(&error);
        form->ui->StringGrid1->setCurrentCell(1, 0);
        m_answers.push_back(Path("entry2.bin"));
        form->Guarded([&] { form->E1Click(); });
        answerBox(&question);
        // Clicking the first button of the question box answers yes, as checked below.
        const bool yes = AskQuestion(form.get(), QStringLiteral("Move it?"));
        // Installs the scripted dialog and message hooks again for later cases.
        m_user.Install();

        QCOMPARE(error.text, QStringLiteral("Stream read error in \"%1\"").arg(Path("GAME.DAT")));
        QVERIFY(!QFile::exists(Path("entry2.bin")));
        QVERIFY(yes);
        // The title is measured in bold at 3/2 of the application font's pixel size. Four 32-pixel
        // allowances are added for the icon and three buttons that the case's leading comment
        // counts.
        QFont titleBar = QApplication::font();
        titleBar.setPixelSize(titleBar.pixelSize() * 3 / 2);
        titleBar.setBold(true);
        const int room = QFontMetrics(titleBar).horizontalAdvance(QStringLiteral("Vortani 2 File Tool")) + 4 * 32;
        for (const Seen& box : {error, question}) {
            QCOMPARE(box.title, QStringLiteral("Vortani 2 File Tool"));
            QVERIFY2(box.width >= room, qPrintable(QStringLiteral("%1 < %2").arg(box.width).arg(room)));
        }
    }

    // The file type list shows each label once: the labels name their
    // patterns, and Qt would add them again in brackets.
    void fileTypesAreNamedOnce()
    {
        auto form = NewForm();
        // Clears the answer hook, so the real file dialog opens.
        FileDialog::SetAnswerHook({});
        bool detailsHidden = false;
        QStringList types;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            // The combo's item texts are read while the dialog is open. Then the dialog is
            // rejected, which leaves nothing loaded.
            detailsHidden = dialog->testOption(QFileDialog::HideNameFilterDetails);
            auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            QVERIFY(combo);
            for (int i = 0; i < combo->count(); ++i)
                types << combo->itemText(i);
            dialog->reject();
        });
        form->Button1Click();
        m_user.Install();
        QVERIFY(detailsHidden);
        // Each label appears once, with no pattern added in brackets.
        QCOMPARE(types, QStringList({"DAT File(*.DAT)", "Disc Image(*.cue;*.iso;*.bin)", "Any Files(*.*)"}));
        QVERIFY(!form->Cat.DatFile);
    }

    // A file that is not what the button expects: it opens as the button
    // always did, and one message says what may be wrong.
    void filesThatAreNotWhatTheButtonExpectsSaySo()
    {
        // An empty file, noise, a PNG picture under a .DAT name, noise under .TEX and an empty
        // .PXL. None of them is what its button expects.
        WriteFile(Path("EMPTY.DAT"), QByteArray());
        WriteFile(Path("NOISE.DAT"), vu2::test::ToQt(vu2::test::Pattern(5000, 9)));
        vu2::Bitmap picture;
        picture.Width = 4;
        picture.Height = 4;
        picture.Pixels.assign(16, 0x336699);
        WriteFile(Path("PICTURE.DAT"), vu2::test::ToQt(vu2::EncodePng(picture)));
        WriteFile(Path("NOISE.TEX"), vu2::test::ToQt(vu2::test::Pattern(5000, 10)));
        WriteFile(Path("EMPTY.PXL"), QByteArray());
        // Builds the one message shared by the archive and TEX buttons, naming the file and the PC
        // release.
        const auto noEntries = [this](const char* file) {
            return QStringLiteral("No entries found in \"%1\": it does not look like a Vortani 2 archive for the "
                                  "release chosen on the Option page (PC).")
                .arg(Path(QString::fromLatin1(file)));
        };
        const struct {
            const char* file;
            // The open slot to call, through a pointer to a TForm1 member.
            void (TForm1::*open)();
            QString message;
        } cases[] = {
            {"EMPTY.DAT", &TForm1::Button1Click, noEntries("EMPTY.DAT")},
            {"NOISE.DAT", &TForm1::Button1Click, noEntries("NOISE.DAT")},
            {"PICTURE.DAT", &TForm1::Button1Click, noEntries("PICTURE.DAT")},
            {"NOISE.TEX", &TForm1::Button5Click, noEntries("NOISE.TEX")},
            {"EMPTY.PXL", &TForm1::Button2Click,
                QStringLiteral("\"%1\" holds 0 bytes; a raw picture (.PXL) holds 153,600 (320 x 240 pixels), so "
                               "what the Image page shows is not such a picture.")
                    .arg(Path(QStringLiteral("EMPTY.PXL")))},
        };
        for (const auto& c : cases) {
            auto form = NewForm();
            m_messages.clear();
            m_answers.push_back(Path(QString::fromLatin1(c.file)));
            form->Guarded([&] { ((*form).*c.open)(); });
            QCOMPARE(m_messages, QStringList{c.message});
            // The file still opens, so the title names it, even though there is a message.
            QCOMPARE(form->windowTitle(), QStringLiteral("Vortani 2 File Tool - ") + Path(QString::fromLatin1(c.file)));
        }
    }

    // Every open button names the file it opened, whatever was loaded before.
    void everyOpenButtonNamesItsFile()
    {
        // GAME.DAT is made read-only first, so the first title carries " [read-only]". Every later
        // open must replace the whole title.
        const vu2::Bytes archive = ArchiveBuilder().Add(1, vu2::test::Pattern(2048), {0, 0, 16, 64}).Build();
        WriteFile(Path("GAME.DAT"), vu2::test::ToQt(archive));
        WriteFile(Path("ROOM.TEX"), vu2::test::ToQt(archive));
        WriteFile(Path("PIC.PXL"), QByteArray(320 * 240 * 2, '\0'));
        WriteFile(Path("ITEM.DAT"), QByteArray(10240, '\0'));
        WriteFile(Path("FILE.DAT"), QByteArray(14336, '\0'));
        QFile::setPermissions(Path("GAME.DAT"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        auto form = NewForm();
        m_answers.push_back(Path("GAME.DAT"));
        form->Button1Click();
        QVERIFY(form->windowTitle().endsWith(QStringLiteral(" [read-only]")));

        const struct {
            const char* file;
            void (TForm1::*open)();
        } opens[] = {{"ITEM.DAT", &TForm1::Button3Click}, {"FILE.DAT", &TForm1::Button4Click},
            {"PIC.PXL", &TForm1::Button2Click}, {"ROOM.TEX", &TForm1::Button5Click},
            {"ITEM.DAT", &TForm1::Button3Click}};
        for (const auto& o : opens) {
            m_answers.push_back(Path(QString::fromLatin1(o.file)));
            ((*form).*o.open)();
            QCOMPARE(form->windowTitle(), QStringLiteral("Vortani 2 File Tool - ") + Path(QString::fromLatin1(o.file)));
        }
        // None of these files brings a message.
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n')));
        QFile::setPermissions(Path("GAME.DAT"), QFile::ReadOwner | QFile::WriteOwner);
    }

    // No dialog offers a name another command chose; each opens in the loaded
    // file's folder, or with nothing loaded in the last folder of its kind.
    void dialogsStartAfreshInTheLoadedFilesFolder()
    {
        // The archive sits in game/ and the replacement source in out/, so each dialog's starting
        // folder shows which folder it was given.
        QVERIFY(QDir(Folder()).mkpath(QStringLiteral("game")) && QDir(Folder()).mkpath(QStringLiteral("out")));
        const vu2::Bytes archive = ArchiveBuilder()
                                       .Add(0, vu2::test::Pattern(100, 1))
                                       .Add(4, vu2::test::Pattern(3000))
                                       .Add(3, vu2::test::SoundBank({{300, 10}, {0, 0}}, false, 400))
                                       .Build();
        WriteFile(Path("game/GAME.DAT"), vu2::test::ToQt(archive));
        WriteFile(Path("out/new.bin"), QByteArray(100, 'x'));
        QStringList& offered = m_user.Offered;
        QStringList& folders = m_user.Directories;
        auto form = NewForm();
        form->ui->Bak->setChecked(false);

        m_answers.push_back(Path("game/GAME.DAT"));
        form->Button1Click();
        // The first open, with nothing loaded, starts in no particular folder.
        QCOMPARE(folders.last(), QString());

        // Its own name for an effect; then no name for the music track.
        form->ui->ListSE->setCurrentRow(0);
        m_answers.push_back(Path("out/effect"));
        form->Button18Click();
        // The effect save offers its own se-001 name and starts in the loaded file's folder.
        QVERIFY2(offered.last().startsWith(QStringLiteral("se-001.")), qPrintable(offered.last()));
        QCOMPARE(folders.last(), Path("game"));
        form->ui->ListBGM->setCurrentRow(0);
        m_answers.push_back(Path("out/track.mp3"));
        form->Button14Click();
        QCOMPARE(offered.last(), QString());
        QCOMPARE(folders.last(), Path("game"));
        // The track is extracted with no name offered, and its stored bytes are written unchanged.
        QCOMPARE(ReadFile(Path("out/track.mp3")), vu2::test::ToQt(vu2::test::Pattern(3000)));

        // A replacement source is not what "Scan .DAT" offers next.
        form->ui->StringGrid1->setCurrentCell(0, 0);
        m_answers.push_back(Path("out/new.bin"));
        form->Replacedata1Click();
        // No answer is queued, so this open is cancelled. It still offers no name and starts in
        // game/.
        form->Button1Click(); // cancelled
        QCOMPARE(offered.last(), QString());
        QCOMPARE(folders.last(), Path("game"));

        // With nothing loaded, each kind goes back to its own last folder.
        m_answers.push_back(Path("out/GONE.DAT"));
        // The failed open leaves nothing loaded, so the next open dialog starts in out/, the
        // folder of the last answer it got.
        form->Guarded([&] { form->Button1Click(); });
        QVERIFY(!form->Cat.DatFile);
        form->Button1Click();
        QCOMPARE(offered.last(), QString());
        QCOMPARE(folders.last(), Path("out"));
        // The PXL button keeps its own last folder, which is still empty.
        form->Button2Click();
        QCOMPARE(folders.last(), QString());
        // Eight dialogs in all: four opens through Button1 plus Button2, the effect save, the
        // track save and the replacement source.
        QCOMPARE(folders.size(), 8);
    }

    void wholeFileLzss()
    {
        const vu2::Bytes plain = vu2::test::Pattern(4000, 9);
        WriteFile(Path("A.bin"), vu2::test::ToQt(plain));
        auto form = NewForm();
        m_answers.push_back(Path("A.bin"));
        form->Button7Click();
        // Compressing appends "compress" to the chosen name, and decompressing then appends
        // "decompress" to that.
        QCOMPARE(ReadFile(Path("A.bincompress")), vu2::test::ToQt(vu2::LZSSEncode(plain)));
        m_answers.push_back(Path("A.bincompress"));
        form->Button8Click();
        QCOMPARE(ReadFile(Path("A.bincompressdecompress")), vu2::test::ToQt(plain));
    }
};

// The generated main runs the private slots in the order they are declared, so the case without an
// audio device runs first.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
