// The Image page: showing textures and pictures, and their TIM and BMP commands.
#include "app/Unit1.h"

#include "app/BitmapImage.h"
#include "archive/ArchiveSession.h"
#include "base/ReplacementFile.h"
#include "document/LoadedFile.h"
#include "images/ImageDisplay.h"
#include "images/PXLWork.h"
#include "images/TimAssembly.h"
#include "ui_Unit1.h"

#include <QImage>
#include <QPixmap>

namespace {

// The items of ComboBox1 in list order; a negative index (nothing chosen) is handled by the
// callers like k16bpp.
enum DepthItem { k4bpp = 0, k8bpp = 1, k16bpp = 2 };

// Every item other than k4bpp gives the 8-bit flags, so callers must first rule out k16bpp and
// negative indexes, as ListImagesClick and ExTimBClick do.
uint8_t FlagsFor(int depthItem)
{
    return depthItem == k4bpp ? vu2::kTimFlags4Bit : vu2::kTimFlags8Bit;
}

std::string Path(const QString& path)
{
    return path.toStdString();
}

} // namespace

// Catalogue images count from 1 while list rows count from 0, so no chosen row (-1) gives 0, which
// every caller takes as nothing selected.
int TForm1::SelectedImage() const
{
    return ui->ListImages->currentRow() + 1;
}

void TForm1::ShowBitmap(const vu2::Bitmap& bitmap)
{
    ui->ImageIM->setPixmap(QPixmap::fromImage(ToQImage(bitmap)));
    m_shown = bitmap;
}

void TForm1::ImageBClick()
{
    // Page 1 is the Image page; row 0 is chosen only when no valid row is, so a row the user
    // picked before is kept.
    ui->PagesMenu->setCurrentIndex(1);
    QListWidget* list = ui->ListImages;
    if (list->count() > 0 && (list->currentRow() < 0 || list->currentRow() >= list->count())) {
        m_selectingFromCode = true;
        list->setCurrentRow(0);
        m_selectingFromCode = false;
    }
    // Called directly so the picture is drawn even when no selection change happened.
    ListImagesClick();
}

void TForm1::ComboBox1Change()
{
    ListImagesClick();
}
void TForm1::FilePalSelChange()
{
    ListImagesClick();
}
void TForm1::PalleteSelChange()
{
    ListImagesClick();
}

