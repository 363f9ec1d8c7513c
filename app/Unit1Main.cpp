// The Main page: opening archives, the grid's extract and replace commands,
// and the whole-file LZSS operations.
#include "app/Unit1.h"

#include "app/DiscFileChooser.h"
#include "app/Messages.h"
#include "archive/ArchiveSession.h"
#include "archive/EntryReplace.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "compression/LZSSFlag.h"
#include "disc/DataTrack.h"
#include "disc/DiscImage.h"
#include "document/EffectList.h"
#include "document/KindFromName.h"
#include "document/LoadedFile.h"
#include "document/ScanDat.h"
#include "images/PXLWork.h"
#include "ui_Unit1.h"

#include <QFileInfo>
#include <QLocale>

#include <string_view>

namespace {
std::string Path(const QString& path)
{
    return path.toStdString();
}

// The open commands offer disc images too, before "all files".
QString WithDiscImages(QString filter)
{
    const qsizetype any = filter.lastIndexOf(QStringLiteral("|Any Files("));
    return any < 0 ? filter : filter.insert(any, QStringLiteral("|Disc Image(*.cue;*.iso;*.bin)|*.cue;*.iso;*.bin"));
}

// The kind of file a dialog asks for, by its filter's first pattern ("*.tim",
// "ITEM.DAT"): an open and a save dialog for the same kind share a folder.
QString KindOfFile(const FileDialog& dialog)
{
    return dialog.Filter.section(QLatin1Char('|'), 1, 1);
}

// The platform's "Stream read error" names no file; empty for other errors.
QString ReadErrorIn(const std::exception& e, const QString& file)
{
    if (file.isEmpty() || std::string_view(e.what()) != vu2::StreamReadError().what())
        return QString();
    return QStringLiteral("%1 in \"%2\"").arg(QString::fromUtf8(e.what()), file);
}

// Rethrows the exception being handled; a read error comes back naming `file`.
[[noreturn]] void RethrowNamingFile(const QString& file)
{
    try {
        throw;
    } catch (const std::exception& e) {
        const QString named = ReadErrorIn(e, file);
        if (named.isEmpty())
            throw;
        throw vu2::Error(named.toStdString());
    }
}
} // namespace

QString TForm1::ErrorText(const std::exception& e) const
{
    const QString named = ReadErrorIn(e, LoadedFileName());
    return named.isEmpty() ? QString::fromUtf8(e.what()) : named;
}

bool TForm1::ExecuteDialog(FileDialog& dialog, const QString& name)
{
    const QString kind = KindOfFile(dialog);
    dialog.FileName = name;
    dialog.Directory = LoadedFileFolder();
    if (dialog.Directory.isEmpty()) {
        const auto last = m_lastFolders.find(kind);
        if (last != m_lastFolders.end())
            dialog.Directory = last->second;
    }
    if (!dialog.Execute(this))
        return false;
    const QFileInfo chosen(dialog.FileName);
    m_lastFolders[kind]
        = dialog.DialogKind() == FileDialog::Kind::Folder ? chosen.absoluteFilePath() : chosen.absolutePath();
    return true;
}

bool TForm1::ExecuteOpen()
{
    return ExecuteDialog(O);
}

QString TForm1::LoadedFileFolder() const
{
    if (!Cat.DatFile)
        return QString();
    // A working copy lives in a folder of ours the user never chose.
    const std::string& file = m_disc ? m_disc->ImageFile() : Cat.DatFileName;
    return QFileInfo(QString::fromStdString(file)).absolutePath();
}

void TForm1::ShowCaption(const QString& path)
{
    QString caption = QString::fromLatin1(Title) + QStringLiteral(" - ")
        + (Cat.ShownName.empty() ? path : QString::fromStdString(Cat.ShownName));
    if (Cat.ReadOnly)
        caption += QStringLiteral(" [read-only]");
    setWindowTitle(caption);
}

bool TForm1::ChooseDiscFile(const QString& chosen, const QString& pattern, std::optional<vu2::DiscFileName>* inImage)
{
    inImage->reset();
    // "IMAGE:/PATH" comes from the command line; a real file of that name wins.
    if (!QFileInfo::exists(chosen)) {
        *inImage = vu2::SplitDiscFileName(Path(chosen));
        return true;
    }
    if (!vu2::IsDiscImageFile(Path(chosen)))
        return true;
    const vu2::DiscImage image(Path(chosen));
    DiscFileChooser chooser(chosen, image.Entries(), pattern);
    const std::optional<std::string> file = chooser.Execute(this);
    if (!file)
        return false;
    *inImage = vu2::DiscFileName{Path(chosen), *file};
    return true;
}

