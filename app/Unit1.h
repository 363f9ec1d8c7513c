#pragma once
// The tool's one window. Every command is a method here; each gathers the state
// of the controls, calls into the core and shows the result. Errors from a
// command end it and are shown in one error box (Guarded).
#include "app/FileDialog.h"
#include "app/ProgramTitle.h"
#include "archive/ArchiveScanner.h"
#include "archive/EntryReplace.h"
#include "catalogue/Catalogue.h"
#include "document/Document.h"
#include "document/FileKinds.h"
#include "document/HistoryJournal.h"
#include "images/Bitmap.h"
#include "images/ImageDisplay.h"
#include "images/TextureBank.h"
#include "images/TimAssembly.h"
#include "settings/OptionControls.h"
#include "settings/SettingsWork.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vu2::audio {
class TBassSimple;
class TBassSimpleFX;
class TSpectrum;
} // namespace vu2::audio

class QAction;
class QComboBox;
class QProgressBar;
class QTimer;
class QCloseEvent;
class QMenu;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget, private vu2::OptionControls {
    Q_OBJECT
public:
    static constexpr const char* Title = kProgramTitle;

    // `settingsFolder` is where Settings.ini lives: the executable's folder in
    // the program, a scratch folder in tests.
    explicit TForm1(const QString& settingsFolder, QWidget* parent = nullptr);
    ~TForm1() override;

    Ui::TForm1* ui;
    FileDialog O{FileDialog::Kind::Open};
    FileDialog S{FileDialog::Kind::Save};
    // The folder chooser of the commands that write many files.
    FileDialog Folder{FileDialog::Kind::Folder};
    QMenu* PopupMenu1 = nullptr;
    QAction* E1 = nullptr;
    QAction* Replacedata1 = nullptr;
    // "Undo <step>" and "History..." of the grid's pop-up menu.
    QAction* Undo1 = nullptr;
    QAction* History1 = nullptr;

    // The loaded file, and every change to it.
    vu2::Document Doc;
    // What is known about the loaded file; only the document changes it.
    const vu2::Catalogue& Cat = Doc.Cat();
    // What the player plays from: the track or effect taken out of the file.
    std::unique_ptr<vu2::MemoryStream> BgmStream;
    std::unique_ptr<vu2::MemoryStream> SeStream;

    // Window events
    void FormCreate();
    void FormClose();

    // Page buttons
    void MainBClick();
    void ImageBClick();
    void SoundBClick();
    void VideoBClick();
    void AboutBClick();
    void OptionBClick();

    // Shell
    void ChangeFilter(bool OorS, uint8_t Typ);
    void ClearAll();
    void ComboBox2Change();
    void CheckBox3Click();

    // Main page
    void Button1Click(); // "Scan .DAT"
    void Button5Click(); // "Open .TEX"
    void E1Click();
    void Replacedata1Click();
    void Button2Click(); // "Open .PXL"
    void Button3Click(); // "Open ITEM.DAT"
    void Button4Click(); // "Open FILE.DAT"

    // Sound page
    void Button16Click(); // "Play"
    void ListBGMDblClick();
    void Button17Click(); // "Stop"
    void Button14Click(); // "Extract to MP3"
    void Button15Click(); // "Replace from MP3"
    void Timer1Timer();
    void ProgressBar1MouseMove(Qt::MouseButtons Shift, int X, int Y);
    void ProgressBar1MouseUp(Qt::MouseButton Button, int X, int Y);
    void ProgressBar2MouseMove(Qt::MouseButtons Shift, int X, int Y);
    void ProgressBar2MouseUp(Qt::MouseButton Button, int X, int Y);
    void ListSEClick();
    void Button18Click(); // "Extract"
    void Button19Click(); // "Extract All"
    void Button20Click(); // "Replace"
    // The PlayStation release's samples in the effect list: played, saved
    // (WAV, or .vag by the name chosen) and replaced from a WAV or .vag.
    int SelectedVagSample() const; // 0: none, or the list holds no samples
    void SaveVagSample(int n);
    void SaveAllVagSamples();
    void ReplaceVagSample(int n);
    // The Option page's rate for samples, which their banks do not record.
    void CreateVagRateOption();
    uint32_t VagRate() const;
    int SampleRate() const override;
    void SetSampleRate(int rate) override;
    QComboBox* VagRateBox = nullptr;
    // Raised by the player on its own thread; the work runs on the window thread.
    void BassOnEndPlay(vu2::audio::TBassSimple* BassObj);