void TForm1::ListImagesClick()
{
    // Draws the selected image by its catalogue kind and sets the depth, palette and CLUT controls
    // to match; any other kind leaves the page as it was.
    const int n = SelectedImage();
    if (n < 1 || !Cat.DatFile)
        return;
    // A bare picture is image 1 whatever the counts of the file loaded before say.
    if (Cat.Kind != vu2::LoadedKind::RawPicture && n > Cat.ImageCount)
        return;
    QComboBox* depth = ui->ComboBox1;
    QComboBox* pal = ui->FilePalSel;
    QComboBox* clut = ui->PalleteSel;
    const auto show = [](std::initializer_list<QWidget*> widgets, bool visible) {
        for (QWidget* w : widgets)
            w->setVisible(visible);
    };

    switch (Cat.ImageKind[static_cast<size_t>(n)]) {
    case vu2::kImageTim: {
        show({ui->PtoB, ui->BtoP, ui->ExToJpgB, ui->RepToJpgB}, false);
        show({depth, ui->ExTimB, ui->RepTimB, pal, clut, ui->CorU}, true);
        for (QWidget* w : {static_cast<QWidget*>(pal), static_cast<QWidget*>(clut), static_cast<QWidget*>(depth)})
            w->setEnabled(true);
        // A picture with its own colours leaves no palette chosen; a texture
        // drawn, extracted or replaced at 4 or 8 bits needs one again.
        if (pal->currentIndex() < 0 && pal->count() > 0)
            pal->setCurrentIndex(0);
        const int d = depth->currentIndex();
        vu2::ImageChoice choice;
        // At 16 bits, or with no depth chosen, the texture is decoded with no palette and the CLUT
        // list is emptied.
        if (d == k16bpp || d < 0) {
            clut->clear();
            clut->setEnabled(false);
            pal->setEnabled(false);
            clut->setEditText(QStringLiteral("Non Palette"));
            choice.Palette = vu2::kNoPalette;
        } else {
            clut->setEnabled(true);
            // The first palette is 1; with no palette listed or chosen p is 0.
            const int p = pal->currentIndex() + 1;
            choice.Palette = p;
            choice.Flags = FlagsFor(d);
            // p = 0 (no palette listed or chosen) counts as no choices at all.
            int choices = 0;
            if (p >= 1 && p <= Cat.PalCount)
                choices = d == k4bpp ? Cat.PalCluts4[static_cast<size_t>(p)] : Cat.PalCluts8[static_cast<size_t>(p)];
            // The CLUT list is rebuilt only when its length changes, so a chosen row survives a
            // redraw; e.g. 4 bits with palette 2 and PalCluts4[2] = 3 lists CLUT#0 to CLUT#2 and
            // selects CLUT#0.
            if (clut->count() != choices) {
                clut->clear();
                for (int c = 0; c < choices; ++c)
                    clut->addItem(QStringLiteral("CLUT#%1").arg(c));
                clut->setCurrentIndex(choices > 0 ? 0 : -1);
            }
        }
        // -1 when the CLUT list is empty.
        choice.ClutRow = clut->currentIndex();
        ShowBitmap(vu2::DecodeImage(Cat, n, choice));
        m_shownChoice = choice;
        // Only TIM textures set this; raw and self-contained pictures leave the previous texture
        // choice for "Save all as PNG...".
        m_textureChoice = choice;
        m_shownImage = n;
        ui->CorU->setText(Cat.ImageCompressed[static_cast<size_t>(n)] == 1 ? QStringLiteral("Compress")
                                                                           : QStringLiteral("Uncompressed"));
        break;
    }
    case vu2::kImageRaw: {
        show({depth, ui->ExTimB, ui->RepTimB, pal, clut, ui->ExToJpgB, ui->RepToJpgB, ui->CorU}, false);
        show({ui->PtoB, ui->BtoP}, true);
        depth->setEnabled(false);
        ShowBitmap(vu2::DecodeImage(Cat, n, {}));
        m_shownChoice = {};
        m_shownImage = n;
        break;
    }
    case vu2::kImageSelfContained: {
        show({ui->PtoB, ui->BtoP, ui->ExToJpgB, ui->RepToJpgB}, false);
        show({depth, ui->ExTimB, ui->RepTimB, pal, clut, ui->CorU}, true);
        ui->CorU->setText(Cat.ImageCompressed[static_cast<size_t>(n)] == 1 ? QStringLiteral("Compress")
                                                                           : QStringLiteral("Uncompressed"));
        // A picture with its own CLUT is shown as 8 bits with its 256x1 palette; one without is
        // shown as 16-bit colour. The controls are locked either way, since the file decides.
        if (Cat.ImageHasClut[static_cast<size_t>(n)] == 1) {
            pal->setCurrentIndex(-1);
            pal->setEditText(QStringLiteral("256x1"));
            pal->setEnabled(false);
            clut->setEnabled(false);
            clut->setCurrentIndex(-1);
            clut->setEditText(QStringLiteral("CLUT#0"));
            depth->setCurrentIndex(k8bpp);
        } else {
            pal->setCurrentIndex(pal->count() > 0 ? 0 : -1);
            pal->setEnabled(false);
            depth->setCurrentIndex(k16bpp);
            clut->setEnabled(false);
            clut->setCurrentIndex(-1);
            clut->setEditText(QStringLiteral("Non Palette"));
        }
        ShowBitmap(vu2::DecodeImage(Cat, n, {}));
        m_shownChoice = {};
        m_shownImage = n;
        break;
    }
    default:
        break;
    }
}

vu2::Bytes TForm1::ReadyTIM(uint16_t IndexTIM, int32_t IndexPAL, uint8_t Bpp)
{
    return vu2::ReadyTIM(Cat, IndexTIM, IndexPAL, Bpp);
}

