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

void TForm1::MoveHistory(const std::function<std::optional<size_t>(const vu2::HistoryJournal&)>& position)
{
    const Place place = CurrentPlace();
    std::string said;
    ApplyChange([&](vu2::ScanView& view) {
        said = Doc.MoveInHistory(position, CurrentBackupOptions(), view);
        return !said.empty();
    });
    if (said.empty())
        return;
    ReturnTo(place);
    ShowMessageBox(this, MessageKind::Information, QString::fromStdString(said));
}

void TForm1::UndoClick()
{
    MoveHistory(
        [](const vu2::HistoryJournal& journal) { return std::optional<size_t>(vu2::UndoPosition(journal, 1)); });
}

void TForm1::RedoClick()
{
    MoveHistory(
        [](const vu2::HistoryJournal& journal) { return std::optional<size_t>(vu2::RedoPosition(journal, 1)); });
}

void TForm1::HistoryClick()
{
    MoveHistory([this](const vu2::HistoryJournal& journal) {
        if (journal.Steps().empty())
            throw vu2::Error("\"" + journal.Name() + "\" has no history yet");
        return ChooseHistoryPosition(this, journal);
    });
}

void TForm1::ShowGridPopup(const QPoint& at)
{
    // The step Undo would take back, named; none when there is nothing to undo.
    Undo1->setText(QStringLiteral("&Undo"));
    Undo1->setEnabled(false);
    History1->setEnabled(Doc.Loaded());
    if (Doc.Loaded()) {
        try {
            const vu2::HistoryJournal journal = Doc.History();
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