    // The audio player and the spectrum; absent when the machine has no usable audio device.
    std::unique_ptr<vu2::audio::TBassSimpleFX> Bass;
    std::unique_ptr<vu2::audio::TSpectrum> Spectrum;
    QTimer* Timer1 = nullptr;

    // Image page
    void ListImagesClick();
    void ComboBox1Change();
    void FilePalSelChange();
    void PalleteSelChange();
    vu2::Bytes ReadyTIM(uint16_t IndexTIM, int32_t IndexPAL, uint8_t Bpp);
    void ReplaceTIM(const vu2::Bytes& TIM, int IndexTIM, int32_t IndexPAL);
    void ExTimBClick();
    void RepTimBClick();
    void PtoBClick();
    void BtoPClick();
    // The picture's context menu; shown with popup(), built once.
    QMenu* ImagePopup = nullptr;
    QAction* SaveAsPng1 = nullptr;
    QAction* ReplaceFromPng1 = nullptr;
    QAction* CopyImage1 = nullptr;
    QAction* SaveAllAsPng1 = nullptr;
    void SaveAsPng1Click();
    void ReplaceFromPng1Click();
    void CopyImage1Click();
    void SaveAllAsPng1Click();
    // "Replace from PNG" with a chosen or dropped file: the size check, the
    // mapping report asked about, one write, the page shown again.
    void ReplaceFromPng(const QString& path);
    // The picture ImageIM shows, as decoded.
    const vu2::Bitmap& ShownBitmap() const { return m_shown; }

    // Whole-file LZSS; no control invokes these.
    void Button7Click();
    void Button8Click();

    // Opens `path` as its name says, as the matching open button would with
    // the path chosen in its dialog (the command line's FILE).
    void OpenGivenFile(const QString& path);

    // The loaded file's history: Ctrl+Z, Ctrl+Shift+Z (and Ctrl+Y) on every
    // page, and the grid's pop-up menu (app/Unit1History.cpp).
    void UndoClick();
    void RedoClick();
    void HistoryClick();

