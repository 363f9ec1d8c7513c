/*
 * Wraps a QTableWidget so that grid row 0 is its horizontal header and grid row n is table row
 * n-1; Cell and SetCell make that shift, and SetCell grows the table on demand. The constructor
 * fixes a read-only look with whole-row selection and fixed 24-pixel rows.
 */
#include "app/StringGrid.h"

#include "app/WindowFont.h"

#include <QHeaderView>

StringGrid::StringGrid(QWidget* parent)
    : QTableWidget(parent)
{
    setColumnCount(5);
    setRowCount(1);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    // The style's minimum would otherwise win over the 24-pixel rows.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(24);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setFixedHeight(24);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    // Only horizontal lines between rows, as the tool has always shown them.
    setStyleSheet(QStringLiteral("QTableWidget::item { border-bottom: 1px solid palette(mid); }"));
}

void StringGrid::SetRowCount(int rows)
{
    // The count includes the title row, so SetRowCount(2) keeps one entry row, and 1 or less
    // leaves none.
    setRowCount(qMax(0, rows - 1));
}

QString StringGrid::Cell(int col, int row) const
{
    // Row 0 reads the header item; a column with no header item yet yields an empty string, as
    // does an entry cell never set.
    if (row == 0) {
        const QTableWidgetItem* title = horizontalHeaderItem(col);
        return title ? title->text() : QString();
    }
    const QTableWidgetItem* cell = item(row - 1, col);
    return cell ? cell->text() : QString();
}

void StringGrid::SetCell(int col, int row, const QString& text)
{
    if (row == 0) {
        auto* title = new QTableWidgetItem(text);
        // A title holding the same character as the first column's title gets the font made for
        // that sign.
        if (text.contains(QChar(0x2116)))
            title->setFont(NumeroSignFont());
        setHorizontalHeaderItem(col, title);
        return;
    }
    // Writing past the end grows the table: SetCell(c, 5, text) on three entry rows raises the
    // table to five rows, the last being row 5 in grid numbering.
    if (row - 1 >= rowCount())
        setRowCount(row);
    if (QTableWidgetItem* cell = item(row - 1, col))
        cell->setText(text);
    else
        setItem(row - 1, col, new QTableWidgetItem(text));
}

void StringGrid::SetColumnTitle(int col, const QString& title, int width)
{
    SetCell(col, 0, title);
    // A negative width, the default, keeps the column's current width.
    if (width >= 0)
        setColumnWidth(col, width);
}
