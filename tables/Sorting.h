// Sorting a view by a column, at the operator's click.
#pragma once

#include "HandleMap.h"
#include "ListView.h"
#include "LiveRows.h"
#include "Records.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace telv {

// The sort code: the column code in the low eight bits, 0x100 for the reversed order.
// Channel columns have codes 0 to 6, client columns 7 to 11.
inline constexpr int kSortReversed = 0x100;
inline constexpr int kFirstClientColumnCode = 7;
int SortCode(int columnCode, bool descending);
// Beyond the twelve codes of the tables' own columns: the rate columns of the two views.
inline constexpr int kChanelRateColumnCode = 12;
inline constexpr int kClientRateColumnCode = 13;

// Text comparison of the text keys: by code point, with only a-z taken as A-Z.
int CompareTexts(const std::string& a, const std::string& b);

// Negative when item1 goes before item2, positive after, 0 equal. Text columns are negated, so
// a first click puts the greatest text first; record columns put the smallest key first. A row
// without a stored record ranks after every row with one (equal among themselves), in both
// orders, so that the order is consistent.
int CompareChanelRows(const TListView& view, const ChanelTable& chanelData,
                      const TListItem& item1, const TListItem& item2, int sortCode);
int CompareClientRows(const TListView& view, const ClientTable& clientData,
                      const TListItem& item1, const TListItem& item2, int sortCode);

// Whether a sort code sorts by text (the two first channel columns, the first client column).
bool IsTextSortCode(int sortCode);
// The number a stored record sorts by in a record column (channel codes 2-6, client 8-11).
std::uint64_t ChanelSortNumber(const TELV_UDP_FULL_CHANEL_DATA& record, int columnCode);
std::uint64_t ClientSortNumber(const TELV_FULL_CLIENT_DATA& record, int columnCode);
// What a row sorts by in a rate column: the sum of its rates; none while it has no rate.
bool RateSortNumber(const LiveRow& row, std::uint64_t& number);

// The keys of one sort, one per row of a view in view order, and the order they give: stable,
// rows without a key (no stored record, no rate) after all others in both directions.
class SortKeys {
public:
    SortKeys(int sortCode, std::size_t rows);

    void SetNumber(std::size_t position, std::uint64_t number);
    // The text a cell shows; `render` makes it. Cells repeated over many rows (device types,
    // client kinds) are rendered once; an ASCII device ID is folded straight from its bytes.
    void SetText(std::size_t position, const ListCell& cell, CellRenderer render);
    void SetMissing(std::size_t position);

    // A text sort may take its rows' keys in any order instead, each row's once (rows of equal
    // texts are ordered by their positions anyway), when it was made with rows = 0: a walk in
    // the order the rows are stored need not write each key to its row's place in the view.
    void AddText(std::size_t position, const ListCell& cell, CellRenderer render);
    void AddMissing(std::size_t position);

    // The rows' positions in their new order.
    std::vector<std::uint32_t> Order();

private:
    // A row's key, packed so that most comparisons read these bytes only: a number, or the first
    // 16 bytes of a folded text, big-endian and padded with zero bytes; a longer text is kept
    // whole beside (its index in texts_).
    struct Key {
        static constexpr std::uint32_t kFits = 0xFFFFFFFFu;
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        std::uint32_t text = kFits;
        std::uint32_t position = 0;
    };
    static bool FoldAscii(const ListCell& cell, Key& key);
    void MakeText(Key& key, const ListCell& cell, CellRenderer render);
    void RadixSortHigh();
    bool Less(const Key& a, const Key& b) const;

    bool textKey_;
    bool descending_;  // smallest key last
    std::vector<Key> keys_;
    std::vector<std::uint8_t> missing_;  // by position
    bool anyMissing_ = false;
    std::vector<std::uint32_t> addedMissing_;  // the positions AddMissing gave
    bool anyLongText_ = false;
    std::vector<std::string> texts_;
    std::unordered_map<ListCell, std::uint32_t, ListCellHash> known_;
};

// Sorts all rows of the view by the sort code, stably; the same order as sorting with the
// comparisons above, with every key taken once per row.
void SortChanelRows(TListView& view, const ChanelTable& chanelData, int sortCode);
void SortClientRows(TListView& view, const ClientTable& clientData, int sortCode);

// Sorts a view by its rate column (either rate code): by the sum of the RX and TX rates of each
// row's live row, smallest first on the first click like the other number columns; rows without
// a rate rank after every row with one, in both orders.
void SortRowsByRate(TListView& view, const LiveRows& rows, int sortCode);

// The sort state of one view: a click on the last clicked column reverses the order, a click on
// another starts with that column's first order. Returns the sort code to apply.
class ColumnSortState {
public:
    int Click(int column, int columnCode);

private:
    int lastColumn_ = -1;
    bool descending_ = false;
};

}  // namespace telv
