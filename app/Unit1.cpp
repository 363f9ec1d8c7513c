/*
 * Builds the program's fixed-size main window and routes every control, timer tick, popup action
 * and shortcut to a handler through Guarded, which keeps the command name used to label history
 * steps and turns exceptions into message boxes. The constructor wires the handlers and the
 * document's callbacks, then runs FormCreate, which lays out the grid and bars, fills the style
 * list and loads the settings through the window itself. FormClose saves the settings once, and
 * the destructor only releases them when no close happened. The Option page accessors let the
 * settings read and set the check boxes, combos and style choice by enum or index. ClearAll and
 * ClearControls reset the view when a file is closed.
 */
#include "app/Unit1.h"

#include "app/Artwork.h"
#include "app/Messages.h"
#include "app/PopupItems.h"
#include "app/StyleService.h"
#include "app/WindowFont.h"
#include "audio/player/bass_simple_fx.h"
#include "audio/vis/spectrum_vis.h"
#include "base/Errors.h"
#include "ui_Unit1.h"

#include "Version.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <exception>

namespace {

// Maps a file-type code given to ChangeFilter onto the open dialog's filter, written as
// name|pattern pairs joined by bars.
struct OpenFilter {
    uint8_t code;
    const char* filter;
};

// Open dialog filters by code; every one also offers all files.
constexpr OpenFilter kOpenFilters[] = {
    {1, "DAT File(*.DAT)|*.dat|Any Files(*.*)|*.*"},
    {2, "PXL Image(*.PXL)|*.pxl|Any Files(*.*)|*.*"},
    {3, "TEX File(*.TEX)|*.tex|Any Files(*.*)|*.*"},
    {4, "DBS File(*.DBS)|*.dbs|Any Files(*.*)|*.*"},
    {5, "ITEM.DAT|ITEM.DAT|Any Files(*.*)|*.*"},
    {6, "FILE.DAT|FILE.DAT|Any Files(*.*)|*.*"},
    {7, "TIM Image(*.TIM)|*.tim|Any Files(*.*)|*.*"},
    {8, "BMP Image(*.BMP)|*.bmp|Any Files(*.*)|*.*"},
    {9, "JFIF Image(*.JPG)|*.jpg|Any Files(*.*)|*.*"},
    {10, "MP3 Sound(*.MP3)|*.mp3|Any Files(*.*)|*.*"},
    {11, "WAV Sound(*.WAV)|*.wav|Any Files(*.*)|*.*"},
    {12, "BIN Data(*.bin)|*.bin|Any Files(*.*)|*.*"},
};

// Uses the same codes as the open filters, but only 7 to 12 exist for saving.
struct SaveFilter {
    uint8_t code;
    const char* filter;
    const char* defaultExt;
};

// Save dialog filters: one pair each, with the default extension as a pattern.
constexpr SaveFilter kSaveFilters[] = {
    {7, "TIM Image(*.TIM)|*.tim", "*.tim"},
    {8, "BMP Image(*.BMP)|*.bmp", "*.bmp"},
    {9, "JFIF Image(*.JPG)|*.jpg", "*.jpg"},
    {10, "MP3 Sound(*.MP3)|*.mp3", "*.mp3"},
    {11, "WAV Sound(*.WAV)|*.wav", "*.wav"},
    {12, "BIN Data(*.bin)|*.bin", "*.bin"},
};

// The About page text, one entry per line; FillAboutText turns the null entry into the version
// line.
const char* const kAboutLines[] = {
    "VORTANI 2 FILE TOOL",
    nullptr, // the version line
    "",
    "Currently program able to:",
    " - Scan DAT files and determine the type of DAT",
    " - Extract and Replace TIM Texture",
    " - Extract and Replace Background Music(Only PC)",
    " - Extract Sound Effects(Only PC)",
    " - Open and Edit PXL Files",
    "",
    "Thanks to everyone who mapped the game's files by hand,",
    "to the modders who keep Vortani 2 alive,",
    "and to the free software this tool is built on:",
    "Qt, SDL2, mpg123, libsndfile, libopenmpt, FFTW,",
    "libcurl, CLI11, nlohmann-json, LAME and GoogleTest.",
};

} // namespace