bool TForm1::OpenChosenFile(uint8_t filterCode, const std::function<void()>& read)
{
    ChangeFilter(false, filterCode);
    const QString pattern = O.Filter.section(QLatin1Char('|'), 1, 1);
    O.Filter = WithDiscImages(O.Filter);
    if (!m_givenPath.isEmpty())
        O.FileName = m_givenPath;
    else if (!ExecuteOpen())
        return false;
    std::optional<vu2::DiscFileName> inImage;
    if (!ChooseDiscFile(O.FileName, pattern, &inImage))
        return false;
    // Taken out before anything closes, so a damaged image leaves the loaded file as it was.
    std::unique_ptr<vu2::DiscMember> member = inImage ? std::make_unique<vu2::DiscMember>(*inImage) : nullptr;
    try {
        if (Cat.FileLoaded)
            ClearAll();
        else
            Cat.FileLoaded = true;
        // The old working copy goes once the catalogue no longer holds it open.
        m_disc = std::move(member);
        QString path = O.FileName;
        if (m_disc) {
            path = QString::fromStdString(m_disc->WorkingPath());
            vu2::OpenDiscMemberFile(Cat, *m_disc);
        } else {
            Cat.Containers.clear();
            Cat.ShownName.clear();
            vu2::OpenDatFile(Cat, Path(path));
        }
        read();
        ShowCaption(path);
        Cat.DatFileName = Path(path);
    } catch (...) {
        // Named now: once closed, the file is forgotten.
        const QString name = LoadedFileName();
        // Left open, the part read would sit under the old file's caption,
        // and the next replacement would rewrite the file from it.
        CloseLoadedFile();
        RethrowNamingFile(name);
    }
    return true;
}

void TForm1::CloseLoadedFile()
{
    ClearAll();
    // After ClearAll: a working copy can only be removed once it is closed.
    m_disc.reset();
    Cat.Kind = vu2::LoadedKind::None;
    Cat.ReadOnly = false;
    Cat.DatFileName.clear();
    Cat.ShownName.clear();
    Cat.Containers.clear();
    setWindowTitle(QString::fromLatin1(Title));
}

void TForm1::PutBackDiscFile()
{
    if (!m_disc || !m_disc->Touched())
        return;
    try {
        m_disc->PutBack(PageBackupOptions(), [this](const std::string& warning) {
            return AskQuestion(this, QString::fromStdString(warning) + QStringLiteral("\n\nMove it?"));
        });
        Cat.Containers = m_disc->ImageFiles();
    } catch (const std::exception& e) {
        Cat.DatFile.reset();
        try {
            m_disc->Revert();
        } catch (const std::exception&) {
            // The window must not go on showing a change the image does not hold.
            const std::string why = e.what();
            CloseLoadedFile();
            Cat.FileLoaded = false;
            throw vu2::Error(why + " The file was closed, since it could not be read again as the image holds it.");
        }
        ReloadLoadedFile();
        throw;
    }
}

void TForm1::OpenGivenFile(const QString& path)
{
    void (TForm1::*command)() = &TForm1::Button1Click;
    switch (vu2::KindFromName(Path(path))) {
    case vu2::LoadedKind::ItemBank:
        command = &TForm1::Button3Click;
        break;
    case vu2::LoadedKind::FileBank:
        command = &TForm1::Button4Click;
        break;
    case vu2::LoadedKind::RawPicture:
        command = &TForm1::Button2Click;
        break;
    default:
        if (vu2::IsTextureArchiveName(Path(path)))
            command = &TForm1::Button5Click;
        break;
    }
    m_givenPath = path;
    Guarded([this, command] { (this->*command)(); });
    m_givenPath.clear();
}

void TForm1::Button1Click()
{
    if (OpenChosenFile(1, [this] { ScanDat(*Cat.DatFile); }))
        SayWhenNoEntries();
}

void TForm1::Button5Click()
{
    if (!OpenChosenFile(3, [this] { ScanDat(*Cat.DatFile); }))
        return;
    ImageBClick();
    SayWhenNoEntries();
}

