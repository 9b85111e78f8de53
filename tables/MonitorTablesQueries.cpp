// What a sort or a filter of a view asks of the tables, made from the tables' own rows in their
// order: the views' order may be any, and reading a million rows in it would wait on memory at
// nearly every row.
#include "MonitorTables.h"

#include "AsciiText.h"
#include "RowTexts.h"
#include "Sorting.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace telv {
namespace {

// The stored record of each live row (by slot), when the stored list is not the one the rows
// were built from: found in one walk of both handle orders.
template <class Record>
std::vector<const Record*> StoredRecordsOfRows(const LiveRows& rows, const HandleMap<Record>& data) {
    std::vector<const Record*> records(rows.size(), nullptr);
    const std::vector<Handle>& handles = data.Handles();
    std::size_t k = 0;
    for (std::size_t sorted = 0; sorted < rows.size(); ++sorted) {
        const std::size_t row = rows.RowOfSorted(sorted);
        const Handle handle = rows[row].RowHandle;
        while (k < handles.size() && handles[k] < handle) ++k;
        if (k < handles.size() && handles[k] == handle) records[row] = &data.RecordAt(k);
    }
    return records;
}

constexpr std::uint32_t kNotShown = 0xFFFFFFFFu;

// The place in the view of each live row (by slot), kNotShown for a live row the view does not
// show; `unmade(position)` hears of each row of the view that no live row made (its slot was
// never set, or another row has it).
template <class Unmade>
std::vector<std::uint32_t> PositionsOfRows(const TListView& view, std::size_t rowCount, Unmade unmade) {
    std::vector<std::uint32_t> positionOf(rowCount, kNotShown);
    for (int i = 0; i < view.Count(); ++i) {
        const std::uint32_t slot = view.SlotAt(i);
        if (slot < rowCount && positionOf[slot] == kNotShown)
            positionOf[slot] = static_cast<std::uint32_t>(i);
        else
            unmade(static_cast<std::size_t>(i));
    }
    return positionOf;
}

// The keys of a sort of one view, from the rows' live rows and records, read in the order of the
// live rows. A number key is written to its row's place in the view (the view's order may be any);
// a text key is added as it comes, its ties ordered by place anyway (SortKeys::AddText).
template <class Record>
void FillSortKeys(SortKeys& keys, const TListView& view, const LiveRows& rows, const HandleMap<Record>& rowData,
                  const HandleMap<Record>& storedData, int sortCode, bool recordText,
                  ListCell (*recordCell)(const Record&, int), std::uint64_t (*number)(const Record&, int)) {
    const int code = sortCode & 0xFF;
    const bool rate = code == kChanelRateColumnCode || code == kClientRateColumnCode;
    const bool textKey = IsTextSortCode(sortCode);
    const int textColumn = code >= kFirstClientColumnCode ? code - kFirstClientColumnCode : code;
    const bool same = storedData.SameAs(rowData);
    const std::vector<const Record*> stored = same || rate || recordText ? std::vector<const Record*>{}
                                                                         : StoredRecordsOfRows(rows, storedData);
    const auto missing = [&](std::size_t position) {
        if (textKey)
            keys.AddMissing(position);
        else
            keys.SetMissing(position);
    };
    // A row of the view that no live row made has no key.
    const std::vector<std::uint32_t> positionOf = PositionsOfRows(view, rows.size(), missing);
    for (std::size_t slot = 0; slot < rows.size(); ++slot) {
        const std::uint32_t position = positionOf[slot];
        if (position == kNotShown) continue;
        const LiveRow& live = rows[slot];
        std::uint64_t value = 0;
        if (rate) {
            if (RateSortNumber(live, value))
                keys.SetNumber(position, value);
            else
                keys.SetMissing(position);
            continue;
        }
        const Record& own = rowData.RecordAt(live.Entry);
        const Record* record = same ? &own : recordText ? nullptr : stored[slot];
        if (!recordText && !record)
            missing(position);
        else if (textKey)
            keys.AddText(position, recordCell(own, textColumn), RenderCell);
        else
            keys.SetNumber(position, number(*record, code));
    }
}

}  // namespace

