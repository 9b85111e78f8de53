/*
 * Sorts the rows of the channel and client list views, either one pair at a time (Compare*Rows) or
 * all at once through SortKeys. A sort code holds a column code in its low byte plus the
 * kSortReversed flag; channel codes run 0 to 6, client codes from kFirstClientColumnCode to 11.
 * Number keys come from stored records, found for all rows in one merge walk (RecordsOfRows). Text
 * keys come from rendered cell text with a-z folded to upper case. SortKeys packs each key into
 * two 64-bit words, radix-sorts the first word and settles ties by the rest of the text. It puts
 * rows without a record last, in position order, and the view is reordered to match.
 */
#include "Sorting.h"

#include "RowTexts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace telv {
namespace {

std::uint64_t AddressKey(const Ipv4Address& a, std::uint16_t port) {
    const std::uint32_t address = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) |
                                  (std::uint32_t{a[2]} << 8) | a[3];
    return std::uint64_t{address} * 65536 + port;
}

int Sign(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// The folded form of a text key: a-z as A-Z; byte order of UTF-8 is code point order.
std::string Folded(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Reduces compare's result to -1, 0 or 1.
int Compare(const std::string& a, const std::string& b) {
    const int r = a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Reads eight bytes from offset from, most significant first, padding past size with zeros. "AB"
// gives 0x4142000000000000, so a text sorts before a longer one it is a prefix of.
std::uint64_t BigEndianBytes(const std::uint8_t* bytes, std::size_t size, std::size_t from) {
    std::uint64_t value = 0;
    for (std::size_t i = from; i < from + 8; ++i) value = (value << 8) | (i < size ? bytes[i] : 0u);
    return value;
}

// A row's key for one comparison: its text or number, and whether a stored record was found.
struct SortKey {
    bool missing = false;
    std::uint64_t number = 0;
    std::string text;
};

// Missing rows go after present ones in either direction, and two missing rows compare equal. Text
// results are negated before reversal, matching SortKeys' descending_ = textKey XOR reversed.
int CompareKeys(const SortKey& a, const SortKey& b, bool textKey, bool reversed) {
    if (a.missing || b.missing) return int{a.missing} - int{b.missing};  // not reversed
    const int r = textKey ? -Compare(a.text, b.text) : Sign(a.number, b.number);
    return reversed ? -r : r;
}

// The stored record of every row, found in one walk: the rows' handles in ascending order
// stepped through beside the table's, instead of a search per row.
template <class Record>
std::vector<const Record*> RecordsOfRows(const TListView& view, const HandleMap<Record>& data) {
    // Each entry holds the handle in its upper 32 bits and the row position in the lower, so
    // sorting orders by handle. The merge needs data.Handles() in ascending order, and records[i]
    // stays nullptr when row i's handle is not stored.
    const std::size_t n = static_cast<std::size_t>(view.Count());
    std::vector<std::uint64_t> byHandle(n);  // handle, then row position
    for (std::size_t i = 0; i < n; ++i)
        byHandle[i] = (std::uint64_t{static_cast<Handle>(view.Item(static_cast<int>(i))->Data)} << 32) | i;
    // A view already in handle order skips the sort.
    if (!std::is_sorted(byHandle.begin(), byHandle.end())) std::sort(byHandle.begin(), byHandle.end());
    std::vector<const Record*> records(n, nullptr);
    const std::vector<Handle>& handles = data.Handles();
    std::size_t k = 0;
    for (const std::uint64_t key : byHandle) {
        const auto handle = static_cast<Handle>(key >> 32);
        while (k < handles.size() && handles[k] < handle) ++k;
        if (k < handles.size() && handles[k] == handle) records[key & 0xFFFFFFFFu] = &data.RecordAt(k);
    }
    return records;
}

// Columns 0 and 1 sort by view text, even for rows with no stored record; the other columns need
// the record.
SortKey ChanelSortKey(const TListView& view, const ChanelTable& data, const TListItem& item, int columnCode) {
    SortKey key;
    if (columnCode == 0 || columnCode == 1) {
        key.text = Folded(view.Text(item, columnCode));
        return key;
    }
    const auto it = data.find(static_cast<Handle>(item.Data));
    if (it == data.end())
        key.missing = true;
    else
        key.number = ChanelSortNumber(it->second, columnCode);
    return key;
}

// Client rows need a stored record even for the text column, unlike channel rows.
SortKey ClientSortKey(const TListView& view, const ClientTable& data, const TListItem& item, int columnCode) {
    SortKey key;
    const auto it = data.find(static_cast<Handle>(item.Data));
    if (it == data.end()) {
        key.missing = true;
    } else if (columnCode == kFirstClientColumnCode) {
        key.text = Folded(view.Text(item, 0));
    } else {
        key.number = ClientSortNumber(it->second, columnCode);
    }
    return key;
}

std::vector<TListItem*> ItemsInOrder(const TListView& view, const std::vector<std::uint32_t>& positions) {
    std::vector<TListItem*> items;
    items.reserve(positions.size());
    for (const std::uint32_t p : positions) items.push_back(view.Item(static_cast<int>(p)));
    return items;
}

}  // namespace

bool IsTextSortCode(int sortCode) {
    const int code = sortCode & 0xFF;
    return code == 0 || code == 1 || code == kFirstClientColumnCode;
}

// Traffic sorts by RX + TX summed in 64 bits, so the sum cannot wrap. Codes outside 2 to 6 give 0.
std::uint64_t ChanelSortNumber(const TELV_UDP_FULL_CHANEL_DATA& r, int columnCode) {
    switch (columnCode & 0xFF) {
    case 2: return AddressKey(r.Address(), r.Port());
    case 3: return r.EventFlags();
    case 4: return r.SecondsOnLine();
    case 5: return std::uint64_t{r.RxBytes()} + r.TxBytes();
    case 6: return r.State();
    default: return 0;
    }
}

std::uint64_t ClientSortNumber(const TELV_FULL_CLIENT_DATA& r, int columnCode) {
    switch (columnCode & 0xFF) {
    case 8: return AddressKey(r.Address(), r.Port());
    case 9: return r.SecondsOnLine();
    case 10: return std::uint64_t{r.RxBytes()} + r.TxBytes();
    case 11: return r.State();
    default: return 0;
    }
}

// Returns false and leaves number unchanged while the rate is unknown.
bool RateSortNumber(const LiveRow& row, std::uint64_t& number) {
    if (!row.Rates.Known) return false;
    number = std::uint64_t{row.Rates.Rates.Rx} + row.Rates.Rates.Tx;
    return true;
}

// Key i starts with position i and zero words until a Set* call fills it in.
SortKeys::SortKeys(int sortCode, std::size_t rows)
    : textKey_(IsTextSortCode(sortCode)),
      descending_(textKey_ != ((sortCode & kSortReversed) != 0)),
      keys_(rows),
      missing_(rows, 0) {
    for (std::size_t i = 0; i < rows; ++i) keys_[i].position = static_cast<std::uint32_t>(i);
}

void SortKeys::SetNumber(std::size_t position, std::uint64_t number) { keys_[position].high = number; }

void SortKeys::SetMissing(std::size_t position) {
    missing_[position] = 1;
    anyMissing_ = true;
}

// A device ID field of printable ASCII bytes is its own text: up to the first zero byte, a-z as A-Z.
bool SortKeys::FoldAscii(const ListCell& cell, Key& key) {
    char id[ListCell::kPayloadSize];
    const std::size_t size = AsciiDeviceIdText(cell, id);
    if (size == kNotAscii) return false;
    // Bytes 0 to 7 fill words[0] and bytes 8 to 15 fill words[1], so comparing the words compares
    // the bytes in order. "ab" gives high 0x4142000000000000.
    std::uint64_t words[2] = {0, 0};  // big-endian: the first byte most significant
    for (std::size_t i = 0; i < size; ++i) {
        auto b = static_cast<std::uint8_t>(id[i]);
        if (b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 'a' + 'A');
        words[i / 8] |= std::uint64_t{b} << (8 * (7 - i % 8));
    }
    key.high = words[0];
    key.low = words[1];
    key.text = Key::kFits;
    return true;
}

// SetText fills the key of an initial row; AddText appends a new key after them.
void SortKeys::SetText(std::size_t position, const ListCell& cell, CellRenderer render) {
    MakeText(keys_[position], cell, render);
}

void SortKeys::AddText(std::size_t position, const ListCell& cell, CellRenderer render) {
    Key key;
    key.position = static_cast<std::uint32_t>(position);
    MakeText(key, cell, render);
    keys_.push_back(key);
}

// Positions added here go last in Order's result, sorted ascending, before those marked through
// SetMissing.
void SortKeys::AddMissing(std::size_t position) { addedMissing_.push_back(static_cast<std::uint32_t>(position)); }

void SortKeys::MakeText(Key& key, const ListCell& cell, CellRenderer render) {
    if (cell.Kind == static_cast<std::uint8_t>(CellKind::DeviceId) && FoldAscii(cell, key)) return;
    auto [it, isNew] = known_.try_emplace(cell, 0u);
    if (isNew) {
        it->second = static_cast<std::uint32_t>(texts_.size());
        texts_.push_back(Folded(render(cell)));
    }
    const std::string& text = texts_[it->second];
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    key.high = BigEndianBytes(bytes, text.size(), 0);
    key.low = BigEndianBytes(bytes, text.size(), 8);
    key.text = text.size() <= 16 ? Key::kFits : it->second;
    anyLongText_ = anyLongText_ || key.text != Key::kFits;
}

// Stable least-significant-digit radix sort by the first eight key bytes (a number key whole), a
// byte a pass; a byte that is the same in every key costs no pass. The counts of every byte are
// taken in one walk.
void SortKeys::RadixSortHigh() {
    static constexpr int kBytes = 8;
    const auto digit = [](const Key& k, int byte) { return static_cast<std::size_t>((k.high >> (8 * byte)) & 0xFF); };
    std::vector<std::array<std::size_t, 256>> counts(kBytes);
    for (const Key& k : keys_)
        for (int byte = 0; byte < kBytes; ++byte) ++counts[static_cast<std::size_t>(byte)][digit(k, byte)];
    std::vector<Key> other;
    for (int byte = 0; byte < kBytes; ++byte) {
        std::array<std::size_t, 256>& count = counts[static_cast<std::size_t>(byte)];
        // When the first key's byte value counts every key, all keys share that byte and the pass
        // changes nothing.
        if (count[digit(keys_.front(), byte)] == keys_.size()) continue;
        other.resize(keys_.size());
        std::size_t start = 0;
        // Turns counts into start offsets: counts {2, 0, 3} become {0, 2, 2}.
        for (std::size_t& c : count) start += std::exchange(c, start);
        for (const Key& k : keys_) other[count[digit(k, byte)]++] = k;
        keys_.swap(other);
    }
}

// The words were complemented in Order for a descending sort, so they already compare reversed.
// Only the full-text fallback needs descending_ applied here.
bool SortKeys::Less(const Key& a, const Key& b) const {
    int r = a.high != b.high ? Sign(a.high, b.high) : Sign(a.low, b.low);
    if (r == 0 && (a.text != Key::kFits || b.text != Key::kFits)) {
        // Equal first 16 bytes: a text that ends there is a prefix of the other.
        if (a.text == Key::kFits) r = -1;
        else if (b.text == Key::kFits) r = 1;
        else r = Compare(texts_[a.text], texts_[b.text]);
        if (descending_) r = -r;
    }
    // Equal keys fall back to position, so the sort is stable.
    return r != 0 ? r < 0 : a.position < b.position;
}

// Rewrites keys_ and empties addedMissing_, so a second call does not start from the same state.
// Keys flagged by SetMissing join the missing list in keys_ order.
std::vector<std::uint32_t> SortKeys::Order() {
    std::vector<std::uint32_t> missing = std::move(addedMissing_);
    std::sort(missing.begin(), missing.end());
    if (anyMissing_) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (missing_[i])
                missing.push_back(keys_[i].position);
            else
                keys_[kept++] = keys_[i];
        }
        keys_.resize(kept);
    }
    // Complementing reverses the order: 5 and 9 become ~5 > ~9, so 9 comes first in the ascending
    // radix sort.
    if (descending_)
        for (Key& k : keys_) {
            k.high = ~k.high;
            k.low = ~k.low;
        }
    if (keys_.size() > 1) {
        RadixSortHigh();
        // Texts that share their first eight bytes are ordered by the rest; the runs are short.
        if (textKey_) {
            const auto less = [this](const Key& a, const Key& b) { return Less(a, b); };
            for (auto run = keys_.begin(); run != keys_.end();) {
                // Number keys fit whole in high, and the stable radix sort has already left their
                // ties in position order, so only text keys need this pass.
                const auto end = std::find_if(run, keys_.end(), [&](const Key& k) { return k.high != run->high; });
                if (end - run > 1) std::sort(run, end, less);
                run = end;
            }
        }
    }
    std::vector<std::uint32_t> order;
    order.reserve(keys_.size() + missing.size());
    for (const Key& k : keys_) order.push_back(k.position);
    order.insert(order.end(), missing.begin(), missing.end());
    return order;
}

