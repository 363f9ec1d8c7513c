// The window as a first-time user meets it, headless: one table of the things
// that went wrong on a first walk through every page, each checked the way the
// user saw it.
#include "app/FileDialog.h"
#include "app/Messages.h"
#include "app/StyleService.h"
#include "app/Unit1.h"
#include "audio/player/bass_simple_fx.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/AudioClips.h"
#include "tests/window/WindowTestSupport.h"
#include "ui_Unit1.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

using vu2::Bytes;
using vu2::test::ArchiveBuilder;
using vu2::test::Pattern;
using vu2::test::RawPicture;
using vu2::test::ReadBytes;
using vu2::test::WriteBytes;

namespace {

// WCAG contrast ratio of two colours: 1 (same) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour a text stands on: the commonest one in its rectangle, since the
// letters cover the lesser part.
QColor Ground(const QImage& image, const QRect& rect)
{
    QHash<QRgb, int> counts;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor(best);
}

} // namespace

class FirstUseTest : public QObject, protected vu2::test::WindowFixture {
    Q_OBJECT

    std::deque<QString>& m_answers = m_user.Answers;
    Bytes m_archive;
    Bytes m_effect;
    Bytes m_track1;

    std::unique_ptr<TForm1> OpenArchive()
    {
        auto form = NewForm();
        WriteBytes(Path("GAME.DAT"), m_archive);
        m_answers.push_back(Path("GAME.DAT"));
        form->Button1Click();
        return form;
    }

    std::unique_ptr<TForm1> OpenPicture()
    {
        auto form = NewForm();
        WriteBytes(Path("PIC.PXL"), RawPicture());
        m_answers.push_back(Path("PIC.PXL"));
        form->Button2Click();
        return form;
    }

    static void SelectImage(TForm1& form, int line)
    {
        form.ui->ListImages->setCurrentRow(line);
        form.ListImagesClick();
    }

    // ---- the cases ----

    // A settings file that cannot be written leaves every box as designed,
    // and the designed game is the one whose files the tool reads.
    void designedStatesAfterASettingsFailure()
    {
        QVERIFY(QDir(Folder()).mkdir(QStringLiteral("Settings.ini")));
        auto form = NewForm();
        Ui::TForm1* ui = form->ui;
        const struct {
            QComboBox* box;
            int index;
            const char* text;
            bool enabled;
        } designed[] = {
            {ui->GameSel, 1, "Vortani 2", false},
            {ui->Mode, 0, "PC", true},
            {ui->ComboBox1, 2, "16bpp", true},
            {ui->ComboBox2, -1, "", true},
            {ui->FilePalSel, -1, "", true},
            {ui->PalleteSel, -1, "", true},
        };
        for (const auto& d : designed) {
            QCOMPARE(d.box->currentIndex(), d.index);
            QCOMPARE(d.box->currentText(), QString::fromLatin1(d.text));
            QCOMPARE(d.box->isEnabled(), d.enabled);
        }
        QCOMPARE(ui->ComboBox2->count(), 2);
        m_answers.push_back(Path("GAME.DAT"));
        WriteBytes(Path("GAME.DAT"), m_archive);
        form->Button1Click();
        QCOMPARE(ui->ListImages->count(), 2);
        QCOMPARE(ui->ListBGM->count(), 2);
    }

    // A bar of range 0..0 looks like a bar with nothing done, in both styles,
    // and stays so through Stop.
    void emptyRangeBarIsDrawnEmpty()
    {
        auto form = OpenArchive();
        QProgressBar* bar = form->ui->ProgressBar1;
        for (const char* style : {"Carbon", "Windows"}) {
            QVERIFY(vu2::StyleService::TrySetStyle(QString::fromLatin1(style), {}));
            bar->setRange(0, 100);
            bar->setValue(0);
            const QImage empty = bar->grab().toImage();
            bar->setRange(0, 0);
            QCOMPARE(bar->grab().toImage(), empty);
            form->Button17Click();
            form->Timer1Timer();
            QCOMPARE(bar->grab().toImage(), empty);
        }
        vu2::StyleService::TrySetStyle(QStringLiteral("Carbon"), {});
    }

