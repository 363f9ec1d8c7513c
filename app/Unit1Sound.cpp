// The Sound page: background music with its position and volume bars, and the
// sound effects. The player runs its notifications on its own thread; the end
// of a track reaches the window as a queued call.
#include "app/Unit1.h"

#include "app/Messages.h"
#include "archive/ArchiveSession.h"
#include "audio/player/bass_simple_fx.h"
#include "audio/vis/spectrum_vis.h"
#include "base/Errors.h"
#include "base/ReplacementFile.h"
#include "document/EffectList.h"
#include "document/EffectReplace.h"
#include "document/VagSamples.h"
#include "ui_Unit1.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

// Every fraction shown on the page rounds to the nearest integer, halves to even.
int RoundEven(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

// Minutes and seconds of the time of day `seconds` after midnight.
QString ClockText(double seconds)
{
    const auto s = static_cast<long long>(seconds < 0 ? 0 : seconds);
    return QStringLiteral("%1:%2").arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

void TForm1::CreatePlayer()
{
    vu2::audio::SetBassMessageBoxHandler([](void* owner, const std::string& text, const std::string& caption, int) {
        ShowMessageBox(static_cast<QWidget*>(owner), MessageKind::Warning, QString::fromStdString(text),
            QString::fromStdString(caption));
    });
    try {
        Bass = std::make_unique<vu2::audio::TBassSimpleFX>(static_cast<QWidget*>(this));
        QPointer<TForm1> self(this);
        const std::atomic<uint64_t>* serial = &m_streamSerial;
        Bass->OnEndPlay = [self, serial](vu2::audio::TBassSimple* sender) {
            // Called on the player's thread with its lock held: hand over, never wait.
            // The window counts a stream after opening it and before playing it,
            // so the count read here is the one of the stream that ended.
            const uint64_t ended = serial->load();
            if (self)
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, sender, ended] {
                        // The user may have started or stopped something while this
                        // waited in the queue: then the end no longer decides what plays.
                        if (self && self->m_streamSerial.load() == ended)
                            self->Guarded([&] { self->BassOnEndPlay(sender); });
                    },
                    Qt::QueuedConnection);
        };
    } catch (const std::exception& e) {
        // Without a device the rest of the window still works; the sound commands do nothing.
        ShowError(QString::fromStdString(e.what()));
    }
    Spectrum = std::make_unique<vu2::audio::TSpectrum>(Bass.get(), ui->Panel4, 30);
}

int TForm1::SelectedTrack() const
{
    const int k = ui->ListBGM->currentRow() + 1;
    return k >= 1 && k <= Cat.BgmCount && Cat.DatFile ? k : 0;
}

int TForm1::BarPosition(const QProgressBar* bar, int x) const
{
    const int position = RoundEven(double(bar->maximum() - bar->minimum()) / bar->width() * x) + bar->minimum();
    return std::clamp(position, bar->minimum(), bar->maximum());
}

void TForm1::SoundBClick()
{
    ui->PagesMenu->setCurrentIndex(2);
    if (Cat.BgmCount != 0 && ui->ListBGM->count() > 0)
        ui->ListBGM->setCurrentRow(0);
}

void TForm1::Button16Click()
{
    // The PlayStation release has no music tracks: Play plays the chosen sample.
    if (Cat.BgmCount == 0 && SelectedVagSample() > 0) {
        ListSEClick();
        return;
    }
    // Play with no track chosen plays the first.
    if (ui->ListBGM->currentRow() < 0 && ui->ListBGM->count() > 0)
        ui->ListBGM->setCurrentRow(0);
    const int k = SelectedTrack();
    if (!Bass || k == 0)
        return;
    Bass->Stop();
    Spectrum->StopDraw();
    BgmStream = std::make_unique<vu2::MemoryStream>(Cat.EntryBytes(Cat.BgmEntry[static_cast<size_t>(k)]));
    Bass->OpenStream(&BgmStream->Data());
    ++m_streamSerial;
    m_playingTrack = true;
    ui->ProgressBar1->setMaximum(RoundEven(Bass->SecondsLength()));
    Bass->Play();
    Spectrum->StartDraw();
}