    // Runs a command; an exception ends it and is shown in the error box.
    void Guarded(const std::function<void()>& command);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ConnectHandlers();
    // The name the loaded file's history is kept under, and a move in it to
    // the position `position` picks.
    void MoveHistory(const std::function<std::optional<size_t>(const vu2::HistoryJournal&)>& position);
    void ShowGridPopup(const QPoint& at);
    // The caption of the control that started the command, which names the step it records.
    QString m_commandName;
    int m_commandDepth = 0;
    void FillAboutText();
    // The open sequence every open button shares, for the row of the kind
    // table that names `button`. False when a dialog was cancelled. A disc
    // image chosen in the dialog is followed by the choice of a file on the
    // disc, which the document then takes out and opens. Once the old file is
    // closed, a failure leaves nothing loaded: a file read in part must not
    // be written.
    bool OpenChosenFile(const char* button);
    // Empties the window and the catalogue's hold on the file: nothing is
    // loaded afterwards, and the caption is the plain title.
    void CloseLoadedFile();
    // Reads the loaded file again as it is (the pages were emptied for an
    // open that did not happen).
    void ReloadAsIs();
    // The file inside a disc image `chosen` names (none when it is no disc
    // image), asking which one when it names the image alone, with the first
    // file matching `pattern` selected. False when that choice was cancelled.
    bool ChooseDiscFile(const QString& chosen, const QString& pattern, std::optional<vu2::DiscFileName>* inImage);
    // A shared dialog as each command shows it: with no name but `name`, the
    // command's own proposal, in the loaded file's folder, else in the last
    // folder used for this kind of file. A name left by another command would
    // let one Return write where that command wrote, or put a whole archive
    // into one of its own entries.
    bool ExecuteDialog(FileDialog& dialog, const QString& name = QString());
    // The open dialog O, shown as ExecuteDialog shows it.
    bool ExecuteOpen();
    // Where the dialogs open while a file is loaded: its folder, or the disc
    // image's for a file taken out of one. Empty when nothing is loaded.
    QString LoadedFileFolder() const;
    // The loaded file as the messages name it: the path chosen, or the file
    // on a disc image. Empty when nothing is loaded.
    QString LoadedFileName() const;
    // An error as the error box shows it: a read error names the loaded file.
    QString ErrorText(const std::exception& e) const;
    // After a scan that listed nothing: says what may be wrong.
    void SayWhenNoEntries();
    // "Vortani 2 File Tool - <path>", marked when the file may not be changed.
    void ShowCaption(const QString& path);
    // A change through the document: `change` runs one of its transactions
    // and says whether it wrote; the pages then show the file read again,
    // also when a step after the rewrite failed.
    bool ApplyChange(const std::function<bool(vu2::ScanView& view)>& change);
    void ShowScanView(const vu2::ScanView& view);
    // The Image page's texture controls and the bank's selection, after a bank opened.
    void ShowBank();
    void ApplyBankSelection(const vu2::BankSelection& selection);
    // Where the pages stand: the rows chosen in the grid and the lists, and
    // the depth, palette and CLUT row a picture is shown with. A replace
    // leaves the pages where they stood, showing the new content.
    struct Place {
        int GridRow = 0;
        int Image = -1; // the list's row, when a picture was shown
        int Depth = -1;
        int Palette = -1;
        int Clut = -1;
        int Track = -1;
        int Effect = -1;
    };
    Place CurrentPlace() const;
    void ReturnTo(const Place& place);
    // Empties the grid, the lists and the page controls; the catalogue stays.
    void ClearControls();
    // The window after the core rewrote and read the file again itself.
    void ShowReloaded(const vu2::ScanView& view, const std::optional<vu2::BankSelection>& bank);
    // Asked before a file inside a disc image moves to the end of its data track.
    bool ConfirmDiscMove(const std::string& warning);
    void BuildImagePopup();
    // Asked before a new CLUT row changes other pictures shown with that row.
    bool ConfirmSharedClut(const std::vector<int>& images);
    void ShowBitmap(const vu2::Bitmap& bitmap);
    int SelectedImage() const;
    vu2::BackupOptions CurrentBackupOptions();
    void ShowError(const QString& text);
    // The confirmation of a command that saved a file, or many into a folder:
    // a dialog that closes without a word leaves the user looking for them.
    void SayWritten(const QString& path);
    void SayWrittenInto(int files, const QString& folder);
    void CreatePlayer();
    void ShowPlayTimes();
    void ApplyVolumeBar();
    int BarPosition(const QProgressBar* bar, int x) const;
    int SelectedTrack() const;

    // OptionControls: the Option page as the settings see it
    bool Checked(vu2::OptionBox box) const override;
    void SetChecked(vu2::OptionBox box, bool checked) override;
    int ItemIndex(vu2::OptionCombo combo) const override;
    int ItemCount(vu2::OptionCombo combo) const override;
    void SetItemIndex(vu2::OptionCombo combo, int index) override;
    std::vector<std::string> StyleItems() const override;
    int StyleIndex() const override;
    void SetStyleIndex(int index) override;
    std::string StyleText() const override;
    void ActivateStyle(const std::string& name) override;

    QString m_settingsFolder;
    // The folder each kind of file (a filter's first pattern) was last chosen in.
    std::map<QString, QString> m_lastFolders;
    // While set, the open commands take this path instead of asking the dialog.
    QString m_givenPath;
    vu2::SettingsWork m_settings;
    bool m_closed = false;
    vu2::Bitmap m_shown;
    // The image ImageIM shows (0: none since the last open) and the choice it was decoded with.
    int m_shownImage = 0;
    vu2::ImageChoice m_shownChoice;
    // The depth, palette and CLUT row the page last showed a texture with
    // since the last open: "Save all as PNG..." saves every texture so.
    std::optional<vu2::ImageChoice> m_textureChoice;
    bool m_selectingFromCode = false;
    // Counts the streams the window starts or stops: an end of play queued
    // before the count moved concerns a stream the user has replaced.
    std::atomic<uint64_t> m_streamSerial{0};
    // What the player plays: the end of a music track moves on to the next
    // one, the end of an effect does not.
    bool m_playingTrack = false;
};