// Order matters: the application font is set before setupUi so the designed widgets and later
// menus share it, the document's callbacks are installed before FormCreate, and Timer1 starts
// last.
TForm1::TForm1(const QString& settingsFolder, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TForm1)
    , m_settingsFolder(settingsFolder)
{
    // The flags offer minimize and close buttons but no maximize button, matching the fixed size
    // set below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The whole program draws in one font; widgets created later (menus, dialogs) inherit it.
    QApplication::setFont(WindowFont());
    setFont(WindowFont());
    ui->setupUi(this);
    setFixedSize(724, 436);
    move(183, 192);
    setWindowTitle(QString::fromLatin1(Title));
    setWindowIcon(ProgramIcon());

    QFont effectsFont(QStringLiteral("Comic Sans MS"));
    effectsFont.setPixelSize(16);
    ui->Label2->setFont(effectsFont);
    ui->Label2->adjustSize();

    // The boxes' designed widths suit a narrower check mark; let the captions show whole.
    for (QCheckBox* box : {ui->Bak, ui->DBak, ui->CheckBox3, ui->EDLZ})
        box->resize(qMax(box->width(), box->sizeHint().width()), box->height());

    // Every combo box present now, on any page, gets the popup item delegate; combos created later
    // do not.
    for (QComboBox* combo : findChildren<QComboBox*>())
        combo->setItemDelegate(new PopupItemDelegate(combo));

    ui->ImageIM->setPixmap(PlaceholderPicture());
    ui->AbScreen->setPixmap(PortraitPicture());
    ui->Image1->setPixmap(PortraitPicture());
    FillAboutText();
    for (QListWidget* list : {ui->ListImages, ui->ListBGM, ui->ListSE})
        list->setStyleSheet(QStringLiteral("QListWidget::item { height: 13px; }"));

    // The popup actions are kept as members because ConnectHandlers connects them, and
    // Replacedata1's caption names its history step.
    PopupMenu1 = new QMenu(this);
    E1 = PopupMenu1->addAction(QStringLiteral("&Extract data..."));
    Replacedata1 = PopupMenu1->addAction(QStringLiteral("&Replace data"));
    PopupMenu1->addSeparator();
    Undo1 = PopupMenu1->addAction(QStringLiteral("&Undo"));
    History1 = PopupMenu1->addAction(QStringLiteral("&History..."));

    // The interval is 500 ms; the timer is started only at the end of the constructor.
    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    // Mouse tracking makes the bars report moves with no button held, not only drags.
    ui->ProgressBar1->setMouseTracking(true);
    ui->ProgressBar2->setMouseTracking(true);

    ConnectHandlers();
    vu2::DocumentUser user;
    // The document reaches the window through these callbacks; ConfirmMove passes its warning to
    // ConfirmDiscMove and returns that answer.
    user.ConfirmMove = [this](const std::string& warning) { return ConfirmDiscMove(warning); };
    // Every change is a step of the file's history, named by the control that started it.
    user.CommandName = [this] {
        // Example: a caption "&Replace data" names the step "Replace data", and "&Open..." would
        // give "Open"; with no caption recorded the step is "Change".
        QString command = m_commandName;
        command.remove(QLatin1Char('&'));
        if (command.endsWith(QStringLiteral("...")))
            command.chop(3);
        return command.isEmpty() ? std::string("Change") : command.toStdString();
    };
    Doc.SetUser(std::move(user));
    // FormCreate runs under Guarded, so a failure while loading shows a message box instead of
    // leaving the constructor with an exception.
    Guarded([this] { FormCreate(); });
    Timer1->start();
}

