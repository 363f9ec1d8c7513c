// The Main page: opening archives, the grid's extract and replace commands,
// and the whole-file LZSS operations.
#include "app/Unit1.h"

#include "app/Messages.h"
#include "archive/ArchiveSession.h"
#include "archive/EntryReplace.h"
#include "archive/ReplacementFile.h"
#include "compression/LZSSFlag.h"
#include "images/LoadedFile.h"
#include "images/PXLWork.h"
#include "sound/SoundEffectTable.h"
#include "ui_Unit1.h"

namespace {
std::string Path(const QString& path) { return path.toStdString(); }
} // namespace

bool TForm1::OpenChosenFile(uint8_t filterCode, QString* path)
{
    ChangeFilter(false, filterCode);
    if (!O.Execute(this))
        return false;
    if (Cat.FileLoaded)
        ClearAll();
    else
        Cat.FileLoaded = true;
    *path = O.FileName;
    vu2::OpenDatFile(Cat, Path(*path));
    return true;
}

void TForm1::Button1Click()
{
    QString path;
    if (!OpenChosenFile(1, &path))
        return;
    ScanDat(*Cat.DatFile);
    setWindowTitle(QString::fromLatin1(Title) + QStringLiteral(" - ") + path);
    Cat.DatFileName = Path(path);
}

void TForm1::Button5Click()
{
    QString path;
    if (!OpenChosenFile(3, &path))
        return;
    ScanDat(*Cat.DatFile);
    setWindowTitle(QString::fromLatin1(Title) + QStringLiteral(" - ") + path);
    ImageBClick();
    Cat.DatFileName = Path(path);
}

void TForm1::ScanDat(vu2::Stream& F)
{
    vu2::ScanView view;
    try {
        vu2::ScanDat(F, ui->GameSel->currentIndex(), ui->Mode->currentIndex(), Cat, view);
    } catch (...) {
        // What was read before the failure stays on show.
        ShowScanView(view);
        throw;
    }
    ShowScanView(view);
}

void TForm1::ShowScanView(const vu2::ScanView& view)
{
    StringGrid& grid = *ui->StringGrid1;
    grid.SetRowCount(static_cast<int>(view.Rows.size()) + 1);
    for (size_t r = 0; r < view.Rows.size(); ++r)
        for (int c = 0; c < 5; ++c)
            grid.SetCell(c, static_cast<int>(r) + 1, QString::fromStdString(view.Rows[r][static_cast<size_t>(c)]));
    auto fill = [](auto* list, const std::vector<std::string>& lines) {
        for (const std::string& line : lines)
            list->addItem(QString::fromStdString(line));
    };
    fill(ui->ListImages, view.ImageLines);
    fill(ui->FilePalSel, view.PaletteLines);
    fill(ui->ListBGM, view.MusicLines);
    fill(ui->ListSE, view.EffectLines);
    // The first palette is selected as soon as there is one; later ones do not move it.
    if (ui->FilePalSel->count() > 0 && ui->FilePalSel->currentIndex() < 0)
        ui->FilePalSel->setCurrentIndex(0);
    if (view.EnableImageB)
        ui->ImageB->setEnabled(true);
    if (view.EnableSoundB)
        ui->SoundB->setEnabled(true);
    if (view.EnableEffectButtons) {
        ui->Button18->setEnabled(true);
        ui->Button19->setEnabled(true);
    }
}

void TForm1::DecodeSE(int Index)
{
    if (!Cat.DatFile)
        return;
    std::vector<std::string> lines;
    vu2::DecodeSE(*Cat.DatFile, Cat, Index, lines);
    for (const std::string& line : lines)
        ui->ListSE->addItem(QString::fromStdString(line));
}

void TForm1::E1Click()
{
    const int i = ui->StringGrid1->Row();
    if (!Cat.DatFile || i < 1 || i > Cat.EntriesListed())
        return;
    ChangeFilter(true, 12);
    S.FileName.clear();
    if (!S.Execute(this))
        return;
    vu2::ExtractEntry(Cat, i, ui->EDLZ->isChecked(), Path(S.FileName));
}

