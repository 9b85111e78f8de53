/*
 * Decides, for each row of a TListView, whether the text of any of a chosen set of columns
 * contains the filter text, letter case aside, and keeps those results in `match_` by store
 * position. FilterNeedle holds the case-folded text and uses a byte-wise path when both texts are
 * ASCII. SetText and Install set the text and its results: they are either computed here or taken
 * ready-made. While the view reports a change and deleted rows are still readable, Follow moves
 * the results to the rows' new positions by Index(). It evaluates only new rows and rows whose
 * filter cells changed, which it finds from stored copies of those cells (`keys_`, when KeepsKeys)
 * or from the view's changed-column mask.
 */
#include "RowFilter.h"

#include "AsciiText.h"

#include <algorithm>
#include <utility>

namespace telv {
namespace {

// Whether `text` contains `folded` (both ASCII, `folded` already folded), letter case aside.
bool ContainsAsciiFolded(std::string_view text, const std::string& folded) {
    // Only the cell character is lowered, because `folded` is already lower case.
    return std::search(text.begin(), text.end(), folded.begin(), folded.end(),
                       [](char a, char b) { return AsciiLower(a) == b; }) != text.end();
}

}  // namespace

// `isAscii_` is worked out once per needle, so In can check it on every call without rescanning
// the needle.
FilterNeedle::FilterNeedle(const QString& text) : folded_(text.toCaseFolded()), utf8_(folded_.toStdString()) {
    isAscii_ = IsAscii(utf8_);
}

// Folding ASCII text is a-z for A-Z alone: an ASCII filter text and cell need no QString.
bool FilterNeedle::In(std::string_view text) const {
    // Both sides must be ASCII. A cell such as "Straße" is decoded and case-folded as a QString
    // instead.
    if (isAscii_ && IsAscii(text)) return ContainsAsciiFolded(text, utf8_);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded().contains(folded_);
}

// ASCII text is lowered byte by byte, so "ABC" gives "abc". Any other text goes through Qt case
// folding and back to UTF-8.
std::string FilterNeedle::Fold(std::string_view text) {
    if (IsAscii(text)) {
        std::string folded(text);
        for (char& c : folded) c = AsciiLower(c);
        return folded;
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toCaseFolded().toStdString();
}

RowFilter::RowFilter(const TListView& rows, std::vector<int> columns) : rows_(rows) { SetColumns(std::move(columns)); }

// Changing the columns drops the text, the needle and all per-row state, so results made for the
// old columns never survive. Out-of-range columns are removed, so {-1, 2, 9} keeps only 2. The
// mask gets one bit per column ({0, 2} gives 0b101) and is compared with the view's
// ChangedColumns.
void RowFilter::SetColumns(std::vector<int> columns) {
    text_.clear();
    needle_ = FilterNeedle();
    Clear();
    columns_ = std::move(columns);
    std::erase_if(columns_, [](int c) { return c < 0 || c > TListItem::kMaxSubItems; });
    columnMask_ = 0;
    for (const int c : columns_) columnMask_ |= TListView::ColumnMask{1} << c;
}

// A cell of Kind 0 is skipped before any text is rendered for it. The row matches as soon as one
// column contains the needle.
bool RowFilter::Evaluate(const TListItem& item, const FilterNeedle& needle) const {
    for (const int column : columns_) {
        const ListCell cell = rows_.CellAt(item, column);
        if (cell.Kind != 0 && needle.In(rows_.Text(item, column))) return true;
    }
    return false;
}

// When `only` is given, rows whose flag in it is 0 stay 0 and are not evaluated. A bulk matcher,
// if set, replaces this whole loop.
std::vector<std::uint8_t> RowFilter::EvaluateRows(const FilterNeedle& needle,
                                                  const std::vector<std::uint8_t>* only) const {
    if (bulk_) return bulk_(needle, columns_, only);
    const auto count = static_cast<std::size_t>(rows_.Count());
    std::vector<std::uint8_t> results(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        if (!only || (*only)[i]) results[i] = Evaluate(*rows_.Item(static_cast<int>(i)), needle) ? 1 : 0;
    return results;
}

// `keys_` is laid out row by row. With 3 filter columns, slot 2 and column k = 1 is at 2 * 3 + 1 =
// 7.
void RowFilter::CopyKeys(std::size_t slot, const TListItem& item) {
    for (std::size_t k = 0; k < columns_.size(); ++k) keys_[slot * columns_.size() + k] = rows_.CellAt(item, columns_[k]);
}

bool RowFilter::KeysEqual(std::size_t slot, const TListItem& item) const {
    for (std::size_t k = 0; k < columns_.size(); ++k)
        if (!(keys_[slot * columns_.size() + k] == rows_.CellAt(item, columns_[k]))) return false;
    return true;
}

// The empty needle gives no results. When the current results match the row count and Narrows
// holds for the new needle against the current one, only rows that match now are evaluated; the
// rest stay 0.
std::vector<std::uint8_t> RowFilter::Results(const QString& text) const {
    const FilterNeedle needle(text);
    if (needle.Empty()) return {};
    const bool inStep = match_.size() == static_cast<std::size_t>(rows_.Count());
    const bool narrows = Active() && inStep && needle.Narrows(needle_);
    return EvaluateRows(needle, narrows ? &match_ : nullptr);
}

// The same text in another letter case only replaces the stored spelling. Returning false tells
// the model that nothing needs to be laid out again.
bool RowFilter::SetText(const QString& text) {
    if (text.toCaseFolded() == needle_.Folded()) {
        text_ = text;
        return false;
    }
    Install(text, FilterNeedle(text), Results(text));
    return true;
}

bool RowFilter::SetText(const QString& text, std::vector<std::uint8_t> results) {
    if (text.toCaseFolded() == needle_.Folded()) {
        text_ = text;
        return false;
    }
    Install(text, FilterNeedle(text), std::move(results));
    return true;
}

void RowFilter::Install(const QString& text, FilterNeedle needle, std::vector<std::uint8_t> results) {
    text_ = text;
    needle_ = std::move(needle);
    const auto count = static_cast<std::size_t>(rows_.Count());
    // Results whose size differs from the row count were made for other rows, so they are computed
    // again here.
    if (!Active() || results.size() != count) {
        if (Active()) results = EvaluateRows(needle_, nullptr);  // made for other rows
        else Clear();
    }
    keptRows_ = static_cast<int>(count);
    if (!Active()) return;
    items_.resize(count);
    // The item pointers are kept so that Follow can later find each row's new position through
    // Index().
    for (std::size_t i = 0; i < count; ++i) items_[i] = rows_.Item(static_cast<int>(i));
    if (KeepsKeys()) {
        keys_.resize(count * columns_.size());
        for (std::size_t i = 0; i < count; ++i) CopyKeys(i, *items_[i]);
    }
    match_ = std::move(results);
}

bool RowFilter::Follow(bool orderChanged) {
    const auto count = static_cast<std::size_t>(rows_.Count());
    if (!Active()) {
        keptRows_ = static_cast<int>(count);
        return false;
    }
    // No reorder, no deletion and no fewer rows means the rows kept their places, so the cheaper
    // path applies.
    if (!orderChanged && !rows_.HasDeletedRows() && items_.size() <= count) return FollowInPlace();
    std::vector<const TListItem*> items(count, nullptr);
    std::vector<ListCell> keys(KeepsKeys() ? count * columns_.size() : 0);
    std::vector<std::uint8_t> match(count, 0);
    const std::size_t width = columns_.size();
    int kept = 0;
    // A kept row's Index() is its new position, whether rows were deleted, added or reordered.
    for (std::size_t slot = 0; slot < items_.size(); ++slot) {
        const TListItem* item = items_[slot];
        if (item->Deleted()) continue;
        const auto to = static_cast<std::size_t>(item->Index());
        items[to] = item;
        if (KeepsKeys())
            std::copy_n(keys_.begin() + static_cast<std::ptrdiff_t>(slot * width), width,
                        keys.begin() + static_cast<std::ptrdiff_t>(to * width));
        match[to] = match_[slot];
        ++kept;
    }
    items_ = std::move(items);
    keys_ = std::move(keys);
    match_ = std::move(match);
    if (!KeepsKeys() && (rows_.ChangedColumns() & columnMask_)) {
        // Without copies of the cells, every row is looked at again.
        std::vector<std::uint8_t> wasThere(count, 0);
        for (std::size_t i = 0; i < count; ++i) {
            wasThere[i] = items_[i] ? 1 : 0;
            if (!items_[i]) items_[i] = rows_.Item(static_cast<int>(i));
        }
        keptRows_ = kept;
        // Only rows that were there before count as a change; new rows get their results without
        // being reported as changed.
        return EvaluateAgain([&wasThere](std::size_t i) { return wasThere[i] != 0; });
    }
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!items_[i]) {
            const TListItem& item = *rows_.Item(static_cast<int>(i));
            items_[i] = &item;
            if (KeepsKeys()) CopyKeys(i, item);
            match_[i] = Evaluate(item, needle_) ? 1 : 0;
        } else if (KeepsKeys() && !KeysEqual(i, *items_[i])) {
            CopyKeys(i, *items_[i]);
            const std::uint8_t now = Evaluate(*items_[i], needle_) ? 1 : 0;
            changed = changed || now != match_[i];
            match_[i] = now;
        }
    }
    keptRows_ = kept;
    // True only when a kept row's result flipped. New rows are not counted, because the model
    // appends them itself.
    return changed;
}

// No row went or moved: the rows kept their places, new ones stand after them. Only cells of the
// filter's columns can change a kept row's result.
bool RowFilter::FollowInPlace() {
    // Because nothing moved, positions below `kept` are exactly the rows known before.
    const std::size_t kept = items_.size();
    const auto count = static_cast<std::size_t>(rows_.Count());
    const bool rewritten = (rows_.ChangedColumns() & columnMask_) != 0;
    items_.resize(count);
    keys_.resize(KeepsKeys() ? count * columns_.size() : 0);
    match_.resize(count);
    for (std::size_t i = kept; i < count; ++i) items_[i] = rows_.Item(static_cast<int>(i));
    bool changed = false;
    if (!KeepsKeys()) {
        // Without copies, rows whose filter cells may be new are all looked at again, new rows too.
        if (rewritten || count - kept > count / 4) {
            changed = EvaluateAgain([kept](std::size_t i) { return i < kept; });
        } else {
            for (std::size_t i = kept; i < count; ++i) match_[i] = Evaluate(*items_[i], needle_) ? 1 : 0;
        }
    } else {
        if (rewritten)
            for (std::size_t i = 0; i < kept; ++i) {
                if (KeysEqual(i, *items_[i])) continue;
                CopyKeys(i, *items_[i]);
                const std::uint8_t now = Evaluate(*items_[i], needle_) ? 1 : 0;
                changed = changed || now != match_[i];
                match_[i] = now;
            }
        for (std::size_t i = kept; i < count; ++i) {
            CopyKeys(i, *items_[i]);
            match_[i] = Evaluate(*items_[i], needle_) ? 1 : 0;
        }
    }
    keptRows_ = static_cast<int>(kept);
    return changed;
}

bool RowFilter::EvaluateAgain(const std::function<bool(std::size_t)>& wasThere) {
    std::vector<std::uint8_t> now = EvaluateRows(needle_, nullptr);
    bool changed = false;
    // The loop stops at the first flipped row, since only that flag is needed. `match_` is still
    // replaced whole.
    for (std::size_t i = 0; i < now.size() && !changed; ++i) changed = wasThere(i) && now[i] != match_[i];
    match_ = std::move(now);
    return changed;
}

void RowFilter::Clear() {
    items_.clear();
    // `shrink_to_fit` asks for the memory of large row tables to be released once the filter is
    // cleared.
    items_.shrink_to_fit();
    keys_.clear();
    keys_.shrink_to_fit();
    match_.clear();
    match_.shrink_to_fit();
}

}  // namespace telv
