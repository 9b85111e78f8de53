#include "MonitorTables.h"

#include "AsciiText.h"
#include "RowTexts.h"
#include "Sorting.h"

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace telv {
namespace {

// The columns a statistics pass rewrites in each view: time, traffic, state and rate.
constexpr TListView::ColumnMask ColumnsFrom(int first, int last) {
    TListView::ColumnMask mask = 0;
    for (int c = first; c <= last; ++c) mask |= TListView::ColumnMask{1} << c;
    return mask;
}
constexpr TListView::ColumnMask kChanelStatisticsColumns = ColumnsFrom(kChanelTimeColumn, kChanelRateColumn);
constexpr TListView::ColumnMask kClientStatisticsColumns = ColumnsFrom(kClientTimeColumn, kClientRateColumn);

// The live row an item shows, or nullptr for an item the tables did not make.
const LiveRow* LiveRowOf(const LiveRows& rows, const TListItem& item) {
    if (item.Slot() >= rows.size()) return nullptr;
    const LiveRow& live = rows[item.Slot()];
    return RowItems::ItemOf(live) == &item ? &live : nullptr;
}

}  // namespace

TListItem* RowItems::Find(Handle handle) const {
    const std::size_t row = rows_.Find(handle);
    return row == LiveRows::npos ? nullptr : ItemOf(rows_[row]);
}

ListCell MonitorTables::ChanelCell(const LiveRow& live, int column) const {
    switch (column) {
    case kChanelTimeColumn: return TimeOnLineCell(live.Values.SecondsOnLine);
    case kChanelTimeColumn + 1: return TrafficCell(live.Values.RxBytes, live.Values.TxBytes);
    case kChanelStateColumn: return live.StateCell;
    case kChanelRateColumn: return RatesCell(live.Rates);
    default: return ChanelRecordCell(RowChanelData.Entry(live.Entry).second, column);
    }
}

ListCell MonitorTables::ClientCell(const LiveRow& live, int column) const {
    switch (column) {
    case kClientTimeColumn: return TimeOnLineCell(live.Values.SecondsOnLine);
    case kClientTimeColumn + 1: return TrafficCell(live.Values.RxBytes, live.Values.TxBytes);
    case kClientStateColumn: return live.StateCell;
    case kClientRateColumn: return RatesCell(live.Rates);
    default: return ClientRecordCell(RowClientData.Entry(live.Entry).second, column);
    }
}

int MonitorTables::ChanelCells::SourceColumns() const { return kChanelViewColumns; }

ListCell MonitorTables::ChanelCells::CellOf(const TListItem& item, int column) const {
    const LiveRow* live = LiveRowOf(tables_.LiveChanels, item);
    return live ? tables_.ChanelCell(*live, column) : ListCell{};
}

int MonitorTables::ClientCells::SourceColumns() const { return kClientViewColumns; }

ListCell MonitorTables::ClientCells::CellOf(const TListItem& item, int column) const {
    const LiveRow* live = LiveRowOf(tables_.LiveClients, item);
    return live ? tables_.ClientCell(*live, column) : ListCell{};
}

MonitorTables::MonitorTables(TListView& chanelView, TListView& clientView, StatusPanels& statusBar)
    : ChanelListView(chanelView), ClientListView(clientView), statusBar_(statusBar) {
    ChanelListView.SetCellSource(&chanelCells_);
    ClientListView.SetCellSource(&clientCells_);
}

MonitorTables::~MonitorTables() {
    jobs_->Finish();
    ChanelListView.SetCellSource(nullptr);
    ClientListView.SetCellSource(nullptr);
}

void MonitorTables::SetJobs(std::unique_ptr<JobRunner> jobs) {
    jobs_->Finish();
    jobs_ = std::move(jobs);
}

void MonitorTables::ShowTotals() {
    Totals.ShowTotals(statusBar_, ChanelListView.Count(), ClientListView.Count());
    if (AfterTotals) AfterTotals();
}

void MonitorTables::RunMessage(std::function<void()> prepare, std::function<void()> apply) {
    ++pending_;
    auto failure = std::make_shared<std::exception_ptr>();
    jobs_->Run(
        [prepare = std::move(prepare), failure] {
            try {
                prepare();
            } catch (...) {
                *failure = std::current_exception();
            }
        },
        [this, apply = std::move(apply), failure](bool late) {
            --pending_;
            try {
                if (*failure) std::rethrow_exception(*failure);
                apply();
            } catch (const std::exception& e) {
                // Without a listener (or when nobody waits) the caller hears of it as of any error.
                if (!Failed && !late) throw;
                if (Failed) Failed(e.what());
            }
            if (late && Applied) Applied();
        });
}

void MonitorTables::SessionStarted() {
    FullListNeeded = true;
    RunMessage([] {},
               [this] {
                   LiveChanels.ForgetSamples();
                   LiveClients.ForgetSamples();
               });
}

void MonitorTables::ChannelListReceived(RecordArray<TELV_UDP_FULL_CHANEL_DATA> records) {
    auto table = std::make_shared<ChanelTable>();
    RunMessage([table, records] { table->Refill(records, [](const TELV_UDP_FULL_CHANEL_DATA& r) { return r.ChanelHandle(); }); },
               [this, table] { ChanelData = std::move(*table); });
}

void MonitorTables::ClientListReceived(RecordArray<TELV_FULL_CLIENT_DATA> records) {
    auto rebuild = std::make_shared<std::optional<PreparedRebuild>>();
    RunMessage(
        [this, rebuild, records] {
            ClientTable clients;
            clients.Refill(records, [](const TELV_FULL_CLIENT_DATA& r) { return r.ClientHandle(); });
            rebuild->emplace(PrepareViews(std::move(clients)));
        },
        [this, rebuild] {
            ResetTotals(true, true);
            ApplyRebuild(std::move(**rebuild));
            ShowTotals();
        });
}

void MonitorTables::ChannelStatisticsReceived(RecordArray<TELV_STATISTICS_DATA> records) {
    ChanelStatisticsPass(records);
}

void MonitorTables::ClientStatisticsReceived(RecordArray<TELV_STATISTICS_DATA> records) {
    ClientStatisticsPass(records);
}

void MonitorTables::RebuildViews() {
    FinishPending();
    ApplyRebuild(PrepareViews(ClientData));
}

MonitorTables::PreparedRebuild MonitorTables::PrepareViews(ClientTable clients) const {
    return PrepareRebuild(
        std::move(clients),
        [](LiveRow& row, const TELV_UDP_FULL_CHANEL_DATA& record, const TELV_FULL_CLIENT_DATA* linked) {
            row.StateCell = ChanelListStateCell(record, linked);
        },
        [](LiveRow& row, const TELV_FULL_CLIENT_DATA& record, const TELV_UDP_FULL_CHANEL_DATA* linked) {
            row.StateCell = ClientListStateCell(record, linked);
        });
}

void MonitorTables::ApplyRebuild(PreparedRebuild&& rebuild) {
    RepaintSuspension chanelRepaint(ChanelListView);
    RepaintSuspension clientRepaint(ClientListView);
    InstallRebuild(std::move(rebuild));
    MirrorRebuild(LiveChanels, ChanelListView);
    MirrorRebuild(LiveClients, ClientListView);
}

// Walks the rows in handle order, so that new rows are added in that order. The views' rows
// whose handles are gone are those no live row kept.
void MonitorTables::MirrorRebuild(LiveRows& rows, TListView& view) {
    const auto before = static_cast<std::size_t>(view.Count());
    std::vector<std::uint8_t> kept(before, 0);
    std::size_t keptCount = 0;
    view.Reserve(static_cast<int>(rows.size()));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::size_t row = rows.RowOfSorted(k);
        LiveRow& live = rows[row];
        TListItem* item = RowItems::ItemOf(live);
        if (!item) {
            item = view.Add();
            item->Data = live.RowHandle;
            live.Tag = reinterpret_cast<std::uintptr_t>(item);
        } else if (static_cast<std::size_t>(item->Index()) < before) {
            kept[static_cast<std::size_t>(item->Index())] = 1;
            ++keptCount;
        }
        view.SetSlot(*item, static_cast<std::uint32_t>(row));
    }
    if (keptCount < before)
        view.DeleteWhere([&kept](int index) {
            return static_cast<std::size_t>(index) < kept.size() && !kept[static_cast<std::size_t>(index)];
        });
    view.ColumnsChanged(TListView::kAllColumns);
}