// When no close has run, the settings are released without being saved.
TForm1::~TForm1()
{
    if (!m_closed)
        m_settings.FreeSettings();
    // The visualiser reads the player, and the player reads the window's buffers.
    Spectrum.reset();
    Bass.reset();
    delete ui;
}

// Every handler runs through here: Cancelled ends the command with an information box and any
// other std::exception with the error box; exceptions of other types pass through.
void TForm1::Guarded(const std::function<void()>& command)
{
    // A timer or a dialog's event loop may run a command inside another; the
    // history names a change after the outer one, so its name stays until it is done.
    struct Depth {
        TForm1& form;
        explicit Depth(TForm1& f)
            : form(f)
        {
            ++form.m_commandDepth;
        }
        ~Depth()
        {
            if (--form.m_commandDepth == 0)
                form.m_commandName.clear();
        }
    } depth(*this);
    try {
        command();
    } catch (const vu2::Cancelled& e) {
        ShowMessageBox(this, MessageKind::Information, QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        ShowError(ErrorText(e));
    }
}

void TForm1::ShowError(const QString& text)
{
    ShowMessageBox(this, MessageKind::Error, text);
}

// Reports the file's size as it now is on disc, with English digit grouping: 1234 shows as "1,234
// bytes", and exactly 1 as "1 byte".
void TForm1::SayWritten(const QString& path)
{
    const qint64 size = QFileInfo(path).size();
    ShowMessageBox(this, MessageKind::Information,
        QStringLiteral("Saved \"%1\" (%2 %3)")
            .arg(QFileInfo(path).fileName(), QLocale(QLocale::English).toString(size),
                size == 1 ? QStringLiteral("byte") : QStringLiteral("bytes")));
}

// Same wording rules for a count of files; the folder is shown with the platform's separators.
void TForm1::SayWrittenInto(int files, const QString& folder)
{
    ShowMessageBox(this, MessageKind::Information,
        QStringLiteral("Saved %1 %2 in \"%3\"")
            .arg(QLocale(QLocale::English).toString(files),
                files == 1 ? QStringLiteral("file") : QStringLiteral("files"), QDir::toNativeSeparators(folder)));
}

// The null entry becomes "Version " followed by kVu2vuVersion; every other entry is read as
// Latin-1.
void TForm1::FillAboutText()
{
    QStringList lines;
    for (const char* line : kAboutLines)
        lines << (line ? QString::fromLatin1(line) : QStringLiteral("Version ") + QString::fromLatin1(kVu2vuVersion));
    // Its silver comes with the dark style (silver on white cannot be read).
    ui->RichEdit1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TForm1::ConnectHandlers()
{
    // Each button's caption becomes m_commandName at click time, before its handler runs under
    // Guarded, so a caption changed later names later steps.
    auto on = [this](QAbstractButton* button, void (TForm1::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, [this, button, handler] {
            m_commandName = button->text();
            Guarded([this, handler] { (this->*handler)(); });
        });
    };
    on(ui->MainB, &TForm1::MainBClick);
    on(ui->ImageB, &TForm1::ImageBClick);
    on(ui->SoundB, &TForm1::SoundBClick);
    on(ui->VideoB, &TForm1::VideoBClick);
    on(ui->AboutB, &TForm1::AboutBClick);
    on(ui->OptionB, &TForm1::OptionBClick);
    on(ui->Button1, &TForm1::Button1Click);
    on(ui->Button5, &TForm1::Button5Click);
    on(ui->Button2, &TForm1::Button2Click);
    on(ui->Button3, &TForm1::Button3Click);
    on(ui->Button4, &TForm1::Button4Click);
    on(ui->Button16, &TForm1::Button16Click);
    on(ui->Button17, &TForm1::Button17Click);
    on(ui->Button14, &TForm1::Button14Click);
    on(ui->Button15, &TForm1::Button15Click);
    // The signal connections made without on set no command name, so their changes are named after
    // an enclosing command or fall back to "Change".
    connect(ui->ListBGM, &QListWidget::itemDoubleClicked, this, [this] { Guarded([this] { ListBGMDblClick(); }); });
    // One click or one double-click plays once: "activated" would add a second
    // play on a double-click, so the keyboard's Return is taken separately.
    connect(ui->ListSE, &QListWidget::itemClicked, this, [this] { Guarded([this] { ListSEClick(); }); });
    // ListSE's key presses reach eventFilter first, which handles Return and Enter.
    ui->ListSE->installEventFilter(this);
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });
    // The inner lambda captures the arguments by reference; Guarded runs it before the outer
    // lambda returns, so they are still alive.
    connect(ui->ProgressBar1, &TrackBar::MouseMove, this,
        [this](Qt::MouseButtons b, int x, int y) { Guarded([&] { ProgressBar1MouseMove(b, x, y); }); });
    connect(ui->ProgressBar1, &TrackBar::MouseUp, this,
        [this](Qt::MouseButton b, int x, int y) { Guarded([&] { ProgressBar1MouseUp(b, x, y); }); });
    connect(ui->ProgressBar2, &TrackBar::MouseMove, this,
        [this](Qt::MouseButtons b, int x, int y) { Guarded([&] { ProgressBar2MouseMove(b, x, y); }); });
    connect(ui->ProgressBar2, &TrackBar::MouseUp, this,
        [this](Qt::MouseButton b, int x, int y) { Guarded([&] { ProgressBar2MouseUp(b, x, y); }); });
    on(ui->ExTimB, &TForm1::ExTimBClick);
    on(ui->RepTimB, &TForm1::RepTimBClick);
    on(ui->PtoB, &TForm1::PtoBClick);
    on(ui->BtoP, &TForm1::BtoPClick);
    // A click or a key that moves the selection shows the picture.
    connect(ui->ListImages, &QListWidget::currentRowChanged, this, [this] {
        // m_selectingFromCode lets code move the selection without running ListImagesClick.
        if (!m_selectingFromCode)
            Guarded([this] { ListImagesClick(); });
    });
    // Only the user's choice redraws; selections made from code stay silent.
    connect(ui->ComboBox1, &QComboBox::activated, this, [this] { Guarded([this] { ComboBox1Change(); }); });
    connect(ui->FilePalSel, &QComboBox::activated, this, [this] { Guarded([this] { FilePalSelChange(); }); });
    connect(ui->PalleteSel, &QComboBox::activated, this, [this] { Guarded([this] { PalleteSelChange(); }); });
    on(ui->CheckBox3, &TForm1::CheckBox3Click);
    on(ui->Button18, &TForm1::Button18Click);
    on(ui->Button19, &TForm1::Button19Click);
    on(ui->Button20, &TForm1::Button20Click);
    // BuildImagePopup provides ImagePopup, which eventFilter shows on a right click over ImageIM;
    // the same filter takes files dropped there.
    BuildImagePopup();
    ui->ImageIM->setAcceptDrops(true);
    ui->ImageIM->installEventFilter(this);

    connect(ui->ComboBox2, &QComboBox::activated, this, [this] { Guarded([this] { ComboBox2Change(); }); });
    connect(E1, &QAction::triggered, this, [this] { Guarded([this] { E1Click(); }); });
    // Replacedata1 is the only popup action that sets a command name, so a replacement is its own
    // history step under its caption.
    connect(Replacedata1, &QAction::triggered, this, [this] {
        m_commandName = Replacedata1->text();
        Guarded([this] { Replacedata1Click(); });
    });
    connect(Undo1, &QAction::triggered, this, [this] { Guarded([this] { UndoClick(); }); });
    connect(History1, &QAction::triggered, this, [this] { Guarded([this] { HistoryClick(); }); });
    // Undo and redo on every page.
    const auto shortcut = [this](const QKeySequence& keys, void (TForm1::*handler)()) {
        // Each shortcut is an action added to the window with WindowShortcut context, so it fires
        // while any child of the window has focus, whatever page is shown.
        auto* action = new QAction(this);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(
            action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &TForm1::UndoClick);
    shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), &TForm1::RedoClick);
    // Ctrl+Y is a second key for redo besides Ctrl+Shift+Z.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), &TForm1::RedoClick);
    connect(ui->StringGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right click moves the current row first, so the menu acts on the row under the mouse.
        const QModelIndex index = ui->StringGrid1->indexAt(pos);
        // A click below the last row leaves the current row as it was and the menu still opens;
        // with no current column the first column is chosen.
        if (index.isValid())
            ui->StringGrid1->setCurrentCell(
                index.row(), ui->StringGrid1->currentColumn() < 0 ? 0 : ui->StringGrid1->currentColumn());
        ShowGridPopup(ui->StringGrid1->viewport()->mapToGlobal(pos));
    });
}

