// The Image page, driven headless: the depth, palette and CLUT rules for every
// kind of picture, the TIM and BMP commands, and the two texture banks.
#include "app/FileDialog.h"
#include "app/Messages.h"
#include "app/StyleService.h"
#include "app/Unit1.h"
#include "compression/LZSSFlag.h"
#include "images/ImageDisplay.h"
#include "images/PXLWork.h"
#include "images/TIMVTWork.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/support/FaultAtCall.h"
#include "tests/support/TimBuilder.h"
#include "tests/window/WindowTestSupport.h"
#include "ui_Unit1.h"

#include <QApplication>
#include <QFile>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>

using vu2::Bytes;
using vu2::test::ArchiveBuilder;
using vu2::test::Pattern;
using vu2::test::ReadBytes;
using vu2::test::WriteBytes;

using vu2::test::RawPicture;

class ImagePageTest : public QObject, protected vu2::test::WindowFixture {
    Q_OBJECT

    std::deque<QString>& m_answers = m_user.Answers;
    QStringList& m_messages = m_user.Messages;
    Bytes m_archive;

    std::unique_ptr<TForm1> OpenArchive()
    {
        auto form = NewForm();
        m_messages.clear(); // only what the test's own steps cause counts
        WriteBytes(Path("GAME.DAT"), m_archive);
        m_answers.push_back(Path("GAME.DAT"));
        form->Button1Click();
        return form;
    }

    void Select(TForm1& form, int line)
    {
        form.ui->ListImages->setCurrentRow(line);
        form.ListImagesClick();
    }

    void ChooseDepth(TForm1& form, int item)
    {
        form.ui->ComboBox1->setCurrentIndex(item);
        form.ComboBox1Change();
    }

private slots:
    void initTestCase()
    {
        PrepareSuite();

        // 1: 8-bit texture of 64 units x 32 rows (128 x 32 pixels), tiled
        // 2: palette of 256 colours in one row; 3: palette of 16 colours in 16 rows
        // 4: compressed raw picture; 5: compressed picture with its own colours
        const Bytes withClut = vu2::test::PictureWithClut();
        m_archive = ArchiveBuilder()
                        .Add(1, Pattern(4096, 1), {0, 0, 64, 32})
                        .Add(2, Pattern(512, 2), {0, 480, 256, 1})
                        .Add(2, Pattern(512, 3), {0, 481, 16, 16})
                        .AddCompressed(5, RawPicture(), {0, 0x60, 0, 0})
                        .AddCompressed(5, withClut, {0, 0x6C, 0, 0})
                        .Build();
    }

    void init() { PrepareCase(); }

    void textureDepthsPalettesAndCluts()
    {
        auto form = OpenArchive();
        Ui::TForm1* ui = form->ui;
        QCOMPARE(ui->ListImages->count(), 3);
        form->ImageBClick();
        QCOMPARE(ui->PagesMenu->currentIndex(), 1);
        QCOMPARE(ui->ListImages->currentRow(), 0);
        // Starts at 16 bits: raw words as colours, no palette choice.
        QCOMPARE(form->ShownBitmap().Width, 64);
        QCOMPARE(ui->PalleteSel->currentText(), QStringLiteral("Non Palette"));
        QVERIFY(!ui->PalleteSel->isEnabled() && !ui->FilePalSel->isEnabled());
        QVERIFY(!ui->ExTimB->isHidden() && !ui->RepTimB->isHidden() && ui->PtoB->isHidden());
        QCOMPARE(ui->CorU->text(), QStringLiteral("Uncompressed"));

        ChooseDepth(*form, 1); // 8bpp with the 256 x 1 palette: one row to choose
        QVERIFY(ui->PalleteSel->isEnabled() && ui->FilePalSel->isEnabled());
        QCOMPARE(ui->PalleteSel->count(), 1);
        QCOMPARE(ui->PalleteSel->currentText(), QStringLiteral("CLUT#0"));
        QCOMPARE(form->ShownBitmap().Width, 128);

        ChooseDepth(*form, 0); // 4bpp: sixteen groups of 16 colours, twice as wide
        QCOMPARE(ui->PalleteSel->count(), 16);
        QCOMPARE(ui->PalleteSel->itemText(15), QStringLiteral("CLUT#15"));
        QCOMPARE(form->ShownBitmap().Width, 256);

        ui->FilePalSel->setCurrentIndex(1); // 16 x 16: one choice at 4 bits, sixteen at 8
        form->FilePalSelChange();
        QCOMPARE(ui->PalleteSel->count(), 1);
        ChooseDepth(*form, 1);
        QCOMPARE(ui->PalleteSel->count(), 16);
        // The chosen row carries over while the number of choices stays the same.
        ui->PalleteSel->setCurrentIndex(5);
        form->PalleteSelChange();
        form->ListImagesClick();
        QCOMPARE(ui->PalleteSel->currentIndex(), 5);
    }