std::vector<std::uint8_t> MonitorTables::MatchRows(bool chanels, const std::vector<int>& columns,
                                                   const std::vector<std::uint8_t>* only,
                                                   const FoldedTest& folded) const {
    const TListView& view = chanels ? ChanelListView : ClientListView;
    const LiveRows& rows = chanels ? LiveChanels : LiveClients;
    const auto count = static_cast<std::size_t>(view.Count());
    std::vector<std::uint8_t> results(count, 0);
    const auto wanted = [only](std::size_t position) { return !only || (*only)[position] != 0; };
    // A text repeated over many rows is tested once; a device type's model name is folded once.
    std::unordered_map<ListCell, std::uint8_t, ListCellHash> known;
    std::unordered_map<std::uint64_t, std::string> modelNames;
    std::string text;
    const auto test = [&](const ListCell& cell) {
        switch (static_cast<CellKind>(cell.Kind)) {
        case CellKind::Empty: return false;
        case CellKind::DeviceId: {
            char id[ListCell::kPayloadSize];
            const std::size_t size = AsciiDeviceIdText(cell, id);
            if (size == kNotAscii) return folded.matches(folded.fold(RenderCell(cell)));
            for (std::size_t i = 0; i < size; ++i) id[i] = AsciiLower(id[i]);
            return folded.matches(std::string_view(id, size));
        }
        case CellKind::Address: {  // digits, dots and a colon: folded as they are
            char address[kAddressTextSize];
            return folded.matches(std::string_view(address, AddressCellText(cell, address)));
        }
        case CellKind::DeviceType: {  // the version numbers after the name are folded as they are
            std::uint64_t model = 0;
            std::memcpy(&model, cell.Payload.data(), 5);  // the type code and the type text
            auto [name, isNew] = modelNames.try_emplace(model);
            if (isNew) name->second = folded.fold(DeviceTypeCellName(cell));
            text = name->second;
            AppendDeviceTypeCellVersion(text, cell);
            return folded.matches(text);
        }
        default:
            break;
        }
        if (IsRepeatedCell(cell)) {
            auto [it, isNew] = known.try_emplace(cell, 0);
            if (isNew) it->second = folded.matches(folded.fold(RenderCell(cell))) ? 1 : 2;
            return it->second == 1;
        }
        return folded.matches(folded.fold(RenderCell(cell)));
    };
    // A row the tables did not make: its cells as the view shows them.
    const std::vector<std::uint32_t> positionOf = PositionsOfRows(view, rows.size(), [&](std::size_t i) {
        if (!wanted(i)) return;
        const TListItem& item = *view.Item(static_cast<int>(i));
        for (const int column : columns)
            if (test(view.CellAt(item, column))) {
                results[i] = 1;
                break;
            }
    });
    for (std::size_t slot = 0; slot < rows.size(); ++slot) {
        const std::uint32_t position = positionOf[slot];
        if (position == kNotShown || !wanted(position)) continue;
        for (const int column : columns)
            if (test(chanels ? ChanelCell(rows[slot], column) : ClientCell(rows[slot], column))) {
                results[position] = 1;
                break;
            }
    }
    return results;
}

std::vector<std::uint32_t> MonitorTables::SortOrder(bool chanels, int sortCode) const {
    const TListView& view = chanels ? ChanelListView : ClientListView;
    SortKeys keys(sortCode, IsTextSortCode(sortCode) ? 0 : static_cast<std::size_t>(view.Count()));
    if (chanels) {
        // The channel text columns sort by the texts shown, whether the latest list holds the row.
        FillSortKeys(keys, view, LiveChanels, RowChanelData, ChanelData, sortCode, IsTextSortCode(sortCode),
                     ChanelRecordCell, ChanelSortNumber);
    } else {
        FillSortKeys(keys, view, LiveClients, RowClientData, ClientData, sortCode, false, ClientRecordCell,
                     ClientSortNumber);
    }
    return keys.Order();
}

}  // namespace telv