// Creates the player and its options, lays out the grid and the bars, fills the style list, then
// loads the settings, handing them the window itself.
void TForm1::FormCreate()
{
    CreatePlayer();
    CreateVagRateOption();

    ui->ComboBox1->setCurrentIndex(2);

    StringGrid& grid = *ui->StringGrid1;
    const struct {
        const char* title;
        int width;
    } columns[] = {{"\u2116", 58}, {"Type File", 180}, {"Pointer", 100}, {"Size", 80}, {"Other", 80}};
    for (int c = 0; c < 5; ++c)
        grid.SetColumnTitle(c, QString::fromUtf8(columns[c].title), columns[c].width);
    // Two rows in grid numbering: the titles and one empty entry row.
    grid.SetRowCount(2);

    ui->Mode->setCurrentIndex(0);

    // Each caption label becomes a child of its bar, centred across it 3 pixels from the top;
    // adjustSize comes first because the centring uses the label's width.
    for (auto [label, bar] : {std::pair{ui->Progress, ui->ProgressBar1}, std::pair{ui->Volume, ui->ProgressBar2}}) {
        // Drawn in the normal text colour (a disabled grey cannot be read on
        // the bar), and the bar under it still takes every mouse event.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setParent(bar);
        label->adjustSize();
        label->move(bar->width() / 2 - label->width() / 2, 3);
        label->show();
    }

    Spectrum->LineFall = 13.0f;
    Spectrum->LineWidth = 6;
    Spectrum->LineCount = 61;
    Spectrum->mnog = 2.0f;
    Spectrum->DrawType = 1;

    // Clearing the edit text and choosing index -1 leaves no style chosen, so StyleIndex returns
    // -1 until one is set.
    ui->ComboBox2->clear();
    ui->ComboBox2->clearEditText();
    for (const QString& name : vu2::StyleService::StyleNames())
        ui->ComboBox2->addItem(name);
    ui->ComboBox2->setCurrentIndex(-1);

    m_settings.SetSettingsPath(QDir(m_settingsFolder).filePath(QStringLiteral("Settings.ini")).toStdString());
    // When the file cannot be loaded, defaults are written, released and loaded a second time.
    if (!m_settings.LoadSettings(*this)) {
        m_settings.WriteDefaultSettings();
        m_settings.FreeSettings();
        m_settings.LoadSettings(*this);
    }

    // SetChecked runs the handler only on a change, so this call makes ImageIM's scaling match the
    // box even when loading left the box as designed.
    CheckBox3Click();
}