    // The colours the user sees: pixels read from the label's picture, for a
    // texture whose every byte is 0x10 (left pixel colour 0 of the chosen
    // group, right pixel colour 1 at 4 bits; colour 16 at 8 bits; the word
    // 0x1010 at 16 bits) and a palette with known colours in groups 0 and 3.
    void shownColoursFollowDepthAndClutRow()
    {
        std::vector<uint16_t> colours(256, 0x7FFF);
        colours[0] = 0x001F;
        colours[1] = 0x03E0;
        colours[48] = 0x7C00;
        colours[49] = 0x4210;
        const Bytes archive = ArchiveBuilder()
                                  .Add(1, Bytes(2048, 0x10), {0, 0, 32, 32})
                                  .Add(2, vu2::test::Words(colours), {0, 480, 256, 1})
                                  .Build();
        WriteBytes(Path("COLOURS.DAT"), archive);
        auto form = NewForm();
        m_answers.push_back(Path("COLOURS.DAT"));
        form->Button1Click();
        form->ImageBClick();
        const struct {
            int depth, clutRow;
            int width;
            QRgb left, right;
        } rows[] = {
            {2, -1, 32, 0x800420, 0x800420},
            {0, 0, 128, 0xF80700, 0x00F807},
            {0, 3, 128, 0x0000F8, 0x808484},
            {1, 0, 64, 0xF8FFFF, 0xF8FFFF},
            {0, 0, 128, 0xF80700, 0x00F807},
        };
        for (const auto& row : rows) {
            ChooseDepth(*form, row.depth);
            if (row.clutRow >= 0) {
                form->ui->PalleteSel->setCurrentIndex(row.clutRow);
                form->PalleteSelChange();
            }
            const QImage shown = form->ui->ImageIM->pixmap().toImage();
            const QString what = QStringLiteral("depth item %1, CLUT row %2").arg(row.depth).arg(row.clutRow);
            QVERIFY2(shown.width() == row.width && shown.height() == 32, qPrintable(what));
            // Every row alike: the first and the last show the same pair.
            for (int y : {0, 31}) {
                QVERIFY2((shown.pixel(0, y) & 0xFFFFFF) == row.left, qPrintable(what));
                QVERIFY2((shown.pixel(1, y) & 0xFFFFFF) == row.right, qPrintable(what));
            }
        }
        QVERIFY(m_messages.isEmpty());
    }

    void rawPictureAndOwnColours()
    {
        auto form = OpenArchive();
        Ui::TForm1* ui = form->ui;
        form->ImageBClick();
        Select(*form, 1);
        QCOMPARE(form->ShownBitmap().Width, 320);
        QCOMPARE(form->ShownBitmap().Height, 240);
        QVERIFY(!ui->PtoB->isHidden() && !ui->BtoP->isHidden());
        QVERIFY(ui->ComboBox1->isHidden() && ui->CorU->isHidden() && ui->ExTimB->isHidden());

        Select(*form, 2);
        QCOMPARE(form->ShownBitmap().Width, 256);
        QCOMPARE(form->ShownBitmap().Height, 256);
        QCOMPARE(ui->FilePalSel->currentText(), QStringLiteral("256x1"));
        QCOMPARE(ui->PalleteSel->currentText(), QStringLiteral("CLUT#0"));
        QCOMPARE(ui->ComboBox1->currentText(), QStringLiteral("8bpp"));
        QVERIFY(!ui->FilePalSel->isEnabled() && !ui->PalleteSel->isEnabled());
        QCOMPARE(ui->CorU->text(), QStringLiteral("Compress"));
    }