void TForm1::Replacedata1Click()
{
    if (!Cat.DatFile || ui->StringGrid1->Row() < 1 || ui->StringGrid1->Row() > Cat.EntriesListed())
        return;
    ChangeFilter(false, 12);
    if (!O.Execute(this))
        return;
    vu2::Bytes data = vu2::ReadWholeFile(Path(O.FileName));
    const int i = ui->StringGrid1->Row();
    if (i < 1 || i > Cat.EntriesListed())
        return;
    if (Cat.DatCompressed[i] == 1)
        data = vu2::LZSSEncode(data);
    ReplaceFileDat(i, std::move(data), Cat.DatP1[i], Cat.DatP2[i], Cat.DatP3[i], Cat.DatP4[i]);
}

vu2::BackupOptions TForm1::CurrentBackupOptions()
{
    vu2::BackupOptions options;
    options.Bak = ui->Bak->isChecked();
    options.DBak = ui->DBak->isChecked();
    options.ShowBackupPath = [this](const std::string& path) {
        ShowMessageBox(this, MessageKind::Information, QString::fromStdString(path));
    };
    return options;
}

void TForm1::CheckBak(vu2::Stream& S)
{
    vu2::CheckBak(S, Cat.DatFileName, CurrentBackupOptions());
}

void TForm1::ReplaceFileDat(int Index, vu2::Bytes F, uint16_t P1, uint16_t P2, uint16_t P3, uint16_t P4)
{
    vu2::ReplaceFileDat(Cat, Index, F, P1, P2, P3, P4, CurrentBackupOptions());
    ReloadLoadedFile();
}

void TForm1::ReloadLoadedFile()
{
    ClearAll();
    vu2::ScanView view;
    std::optional<vu2::BankSelection> bank;
    try {
        bank = vu2::ReloadLoadedFile(Cat, ui->GameSel->currentIndex(), ui->Mode->currentIndex(), view);
    } catch (...) {
        ShowScanView(view);
        throw;
    }
    ShowScanView(view);
    if (bank)
        ApplyBankSelection(*bank);
}

void TForm1::Button2Click()
{
    QString path;
    if (!OpenChosenFile(2, &path))
        return;
    vu2::ScanView view;
    vu2::OpenRawPicture(*Cat.DatFile, Cat, view);
    ShowScanView(view);
    setWindowTitle(QString::fromLatin1(Title) + QStringLiteral(" - ") + path);
    Cat.DatFileName = Path(path);
}

void TForm1::Button3Click()
{
    QString path;
    if (!OpenChosenFile(5, &path))
        return;
    OpenItemDat();
    Cat.DatFileName = Path(path);
}

void TForm1::Button4Click()
{
    QString path;
    if (!OpenChosenFile(6, &path))
        return;
    OpenFileDat();
    Cat.DatFileName = Path(path);
}

void TForm1::OpenItemDat() { OpenBank(vu2::BankKind::Item); }
void TForm1::OpenFileDat() { OpenBank(vu2::BankKind::File); }

void TForm1::OpenBank(vu2::BankKind kind)
{
    if (!Cat.DatFile)
        return;
    vu2::ScanView view;
    const vu2::BankSelection selection = vu2::OpenBank(*Cat.DatFile, kind, Cat, view);
    ShowScanView(view);
    ApplyBankSelection(selection);
    ui->ImageB->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->ComboBox1, ui->ExTimB, ui->RepTimB, ui->FilePalSel, ui->PalleteSel})
        w->setVisible(true);
}

void TForm1::ApplyBankSelection(const vu2::BankSelection& selection)
{
    if (selection.DepthTo8bpp) {
        ui->ComboBox1->setCurrentIndex(1);
        ui->ComboBox1->setEnabled(false);
    }
    if (selection.PaletteItem >= 0 && selection.PaletteItem < ui->FilePalSel->count())
        ui->FilePalSel->setCurrentIndex(selection.PaletteItem);
}

void TForm1::Button7Click()
{
    if (!O.Execute(this))
        return;
    const vu2::Bytes encoded = vu2::LZSSEncode(vu2::ReadWholeFile(Path(O.FileName)));
    vu2::WriteFileSafely(Path(O.FileName + QStringLiteral("compress")), encoded);
}

void TForm1::Button8Click()
{
    if (!O.Execute(this))
        return;
    const vu2::Bytes decoded = vu2::LZSSDecode(vu2::ReadWholeFile(Path(O.FileName)));
    vu2::WriteFileSafely(Path(O.FileName + QStringLiteral("decompress")), decoded);
}
