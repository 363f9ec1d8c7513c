#pragma once
// Rows of the combo boxes' pop-up lists. The window's 11-pixel font left the
// styles' own rows barely as tall as the letters; each row keeps a few pixels
// of air around its text.
#include <QStyledItemDelegate>

class PopupItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kAir = 6; // pixels above and below the text together

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