void MonitorTables::NumberItems(const LiveRows& rows, TListView& view) {
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (TListItem* item = RowItems::ItemOf(rows[row])) view.SetSlot(*item, static_cast<std::uint32_t>(row));
}

void MonitorTables::ChanelStatisticsPass(RecordArray<TELV_STATISTICS_DATA> records) { StartPass(true, records); }

void MonitorTables::ClientStatisticsPass(RecordArray<TELV_STATISTICS_DATA> records) { StartPass(false, records); }

void MonitorTables::StartPass(bool chanels, RecordArray<TELV_STATISTICS_DATA> records) {
    auto pass = std::make_shared<std::optional<PreparedPass>>();
    RunMessage(
        [this, pass, chanels, records] {
            if (chanels)
                pass->emplace(PrepareChanelStatistics(records, [](LiveRow& row, const TELV_STATISTICS_DATA& record,
                                                                  const LinkedState<TELV_FULL_CLIENT_DATA>& linked) {
                    // A linked record that is not stored leaves the state text as it was.
                    if (linked.Known) row.StateCell = ChanelStatisticsStateCell(record.State(), linked.Record);
                }));
            else
                pass->emplace(PrepareClientStatistics(records, [](LiveRow& row, const TELV_STATISTICS_DATA& record,
                                                                  const LinkedState<TELV_UDP_FULL_CHANEL_DATA>& linked) {
                    if (linked.Known) row.StateCell = ClientStatisticsStateCell(record.State(), linked.Record);
                }));
        },
        [this, pass] { ApplyPass(std::move(**pass)); });
}

