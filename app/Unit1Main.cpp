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
    const std::string& file = Doc.Disc() ? Doc.Disc()->ImageFile() : Cat.DatFileName;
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

bool TForm1::OpenChosenFile(const char* button)
{
    const vu2::FileKind& kind = vu2::FileKindOfButton(button);
    O.Filter = WithDiscImages(QString::fromLatin1(kind.Filter) + QStringLiteral("|Any Files(*.*)|*.*"));
    const QString pattern = O.Filter.section(QLatin1Char('|'), 1, 1);
    if (!m_givenPath.isEmpty())
        O.FileName = m_givenPath;
    else if (!ExecuteOpen())
        return false;
    std::optional<vu2::DiscFileName> inImage;
    if (!ChooseDiscFile(O.FileName, pattern, &inImage))
        return false;
    // The name as the document opens it: a file on a disc image by its IMAGE:/PATH.
    const std::string name = inImage ? vu2::DiscFileCaption(*inImage) : Path(O.FileName);
    ClearControls();
    m_shownImage = 0;
    m_textureChoice.reset();
    vu2::ScanView view;
    try {
        Doc.Open(name, kind.Reader, vu2::OpenFor::Writing, ui->GameSel->currentIndex(), ui->Mode->currentIndex(), view);
    } catch (...) {
        // A disc image that could not be read leaves the loaded file as it was.
        if (Doc.Loaded()) {
            ReloadAsIs();
            throw;
        }
        // Named now: once closed, the file is forgotten.
        const QString named = QString::fromStdString(name);
        CloseLoadedFile();
        RethrowNamingFile(named);
    }
    ShowScanView(view);
    if (Doc.Bank())
        ShowBank();
    ShowCaption(QString::fromStdString(Doc.ShownName()));
    return true;
}

void TForm1::CloseLoadedFile()
{
    ClearAll();
    setWindowTitle(QString::fromLatin1(Title));
}

bool TForm1::ConfirmDiscMove(const std::string& warning)
{
    return AskQuestion(this, QString::fromStdString(warning) + QStringLiteral("\n\nMove it?"));
}

void TForm1::OpenGivenFile(const QString& path)
{
    // The button the kind table names for the file's name, as if it had been clicked.
    const std::string button = vu2::FileKindFromName(Path(path)).Button;
    void (TForm1::*command)() = &TForm1::Button1Click;
    if (button == "Button2")
        command = &TForm1::Button2Click;
    else if (button == "Button3")
        command = &TForm1::Button3Click;
    else if (button == "Button4")
        command = &TForm1::Button4Click;
    else if (button == "Button5")
        command = &TForm1::Button5Click;
    m_givenPath = path;
    Guarded([this, command] { (this->*command)(); });
    m_givenPath.clear();
}

void TForm1::Button1Click()
{
    if (OpenChosenFile("Button1"))
        SayWhenNoEntries();
}

void TForm1::Button5Click()
{
    if (!OpenChosenFile("Button5"))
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
    vu2::Bytes data = vu2::ReadReplacementSource(Cat, Path(O.FileName));
    vu2::StoredEntry stored;
    ApplyChange([&](vu2::ScanView& view) {
        stored = Doc.ReplaceEntry(i, std::move(data), vu2::EncodeRule::Detect, CurrentBackupOptions(), view);
        return true;
    });
    const std::string note = vu2::StoredEntryNote(stored);
    // Whether a compressed entry's data went in as given or encoded is not
    // visible in the grid, and a wrong guess corrupts the entry silently.
    if (!note.empty())
        ShowMessageBox(
            this, MessageKind::Information, QStringLiteral("Entry %1: %2.").arg(i).arg(QString::fromStdString(note)));
}

vu2::BackupOptions TForm1::CurrentBackupOptions()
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

bool TForm1::ApplyChange(const std::function<bool(vu2::ScanView& view)>& change)
{
    vu2::ScanView view;
    bool changed = false;
    try {
        changed = change(view);
    } catch (...) {
        if (!Doc.Loaded())
            CloseLoadedFile();
        else if (!view.Rows.empty() || !view.ImageLines.empty())
            ShowReloaded(view, Doc.Bank());
        throw;
    }
    if (changed)
        ShowReloaded(view, Doc.Bank());
    return changed;
}

void TForm1::ReloadAsIs()
{
    const Place place = CurrentPlace();
    ClearControls();
    vu2::ScanView view;
    std::optional<vu2::BankSelection> bank;
    try {
        bank = Doc.Reload(ui->GameSel->currentIndex(), ui->Mode->currentIndex(), view);
    } catch (...) {
        ShowScanView(view);
        throw;
    }
    ShowScanView(view);
    if (bank)
        ApplyBankSelection(*bank);
    ReturnTo(place);
}

void TForm1::ShowReloaded(const vu2::ScanView& view, const std::optional<vu2::BankSelection>& bank)
{
    const Place place = CurrentPlace();
    ClearControls();
    ShowScanView(view);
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
    if (!OpenChosenFile("Button2") || !Cat.DatFile)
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
    OpenChosenFile("Button3");
}

void TForm1::Button4Click()
{
    OpenChosenFile("Button4");
}

void TForm1::ShowBank()
{
    ApplyBankSelection(*Doc.Bank());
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
