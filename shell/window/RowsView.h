// The tree view of a table. A change report spanning many rows repaints only the rows in sight:
// the item view would otherwise work out the rectangle of every changed cell, which for a
// statistics pass over 100,000 rows costs more than the pass itself.
#pragma once

#include <QTreeView>

namespace telv {

class RowsView : public QTreeView {
public:
    using QTreeView::QTreeView;

    // Selects every row as one range; the tree view's own walk visits each row.
    void selectAll() override;
    void doItemsLayout() override;

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;

private:
    // Rows came, and the view will lay out and paint every row before it is shown again.
    bool layoutDue_ = false;
};

}  // namespace telv
