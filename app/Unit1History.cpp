// Undo, redo and "History..." on every page: the loaded file moved among the
// steps of its history, as one rewrite, and the page shown again.
#include "app/HistoryDialog.h"
#include "app/Messages.h"
#include "app/Unit1.h"
#include "ui_Unit1.h"

#include "archive/ArchiveSession.h"
#include "base/Errors.h"
#include "document/HistoryMoves.h"

#include <QMenu>

std::string TForm1::HistoryNameOfLoaded() const
{
    if (m_disc)
        return vu2::HistoryName(vu2::DiscFileCaption(m_disc->Name()));
    return vu2::HistoryName(Cat.DatFileName);
}

void TForm1::MoveHistory(const std::function<size_t(const vu2::HistoryJournal&)>& position)
{
    if (!Cat.DatFile)
        throw vu2::Error("No file is loaded");
    vu2::CheckWritable(Cat);
    vu2::HistoryJournal journal = vu2::OpenHistory(Cat, HistoryNameOfLoaded(), vu2::DefaultHistorySettings());
    const size_t to = position(journal);
    if (to == journal.Cursor())
        return;
    const Place place = CurrentPlace();
    vu2::BackupOptions backup = CurrentBackupOptions();
    backup.Record = {};
    const std::string said = vu2::MoveHistory(Cat, journal, to, backup);
    ReloadLoadedFile();
    ReturnTo(place);
    ShowMessageBox(this, MessageKind::Information, QString::fromStdString(said));
}

void TForm1::UndoClick()
{
    MoveHistory([](const vu2::HistoryJournal& journal) { return vu2::UndoPosition(journal, 1); });
}

void TForm1::RedoClick()
{
    MoveHistory([](const vu2::HistoryJournal& journal) { return vu2::RedoPosition(journal, 1); });
}

void TForm1::HistoryClick()
{
    MoveHistory([this](const vu2::HistoryJournal& journal) {
        if (journal.Steps().empty())
            throw vu2::Error("\"" + journal.Name() + "\" has no history yet");
        return ChooseHistoryPosition(this, journal).value_or(journal.Cursor());
    });
}

void TForm1::ShowGridPopup(const QPoint& at)
{
    // The step Undo would take back, named; none when there is nothing to undo.
    Undo1->setText(QStringLiteral("&Undo"));
    Undo1->setEnabled(false);
    History1->setEnabled(static_cast<bool>(Cat.DatFile));
    if (Cat.DatFile) {
        try {
            const vu2::HistoryJournal journal(HistoryNameOfLoaded());
            if (journal.Cursor() > 0) {
                Undo1->setText(QStringLiteral("&Undo %1").arg(StepCaption(journal.Steps()[journal.Cursor() - 1])));
                Undo1->setEnabled(true);
            }
        } catch (const std::exception&) {
            // An unreadable history offers nothing to undo; "History..." says why.
        }
    }
    PopupMenu1->popup(at);
}