int SortCode(int columnCode, bool descending) { return (columnCode & 0xFF) | (descending ? kSortReversed : 0); }

// Only a-z is folded; other bytes, Cyrillic included, compare as UTF-8 bytes.
int CompareTexts(const std::string& a, const std::string& b) { return Compare(Folded(a), Folded(b)); }

// Codes above 6 are not channel columns and compare equal.
int CompareChanelRows(const TListView& view, const ChanelTable& chanelData,
                      const TListItem& item1, const TListItem& item2, int sortCode) {
    const int code = sortCode & 0xFF;
    if (code > 6) return 0;
    return CompareKeys(ChanelSortKey(view, chanelData, item1, code), ChanelSortKey(view, chanelData, item2, code),
                       IsTextSortCode(code), sortCode & kSortReversed);
}

int CompareClientRows(const TListView& view, const ClientTable& clientData,
                      const TListItem& item1, const TListItem& item2, int sortCode) {
    const int code = sortCode & 0xFF;
    if (code < kFirstClientColumnCode || code > 11) return 0;
    return CompareKeys(ClientSortKey(view, clientData, item1, code), ClientSortKey(view, clientData, item2, code),
                       code == kFirstClientColumnCode, sortCode & kSortReversed);
}

// Text columns read each view cell and render it through RenderCell. Number columns look up the
// stored records, and rows without one go last.
void SortChanelRows(TListView& view, const ChanelTable& chanelData, int sortCode) {
    const int code = sortCode & 0xFF;
    if (code > 6) return;
    SortKeys keys(sortCode, static_cast<std::size_t>(view.Count()));
    if (IsTextSortCode(code)) {
        for (int i = 0; i < view.Count(); ++i)
            keys.SetText(static_cast<std::size_t>(i), view.CellAt(*view.Item(i), code), RenderCell);
    } else {
        const std::vector<const TELV_UDP_FULL_CHANEL_DATA*> records = RecordsOfRows(view, chanelData);
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i])
                keys.SetNumber(i, ChanelSortNumber(*records[i], code));
            else
                keys.SetMissing(i);
        }
    }
    view.Reorder(ItemsInOrder(view, keys.Order()));
}

