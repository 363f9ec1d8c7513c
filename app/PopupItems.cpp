/*
 * Raises each row to at least the font's line height plus kAir and never lowers the style's own
 * height.
 */
#include "app/PopupItems.h"

QSize PopupItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(qMax(size.height(), option.fontMetrics.height() + kAir));
    return size;
}
