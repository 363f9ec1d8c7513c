/*
 * Wraps QFileDialog for open, save and folder choices, with a process-wide hook that tests use in
 * its place. ToPlatformFilter turns the "label|patterns|..." filter strings into Qt's "label
 * (patterns);;..." form. Execute reads the public fields Filter, DefaultExt, FileName and
 * Directory, shows the dialog, and writes the chosen path back into FileName only on success.
 */
#include "app/FileDialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QStringList>
#include <QTreeView>

namespace {
FileDialog::AnswerHook& Hook()
{
    static FileDialog::AnswerHook hook;
    return hook;
}
} // namespace

void FileDialog::SetAnswerHook(AnswerHook hook)
{
    Hook() = std::move(hook);
}

QString ToPlatformFilter(const QString& filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList pairs;
    // The string is read in label and pattern pairs; a trailing label without patterns is dropped.
    // "Disc Image|*.cue;*.iso" becomes "Disc Image (*.cue *.iso)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        pairs << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return pairs.join(QStringLiteral(";;"));
}

bool FileDialog::Execute(QWidget* parent)
{
    // When the hook cancels, FileName keeps its old value.
    if (const AnswerHook& hook = Hook()) {
        const std::optional<QString> answer = hook(*this);
        if (!answer)
            return false;
        FileName = *answer;
        return true;
    }

    QFileDialog dialog(parent);
    // A folder dialog ignores Filter and DefaultExt, and it starts in FileName when that is set,
    // otherwise in Directory.
    if (m_kind == Kind::Folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (!FileName.isEmpty() || !Directory.isEmpty())
            dialog.setDirectory(FileName.isEmpty() ? Directory : FileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        FileName = dialog.selectedFiles().constFirst();
        return true;
    }
    dialog.setAcceptMode(m_kind == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(m_kind == Kind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The labels name their patterns already ("Disc Image(*.cue;*.iso;*.bin)").
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(ToPlatformFilter(Filter));
    // "*.tim" gives the suffix "tim"; "*" or an empty value sets no suffix, so a typed name is
    // kept as it is.
    QString ext = DefaultExt;
    if (ext.startsWith(QLatin1String("*.")))
        ext = ext.mid(2);
    if (!ext.isEmpty() && ext != QLatin1String("*"))
        dialog.setDefaultSuffix(ext);
    if (!Directory.isEmpty())
        dialog.setDirectory(Directory);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    // At its own default size Qt's dialog cuts the columns of its detail view:
    // the names take what the others leave, the others their contents' width.
    dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 460)));
    // If the dialog has no child view of that name, the columns are left as they are.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        for (int column = 0; column < header->count(); ++column)
            header->setSectionResizeMode(column, column == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().constFirst();
    return true;
}