// Every client column, the text column included, needs the row's stored record.
void SortClientRows(TListView& view, const ClientTable& clientData, int sortCode) {
    const int code = sortCode & 0xFF;
    if (code < kFirstClientColumnCode || code > 11) return;
    SortKeys keys(sortCode, static_cast<std::size_t>(view.Count()));
    const std::vector<const TELV_FULL_CLIENT_DATA*> records = RecordsOfRows(view, clientData);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i])
            keys.SetMissing(i);
        else if (code == kFirstClientColumnCode)
            keys.SetText(i, view.CellAt(*view.Item(static_cast<int>(i)), 0), RenderCell);
        else
            keys.SetNumber(i, ClientSortNumber(*records[i], code));
    }
    view.Reorder(ItemsInOrder(view, keys.Order()));
}

// Rows missing from LiveRows or with an unknown rate go last. Only sortCode's reversed flag and
// text test affect this sort.
void SortRowsByRate(TListView& view, const LiveRows& rows, int sortCode) {
    SortKeys keys(sortCode, static_cast<std::size_t>(view.Count()));
    for (int i = 0; i < view.Count(); ++i) {
        const std::size_t row = rows.Find(static_cast<Handle>(view.Item(i)->Data));
        std::uint64_t number = 0;
        if (row != LiveRows::npos && RateSortNumber(rows[row], number))
            keys.SetNumber(static_cast<std::size_t>(i), number);
        else
            keys.SetMissing(static_cast<std::size_t>(i));
    }
    view.Reorder(ItemsInOrder(view, keys.Order()));
}

// Clicking the same column again toggles the direction, and a new column starts with descending_
// false: clicks on columns 2, 2, 3 give false, true, false.
int ColumnSortState::Click(int column, int columnCode) {
    descending_ = column == lastColumn_ ? !descending_ : false;
    lastColumn_ = column;
    return SortCode(columnCode, descending_);
}

}  // namespace telv