    void stretchAndStaleSelection()
    {
        auto form = OpenArchive();
        form->ui->CheckBox3->setChecked(false);
        form->CheckBox3Click();
        QVERIFY(!form->ui->ImageIM->hasScaledContents());
        form->ui->CheckBox3->setChecked(true);
        form->CheckBox3Click();
        QVERIFY(form->ui->ImageIM->hasScaledContents());

        form->ImageBClick();
        form->ui->ListImages->setCurrentRow(2);
        // Re-opening clears the list; "Image Edit" then starts from the first image.
        m_answers.push_back(Path("GAME.DAT"));
        form->Button1Click();
        form->ImageBClick();
        QCOMPARE(form->ui->ListImages->currentRow(), 0);
        // The third picture had set "8bpp", and the depth outlives the reload.
        QCOMPARE(form->ui->ComboBox1->currentText(), QStringLiteral("8bpp"));
        QCOMPARE(form->ShownBitmap().Width, 128);
    }

    void extractTimAtEightBits()
    {
        auto form = OpenArchive();
        form->ImageBClick();
        ChooseDepth(*form, 1);
        m_answers.push_back(Path("out.tim"));
        form->ExTimBClick();
        const Bytes tim = ReadBytes(Path("out.tim"));
        QCOMPARE(tim.size(), size_t(8 + 12 + 512 + 12 + 4096));
        QCOMPARE(int(tim[4]), 9);
        QCOMPARE(form->S.Filter, QStringLiteral("TIM Image(*.TIM)|*.tim"));

        // Putting it back unchanged leaves the archive as it was.
        m_answers.push_back(Path("out.tim"));
        form->RepTimBClick();
        QCOMPARE(ReadBytes(Path("GAME.DAT")), m_archive);
    }

    void paletteReplacementTakesOneBackup()
    {
        const struct {
            const char* name;
            bool deleteOld;
        } modes[] = {{"keep the first backup", false}, {"renew the backup", true}};
        for (const auto& mode : modes) {
            auto form = OpenArchive();
            QFile::remove(Path("GAME.DAT.bak"));
            form->ui->Bak->setChecked(true);
            form->ui->DBak->setChecked(mode.deleteOld);
            form->ImageBClick();
            ChooseDepth(*form, 1);
            m_answers.push_back(Path("out.tim"));
            form->ExTimBClick();
            // New pixels and a new colour: the image and the palette entry are two writes.
            Bytes tim = ReadBytes(Path("out.tim"));
            tim[20] ^= 0x1F;
            tim.back() ^= 0x5A;
            WriteBytes(Path("out.tim"), tim);
            m_answers.push_back(Path("out.tim"));
            form->RepTimBClick();
            QVERIFY2(ReadBytes(Path("GAME.DAT")) != m_archive, mode.name);
            QVERIFY2(ReadBytes(Path("GAME.DAT.bak")) == m_archive, mode.name);
        }
    }