void MonitorTables::ApplyPass(PreparedPass&& pass) {
    const bool chanels = pass.Chanels;
    TListView& view = chanels ? ChanelListView : ClientListView;
    LiveRows& rows = chanels ? LiveChanels : LiveClients;
    {
        RepaintSuspension repaint(view);
        std::vector<std::uint8_t> doomed;
        InstallPass(std::move(pass), [&](const LiveRow& live) {
            const TListItem* item = RowItems::ItemOf(live);
            if (!item) return;
            if (doomed.empty()) doomed.resize(static_cast<std::size_t>(view.Count()));
            doomed[static_cast<std::size_t>(item->Index())] = 1;
        });
        view.ColumnsChanged(chanels ? kChanelStatisticsColumns : kClientStatisticsColumns);
        if (!doomed.empty()) {
            view.DeleteWhere([&doomed](int index) { return doomed[static_cast<std::size_t>(index)] != 0; });
            NumberItems(rows, view);
        }
    }
    ShowTotals();
}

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
        if (k < handles.size() && handles[k] == handle) records[row] = &data.Entry(k).second;
    }
    return records;
}

// The keys of a sort of one view, from the rows' live rows and records. They are read in the
// order of the live rows, and each key is written to its row's place in the view: the view's
// order may be any, and reading the rows in it would wait on memory at nearly every row.
template <class Record>
void FillSortKeys(SortKeys& keys, const TListView& view, const LiveRows& rows, const HandleMap<Record>& rowData,
                  const HandleMap<Record>& storedData, int sortCode, bool recordText,
                  ListCell (*recordCell)(const Record&, int), std::uint64_t (*number)(const Record&, int)) {
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    const int code = sortCode & 0xFF;
    const bool rate = code == kChanelRateColumnCode || code == kClientRateColumnCode;
    const int textColumn = code >= kFirstClientColumnCode ? code - kFirstClientColumnCode : code;
    const bool same = storedData.SameAs(rowData);
    const std::vector<const Record*> stored = same || rate || recordText ? std::vector<const Record*>{}
                                                                         : StoredRecordsOfRows(rows, storedData);
    // The place of each live row in the view; a row of the view that no live row made (its slot
    // was never set) has no key.
    std::vector<std::uint32_t> positionOf(rows.size(), kNone);
    for (int i = 0; i < view.Count(); ++i) {
        const std::uint32_t slot = view.SlotAt(i);
        if (slot < rows.size() && positionOf[slot] == kNone)
            positionOf[slot] = static_cast<std::uint32_t>(i);
        else
            keys.SetMissing(static_cast<std::size_t>(i));
    }
    for (std::size_t slot = 0; slot < rows.size(); ++slot) {
        const std::uint32_t position = positionOf[slot];
        if (position == kNone) continue;
        const LiveRow& live = rows[slot];
        std::uint64_t value = 0;
        if (rate) {
            if (RateSortNumber(live, value))
                keys.SetNumber(position, value);
            else
                keys.SetMissing(position);
            continue;
        }
        const Record& own = rowData.Entry(live.Entry).second;
        const Record* record = same ? &own : recordText ? nullptr : stored[slot];
        if (recordText) {
            keys.SetText(position, recordCell(own, textColumn), RenderCell);
        } else if (!record) {
            keys.SetMissing(position);
        } else if (IsTextSortCode(sortCode)) {
            keys.SetText(position, recordCell(own, textColumn), RenderCell);
        } else {
            keys.SetNumber(position, number(*record, code));
        }
    }
}

}  // namespace

std::vector<std::uint8_t> MonitorTables::MatchRows(bool chanels, const std::vector<int>& columns,
                                                   const std::vector<std::uint8_t>* only,
                                                   const FoldedTest& folded) const {
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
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
            char address[32];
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
    std::vector<std::uint32_t> positionOf(rows.size(), kNone);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t slot = view.SlotAt(static_cast<int>(i));
        if (slot < rows.size() && positionOf[slot] == kNone) {
            positionOf[slot] = static_cast<std::uint32_t>(i);
        } else if (wanted(i)) {
            // A row the tables did not make: its cells as the view shows them.
            const TListItem& item = *view.Item(static_cast<int>(i));
            for (const int column : columns)
                if (test(view.CellAt(item, column))) {
                    results[i] = 1;
                    break;
                }
        }
    }
    for (std::size_t slot = 0; slot < rows.size(); ++slot) {
        const std::uint32_t position = positionOf[slot];
        if (position == kNone || !wanted(position)) continue;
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
    SortKeys keys(sortCode, static_cast<std::size_t>(view.Count()));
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
