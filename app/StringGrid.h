#pragma once
// A grid addressed like the tool's string grid: row 0 is the fixed title row
// (shown as the header), rows 1.. hold the entries, cells by (column, row).
#include <QTableWidget>

class StringGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit StringGrid(QWidget* parent = nullptr);

    // Counts the title row, as the commands do: 2 means titles plus one row.
    int RowCount() const { return rowCount() + 1; }
    void SetRowCount(int rows);
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    // The current row in the same numbering (1 = first entry); 0 when there is none.
    int Row() const { return currentRow() + 1; }
    void SetColumnTitle(int col, const QString& title, int width = -1);
};