    // A bare picture opened first is entry 1 for the grid's menu.
    void pictureOpenedFirstIsEntryOne()
    {
        auto form = OpenPicture();
        QCOMPARE(form->Cat.DatCount, 0);
        form->ui->StringGrid1->setCurrentCell(0, 0); // entry 1
        m_answers.push_back(Path("out.bin"));
        form->E1Click();
        QCOMPARE(ReadBytes(Path("out.bin")), RawPicture());

        const Bytes other = Pattern(153600, 11);
        WriteBytes(Path("new.bin"), other);
        m_answers.push_back(Path("new.bin"));
        form->ui->StringGrid1->setCurrentCell(0, 0); // entry 1
        form->Replacedata1Click();
        QCOMPARE(ReadBytes(Path("PIC.PXL")), other);
    }

    // After an archive whose entry 1 is compressed, a picture is still stored plain.
    void pictureAfterACompressedEntryIsStoredPlain()
    {
        auto form = NewForm();
        WriteBytes(Path("Z.DAT"), ArchiveBuilder().AddCompressed(7, Pattern(3000, 4)).Build());
        m_answers.push_back(Path("Z.DAT"));
        form->Button1Click();
        QCOMPARE(int(form->Cat.DatCompressed[1]), 1);
        WriteBytes(Path("PIC.PXL"), RawPicture());
        m_answers.push_back(Path("PIC.PXL"));
        form->Button2Click();
        form->ui->StringGrid1->setCurrentCell(0, 0); // entry 1
        m_answers.push_back(Path("out.bin"));
        form->E1Click();
        QCOMPARE(ReadBytes(Path("out.bin")), RawPicture());
    }

    // A picture with its own colours leaves no palette chosen; the next
    // texture takes the first palette again instead of none.
    void textureAfterOwnColoursGetsItsPaletteBack()
    {
        auto form = OpenArchive();
        Ui::TForm1* ui = form->ui;
        form->ImageBClick();
        ui->ComboBox1->setCurrentIndex(1);
        form->ComboBox1Change();
        const vu2::Bitmap withPalette = form->ShownBitmap();

        SelectImage(*form, 1);
        QCOMPARE(ui->FilePalSel->currentIndex(), -1);
        SelectImage(*form, 0);
        QCOMPARE(ui->FilePalSel->currentIndex(), 0);
        QCOMPARE(ui->ComboBox1->currentText(), QStringLiteral("8bpp"));
        QVERIFY(form->ShownBitmap().Pixels == withPalette.Pixels);
        m_answers.push_back(Path("out.tim"));
        form->ExTimBClick();
        const Bytes tim = ReadBytes(Path("out.tim"));
        QCOMPARE(int(tim[4]), 9); // 8 bits with a CLUT
        QCOMPARE(tim.size(), size_t(8 + 12 + 512 + 12 + 4096));
    }

    // The save dialog's own extension is not doubled; a name without it gets it.
    void bmpNamesGetTheirExtensionOnce()
    {
        auto form = OpenPicture();
        form->ImageBClick();
        const struct {
            const char* answer;
            const char* saved;
        } names[] = {
            {"pic", "pic.bmp"}, {"two.bmp", "two.bmp"}, {"LOUD.BMP", "LOUD.BMP"}, {"pic.bmp.txt", "pic.bmp.txt.bmp"}};
        for (const auto& n : names) {
            m_answers.push_back(Path(QString::fromLatin1(n.answer)));
            form->PtoBClick();
            QVERIFY2(QFile::exists(Path(QString::fromLatin1(n.saved))), n.saved);
        }
        QCOMPARE(QDir(Folder()).entryList({QStringLiteral("*.bmp.bmp")}, QDir::Files), QStringList());
    }