void TForm1::ListBGMDblClick()
{
    Button16Click();
}

void TForm1::Button17Click()
{
    if (!Bass)
        return;
    Bass->Stop();
    ++m_streamSerial;
    Spectrum->StopDraw();
}

void TForm1::BassOnEndPlay(vu2::audio::TBassSimple*)
{
    // An effect played through the same player: its end is no cue for the music.
    if (!m_playingTrack)
        return;
    QListWidget* list = ui->ListBGM;
    if (list->currentRow() + 1 < list->count()) {
        list->setCurrentRow(list->currentRow() + 1);
        Button16Click();
    }
}

void TForm1::ShowPlayTimes()
{
    const double position = Bass ? Bass->SecondsPosition() : 0;
    const double length = Bass ? Bass->SecondsLength() : 0;
    ui->Progress->setText(ClockText(position) + QLatin1Char('-') + ClockText(length));
}

void TForm1::Timer1Timer()
{
    const double position = Bass ? Bass->SecondsPosition() : 0;
    QProgressBar* bar = ui->ProgressBar1;
    bar->setValue(std::clamp(RoundEven(position), bar->minimum(), bar->maximum()));
    ShowPlayTimes();
}

void TForm1::ProgressBar1MouseMove(Qt::MouseButtons Shift, int X, int)
{
    if (!(Shift & Qt::LeftButton))
        return;
    // The timer would pull the bar back while it is dragged.
    Timer1->stop();
    ui->ProgressBar1->setValue(BarPosition(ui->ProgressBar1, X));
    if (Bass)
        Bass->SetSecondsPosition(ui->ProgressBar1->value());
    ShowPlayTimes();
}

void TForm1::ProgressBar1MouseUp(Qt::MouseButton, int X, int)
{
    ui->ProgressBar1->setValue(BarPosition(ui->ProgressBar1, X));
    if (Bass)
        Bass->SetSecondsPosition(ui->ProgressBar1->value());
    Timer1->start();
}

void TForm1::ApplyVolumeBar()
{
    const int volume = ui->ProgressBar2->value();
    if (Bass)
        Bass->SetVolume(static_cast<uint8_t>(volume));
    ui->Volume->setText(QStringLiteral("Volume-%1%").arg(volume));
}

void TForm1::ProgressBar2MouseMove(Qt::MouseButtons Shift, int X, int)
{
    if (Shift & Qt::LeftButton)
        ui->ProgressBar2->setValue(BarPosition(ui->ProgressBar2, X));
    ApplyVolumeBar();
}

void TForm1::ProgressBar2MouseUp(Qt::MouseButton, int X, int)
{
    ui->ProgressBar2->setValue(BarPosition(ui->ProgressBar2, X));
    ApplyVolumeBar();
}

void TForm1::Button14Click()
{
    const int k = SelectedTrack();
    if (k == 0)
        return;
    // Its own filter and extension: what the last command left would name an MP3 "*.bmp".
    S.Filter = QStringLiteral("MP3 File(*.mp3)|*.mp3");
    S.DefaultExt = QStringLiteral("*.mp3");
    if (!ExecuteDialog(S))
        return;
    vu2::WriteFileSafely(
        S.FileName.toStdString(), Cat.EntryBytes(Cat.BgmEntry[static_cast<size_t>(k)]), vu2::LoadedFileInUse(Cat));
    SayWritten(S.FileName);
}

void TForm1::Button15Click()
{
    const int k = SelectedTrack();
    if (k == 0)
        return;
    vu2::CheckWritable(Cat);
    if (!ExecuteOpen())
        return;
    vu2::Bytes data = vu2::ReadReplacementSource(Cat, O.FileName.toStdString());
    ApplyChange([&](vu2::ScanView& view) {
        Doc.ReplaceMusic(k, std::move(data), CurrentBackupOptions(), view);
        return true;
    });
}