    // Pixels and colours go in one rewrite: whichever rename fails, the
    // archive is the old one or the whole new one, never new pixels with old
    // colours.
    void paletteReplacementIsWholeOrNothing()
    {
        Bytes tim;
        const auto replace = [&] {
            auto form = OpenArchive();
            form->ui->Bak->setChecked(true);
            form->ui->DBak->setChecked(true);
            form->ImageBClick();
            ChooseDepth(*form, 1);
            if (tim.empty()) {
                m_answers.push_back(Path("out.tim"));
                form->ExTimBClick();
                tim = ReadBytes(Path("out.tim"));
                tim[20] ^= 0x1F;
                tim.back() ^= 0x5A;
                WriteBytes(Path("out.tim"), tim);
            }
            m_answers.push_back(Path("out.tim"));
            form->Guarded([&] { form->RepTimBClick(); });
        };
        replace();
        const Bytes changed = ReadBytes(Path("GAME.DAT"));
        QVERIFY(changed != m_archive);
        for (int nth = 1;; ++nth) {
            m_messages.clear();
            if (!vu2::test::FailAtCall(vu2::FileOp::Rename, nth, EIO, replace))
                break;
            const Bytes now = ReadBytes(Path("GAME.DAT"));
            QVERIFY2(now == m_archive || now == changed, qPrintable(QStringLiteral("rename %1 failing").arg(nth)));
            QVERIFY2(!m_messages.isEmpty(), "the failure went unreported");
        }
    }

    // After a replace the page shows the same picture the same way, read
    // again: its line chosen, the depth, palette and CLUT row as they were,
    // and the new pixels.
    void aReplaceShowsTheSamePictureReadAgain()
    {
        auto form = OpenArchive();
        Ui::TForm1* ui = form->ui;
        ui->Bak->setChecked(false);
        form->ImageBClick();
        ChooseDepth(*form, 0); // 4 bits with the 256 x 1 palette: sixteen rows
        ui->PalleteSel->setCurrentIndex(5);
        form->PalleteSelChange();
        const vu2::Bitmap before = form->ShownBitmap();
        m_answers.push_back(Path("out.tim"));
        form->ExTimBClick();
        m_messages.clear(); // what the extract saved; rawPictureThroughBmp reads one in full
        Bytes tim = ReadBytes(Path("out.tim"));
        for (size_t i = tim.size() - 256; i < tim.size(); ++i)
            tim[i] ^= 0x11;
        WriteBytes(Path("out.tim"), tim);
        m_answers.push_back(Path("out.tim"));
        form->RepTimBClick();
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(ui->ListImages->currentRow(), 0);
        QCOMPARE(ui->ComboBox1->currentIndex(), 0);
        QCOMPARE(ui->FilePalSel->currentIndex(), 0);
        QCOMPARE(ui->PalleteSel->currentIndex(), 5);
        QVERIFY(!ui->RepTimB->isHidden() && ui->PalleteSel->isEnabled());
        const vu2::Bitmap after = form->ShownBitmap();
        QVERIFY(after.Pixels != before.Pixels);
        QVERIFY(after.Pixels == vu2::DecodeImage(form->Cat, 1, {1, vu2::kTimFlags4Bit, 5}).Pixels);

        // The raw picture, from a BMP of other pixels.
        Select(*form, 1);
        const vu2::Bitmap rawBefore = form->ShownBitmap();
        vu2::Bitmap changed = rawBefore;
        changed.Pixels[0] ^= 0x00F8F8F8;
        WriteBytes(Path("pic.bmp"), vu2::BitmapToBMP(changed));
        m_answers.push_back(Path("pic.bmp"));
        form->BtoPClick();
        QCOMPARE(ui->ListImages->currentRow(), 1);
        QVERIFY(!ui->BtoP->isHidden());
        QCOMPARE(form->ShownBitmap().Pixels.size(), rawBefore.Pixels.size());
        QVERIFY(form->ShownBitmap().Pixels[0] != rawBefore.Pixels[0]);
        QVERIFY(
            std::equal(rawBefore.Pixels.begin() + 1, rawBefore.Pixels.end(), form->ShownBitmap().Pixels.begin() + 1));
    }