void TForm1::ExTimBClick()
{
    const int n = SelectedImage();
    if (!Cat.DatFile || n < 1)
        return;
    vu2::Bytes tim;
    // Self-contained pictures ignore the page's depth and palette controls; their own CLUT, if
    // any, is used.
    if (Cat.ImageKind[static_cast<size_t>(n)] == vu2::kImageSelfContained) {
        tim = ReadyTIM(static_cast<uint16_t>(n),
            Cat.ImageHasClut[static_cast<size_t>(n)] == 1 ? vu2::kOwnPalette : vu2::kNoPalette, 2);
    } else {
        const int d = ui->ComboBox1->currentIndex();
        if (d == k16bpp || d < 0)
            tim = ReadyTIM(static_cast<uint16_t>(n), vu2::kNoPalette, 2);
        else
            tim = ReadyTIM(static_cast<uint16_t>(n), ui->FilePalSel->currentIndex() + 1, FlagsFor(d));
    }
    // Filter 7 is shared with RepTimBClick, so both dialogs open in the same remembered folder.
    ChangeFilter(true, 7);
    if (!ExecuteDialog(S))
        return;
    // The TIM was built before the dialog, so a texture that cannot be built ends the command
    // before a name is asked for.
    vu2::WriteFileSafely(Path(S.FileName), tim, vu2::LoadedFileInUse(Cat));
    SayWritten(S.FileName);
}

void TForm1::ReplaceTIM(const vu2::Bytes& TIM, int IndexTIM, int32_t IndexPAL)
{
    // ApplyChange shows the file read again afterwards; true tells it the document wrote.
    ApplyChange([&](vu2::ScanView& view) {
        Doc.ReplaceTim(TIM, IndexTIM, IndexPAL, CurrentBackupOptions(), view);
        return true;
    });
}

void TForm1::RepTimBClick()
{
    const int n = SelectedImage();
    if (!Cat.DatFile || n < 1)
        return;
    // Checked before the dialog, so a read-only file stops the command before a source is chosen.
    vu2::CheckWritable(Cat);
    ChangeFilter(false, 7);
    if (!ExecuteOpen())
        return;
    const vu2::Bytes tim = vu2::ReadReplacementSource(Cat, Path(O.FileName));
    switch (Cat.ImageKind[static_cast<size_t>(n)]) {
    case vu2::kImageTim: {
        const int d = ui->ComboBox1->currentIndex();
        // The palette is picked as ExTimBClick picks it, so a texture replaced at the depth and
        // palette it was extracted with goes back the same way.
        ReplaceTIM(tim, n, d == k16bpp || d < 0 ? vu2::kNoPalette : ui->FilePalSel->currentIndex() + 1);
        break;
    }
    case vu2::kImageSelfContained:
        ReplaceTIM(tim, n, vu2::kOwnPalette);
        break;
    // Raw pictures are replaced through BtoPClick.
    default:
        break;
    }
}

void TForm1::PtoBClick()
{
    // Saves the picture last decoded (m_shown), not the current list row, so what is written is
    // what the page shows.
    if (!Cat.DatFile || m_shownImage < 1)
        return;
    // Filter 8 is shared with BtoPClick.
    ChangeFilter(true, 8);
    if (!ExecuteDialog(S))
        return;
    // The save dialog may already have added the default extension.
    QString name = S.FileName;
    if (!name.endsWith(QStringLiteral(".bmp"), Qt::CaseInsensitive))
        name += QStringLiteral(".bmp");
    vu2::WriteFileSafely(Path(name), vu2::BitmapToBMP(m_shown), vu2::LoadedFileInUse(Cat));
    SayWritten(name);
}

void TForm1::BtoPClick()
{
    const int n = SelectedImage();
    if (!Cat.DatFile || n < 1)
        return;
    vu2::CheckWritable(Cat);
    ChangeFilter(false, 8);
    if (!ExecuteOpen())
        return;
    // Converted first: a BMP that cannot give a picture leaves everything, backup included, untouched.
    const vu2::Bytes raw = vu2::BMPToPXL(vu2::ReadReplacementSource(Cat, Path(O.FileName)));
    // The converted pixels go in at the selected list row n, not at m_shownImage.
    ApplyChange([&](vu2::ScanView& view) {
        Doc.ReplaceRawImage(n, raw, CurrentBackupOptions(), view);
        return true;
    });
}