    // "Extract to MP3" after a BMP export offers MP3 and writes the track's bytes.
    void mp3SaveHasItsOwnFilter()
    {
        auto form = OpenArchive();
        form->SoundBClick();
        form->ChangeFilter(true, 8);
        m_answers.push_back(Path("track1.mp3"));
        form->Button14Click();
        QCOMPARE(m_user.Filters.last(), QStringLiteral("MP3 File(*.mp3)|*.mp3"));
        QCOMPARE(form->S.DefaultExt, QStringLiteral("*.mp3"));
        QCOMPARE(ReadBytes(Path("track1.mp3")), m_track1);
    }

    // One double-click on an effect plays it once; Return on a selected line plays it.
    void oneDoubleClickOnePlay()
    {
        auto form = OpenArchive();
        QVERIFY(form->Bass);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->SoundBClick();
        int plays = 0;
        form->Bass->OnPlay = [&plays](vu2::audio::TBassSimple*) { ++plays; };
        QListWidget* list = form->ui->ListSE;
        const QPoint at = list->visualItemRect(list->item(1)).center();
        QWidget* viewport = list->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QMouseEvent doubleClick(
            QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &doubleClick);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QCOMPARE(plays, 1);
        QCOMPARE(list->currentRow(), 1);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(plays, 2);
        form->Bass->OnPlay = nullptr;
        form->Button17Click();
    }

    // An end of play that waited in the queue while the user clicked an
    // effect leaves the effect playing and the track list where it was.
    void staleEndOfPlayChangesNothing()
    {
        auto form = OpenArchive();
        QVERIFY(form->Bass);
        form->SoundBClick();
        form->Button16Click();
        // The end of track 1 is reported, and the user clicks before it is handled.
        form->Bass->OnEndPlay(form->Bass.get());
        form->ui->ListSE->setCurrentRow(0);
        form->ListSEClick();
        QCoreApplication::processEvents();
        QCOMPARE(form->ui->ListBGM->currentRow(), 0);
        QCOMPARE(form->Bass->Status(), 1);
        QVERIFY(form->SeStream->Data() == m_effect);

        // With nothing in between, the same report moves on to the next track.
        form->Button16Click();
        form->Bass->OnEndPlay(form->Bass.get());
        QCoreApplication::processEvents();
        QCOMPARE(form->ui->ListBGM->currentRow(), 1);
        form->Button17Click();
    }

