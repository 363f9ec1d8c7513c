// The picture's menu on the Image page: PNG out, PNG back as a difference
// (through the menu and by a drop), every picture with its manifest, and the
// stretched picture drawn texel for texel.
#include "app/Unit1.h"
#include "images/PngFile.h"
#include "tests/support/ArchiveBuilder.h"
#include "tests/window/WindowTestSupport.h"
#include "ui_Unit1.h"

#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QSet>
#include <QtTest>

#include <memory>

using vu2::Bytes;
using vu2::test::ArchiveBuilder;
using vu2::test::Pattern;
using vu2::test::ReadBytes;
using vu2::test::WriteBytes;

class ImagePngTest : public QObject, protected vu2::test::WindowFixture {
    Q_OBJECT

    Bytes m_archive;

    // The archive opened, its texture shown at 8 bits with the 256-colour palette.
    std::unique_ptr<TForm1> OpenTexture() { return OpenTexture(m_archive); }
    std::unique_ptr<TForm1> OpenTexture(const Bytes& archive)
    {
        auto form = NewForm();
        WriteBytes(Path("GAME.DAT"), archive);
        m_user.Answers.push_back(Path("GAME.DAT"));
        form->Button1Click();
        form->ImageBClick();
        form->ui->ComboBox1->setCurrentIndex(1);
        form->ComboBox1Change();
        m_user.Clear();
        return form;
    }

    // The picture saved as the menu saves it. The cases that use it count
    // their own messages: its confirmation, which saveAndCopyGiveTheShownPixels
    // reads, is let go.
    QString SaveShown(TForm1& form, const QString& name)
    {
        m_user.Answers.push_back(Path(name));
        form.SaveAsPng1->trigger();
        m_user.Messages.clear();
        return Path(name);
    }

    static vu2::PngPicture ReadPng(const QString& path) { return vu2::DecodePng(ReadBytes(path), path.toStdString()); }

    void Drop(TForm1& form, const QString& path)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.ui->ImageIM, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.ui->ImageIM, &drop);
    }