QString TForm1::LoadedFileName() const
{
    if (!Cat.DatFile)
        return QString();
    return QString::fromStdString(Cat.ShownName.empty() ? Cat.DatFileName : Cat.ShownName);
}

void TForm1::SayWhenNoEntries()
{
    // An empty grid alone does not tell a wrong file from a wrong release.
    if (Cat.EntriesListed() > 0)
        return;
    ShowMessageBox(this, MessageKind::Information,
        QStringLiteral("No entries found in \"%1\": it does not look like a Vortani 2 archive for the release chosen "
                       "on the Option page (%2).")
            .arg(LoadedFileName(), ui->Mode->currentText()));
}

void TForm1::ScanDat(vu2::Stream& F)
{
    vu2::ScanView view;
    vu2::ScanDat(F, ui->GameSel->currentIndex(), ui->Mode->currentIndex(), Cat, view);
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
        ui->Button20->setEnabled(true);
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
    if (!ExecuteDialog(S))
        return;
    vu2::ExtractEntry(Cat, i, ui->EDLZ->isChecked(), Path(S.FileName));
    SayWritten(S.FileName);
}

void TForm1::Replacedata1Click()
{
    if (!Cat.DatFile || ui->StringGrid1->Row() < 1 || ui->StringGrid1->Row() > Cat.EntriesListed())
        return;
    vu2::CheckWritable(Cat);
    ChangeFilter(false, 12);
    if (!ExecuteOpen())
        return;
    const int i = ui->StringGrid1->Row();
    if (i < 1 || i > Cat.EntriesListed())
        return;
    vu2::StoredEntry stored = vu2::StoredEntryData(Cat, i, vu2::ReadReplacementSource(Cat, Path(O.FileName)));
    const std::string note = vu2::StoredEntryNote(stored);
    ReplaceFileDat(i, std::move(stored.Data), Cat.DatP1[i], Cat.DatP2[i], Cat.DatP3[i], Cat.DatP4[i]);
    // Whether a compressed entry's data went in as given or encoded is not
    // visible in the grid, and a wrong guess corrupts the entry silently.
    if (!note.empty())
        ShowMessageBox(
            this, MessageKind::Information, QStringLiteral("Entry %1: %2.").arg(i).arg(QString::fromStdString(note)));
}

vu2::BackupOptions TForm1::CurrentBackupOptions()
{
    vu2::BackupOptions options = PageBackupOptions();
    // Every change is a step of the file's history, named by the control that started it.
    if (Cat.DatFile) {
        QString command = m_commandName;
        command.remove(QLatin1Char('&'));
        if (command.endsWith(QStringLiteral("...")))
            command.chop(3);
        options.Record
            = vu2::RecordHistory(HistoryNameOfLoaded(), command.isEmpty() ? "Change" : command.toStdString());
    }
    // A working copy is thrown away: the disc image gets the backup when the change goes back into it.
    if (m_disc)
        options.Bak = false;
    return options;
}