// Runs once: a second close returns at once, and once m_closed is set the destructor no longer
// frees the settings.
void TForm1::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    // Closing must still end the program when the settings cannot be written:
    // the error is shown and the settings object released all the same.
    Guarded([this] { m_settings.SaveSettings(*this); });
    m_settings.FreeSettings();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    // The close is always accepted, even when saving the settings failed.
    event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    // Return or Enter on a selected sound plays it once and is consumed; other keys go on to the
    // list.
    if (watched == ui->ListSE && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ui->ListSE->currentRow() >= 0) {
            Guarded([this] { ListSEClick(); });
            return true;
        }
    }
    if (watched == ui->ImageIM) {
        switch (event->type()) {
        case QEvent::ContextMenu:
            ImagePopup->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            const QList<QUrl> urls = drag->mimeData()->urls();
            // One file, onto a picture that can take it.
            if (urls.size() == 1 && urls.constFirst().isLocalFile() && Cat.DatFile && m_shownImage > 0)
                drag->acceptProposedAction();
            // The event is consumed whether or not the drag is accepted, so ImageIM never handles
            // drags itself.
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QList<QUrl> urls = drop->mimeData()->urls();
            if (urls.size() == 1 && urls.constFirst().isLocalFile()) {
                drop->acceptProposedAction();
                const QString path = urls.constFirst().toLocalFile();
                Guarded([this, path] { ReplaceFromPng(path); });
            }
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Each page button selects one PagesMenu page by index.
void TForm1::MainBClick()
{
    ui->PagesMenu->setCurrentIndex(0);
}
void TForm1::VideoBClick()
{
    ui->PagesMenu->setCurrentIndex(3);
}
void TForm1::AboutBClick()
{
    ui->PagesMenu->setCurrentIndex(4);
}
void TForm1::OptionBClick()
{
    ui->PagesMenu->setCurrentIndex(5);
}

// OorS false writes O.Filter from the open table; true writes S.Filter and S.DefaultExt from the
// save table; a code absent from that table leaves them as they were. Example: Typ 8 with OorS
// true gives "BMP Image(*.BMP)|*.bmp" and "*.bmp".
void TForm1::ChangeFilter(bool OorS, uint8_t Typ)
{
    if (!OorS) {
        for (const OpenFilter& row : kOpenFilters)
            if (row.code == Typ)
                O.Filter = QString::fromLatin1(row.filter);
        return;
    }
    for (const SaveFilter& row : kSaveFilters)
        if (row.code == Typ) {
            S.Filter = QString::fromLatin1(row.filter);
            S.DefaultExt = QString::fromLatin1(row.defaultExt);
        }
}

// Empties the controls before closing Doc, then forgets the shown image and the texture choice;
// m_shownImage 0 also makes eventFilter refuse drags onto the picture.
void TForm1::ClearAll()
{
    ClearControls();
    Doc.Close();
    m_shownImage = 0;
    m_textureChoice.reset();
}

void TForm1::ClearControls()
{
    StringGrid& grid = *ui->StringGrid1;
    // Cells are blanked before the row count drops back to two, so the one entry row that stays is
    // empty too.
    for (int row = 1; row < grid.RowCount(); ++row)
        for (int col = 0; col < grid.columnCount(); ++col)
            grid.SetCell(col, row, QString());
    if (Bass)
        Bass->Stop();
    ++m_streamSerial; // a track that ended just before belongs to the file closed here
    if (Spectrum)
        Spectrum->StopDraw();
    grid.SetRowCount(2);
    for (QListWidget* list : {ui->ListImages, ui->ListSE, ui->ListBGM})
        list->clear();
    ui->FilePalSel->clear();
    ui->PalleteSel->clear();
    for (QWidget* button :
        {static_cast<QWidget*>(ui->ImageB), static_cast<QWidget*>(ui->SoundB), static_cast<QWidget*>(ui->VideoB)})
        button->setEnabled(false);
    // The image tools are hidden here, not just disabled.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->PtoB, ui->BtoP, ui->ComboBox1, ui->ExTimB, ui->RepTimB,
             ui->FilePalSel, ui->PalleteSel, ui->CorU, ui->ExToJpgB, ui->RepToJpgB})
        w->setVisible(false);
    ui->Button18->setEnabled(false);
    ui->Button19->setEnabled(false);
    ui->Button20->setEnabled(false);
    // Only the first four titles are reset; the fifth column keeps whatever title it last had.
    const char* titles[] = {"\u2116", "Type File", "Pointer", "Size"};
    for (int c = 0; c < 4; ++c)
        grid.SetCell(c, 0, QString::fromUtf8(titles[c]));
}

