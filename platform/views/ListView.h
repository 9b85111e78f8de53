// The rows of a report-style list view, as the program's logic sees them: caption, sub-items,
// a pointer-sized data value and a selection flag per row. The Qt side (ListViewModel) follows
// the rows through ListViewObserver; no Qt here, so the logic is tested without a display.
//
// A row holds its cells itself, or a CellSource gives them: then the rows hold no cells at all,
// and the source makes each one from its own store when it is read (the window's tables render
// their rows from the record tables so, at a few bytes per row).
#pragma once

#include "ListCell.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace telv {

using CellRenderer = std::string (*)(const ListCell& cell);

class TListView;

class TListItem {
public:
    static constexpr int kMaxSubItems = 7;

    std::uintptr_t Data = 0;

    int Index() const { return index_; }
    // Where a cell source keeps the row's contents (the source's own numbering; TListView::SetSlot);
    // kNoSlot until it is set.
    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
    std::uint32_t Slot() const { return slot_; }
    bool Selected() const;
    bool Deleted() const { return deleted_; }

    // The row's own cells; the first write gives the row room for them.
    ListCell& Caption() { return OwnCells()[0]; }
    const ListCell& Caption() const { return Cell(0); }
    int SubItemCount() const { return subItemCount_; }
    // Appends an empty sub-item (at most kMaxSubItems; more are ignored).
    void AddSubItem();
    ListCell& SubItem(int i) { return OwnCells()[static_cast<std::size_t>(i) + 1]; }
    const ListCell& SubItem(int i) const { return Cell(i + 1); }
    // The cell of a column: 0 is the caption, column c > 0 is sub-item c - 1.
    const ListCell& Cell(int column) const;

private:
    friend class TListView;
    using Cells = std::array<ListCell, kMaxSubItems + 1>;
    Cells& OwnCells();

    std::unique_ptr<Cells> cells_;  // none until a cell is written
    const TListView* view_ = nullptr;  // whose selection holds the row's flag; none once deleted
    int index_ = 0;
    std::uint32_t slot_ = kNoSlot;
    std::uint8_t subItemCount_ = 0;
    bool deleted_ = false;
};

// A row's place in a view: its item, and the item's slot beside it, so that a walk over the rows
// in view order reads their slots without visiting the items. The view owns its items (they are
// pooled, not allocated one by one).
class RowRef {
public:
    RowRef() = default;
    explicit RowRef(TListItem* item) : item_(item), slot_(item->Slot()) {}
    TListItem* get() const { return item_; }
    TListItem* operator->() const { return item_; }
    TListItem& operator*() const { return *item_; }
    std::uint32_t Slot() const { return slot_; }

private:
    friend class TListView;
    TListItem* item_ = nullptr;
    std::uint32_t slot_ = TListItem::kNoSlot;
};

// Gives the cells of a view whose rows hold none.
class CellSource {
public:
    virtual ~CellSource() = default;
    // Columns, the caption included.
    virtual int SourceColumns() const = 0;
    // The cell of a column of a row (0 <= column < SourceColumns()).
    virtual ListCell CellOf(const TListItem& item, int column) const = 0;
};

// What the Qt model needs to hear. While repainting is suspended, changes are gathered and
// reported once when it resumes.
class ListViewObserver {
public:
    virtual ~ListViewObserver() = default;
    // Rows were deleted, appended, changed or reordered since the last report. Rows deleted
    // since then are still readable (Deleted() is true) until this call returns, so the
    // observer can map the rows it showed to their new positions.
    virtual void RowsChanged(bool orderChanged) = 0;
};

class TListView {
public:
    // A set of columns, one bit per logical column.
    using ColumnMask = std::uint32_t;
    static constexpr ColumnMask kAllColumns = ~ColumnMask{0};

    explicit TListView(int columnCount, CellRenderer renderer);
    ~TListView();
    TListView(const TListView&) = delete;
    TListView& operator=(const TListView&) = delete;

    int ColumnCount() const { return columnCount_; }
    int Count() const { return static_cast<int>(rows_.size()); }
    TListItem* Item(int index) const { return rows_[static_cast<std::size_t>(index)].get(); }
    const std::vector<RowRef>& Rows() const { return rows_; }

    // Appends a new, unselected row with no sub-items.
    TListItem* Add();
    void Delete(int index);
    // Deletes every row for which `doomed(index)` is true in one pass; `onDelete` sees each row
    // before it goes.
    void DeleteWhere(const std::function<bool(int index)>& doomed,
                     const std::function<void(TListItem&)>& onDelete = {});
    // Tells the view that cells of a row were rewritten.
    void Changed(const TListItem& item);
    // Tells the view that cells of these columns may have changed in any of its rows.
    void ColumnsChanged(ColumnMask columns);

    // Repainting: while suspended (nestable), changes are reported once at the outermost resume.
    void SuspendRepaint();
    void ResumeRepaint();
    bool RepaintSuspended() const { return suspended_ > 0; }