vu2::BackupOptions TForm1::PageBackupOptions()
{
    vu2::BackupOptions options;
    // The commands that replace read the file chosen in the open dialog last.
    if (!O.FileName.isEmpty())
        options.Sources = vu2::SourceInUse(O.FileName.toStdString());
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

vu2::EntryWriter TForm1::CommandWriter()
{
    return [this, backup = CurrentBackupOptions()](std::vector<vu2::EntryUpdate> updates) {
        vu2::ReplaceEntries(Cat, std::move(updates), backup);
        ReloadLoadedFile();
    };
}

void TForm1::ReloadLoadedFile()
{
    const Place place = CurrentPlace();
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
    m_bank = bank;
    if (bank)
        ApplyBankSelection(*bank);
    ReturnTo(place);
}

void TForm1::ShowReloaded(const vu2::ScanView& view, const std::optional<vu2::BankSelection>& bank)
{
    const Place place = CurrentPlace();
    ClearControls();
    ShowScanView(view);
    m_bank = bank;
    if (bank)
        ApplyBankSelection(*bank);
    ReturnTo(place);
}

TForm1::Place TForm1::CurrentPlace() const
{
    return {ui->StringGrid1->Row(), m_shownImage > 0 ? ui->ListImages->currentRow() : -1, ui->ComboBox1->currentIndex(),
        ui->FilePalSel->currentIndex(), ui->PalleteSel->currentIndex(), ui->ListBGM->currentRow(),
        ui->ListSE->currentRow()};
}

void TForm1::ReturnTo(const Place& place)
{
    const auto select = [this](QListWidget* list, int row) {
        if (row < 0 || row >= list->count())
            return false;
        m_selectingFromCode = true;
        list->setCurrentRow(row);
        m_selectingFromCode = false;
        return true;
    };
    if (place.GridRow >= 1 && place.GridRow < ui->StringGrid1->RowCount())
        ui->StringGrid1->setCurrentCell(place.GridRow - 1, ui->StringGrid1->currentColumn());
    select(ui->ListBGM, place.Track);
    select(ui->ListSE, place.Effect);
    if (!select(ui->ListImages, place.Image))
        return;
    // A depth the file decides (a bank shown at 8 bits) stays as reading it set.
    if (ui->ComboBox1->isEnabled() && place.Depth >= 0)
        ui->ComboBox1->setCurrentIndex(place.Depth);
    if (place.Palette >= 0 && place.Palette < ui->FilePalSel->count())
        ui->FilePalSel->setCurrentIndex(place.Palette);
    // The first showing lists the CLUT rows the palette has; then the row.
    ListImagesClick();
    QComboBox* clut = ui->PalleteSel;
    if (place.Clut >= 0 && place.Clut < clut->count() && place.Clut != clut->currentIndex()) {
        clut->setCurrentIndex(place.Clut);
        ListImagesClick();
    }
}

void TForm1::Button2Click()
{
    const bool opened = OpenChosenFile(2, [this] {
        vu2::ScanView view;
        vu2::ReadLoadedFile(
            Cat, vu2::LoadedKind::RawPicture, ui->GameSel->currentIndex(), ui->Mode->currentIndex(), view);
        ShowScanView(view);
    });
    if (!opened || !Cat.DatFile)
        return;
    // Any file shows as a picture; one of another size is not one.
    if (const int64_t size = Cat.DatFile->Size(); size != static_cast<int64_t>(vu2::kRawPictureBytes)) {
        const QLocale english(QLocale::English);
        ShowMessageBox(this, MessageKind::Information,
            QStringLiteral("\"%1\" holds %2 bytes; a raw picture (.PXL) holds %3 (320 x 240 pixels), so what the "
                           "Image page shows is not such a picture.")
                .arg(LoadedFileName(), english.toString(static_cast<qlonglong>(size)),
                    english.toString(static_cast<qlonglong>(vu2::kRawPictureBytes))));
    }
}

void TForm1::Button3Click()
{
    OpenChosenFile(5, [this] { OpenItemDat(); });
}

void TForm1::Button4Click()
{
    OpenChosenFile(6, [this] { OpenFileDat(); });
}

void TForm1::OpenItemDat()
{
    OpenBank(vu2::BankKind::Item);
}
void TForm1::OpenFileDat()
{
    OpenBank(vu2::BankKind::File);
}

void TForm1::OpenBank(vu2::BankKind kind)
{
    if (!Cat.DatFile)
        return;
    vu2::ScanView view;
    const std::optional<vu2::BankSelection> selection
        = vu2::ReadLoadedFile(Cat, kind == vu2::BankKind::Item ? vu2::LoadedKind::ItemBank : vu2::LoadedKind::FileBank,
            ui->GameSel->currentIndex(), ui->Mode->currentIndex(), view);
    ShowScanView(view);
    m_bank = selection;
    if (selection)
        ApplyBankSelection(*selection);
    ui->ImageB->setEnabled(true);
    for (QWidget* w :
        std::initializer_list<QWidget*>{ui->ComboBox1, ui->ExTimB, ui->RepTimB, ui->FilePalSel, ui->PalleteSel})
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
    if (!ExecuteOpen())
        return;
    const std::string source = Path(O.FileName);
    const vu2::Bytes encoded = vu2::LZSSEncode(vu2::ReadWholeFile(source));
    vu2::WriteFileSafely(Path(O.FileName + QStringLiteral("compress")), encoded, vu2::SourceInUse(source));
}

void TForm1::Button8Click()
{
    if (!ExecuteOpen())
        return;
    const std::string source = Path(O.FileName);
    const vu2::Bytes decoded = vu2::LZSSDecode(vu2::ReadWholeFile(source));
    vu2::WriteFileSafely(Path(O.FileName + QStringLiteral("decompress")), decoded, vu2::SourceInUse(source));
}
