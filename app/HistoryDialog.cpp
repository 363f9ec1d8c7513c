/*
 * Shows a loaded file's history journal as a list and returns the position to restore to. Rows are
 * built newest step first, and each stores in UserRole the number of steps done that it stands
 * for; a last row stands for position 0. The row at the journal's cursor is marked with a triangle
 * and selected first. A process-wide hook replaces the dialog in tests.
 */
#include "app/HistoryDialog.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

HistoryDialogHook& Hook()
{
    static HistoryDialogHook hook;
    return hook;
}

} // namespace

void SetHistoryDialogHook(HistoryDialogHook hook)
{
    Hook() = std::move(hook);
}

QString StepCaption(const vu2::HistoryStepInfo& step)
{
    return QString::fromStdString(step.Command);
}

std::optional<size_t> ChooseHistoryPosition(QWidget* parent, const vu2::HistoryJournal& journal)
{
    if (Hook())
        return Hook()(journal);
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("History of %1").arg(QString::fromStdString(journal.Name())));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    layout->addWidget(list);
    const auto& steps = journal.Steps();
    // Row k (newest first) stands for the position just after that step; the
    // last row is the file before the oldest step kept.
    for (size_t k = steps.size(); k-- > 0;) {
        const vu2::HistoryStepInfo& s = steps[k];
        const QString when = QDateTime::fromSecsSinceEpoch(s.Time).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // With 3 steps and a cursor of 2, the step at index 1 gets the marker and the step at
        // index 2 is shown as undone.
        auto* item = new QListWidgetItem(QStringLiteral("%1%2  %3  %4%5")
                                             .arg(k + 1 == journal.Cursor() ? QStringLiteral("\u25B6 ") : QString())
                                             .arg(s.Number)
                                             .arg(when, StepCaption(s))
                                             .arg(k < journal.Cursor() ? QString() : QStringLiteral("  (undone)")));
        item->setData(Qt::UserRole, static_cast<qulonglong>(k + 1));
        list->addItem(item);
    }
    auto* start = new QListWidgetItem(QStringLiteral("%1Before step %2")
                                          .arg(journal.Cursor() == 0 ? QStringLiteral("\u25B6 ") : QString())
                                          .arg(steps.empty() ? 1 : steps.front().Number));
    start->setData(Qt::UserRole, static_cast<qulonglong>(0));
    list->addItem(start);
    // Rows run newest first, so a cursor of c sits at row size minus c: a cursor of 3 out of 3 is
    // row 0, and a cursor of 0 is the last row, the start.
    list->setCurrentRow(static_cast<int>(steps.size() - journal.Cursor()));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QPushButton* restore = buttons->addButton(QStringLiteral("Restore to here"), QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    // With no steps there is only the start row and nothing to restore, so the button is disabled.
    restore->setEnabled(!steps.empty());
    dialog.resize(560, 360);
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return std::nullopt;
    // The result is the position stored in the row, not the row's index.
    return static_cast<size_t>(list->currentItem()->data(Qt::UserRole).toULongLong());
}
