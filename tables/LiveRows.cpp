/*
 * Keeps the rows in list order beside an ascending index of their handles (sortedHandles_) with
 * the row of each (rowOfSorted_). Install and RemoveUntouched replace or compact all three vectors
 * together. Lookups search that index, and a statistics Pass marks the rows it touches, writing
 * either a copy of the rows or the rows themselves.
 */
#include "LiveRows.h"

#include <algorithm>

namespace telv {

std::size_t LiveRows::Find(Handle handle) const {
    const auto at = std::lower_bound(sortedHandles_.begin(), sortedHandles_.end(), handle);
    // A missing handle lands on a larger handle or on the end, and either gives npos.
    if (at == sortedHandles_.end() || *at != handle) return npos;
    return rowOfSorted_[static_cast<std::size_t>(at - sortedHandles_.begin())];
}

// Both handle arrays are ascending: one merge walk finds every handle the old rows shared.
std::vector<std::uint32_t> LiveRows::RowsOf(const std::vector<Handle>& handles) const {
    std::vector<std::uint32_t> rows(handles.size(), kNoRow);
    std::size_t o = 0;
    for (std::size_t k = 0; k < handles.size() && o < sortedHandles_.size(); ++k) {
        while (o < sortedHandles_.size() && sortedHandles_[o] < handles[k]) ++o;
        if (o < sortedHandles_.size() && sortedHandles_[o] == handles[k]) rows[k] = rowOfSorted_[o];
    }
    return rows;
}

void LiveRows::Install(Rebuilt&& rebuilt) {
    rows_ = std::move(rebuilt.Rows);
    sortedHandles_ = std::move(rebuilt.SortedHandles);
    rowOfSorted_ = std::move(rebuilt.RowOfSorted);
}

void LiveRows::ForgetSamples() {
    for (LiveRow& row : rows_) row.Rates.Forget();
}

LiveRows::Pass::Pass(const LiveRows& rows) : rows_(&rows), copy_(rows.rows_), touched_(rows.size(), 0) {}

LiveRows::Pass::Pass(LiveRows& rows, InPlace) : rows_(&rows), inPlace_(&rows), touched_(rows.size(), 0) {}

std::size_t LiveRows::Pass::Locate(Handle handle) {
    std::size_t row = next_;
    // The row after the last one found is tried first, so only a mismatch costs a binary search; a
    // miss leaves next_ unchanged.
    if (row >= rows_->size() || (*rows_)[row].RowHandle != handle) row = rows_->Find(handle);
    if (row != npos) next_ = row + 1;
    return row;
}

LiveRow& LiveRows::Pass::Touch(std::size_t row) {
    if (!touched_[row]) {
        touched_[row] = 1;
        ++touchedCount_;
    }
    return inPlace_ ? inPlace_->rows_[row] : copy_[row];
}

void LiveRows::RemoveUntouched(const std::vector<std::uint8_t>& touched) {
    std::vector<std::uint32_t> newRow(rows_.size());
    std::size_t kept = 0;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        // newRow maps old rows to compacted ones: touched {1,0,1} gives newRow {0,1,1}, so row 2
        // becomes row 1.
        newRow[row] = static_cast<std::uint32_t>(kept);
        if (touched[row]) rows_[kept++] = rows_[row];
    }
    rows_.resize(kept);
    std::size_t k = 0;
    for (std::size_t i = 0; i < sortedHandles_.size(); ++i) {
        const std::uint32_t row = rowOfSorted_[i];
        // Index entries of dropped rows are skipped, and the rest stay ascending.
        if (!touched[row]) continue;
        sortedHandles_[k] = sortedHandles_[i];
        rowOfSorted_[k] = newRow[row];
        ++k;
    }
    sortedHandles_.resize(k);
    rowOfSorted_.resize(k);
}

}  // namespace telv
