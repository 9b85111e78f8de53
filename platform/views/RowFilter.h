// Which rows of a TListView a text filter lets through: a row matches when the text of one of
// the filter columns contains the filter text, letter case aside (Unicode case folding). The
// result of each row is kept with a copy of its filter cells, so a report of the row store
// evaluates only rows that are new or whose filter cells were rewritten; a statistics pass that
// rewrites other cells costs one comparison per row. A view whose cells come from a source keeps
// no copies: its reports say which columns may have changed.
#pragma once

#include "ListView.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace telv {

// A filter text, folded once, and the test of a text against it.
class FilterNeedle {
public:
    FilterNeedle() = default;
    explicit FilterNeedle(const QString& text);

    bool Empty() const { return folded_.isEmpty(); }
    const QString& Folded() const { return folded_; }
    // Whether a UTF-8 text contains the filter text, letter case aside.
    bool In(std::string_view text) const;
    // Whether a text already folded contains it: as a QString, or in UTF-8 (Fold).
    bool InFolded(const QString& folded) const { return folded.contains(folded_); }
    bool InFolded(std::string_view folded) const { return folded.find(utf8_) != std::string_view::npos; }
    // A UTF-8 text case-folded (Unicode case folding, each character on its own), in UTF-8.
    static std::string Fold(std::string_view text);
    // Whether every text this one is in holds `other` too (it narrows other's results).
    bool Narrows(const FilterNeedle& other) const { return !other.Empty() && folded_.contains(other.folded_); }

private:
    QString folded_;
    std::string utf8_;  // folded_ in UTF-8
    bool isAscii_ = false;
};

class RowFilter {
public:
    // Evaluates every row of the store at once, in the store's order; `only`, when given, names
    // the rows worth looking at (the others do not match). A cell source may offer one that
    // reads its own rows in their order, far quicker than row by row.
    using BulkMatcher = std::function<std::vector<std::uint8_t>(
        const FilterNeedle& needle, const std::vector<int>& columns, const std::vector<std::uint8_t>* only)>;

    // Columns are logical column numbers of the view (0 is the caption).
    explicit RowFilter(const TListView& rows, std::vector<int> columns = {});
    // Changes the columns looked at; the filter becomes inactive.
    void SetColumns(std::vector<int> columns);
    void SetBulkMatcher(BulkMatcher matcher) { bulk_ = std::move(matcher); }

    // Active while the text is not empty; an inactive filter keeps no per-row state.
    bool Active() const { return !needle_.Empty(); }
    const QString& Text() const { return text_; }
    // Sets the text and evaluates the rows as they are in the store now; a text that narrows the
    // last one (contains it) looks again only at rows that matched it. False when nothing changed.
    bool SetText(const QString& text);
    // The results a text would give the rows as they are now, narrowed from the present ones where
    // it can; the filter does not change (another thread may make them while no rows change).
    // Empty for a text that makes the filter inactive.
    std::vector<std::uint8_t> Results(const QString& text) const;
    // Sets the text with results Results made for the rows as they are now.
    bool SetText(const QString& text, std::vector<std::uint8_t> results);

    // Follows a report of the row store (call it while deleted rows are still readable): results
    // move with their rows, new rows and rows with rewritten filter cells are evaluated. True when
    // a row that was there before changed its result.
    bool Follow(bool orderChanged);
    // Rows of the store that were there before the last Follow; the rows after them are new.
    int KeptRows() const { return keptRows_; }

    // The result of the row at a store position (true for every row while inactive).
    bool Matches(int storeIndex) const {
        return !Active() || match_[static_cast<std::size_t>(storeIndex)] != 0;
    }
    // Whether a text passes the filter.
    bool TextMatches(const QString& text) const { return needle_.InFolded(text.toCaseFolded()); }

private:
    bool FollowInPlace();
    bool Evaluate(const TListItem& item, const FilterNeedle& needle) const;
    // Every row's result, looked at only where `only` is set (when given).
    std::vector<std::uint8_t> EvaluateRows(const FilterNeedle& needle, const std::vector<std::uint8_t>* only) const;
    // Evaluates every row again; true when one that `wasThere` changed its result.
    bool EvaluateAgain(const std::function<bool(std::size_t)>& wasThere);
    // Keeps copies of the filter cells (views without a cell source only).
    bool KeepsKeys() const { return !rows_.HasCellSource(); }
    void CopyKeys(std::size_t slot, const TListItem& item);
    bool KeysEqual(std::size_t slot, const TListItem& item) const;
    void Install(const QString& text, FilterNeedle needle, std::vector<std::uint8_t> results);
    void Clear();

    const TListView& rows_;
    std::vector<int> columns_;
    TListView::ColumnMask columnMask_ = 0;
    BulkMatcher bulk_;
    QString text_;
    FilterNeedle needle_;
    // Per store position, as of the last evaluation: the row, its filter cells, its result.
    std::vector<const TListItem*> items_;
    std::vector<ListCell> keys_;  // columns_.size() per row, when kept
    std::vector<std::uint8_t> match_;
    int keptRows_ = 0;
};

}  // namespace telv