void TForm1::ListSEClick()
{
    const int k = ui->ListSE->currentRow() + 1;
    const int n = SelectedVagSample();
    if (!Bass || !Cat.DatFile || (n == 0 && (k < 1 || k > Cat.SeCount)))
        return;
    // A sample plays as the 16-bit WAV it decodes to, at the chosen rate.
    vu2::Bytes effect = n > 0 ? vu2::VagSampleFile(Cat, n, VagRate(), false) : vu2::EffectBytes(Cat, k);
    // The player may still be reading the previous effect's memory: let go of
    // its stream before that memory is released.
    if (Bass->Memory())
        Bass->FreeStream();
    SeStream = std::make_unique<vu2::MemoryStream>(std::move(effect));
    Bass->OpenStream(&SeStream->Data());
    ++m_streamSerial;
    m_playingTrack = false;
    ui->ProgressBar1->setMaximum(RoundEven(Bass->SecondsLength()));
    Bass->Play();
    Spectrum->StartDraw();
}

void TForm1::Button18Click()
{
    if (SelectedVagSample() > 0) {
        SaveVagSample(SelectedVagSample());
        return;
    }
    const int k = ui->ListSE->currentRow() + 1;
    if (!Cat.DatFile || k < 1 || k > Cat.SeCount)
        return;
    const vu2::Bytes effect = vu2::EffectBytes(Cat, k);
    const QString ext = QString::fromStdString(vu2::EffectExtension(effect));
    S.Filter = QStringLiteral("Sound Effect(*.%1)|*.%2|Any Files(*.*)|*.*").arg(ext.toUpper(), ext);
    S.DefaultExt = QStringLiteral("*.") + ext;
    if (!ExecuteDialog(S, QStringLiteral("se-%1.%2").arg(k, 3, 10, QLatin1Char('0')).arg(ext)))
        return;
    QString name = S.FileName;
    if (QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + ext;
    vu2::WriteFileSafely(name.toStdString(), effect, vu2::LoadedFileInUse(Cat));
    SayWritten(name);
}

void TForm1::Button19Click()
{
    if (!Cat.VagSamples.empty()) {
        SaveAllVagSamples();
        return;
    }
    if (!Cat.DatFile || Cat.SeCount < 1)
        return;
    if (!ExecuteDialog(Folder))
        return;
    const QDir dir(Folder.FileName);
    if (!dir.mkpath(QStringLiteral(".")))
        throw vu2::Error("Cannot create folder \"" + Folder.FileName.toStdString() + "\"");
    for (int k = 1; k <= Cat.SeCount; ++k) {
        const vu2::Bytes effect = vu2::EffectBytes(Cat, k);
        const QString name = QStringLiteral("se-%1.%2")
                                 .arg(k, 3, 10, QLatin1Char('0'))
                                 .arg(QString::fromStdString(vu2::EffectExtension(effect)));
        vu2::WriteFileSafely(dir.filePath(name).toStdString(), effect, vu2::LoadedFileInUse(Cat));
    }
    SayWrittenInto(Cat.SeCount, Folder.FileName);
}

void TForm1::Button20Click()
{
    if (SelectedVagSample() > 0) {
        ReplaceVagSample(SelectedVagSample());
        return;
    }
    const int k = ui->ListSE->currentRow() + 1;
    if (!Cat.DatFile || k < 1 || k > Cat.SeCount)
        return;
    vu2::CheckWritable(Cat);
    O.Filter = QStringLiteral("Sound Effect(*.WAV;*.VAG)|*.wav;*.vag|Any Files(*.*)|*.*");
    O.DefaultExt = QStringLiteral("*.wav");
    if (!ExecuteOpen())
        return;
    const vu2::Bytes data = vu2::ReadReplacementSource(Cat, O.FileName.toStdString());
    if (!ApplyChange(
            [&](vu2::ScanView& view) { return Doc.ReplaceSoundEffect(k, data, CurrentBackupOptions(), view); })) {
        ShowMessageBox(this, MessageKind::Information,
            QStringLiteral("Sound effect %1 is unchanged: the file holds these bytes already; nothing was written.")
                .arg(k));
        return;
    }
    if (k <= ui->ListSE->count())
        ui->ListSE->setCurrentRow(k - 1);
}

int TForm1::SelectedVagSample() const
{
    const int n = ui->ListSE->currentRow() + 1;
    return Cat.DatFile && n >= 1 && static_cast<size_t>(n) <= Cat.VagSamples.size() ? n : 0;
}

void TForm1::CreateVagRateOption()
{
    // Below the Option page's check boxes: the rate PlayStation samples play,
    // save and come back at, which their banks do not record.
    QWidget* page = ui->EDLZ->parentWidget();
    auto* label = new QLabel(QStringLiteral("PlayStation sample rate (Hz):"), page);
    label->setObjectName(QStringLiteral("VagRateLabel"));
    label->setGeometry(10, 106, 170, 17);
    VagRateBox = new QComboBox(page);
    VagRateBox->setObjectName(QStringLiteral("VagRate"));
    for (const int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000})
        VagRateBox->addItem(QString::number(rate), rate);
    VagRateBox->setCurrentIndex(VagRateBox->findData(static_cast<int>(vu2::kDefaultVagRate)));
    VagRateBox->setGeometry(8, 125, 145, 21);
}