void TForm1::CheckBox3Click()
{
    ui->ImageIM->setScaledContents(ui->CheckBox3->isChecked());
}

// The style is chosen by its text; on failure the error is shown and the previous style stays,
// while the combo keeps the new choice.
void TForm1::ComboBox2Change()
{
    const int index = ui->ComboBox2->currentIndex();
    if (index < 0)
        return;
    ActivateStyle(ui->ComboBox2->itemText(index).toStdString());
}

// ---- the Option page as the settings see it ----

namespace {
// Maps each option enum onto its check box; the final return only serves values outside the enum.
QCheckBox* BoxOf(Ui::TForm1* ui, vu2::OptionBox box)
{
    switch (box) {
    case vu2::OptionBox::Bak:
        return ui->Bak;
    case vu2::OptionBox::DBak:
        return ui->DBak;
    case vu2::OptionBox::CheckBox3:
        return ui->CheckBox3;
    case vu2::OptionBox::EDLZ:
        return ui->EDLZ;
    }
    return ui->Bak;
}
QComboBox* ComboOf(Ui::TForm1* ui, vu2::OptionCombo combo)
{
    // Any value other than GameSel means Mode.
    return combo == vu2::OptionCombo::GameSel ? ui->GameSel : ui->Mode;
}
} // namespace