    // Sorts the rows in place, stably, by `less`; rows keep their cells, data and selection.
    void Sort(const std::function<bool(const TListItem&, const TListItem&)>& less);
    // Puts the rows in the given order (a permutation of the current rows).
    void Reorder(std::vector<TListItem*> order);
    // The same in two steps, by the rows' current positions (a permutation of 0..Count()-1): the
    // rows in their new order made beside them (this only reads, so another thread may make it
    // while no rows change), then put in place. An order made for other rows is dropped.
    struct Order {
        std::vector<RowRef> Rows;
    };
    Order PrepareOrder(const std::vector<std::uint32_t>& positions) const;
    void ApplyOrder(Order&& order);
    // Keeping some rows and adding new ones after them, in two steps: the rows made beside the
    // view (this only reads it, so another thread may make them while no rows change; the new
    // rows' items may be filled in meanwhile, they are not in the view yet), then put in place.
    class Reshape {
    public:
        static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
        // The new rows' items, side by side, in the order they will stand after the kept rows.
        TListItem* Added() const { return added_.get(); }
        std::size_t AddedCount() const { return addedCount_; }
        // The place a kept row will stand at.
        std::uint32_t NewPosition(int oldPosition) const { return newPosition_[static_cast<std::size_t>(oldPosition)]; }
        // The slot the row at a new place will have (its item's too, once put in place).
        void SetSlot(std::uint32_t newPosition, std::uint32_t slot);

    private:
        friend class TListView;
        std::vector<RowRef> rows_;
        std::vector<std::uint32_t> oldPosition_;  // per new row: its place now, or kNone when added
        std::vector<std::uint32_t> newPosition_;  // per row now: its new place, or kNone when it goes
        std::vector<std::uint32_t> moved_;  // new places of kept rows whose place or slot changes
        std::unique_ptr<TListItem[]> added_;
        std::size_t addedCount_ = 0;
        std::size_t rowsBefore_ = 0;
    };
    // The rows whose `kept` flag (by position) is set stay, in their order; `added` new ones
    // follow them.
    Reshape PrepareReshape(const std::vector<std::uint8_t>& kept, std::size_t added) const;
    // False, with nothing changed, when the rows changed since it was made.
    bool ApplyReshape(Reshape&& reshape);
    // Sets a row's slot (TListItem::Slot).
    void SetSlot(TListItem& item, std::uint32_t slot);
    std::uint32_t SlotAt(int index) const { return rows_[static_cast<std::size_t>(index)].Slot(); }

    // Selection. The flags are kept by row position, so that a range of rows is selected or
    // deselected at the cost of a fill, without visiting the rows.
    void SetSelected(TListItem& item, bool selected);
    // Rows first..last (positions in the store, inclusive; clamped to the rows there are).
    void SetSelectedRange(int first, int last, bool selected);
    bool SelectedAt(int index) const { return selected_[static_cast<std::size_t>(index)] != 0; }
    int SelectedCount() const { return selectedCount_; }

    // Cells come from `source` from now on (nullptr: from the rows again).
    void SetCellSource(const CellSource* source) { source_ = source; }
    bool HasCellSource() const { return source_ != nullptr; }
    // The sub-items a row shows: its own, or as many as the source has columns.
    int SubItemCount(const TListItem& item) const {
        return source_ ? source_->SourceColumns() - 1 : item.SubItemCount();
    }
    // The cell a column of a row shows; the empty cell beyond the row's sub-items.
    ListCell CellAt(const TListItem& item, int column) const;
    std::string Text(const TListItem& item, int column) const { return renderer_(CellAt(item, column)); }
    std::string Text(int row, int column) const { return Text(*Item(row), column); }

    void SetObserver(ListViewObserver* observer) { observer_ = observer; }
    // During a report: whether rows were deleted since the last one.
    bool HasDeletedRows() const { return !graveyard_.empty(); }
    // During a report: the columns whose cells may have changed in rows that were there before.
    ColumnMask ChangedColumns() const { return changedColumns_; }

private:
    class ItemPool;

    void Report();
    void Retire(std::size_t position);
    // Numbers the rows by their places and carries their selection flags with them.
    void Renumber();
    void OrderChanged();

    int columnCount_;
    CellRenderer renderer_;
    const CellSource* source_ = nullptr;
    std::unique_ptr<ItemPool> pool_;
    std::vector<RowRef> rows_;
    std::vector<TListItem*> graveyard_;  // deleted rows not yet reported
    ListViewObserver* observer_ = nullptr;
    int suspended_ = 0;
    bool dirty_ = false;
    bool orderChanged_ = false;
    ColumnMask changedColumns_ = 0;
    std::vector<std::uint8_t> selected_;  // by row position
    int selectedCount_ = 0;
};

inline bool TListItem::Selected() const { return view_ && view_->SelectedAt(index_); }

// The rows a pass has not visited yet: every row when marked, one flag per row position. The
// positions do not move during a pass, so a visit and the final removal are O(1) per row.
class UntouchedRows {
public:
    void MarkAll(int rowCount) { flags_.assign(static_cast<std::size_t>(rowCount), 1); }
    // Takes the row out of the set; false if it was no longer in it.
    bool Remove(const TListItem& item) {
        const auto i = static_cast<std::size_t>(item.Index());
        if (i >= flags_.size() || !flags_[i]) return false;
        flags_[i] = 0;
        return true;
    }
    bool Contains(int index) const {
        return static_cast<std::size_t>(index) < flags_.size() && flags_[static_cast<std::size_t>(index)];
    }
    void Clear() { flags_.clear(); }

private:
    std::vector<std::uint8_t> flags_;
};

}  // namespace telv