uint32_t TForm1::VagRate() const
{
    return VagRateBox ? static_cast<uint32_t>(VagRateBox->currentData().toInt()) : vu2::kDefaultVagRate;
}

int TForm1::SampleRate() const
{
    return static_cast<int>(VagRate());
}

void TForm1::SetSampleRate(int rate)
{
    if (const int item = VagRateBox ? VagRateBox->findData(rate) : -1; item >= 0)
        VagRateBox->setCurrentIndex(item);
}

void TForm1::SaveVagSample(int n)
{
    S.Filter = QStringLiteral("WAV File(*.wav)|*.wav|PlayStation VAG(*.vag)|*.vag");
    S.DefaultExt = QStringLiteral("*.wav");
    if (!ExecuteDialog(S, QString::fromStdString(vu2::VagSampleFileName(n, false))))
        return;
    QString name = S.FileName;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".wav");
    const bool asVag = QFileInfo(name).suffix().compare(QStringLiteral("vag"), Qt::CaseInsensitive) == 0;
    vu2::WriteFileSafely(name.toStdString(), vu2::VagSampleFile(Cat, n, VagRate(), asVag), vu2::LoadedFileInUse(Cat));
    SayWritten(name);
}

void TForm1::SaveAllVagSamples()
{
    if (!Cat.DatFile || !ExecuteDialog(Folder))
        return;
    const QDir dir(Folder.FileName);
    // One folder holds one kind; WAV is what other tools open.
    const bool asVag = AskQuestion(this,
        QStringLiteral("Save the samples as PlayStation .vag files, each with its header?\n\n"
                       "No saves them as WAV (16-bit mono)."));
    if (!dir.mkpath(QStringLiteral(".")))
        throw vu2::Error("Cannot create folder \"" + Folder.FileName.toStdString() + "\"");
    const int count = static_cast<int>(Cat.VagSamples.size());
    for (int n = 1; n <= count; ++n)
        vu2::WriteFileSafely(dir.filePath(QString::fromStdString(vu2::VagSampleFileName(n, asVag))).toStdString(),
            vu2::VagSampleFile(Cat, n, VagRate(), asVag), vu2::LoadedFileInUse(Cat));
    SayWrittenInto(count, Folder.FileName);
}

void TForm1::ReplaceVagSample(int n)
{
    vu2::CheckWritable(Cat);
    O.Filter = QStringLiteral("Sound(*.WAV;*.VAG)|*.wav;*.vag|Any Files(*.*)|*.*");
    O.DefaultExt = QStringLiteral("*.wav");
    if (!ExecuteOpen())
        return;
    const vu2::Bytes blocks
        = vu2::VagBlocksFromFile(vu2::ReadReplacementSource(Cat, O.FileName.toStdString()), VagRate());
    if (!ApplyChange(
            [&](vu2::ScanView& view) { return Doc.ReplaceVagSample(n, blocks, CurrentBackupOptions(), view); })) {
        ShowMessageBox(this, MessageKind::Information,
            QStringLiteral("VAG #%1 is unchanged: the file holds this sound already; nothing was written.").arg(n));
        return;
    }
    if (n <= ui->ListSE->count())
        ui->ListSE->setCurrentRow(n - 1);
}