private slots:
    void initTestCase()
    {
        PrepareSuite();
        // 1: 8-bit texture, 64 units x 32 rows (128 x 32 pixels), tiled; 2: its
        // 256 colours; 3, 4: a raw picture and one with its own colours, for the
        // folder export.
        m_archive = ArchiveBuilder()
                        .Add(1, Pattern(4096, 1), {0, 0, 64, 32})
                        .Add(2, Pattern(512, 2), {0, 480, 256, 1})
                        .AddCompressed(5, vu2::test::RawPicture(), {0, 0x60, 0, 0})
                        .AddCompressed(5, vu2::test::PictureWithClut(), {0, 0x6C, 0, 0})
                        .Build();
    }

    void init() { PrepareCase(); }

    void menuOffersItsCommands()
    {
        auto form = OpenTexture();
        form->ImagePopup->popup(form->ui->ImageIM->mapToGlobal(QPoint(5, 5)));
        QStringList captions;
        for (QAction* a : form->ImagePopup->actions())
            if (!a->isSeparator()) {
                captions << a->text();
                QVERIFY(a->isEnabled());
            }
        QCOMPARE(captions, QStringList({"Save as PNG...", "Replace from PNG...", "Copy image", "Save all as PNG..."}));
        form->ImagePopup->hide();
    }

    void saveAndCopyGiveTheShownPixels()
    {
        auto form = OpenTexture();
        m_user.Answers.push_back(Path("shown.png"));
        form->SaveAsPng1->trigger();
        QCOMPARE(m_user.Messages,
            QStringList(QStringLiteral("Saved \"shown.png\" (%1 bytes)")
                            .arg(QLocale(QLocale::English).toString(QFileInfo(Path("shown.png")).size()))));
        const vu2::PngPicture png = ReadPng(Path("shown.png"));
        QCOMPARE(png.Colours.Width, 128);
        QVERIFY(png.Colours.Pixels == form->ShownBitmap().Pixels);

        form->CopyImage1->trigger();
        const QImage copied = QGuiApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(128, 32));
        QCOMPARE(copied.pixel(77, 13) & 0xFFFFFFu, form->ShownBitmap().Pixels[13 * 128 + 77]);
    }

    void unchangedPngWritesNothing()
    {
        auto form = OpenTexture();
        const QString png = SaveShown(*form, "shown.png");
        m_user.Answers.push_back(png);
        form->ReplaceFromPng1->trigger();
        QVERIFY(m_user.Questions.isEmpty());
        QCOMPARE(m_user.Messages.size(), 1);
        QVERIFY(m_user.Messages[0].contains(QStringLiteral("nothing was written")));
        QVERIFY(ReadBytes(Path("GAME.DAT")) == m_archive);
        QVERIFY(!QFile::exists(Path("GAME.DAT.bak")));
    }

    // A pixel given another colour of the CLUT row: the report is asked about
    // first (No writes nothing), then exactly one stored byte changes and the
    // page shows the new picture as it stood: same picture, depth and row.
    void onePixelChangeWritesOnlyThat_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("clutRow");
        QTest::newRow("8 bits") << 1 << 0;
        QTest::newRow("4 bits, CLUT row 5") << 0 << 5;
    }
    void onePixelChangeWritesOnlyThat()
    {
        QFETCH(int, depth);
        QFETCH(int, clutRow);
        auto form = OpenTexture();
        form->ui->Bak->setChecked(false);
        form->ui->ComboBox1->setCurrentIndex(depth);
        form->ComboBox1Change();
        form->ui->PalleteSel->setCurrentIndex(clutRow);
        form->PalleteSelChange();
        vu2::PngPicture png = ReadPng(SaveShown(*form, "edit.png"));
        const vu2::Bitmap before = form->ShownBitmap();
        size_t other = 1;
        while (before.Pixels[other] == before.Pixels[0] || before.Pixels[other] == 0)
            ++other;
        png.Colours.Pixels[0] = before.Pixels[other];
        WriteBytes(Path("edit.png"), vu2::EncodePng(png.Colours));

        m_user.Answers = {Path("edit.png"), Path("edit.png")};
        m_user.Replies = {false, true};
        form->ReplaceFromPng1->trigger();
        QVERIFY(ReadBytes(Path("GAME.DAT")) == m_archive);
        form->ReplaceFromPng1->trigger();
        QCOMPARE(m_user.Questions.size(), 2);
        QVERIFY2(m_user.Questions[1].contains(QStringLiteral("1 pixel edited")), qPrintable(m_user.Questions[1]));

        const Bytes after = ReadBytes(Path("GAME.DAT"));
        QCOMPARE(after.size(), m_archive.size());
        size_t differing = 0;
        for (size_t i = 0; i < after.size(); ++i)
            differing += after[i] != m_archive[i];
        QCOMPARE(differing, size_t(1));

        QCOMPARE(form->ui->ListImages->currentRow(), 0);
        QCOMPARE(form->ui->ComboBox1->currentIndex(), depth);
        QCOMPARE(form->ui->FilePalSel->currentIndex(), 0);
        QCOMPARE(form->ui->PalleteSel->currentText(), QStringLiteral("CLUT#%1").arg(clutRow));
        QCOMPARE(form->ShownBitmap().Pixels[0], before.Pixels[other]);
        QVERIFY(std::equal(before.Pixels.begin() + 1, before.Pixels.end(), form->ShownBitmap().Pixels.begin() + 1));
    }

    // A colour the CLUT row lacks: taken as the nearest entry when the user
    // declines a new row (the report says so), or given a new CLUT row.
    void missingColour_data()
    {
        QTest::addColumn<bool>("newRow");
        QTest::addColumn<QString>("reported");
        QTest::newRow("nearest") << false << QStringLiteral("1 approximated");
        QTest::newRow("new CLUT row") << true << QStringLiteral("stored values change with the new CLUT row");
    }
    void missingColour()
    {
        QFETCH(bool, newRow);
        QFETCH(QString, reported);
        auto form = OpenTexture();
        form->ui->Bak->setChecked(false);
        vu2::PngPicture png = ReadPng(SaveShown(*form, "edit.png"));
        // Shown colours have their low three bits clear, so this one is in no
        // CLUT; far from the pixel's own colour, its nearest entry is another.
        png.Colours.Pixels[0] = (~png.Colours.Pixels[0] & 0xF8F8F8u) | 0x030303u;
        WriteBytes(Path("edit.png"), vu2::EncodePng(png.Colours));

        m_user.Answers.push_back(Path("edit.png"));
        m_user.Replies = {newRow, true};
        form->ReplaceFromPng1->trigger();
        QVERIFY2(m_user.Messages.isEmpty(), qPrintable(m_user.Messages.join('\n')));
        QCOMPARE(m_user.Questions.size(), 2);
        QVERIFY(m_user.Questions[0].contains(QStringLiteral("new CLUT row")));
        QVERIFY2(m_user.Questions[1].contains(reported), qPrintable(m_user.Questions[1]));
        QVERIFY(ReadBytes(Path("GAME.DAT")) != m_archive);
        QCOMPARE(form->ui->ComboBox1->currentIndex(), 1);
    }

    // A new CLUT row that other textures are shown with is asked about, naming
    // them; No writes nothing and says why.
    void aSharedClutRowIsAskedAbout()
    {
        const Bytes archive = ArchiveBuilder()
                                  .Add(1, Pattern(4096, 1), {0, 0, 64, 32})
                                  .Add(1, Pattern(4096, 3), {64, 0, 64, 32})
                                  .Add(2, Pattern(512, 2), {0, 480, 256, 1})
                                  .Build();
        auto form = OpenTexture(archive);
        vu2::PngPicture png = ReadPng(SaveShown(*form, "edit.png"));
        png.Colours.Pixels[0] = (~png.Colours.Pixels[0] & 0xF8F8F8u) | 0x030303u; // in no CLUT
        WriteBytes(Path("edit.png"), vu2::EncodePng(png.Colours));

        m_user.Answers.push_back(Path("edit.png"));
        m_user.Replies = {true, false};
        form->Guarded([&] { form->ReplaceFromPng1->trigger(); });
        QCOMPARE(m_user.Questions.size(), 2);
        QCOMPARE(m_user.Questions[1],
            QStringLiteral("Image 2 is shown with the same CLUT row and would change too.\nChange it?"));
        QCOMPARE(m_user.Messages,
            QStringList(
                QStringLiteral("The new CLUT row was not written, because other images show it. Nothing was written")));
        QVERIFY(ReadBytes(Path("GAME.DAT")) == archive);
    }

    // An edit whose nearest CLUT colour is the one the pixel has: said so, not
    // called unchanged, and a new CLUT row offered (No leaves the file alone).
    void anEditTheClutCannotShow_data()
    {
        QTest::addColumn<bool>("newRow");
        QTest::newRow("declined") << false;
        QTest::newRow("new CLUT row") << true;
    }
    void anEditTheClutCannotShow()
    {
        QFETCH(bool, newRow);
        auto form = OpenTexture();
        form->ui->Bak->setChecked(false);
        vu2::PngPicture png = ReadPng(SaveShown(*form, "edit.png"));
        png.Colours.Pixels[0] |= 0x010101u; // shown colours have their low bits clear
        WriteBytes(Path("edit.png"), vu2::EncodePng(png.Colours));

        m_user.Answers.push_back(Path("edit.png"));
        m_user.Replies = {newRow, true};
        form->ReplaceFromPng1->trigger();
        QVERIFY2(m_user.Messages.isEmpty(), qPrintable(m_user.Messages.join('\n')));
        QVERIFY(!m_user.Questions.isEmpty());
        QCOMPARE(m_user.Questions[0],
            QStringLiteral("1 pixel differs from the picture, but the nearest colour of CLUT row 0 is the one it has; "
                           "nothing would change.\nBuild a new CLUT row for the picture instead?"));
        if (!newRow) {
            QCOMPARE(m_user.Questions.size(), 1);
            QVERIFY(ReadBytes(Path("GAME.DAT")) == m_archive);
            return;
        }
        QCOMPARE(m_user.Questions.size(), 2);
        QVERIFY2(m_user.Questions[1].contains(QStringLiteral("1 pixel edited, ")), qPrintable(m_user.Questions[1]));
        QVERIFY2(
            m_user.Questions[1].contains(QStringLiteral("with the new CLUT row")), qPrintable(m_user.Questions[1]));
        QVERIFY(ReadBytes(Path("GAME.DAT")) != m_archive);
    }

    // Through the menu or dropped onto the picture: a PNG of another size is
    // refused naming both sizes, and nothing is written or asked.
    void wrongSizeIsRefused_data()
    {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("menu") << false;
        QTest::newRow("drop") << true;
    }
    void wrongSizeIsRefused()
    {
        QFETCH(bool, dropped);
        auto form = OpenTexture();
        vu2::Bitmap small;
        small.Width = 10;
        small.Height = 12;
        small.Pixels.assign(120, 0x336699);
        WriteBytes(Path("small.png"), vu2::EncodePng(small));
        if (dropped) {
            Drop(*form, Path("small.png"));
        } else {
            m_user.Answers.push_back(Path("small.png"));
            form->ReplaceFromPng1->trigger();
        }
        QCOMPARE(m_user.Messages.size(), 1);
        QVERIFY2(m_user.Messages[0].contains(QStringLiteral("10 x 12"))
                && m_user.Messages[0].contains(QStringLiteral("128 x 32")),
            qPrintable(m_user.Messages[0]));
        QVERIFY(m_user.Questions.isEmpty());
        QVERIFY(ReadBytes(Path("GAME.DAT")) == m_archive);
    }

    // A dropped PNG that changes the picture goes through the same report and write.
    void droppedPngIsWrittenAfterTheReport()
    {
        auto form = OpenTexture();
        form->ui->Bak->setChecked(false);
        vu2::PngPicture png = ReadPng(SaveShown(*form, "edit.png"));
        png.Colours.Pixels[5]
            = png.Colours.Pixels[6] != png.Colours.Pixels[5] ? png.Colours.Pixels[6] : png.Colours.Pixels[7];
        WriteBytes(Path("edit.png"), vu2::EncodePng(png.Colours));
        m_user.Replies = {true, true};
        Drop(*form, Path("edit.png"));
        QVERIFY(!m_user.Questions.isEmpty());
        QVERIFY(ReadBytes(Path("GAME.DAT")) != m_archive);
        QVERIFY(form->ShownBitmap().Pixels == png.Colours.Pixels);
    }

    void saveAllWritesEveryPictureAndTheManifest()
    {
        // The texture as the page shows it, at 4 bits with CLUT row 3; then a
        // picture with its own colours, which leaves that choice standing.
        auto form = OpenTexture();
        form->ui->ComboBox1->setCurrentIndex(0);
        form->ComboBox1Change();
        form->ui->PalleteSel->setCurrentIndex(3);
        form->PalleteSelChange();
        const vu2::Bitmap texture = form->ShownBitmap();
        QCOMPARE(texture.Width, 256);
        form->ui->ListImages->setCurrentRow(2);
        form->ListImagesClick();
        m_user.Answers.push_back(Path("all"));
        form->SaveAllAsPng1->trigger();
        const QStringList files = QDir(Path("all")).entryList(QDir::Files, QDir::Name);
        QCOMPARE(files, QStringList({"image-001.png", "image-002.png", "image-003.png", "manifest.json"}));
        QVERIFY(ReadPng(Path("all/image-001.png")).Colours.Pixels == texture.Pixels);
        const Bytes text = ReadBytes(Path("all/manifest.json"));
        const QString manifest = QString::fromUtf8(reinterpret_cast<const char*>(text.data()), qsizetype(text.size()));
        QVERIFY2(manifest.contains(QStringLiteral("\"depth\": 4,\n      \"palette\": 1,\n      \"clut\": 3")),
            qPrintable(manifest));
        QCOMPARE(ReadPng(Path("all/image-002.png")).Colours.Width, 320);
        QCOMPARE(m_user.Messages.size(), 1);
        QVERIFY(m_user.Messages[0].startsWith(QStringLiteral("3 pictures")));

        // Cancelled at the first picture: no manifest, so no import can take a half export for whole.
        QString progressTitle;
        QTimer::singleShot(0, form.get(), [&form, &progressTitle] {
            if (auto* progress = form->findChild<QProgressDialog*>(QStringLiteral("PngProgress"))) {
                progressTitle = progress->windowTitle();
                progress->cancel();
            }
        });
        m_user.Clear();
        m_user.Answers.push_back(Path("cancelled"));
        form->SaveAllAsPng1->trigger();
        QVERIFY(!QFile::exists(Path("cancelled/manifest.json")));
        QVERIFY(!QFile::exists(Path("cancelled/image-003.png")));
        QCOMPARE(m_user.Messages.size(), 1);
        QVERIFY(m_user.Messages[0].startsWith(QStringLiteral("Cancelled")));
        QVERIFY(ReadBytes(Path("GAME.DAT")) == m_archive);
        QCOMPARE(progressTitle, form->windowTitle());
    }

    // Stretched, every pixel on screen is one of the picture's own colours:
    // nothing is blended between texels.
    void stretchedPictureKeepsTexelsSharp()
    {
        auto form = OpenTexture();
        form->ui->CheckBox3->setChecked(true);
        form->CheckBox3Click();
        const QImage screen = form->ui->ImageIM->grab().toImage();
        QCOMPARE(screen.size(), QSize(374, 342));
        QSet<uint32_t> own;
        for (uint32_t c : form->ShownBitmap().Pixels)
            own.insert(c);
        for (int y = 0; y < screen.height(); y += 7)
            for (int x = 0; x < screen.width(); x += 5)
                QVERIFY2(
                    own.contains(screen.pixel(x, y) & 0xFFFFFFu), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }
};

QTEST_MAIN(ImagePngTest)
#include "image_png_test.moc"
