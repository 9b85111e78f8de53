#include "RowsView.h"

#include <QItemSelectionModel>

#include <algorithm>

namespace telv {

void RowsView::selectAll() {
    QAbstractItemModel* rows = model();
    const bool many = selectionMode() == ExtendedSelection || selectionMode() == MultiSelection;
    if (!rows || !selectionModel() || !many || rows->rowCount() == 0 || rows->columnCount() == 0) {
        QTreeView::selectAll();
        return;
    }
    const QItemSelection all(rows->index(0, 0), rows->index(rows->rowCount() - 1, rows->columnCount() - 1));
    selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
}

void RowsView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QTreeView::rowsInserted(parent, start, end);
    layoutDue_ = true;
}

void RowsView::doItemsLayout() {
    layoutDue_ = false;
    QTreeView::doItemsLayout();
}

void RowsView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent().isValid()) {
        QTreeView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    if (layoutDue_) {
        // Looking for the rows in sight would lay out a million rows now rather than once,
        // before the next paint, which repaints them all anyway.
        viewport()->update();
        return;
    }
    const QModelIndex firstShown = indexAt(QPoint(0, 0));
    const QModelIndex lastShown = indexAt(QPoint(0, viewport()->height() - 1));
    if (!firstShown.isValid()) {
        // Nothing in sight is a row (an empty or hidden view): nothing to repaint.
        if (isVisible()) viewport()->update();
        return;
    }
    const int first = std::max(topLeft.row(), firstShown.row());
    const int last = std::min(bottomRight.row(), lastShown.isValid() ? lastShown.row() : model()->rowCount() - 1);
    if (first > last) return;  // every changed row is out of sight
    if (first == last) {
        QTreeView::dataChanged(topLeft.siblingAtRow(first), bottomRight.siblingAtRow(last), roles);
        return;
    }
    // Rows of one height, no editors: the rows in sight are painted again, and that is all the
    // item view would do, after looking each changed row up among all of its rows.
    viewport()->update();
}

}  // namespace telv