    // Every text a page shows for use (disabled controls aside) stands out
    // from its ground by 4.5:1 at least, in both styles: labels, check boxes,
    // buttons, the texts on the position and volume bars, the About text.
    void textsCanBeReadInBothStyles()
    {
        auto form = OpenArchive();
        Ui::TForm1* ui = form->ui;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->ImageBClick(); // shows the TIM buttons and the depth and palette boxes
        QStringList failures;
        for (const char* style : {"Carbon", "Windows"}) {
            QVERIFY(vu2::StyleService::TrySetStyle(QString::fromLatin1(style), {}));
            for (int page : {0, 1, 2, 4, 5}) {
                ui->PagesMenu->setCurrentIndex(page);
                const QImage shot = form->grab().toImage();
                const auto check = [&](QWidget* w, QPalette::ColorRole role, const QString& text) {
                    if (!w->isVisible() || !w->isEnabled() || text.isEmpty())
                        return;
                    const QColor ink
                        = w->palette().color(w->isActiveWindow() ? QPalette::Active : QPalette::Inactive, role);
                    const QRect at(w->mapTo(form.get(), QPoint(0, 0)), w->size());
                    const double ratio = Contrast(ink, Ground(shot, at));
                    if (ratio < 4.5)
                        failures << QStringLiteral("%1 %2 \"%3\": %4")
                                        .arg(QLatin1String(style), w->objectName(),
                                            text.section(QLatin1Char('\n'), 0, 0))
                                        .arg(ratio, 0, 'f', 2);
                };
                for (QLabel* label : form->findChildren<QLabel*>())
                    check(label, label->foregroundRole(), label->text());
                for (QAbstractButton* button : form->findChildren<QAbstractButton*>())
                    check(button, button->foregroundRole(), button->text());
                check(ui->RichEdit1->viewport(), QPalette::Text, ui->RichEdit1->toPlainText());
            }
        }
        vu2::StyleService::TrySetStyle(QStringLiteral("Carbon"), {});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // The rows of every combo box's pop-up list leave air around their text, in both styles.
    void comboRowsAreTallerThanTheirText()
    {
        auto form = OpenArchive();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        for (const char* style : {"Carbon", "Windows"}) {
            QVERIFY(vu2::StyleService::TrySetStyle(QString::fromLatin1(style), {}));
            for (QComboBox* combo : form->findChildren<QComboBox*>()) {
                if (combo->count() == 0)
                    continue;
                const int row = combo->view()->sizeHintForRow(0);
                const int text = combo->view()->fontMetrics().height();
                QVERIFY2(row >= text + 4,
                    qPrintable(QStringLiteral("%1 %2: row %3, text %4")
                                   .arg(QLatin1String(style), combo->objectName())
                                   .arg(row)
                                   .arg(text)));
            }
        }
        vu2::StyleService::TrySetStyle(QStringLiteral("Carbon"), {});
    }

    struct Case {
        const char* name;
        void (FirstUseTest::*check)();
    };
    static const std::vector<Case>& Cases()
    {
        static const std::vector<Case> cases = {
            {"designed states", &FirstUseTest::designedStatesAfterASettingsFailure},
            {"busy bar", &FirstUseTest::emptyRangeBarIsDrawnEmpty},
            {"PXL row", &FirstUseTest::pictureOpenedFirstIsEntryOne},
            {"PXL after compressed entry", &FirstUseTest::pictureAfterACompressedEntryIsStoredPlain},
            {"palette reset", &FirstUseTest::textureAfterOwnColoursGetsItsPaletteBack},
            {"BMP file names", &FirstUseTest::bmpNamesGetTheirExtensionOnce},
            {"MP3 save filter", &FirstUseTest::mp3SaveHasItsOwnFilter},
            {"one play per double-click", &FirstUseTest::oneDoubleClickOnePlay},
            {"stale end of play", &FirstUseTest::staleEndOfPlayChangesNothing},
            {"text contrast", &FirstUseTest::textsCanBeReadInBothStyles},
            {"combo pop-up rows", &FirstUseTest::comboRowsAreTallerThanTheirText},
        };
        return cases;
    }

private slots:
    void initTestCase()
    {
        PrepareSuite();
        // 1: 8-bit texture (64 units x 32 rows); 2: palette of 256 colours;
        // 3: compressed picture with its own colours; 4, 5: tracks; 6: effects.
        // The clips last long enough that no real end arrives during a case.
        const Bytes withClut = vu2::test::PictureWithClut();
        m_effect = vu2::test::MakeWav(3.0, 880, 22050, 1);
        Bytes bank = vu2::test::SoundBank(
            {{512, uint32_t(m_effect.size())}, {512, uint32_t(m_effect.size())}, {0, 0}}, false, 512 + m_effect.size());
        std::copy(m_effect.begin(), m_effect.end(), bank.begin() + 512);
        m_track1 = vu2::test::MakeMp3(3.0, 440, 22050, 1);
        m_archive = ArchiveBuilder()
                        .Add(1, Pattern(4096, 1), {0, 0, 64, 32})
                        .Add(2, Pattern(512, 2), {0, 480, 256, 1})
                        .AddCompressed(5, withClut, {0, 0x6C, 0, 0})
                        .Add(4, m_track1)
                        .Add(4, vu2::test::MakeMp3(3.0, 660, 22050, 1))
                        .Add(3, bank)
                        .Build();
    }

    void init() { PrepareCase(); }

    void faults_data()
    {
        QTest::addColumn<int>("item");
        for (int i = 0; i < int(Cases().size()); ++i)
            QTest::newRow(Cases()[static_cast<size_t>(i)].name) << i;
    }

    void faults()
    {
        QFETCH(int, item);
        (this->*Cases()[static_cast<size_t>(item)].check)();
    }
};

QTEST_MAIN(FirstUseTest)
#include "first_use_test.moc"