    void rawPictureThroughBmp()
    {
        auto form = OpenArchive();
        form->ImageBClick();
        Select(*form, 1);
        m_answers.push_back(Path("pic"));
        form->PtoBClick();
        const Bytes bmp = ReadBytes(Path("pic.bmp"));
        QCOMPARE(bmp.size(), size_t(54 + 230400));
        // The name the dialog gave had no extension; the message names the file written.
        QCOMPARE(m_messages.takeFirst(), QStringLiteral("Saved \"pic.bmp\" (230,454 bytes)"));
        m_answers.push_back(Path("pic.bmp"));
        form->BtoPClick();
        QCOMPARE(ReadBytes(Path("GAME.DAT")), m_archive);

        // A BMP too short for a picture is refused and nothing is written.
        WriteBytes(Path("short.bmp"), Pattern(1000));
        form->ImageBClick();
        Select(*form, 1);
        m_answers.push_back(Path("short.bmp"));
        form->Guarded([&] { form->BtoPClick(); });
        QCOMPARE(m_messages.size(), 2); // the first backup's path, then the refusal
        QCOMPARE(ReadBytes(Path("GAME.DAT")), m_archive);
    }

    void barePxlFile()
    {
        WriteBytes(Path("PIC.PXL"), RawPicture());
        auto form = NewForm();
        m_answers.push_back(Path("PIC.PXL"));
        form->Button2Click();
        StringGrid& grid = *form->ui->StringGrid1;
        const QStringList cells{"1", "RAW Image", "0x0000", "0x25800", "W:320|H:240"};
        for (int c = 0; c < 5; ++c)
            QCOMPARE(grid.Cell(c, 1), cells[c]);
        QCOMPARE(form->ui->ListImages->item(0)->text(), QStringLiteral("RAW|320x240"));
        QVERIFY(form->ui->ImageB->isEnabled());
        QCOMPARE(form->windowTitle(), QStringLiteral("Vortani 2 File Tool - ") + Path("PIC.PXL"));
        form->ImageBClick();
        QCOMPARE(form->ShownBitmap().Width, 320);
    }

    void itemBankOpensOnItsSecondPalette()
    {
        // Two records: texture, palette, padding.
        Bytes bank;
        for (int r = 0; r < 2; ++r) {
            const Bytes image = Pattern(8192, static_cast<uint8_t>(10 + r));
            const Bytes palette = Pattern(512, static_cast<uint8_t>(20 + r));
            bank.insert(bank.end(), image.begin(), image.end());
            bank.insert(bank.end(), palette.begin(), palette.end());
            bank.resize(bank.size() + 1536);
        }
        WriteBytes(Path("ITEM.DAT"), bank);
        auto form = OpenArchive();
        m_answers.push_back(Path("ITEM.DAT"));
        form->Button3Click();
        Ui::TForm1* ui = form->ui;
        QCOMPARE(form->windowTitle(), QStringLiteral("Vortani 2 File Tool - ") + Path("ITEM.DAT"));
        QCOMPARE(ui->StringGrid1->RowCount(), 5);
        QCOMPARE(ui->StringGrid1->Cell(2, 4), QStringLiteral("0x4800"));
        QCOMPARE(ui->ComboBox1->currentText(), QStringLiteral("8bpp"));
        QVERIFY(!ui->ComboBox1->isEnabled());
        QCOMPARE(ui->FilePalSel->currentIndex(), 1);
        form->ImageBClick();
        QVERIFY(ui->ComboBox1->isEnabled());
        QCOMPARE(form->ShownBitmap().Width, 128);
        QCOMPARE(form->ShownBitmap().Height, 64);
        // Replacing the shown texture with its own TIM leaves the bank as it was.
        m_answers.push_back(Path("t.tim"));
        form->ExTimBClick();
        m_answers.push_back(Path("t.tim"));
        form->RepTimBClick();
        QCOMPARE(ReadBytes(Path("ITEM.DAT")), bank);
        // The bank was read again with its own reader.
        QCOMPARE(ui->StringGrid1->RowCount(), 5);
        QCOMPARE(ui->FilePalSel->currentIndex(), 1);
    }
};

QTEST_MAIN(ImagePageTest)
#include "image_page_test.moc"
