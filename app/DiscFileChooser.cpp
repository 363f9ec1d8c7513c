/*
 * Lets the user pick one file from a disc image's listing. The constructor keeps only the entries
 * that are not folders and finds the first Form 1 file whose leaf name matches the wildcard
 * pattern. Execute either hands the chooser to the test hook or builds a modal dialog with a
 * filter box, a sortable list and Open/Cancel buttons, and returns the chosen row's path. The hook
 * is one static value shared by every chooser in the process.
 */
#include "app/DiscFileChooser.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A function-local static, created on first use; while it is empty, Execute shows the dialog.
DiscFileChooser::AnswerHook& Hook()
{
    static DiscFileChooser::AnswerHook hook;
    return hook;
}

// Column indices, shared by the item setup and by the filter, which reads the path column.
enum Column { kPath, kSize, kSector, kForm };

QString LeafOf(const std::string& path)
{
    const QString p = QString::fromStdString(path);
    // lastIndexOf gives -1 when the path has no slash, so mid(0) returns the whole name;
    // "/DATA/GAME.DAT" gives "GAME.DAT".
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

void DiscFileChooser::SetAnswerHook(AnswerHook hook)
{
    Hook() = std::move(hook);
}

DiscFileChooser::DiscFileChooser(QString imageName, std::vector<vu2::DiscEntry> entries, QString pattern)
    : m_imageName(std::move(imageName))
{
    for (vu2::DiscEntry& e : entries)
        if (!e.Directory)
            m_files.push_back(std::move(e));
    // Qt's wildcard conversion matches the whole leaf, ignoring case, so "item.dat" selects
    // "ITEM.DAT".
    const QRegularExpression match(
        QRegularExpression::wildcardToRegularExpression(pattern), QRegularExpression::CaseInsensitiveOption);
    for (size_t i = 0; i < m_files.size(); ++i) {
        // Streamed audio and video cannot be opened, so they are never the first choice.
        if (m_files[i].Form == 1 && match.match(LeafOf(m_files[i].Path)).hasMatch()) {
            m_preselected = static_cast<int>(i);
            break;
        }
    }
}

std::optional<std::string> DiscFileChooser::Execute(QWidget* parent)
{
    // The hook sees the chooser itself, so it can read Files() and Preselected() to pick its
    // answer.
    if (const AnswerHook& hook = Hook())
        return hook(*this);

    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Files on %1").arg(QFileInfo(m_imageName).fileName()));
    dialog.resize(560, 380);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Choose the file to open from the disc image:"), &dialog));
    auto* filter = new QLineEdit(&dialog);
    filter->setPlaceholderText(QStringLiteral("Filter by name"));
    filter->setClearButtonEnabled(true);
    layout->addWidget(filter);

    auto* list = new QTreeWidget(&dialog);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setHeaderLabels(
        {QStringLiteral("Path"), QStringLiteral("Size"), QStringLiteral("Sector"), QStringLiteral("Form")});
    QTreeWidgetItem* preselected = nullptr;
    for (const vu2::DiscEntry& e : m_files) {
        auto* item = new QTreeWidgetItem(list);
        // Items are added in m_files order before sorting is turned on, so the row count minus one
        // equals the entry's index in m_files.
        if (static_cast<int>(list->topLevelItemCount()) - 1 == m_preselected)
            preselected = item;
        item->setText(kPath, QString::fromStdString(e.Path));
        // Numbers as data, so that sorting by a column sorts by value.
        item->setData(kSize, Qt::DisplayRole, QVariant::fromValue<qulonglong>(e.Size));
        item->setData(kSector, Qt::DisplayRole, QVariant::fromValue<qulonglong>(e.Sector));
        item->setData(kForm, Qt::DisplayRole, e.Form);
        for (int c : {kSize, kSector, kForm})
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        // Rows that are not Form 1 are disabled; updateOpen also checks the flag, so such a row
        // never enables Open.
        if (e.Form != 1) {
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            item->setToolTip(
                kPath, QStringLiteral("Streamed audio or video (Mode 2 Form 2): not a file this tool opens"));
        }
    }
    // The disc's own order until a header is clicked.
    list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    list->setSortingEnabled(true);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(kPath, QHeaderView::Stretch);
    for (int c : {kSize, kSector, kForm})
        list->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    if (preselected)
        list->setCurrentItem(preselected);
    layout->addWidget(list, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, &dialog);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    layout->addWidget(buttons);
    // Open needs a current row that is visible and enabled. Hiding the current row through the
    // filter does not change the current item, so the check runs again after each filter change.
    auto updateOpen = [list, open] {
        const QTreeWidgetItem* item = list->currentItem();
        open->setEnabled(item && !item->isHidden() && (item->flags() & Qt::ItemIsEnabled));
    };
    updateOpen();
    QObject::connect(list, &QTreeWidget::currentItemChanged, &dialog, updateOpen);
    // The filter keeps rows whose full path contains the text anywhere, ignoring case; empty text
    // shows every row.
    QObject::connect(filter, &QLineEdit::textChanged, &dialog, [list, updateOpen](const QString& text) {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            item->setHidden(!item->text(kPath).contains(text, Qt::CaseInsensitive));
        }
        updateOpen();
    });
    // A double-click or Enter accepts only when Open would be enabled.
    QObject::connect(list, &QTreeWidget::itemActivated, &dialog, [&dialog, open] {
        if (open->isEnabled())
            dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    list->setFocus();

    // Cancel, or no current row, gives nullopt.
    if (dialog.exec() != QDialog::Accepted || !list->currentItem())
        return std::nullopt;
    return list->currentItem()->text(kPath).toStdString();
}