bool TForm1::Checked(vu2::OptionBox box) const
{
    return BoxOf(ui, box)->isChecked();
}

// Returns at once when the box already has that state, so the handler runs only on a change.
void TForm1::SetChecked(vu2::OptionBox box, bool checked)
{
    QCheckBox* b = BoxOf(ui, box);
    if (b->isChecked() == checked)
        return;
    b->setChecked(checked);
    // Setting a box from code runs its click handler, as a click would.
    if (box == vu2::OptionBox::CheckBox3)
        CheckBox3Click();
}

int TForm1::ItemIndex(vu2::OptionCombo combo) const
{
    return ComboOf(ui, combo)->currentIndex();
}
int TForm1::ItemCount(vu2::OptionCombo combo) const
{
    return ComboOf(ui, combo)->count();
}

void TForm1::SetItemIndex(vu2::OptionCombo combo, int index)
{
    QComboBox* box = ComboOf(ui, combo);
    // An out-of-range index clears the choice: with 3 items, 5 becomes -1.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

std::vector<std::string> TForm1::StyleItems() const
{
    std::vector<std::string> items;
    for (int i = 0; i < ui->ComboBox2->count(); ++i)
        items.push_back(ui->ComboBox2->itemText(i).toStdString());
    return items;
}

int TForm1::StyleIndex() const
{
    return ui->ComboBox2->currentIndex();
}
void TForm1::SetStyleIndex(int index)
{
    ui->ComboBox2->setCurrentIndex(index);
}

// With no item chosen it returns the combo's edit text instead of an item's text.
std::string TForm1::StyleText() const
{
    const int index = ui->ComboBox2->currentIndex();
    return index < 0 ? ui->ComboBox2->currentText().toStdString() : ui->ComboBox2->itemText(index).toStdString();
}

// Errors appear in the window's error box; a successful switch also gives every widget without its
// own palette the new style's palette through StyleService.
void TForm1::ActivateStyle(const std::string& name)
{
    vu2::StyleService::TrySetStyle(QString::fromStdString(name), [this](const QString& error) { ShowError(error); });
}
