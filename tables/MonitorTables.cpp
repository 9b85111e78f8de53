/*
 * Binds the record tables to the two list views. RunMessage splits each message into a prepare
 * step and an apply step, both handed to the job runner, and pending_ counts the messages not yet
 * applied. A client list rebuilds both sets of live rows and works out, per view, which items stay
 * and which are added in handle order; an item is matched to its row through the row's tag, which
 * holds the item's address. A statistics pass updates rows and deletes the items of rows it did
 * not touch. Views fetch cells through RowCells, which finds an item's live row by its slot.
 */
#include "MonitorTables.h"

#include "RowTexts.h"
#include "SideBySide.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace telv {
namespace {

// The columns a statistics pass rewrites in each view: time, traffic, state and rate.
constexpr TListView::ColumnMask ColumnsFrom(int first, int last) {
    // Sets bits first..last inclusive: first 3 and last 6 give 0x78.
    TListView::ColumnMask mask = 0;
    for (int c = first; c <= last; ++c) mask |= TListView::ColumnMask{1} << c;
    return mask;
}
constexpr TListView::ColumnMask kChanelStatisticsColumns = ColumnsFrom(kChanelTimeColumn, kChanelRateColumn);
constexpr TListView::ColumnMask kClientStatisticsColumns = ColumnsFrom(kClientTimeColumn, kClientRateColumn);

// The live row an item shows, or nullptr for an item the tables did not make.
const LiveRow* LiveRowOf(const LiveRows& rows, const TListItem& item) {
    // A slot past the rows, or a row whose tag names another item, yields nullptr, so the view
    // gets an empty cell.
    if (item.Slot() >= rows.size()) return nullptr;
    const LiveRow& live = rows[item.Slot()];
    return RowItems::ItemOf(live) == &item ? &live : nullptr;
}

// How a view's rows change to mirror rows whose items are `itemOf(row)` for row < count (nullptr:
// the row has none): which of its rows stay, by position, and how many rows are added.
struct MirrorShape {
    // One flag per current view row, set when some live row keeps that item.
    std::vector<std::uint8_t> kept;
    std::size_t added = 0;
};

template <class ItemOf>
MirrorShape ShapeOf(std::size_t count, ItemOf itemOf, const TListView& view) {
    const auto before = static_cast<std::size_t>(view.Count());
    MirrorShape shape;
    shape.kept.assign(before, 0);
    for (std::size_t row = 0; row < count; ++row) {
        const TListItem* item = itemOf(row);
        // An item below the view's count already exists and stays; a row with no item, or with one
        // at or past that count, is added. For example, 3 view items and 4 rows with items at 0
        // and 2 give kept {1,0,1} and added 2.
        if (item && static_cast<std::size_t>(item->Index()) < before)
            shape.kept[static_cast<std::size_t>(item->Index())] = 1;
        else
            ++shape.added;
    }
    return shape;
}

// The shape a view mirroring `rows` takes once they are rebuilt from new records, known before the
// new rows are made from the rows the records' handles have now (`oldRows`, LiveRows::RowsOf): a
// row whose handle stays keeps its item, every other record is added.
MirrorShape ShapeAfterRebuild(const LiveRows& rows, const std::vector<std::uint32_t>& oldRows, const TListView& view) {
    // An empty view keeps nothing, so every record is added.
    if (view.Count() == 0) return {{}, oldRows.size()};
    // An old row's tag is the item the new row inherits in PrepareRebuild, so the shape is known
    // before the new rows exist.
    return ShapeOf(
        oldRows.size(),
        [&](std::size_t k) { return oldRows[k] == LiveRows::kNoRow ? nullptr : RowItems::ItemOf(rows[oldRows[k]]); },
        view);
}

// Fills in the reshape of a view that mirrors `count` live rows (`rowAt(row)`; `rowOfSorted(k)` the
// row of the k-th smallest handle), made for their shape. Walks the rows in handle order, so that
// new rows are added in that order; the view's rows whose handles are gone are those no live row kept.
template <class RowAt, class RowOfSorted>
void FillMirror(TListView::Reshape& reshape, std::size_t count, RowAt rowAt, RowOfSorted rowOfSorted,
                const TListView& view) {
    const auto before = static_cast<std::size_t>(view.Count());
    // Fresh items are taken in order from the reshape's added block, one for each row that fails
    // the same test ShapeOf used to count additions.
    TListItem* fresh = reshape.Added();
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t row = rowOfSorted(k);
        LiveRow& live = rowAt(row);
        TListItem* item = RowItems::ItemOf(live);
        if (item && static_cast<std::size_t>(item->Index()) < before) {
            reshape.SetSlot(reshape.NewPosition(item->Index()), row);
            continue;
        }
        item = fresh++;
        item->Data = live.RowHandle;
        // The row's tag now holds the new item's address, which is how later shapes and LiveRowOf
        // recognise it.
        live.Tag = reinterpret_cast<std::uintptr_t>(item);
        reshape.SetSlot(static_cast<std::uint32_t>(item->Index()), row);
    }
}

template <class RowAt, class RowOfSorted>
TListView::Reshape MirrorRows(std::size_t count, RowAt rowAt, RowOfSorted rowOfSorted, const TListView& view) {
    const MirrorShape shape = ShapeOf(count, [&](std::size_t row) { return RowItems::ItemOf(rowAt(row)); }, view);
    TListView::Reshape reshape = view.PrepareReshape(shape.kept, shape.added);
    FillMirror(reshape, count, rowAt, rowOfSorted, view);
    return reshape;
}

}  // namespace

TListItem* RowItems::Find(Handle handle) const {
    const std::size_t row = rows_.Find(handle);
    return row == LiveRows::npos ? nullptr : ItemOf(rows_[row]);
}

ListCell MonitorTables::ChanelCell(const LiveRow& live, int column) const {
    // Time, traffic and rate come from the row's latest values, and the state text is the one
    // cached in the row. Every other column is made from the row's stored record, found through
    // its entry.
    switch (column) {
    case kChanelTimeColumn: return TimeOnLineCell(live.Values.SecondsOnLine);
    case kChanelTimeColumn + 1: return TrafficCell(live.Values.RxBytes, live.Values.TxBytes);
    case kChanelStateColumn: return live.StateCell;
    case kChanelRateColumn: return RatesCell(live.Rates);
    default: return ChanelRecordCell(RowChanelData.RecordAt(live.Entry), column);
    }
}

ListCell MonitorTables::ClientCell(const LiveRow& live, int column) const {
    switch (column) {
    case kClientTimeColumn: return TimeOnLineCell(live.Values.SecondsOnLine);
    case kClientTimeColumn + 1: return TrafficCell(live.Values.RxBytes, live.Values.TxBytes);
    case kClientStateColumn: return live.StateCell;
    case kClientRateColumn: return RatesCell(live.Rates);
    default: return ClientRecordCell(RowClientData.RecordAt(live.Entry), column);
    }
}

ListCell MonitorTables::RowCells::CellOf(const TListItem& item, int column) const {
    const LiveRow* live = LiveRowOf(rows_, item);
    // The member pointer picks ChanelCell or ClientCell, as given at construction.
    return live ? (tables_.*cell_)(*live, column) : ListCell{};
}

MonitorTables::MonitorTables(TListView& chanelView, TListView& clientView, StatusPanels& statusBar)
    : ChanelListView(chanelView),
      ClientListView(clientView),
      statusBar_(statusBar),
      chanelCells_(*this, LiveChanels, kChanelViewColumns, &MonitorTables::ChanelCell),
      clientCells_(*this, LiveClients, kClientViewColumns, &MonitorTables::ClientCell) {
    ChanelListView.SetCellSource(&chanelCells_);
    ClientListView.SetCellSource(&clientCells_);
}

MonitorTables::~MonitorTables() {
    // Jobs are finished before the views lose their cell sources.
    jobs_->Finish();
    ChanelListView.SetCellSource(nullptr);
    ClientListView.SetCellSource(nullptr);
}

void MonitorTables::SetJobs(std::unique_ptr<JobRunner> jobs) {
    // The old runner is finished before the move destroys it.
    jobs_->Finish();
    jobs_ = std::move(jobs);
}

void MonitorTables::ShowTotals() {
    Totals.ShowTotals(statusBar_, ChanelListView.Count(), ClientListView.Count());
    if (AfterTotals) AfterTotals();
}

void MonitorTables::RunMessage(std::function<void()> prepare, std::function<void()> apply) {
    // Counted up here and down when the apply step runs, so Pending holds in between.
    ++pending_;
    // prepare may run on another thread, so an exception there is kept and rethrown in the apply
    // step, where the tables change.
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
            // The decrement comes before the try, so a failed apply still ends the pending state.
            --pending_;
            try {
                if (*failure) std::rethrow_exception(*failure);
                apply();
            } catch (const std::exception& e) {
                // Without a listener (or when nobody waits) the caller hears of it as of any error.
                if (!Failed && !late) throw;
                if (Failed) Failed(e.what());
            }
            // Applied runs after every late apply, failed or not; exceptions not derived from
            // std::exception are not caught and skip it.
            if (late && Applied) Applied();
        });
}

void MonitorTables::SessionStarted() {
    FullListNeeded = true;
    // There is nothing to prepare; forgetting samples in the apply step keeps it in order with the
    // messages before it.
    RunMessage([] {},
               [this] {
                   LiveChanels.ForgetSamples();
                   LiveClients.ForgetSamples();
               });
}

void MonitorTables::ChannelListReceived(RecordArray<TELV_UDP_FULL_CHANEL_DATA> records) {
    auto table = std::make_shared<ChanelTable>();
    // The channel table is only built and stored; the views are rebuilt from it when a client list
    // arrives, because PrepareViews reads ChanelData.
    RunMessage([table, records] { table->Refill(records, [](const TELV_UDP_FULL_CHANEL_DATA& r) { return r.ChanelHandle(); }); },
               [this, table] { ChanelData = std::move(*table); });
}

void MonitorTables::ClientListReceived(RecordArray<TELV_FULL_CLIENT_DATA> records) {
    // The prepared views live in a shared optional, filled by the prepare step and moved out by
    // the apply step.
    auto rebuild = std::make_shared<std::optional<PreparedViews>>();
    RunMessage(
        [this, rebuild, records] {
            ClientTable clients;
            clients.Refill(records, [](const TELV_FULL_CLIENT_DATA& r) { return r.ClientHandle(); });
            rebuild->emplace(PrepareViews(std::move(clients)));
        },
        [this, rebuild] {
            // Totals are reset before the rebuild and shown after it, once the views hold the new
            // rows.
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
    // FinishPending runs first. PrepareViews is given a copy of ClientData, since it takes its
    // table by value.
    FinishPending();
    ApplyRebuild(PrepareViews(ClientData));
}

MonitorTables::PreparedViews MonitorTables::PrepareViews(ClientTable clients) const {
    auto chanelState = [](LiveRow& row, const TELV_UDP_FULL_CHANEL_DATA& record, const TELV_FULL_CLIENT_DATA* linked) {
        row.StateCell = ChanelListStateCell(record, linked);
    };
    auto clientState = [](LiveRow& row, const TELV_FULL_CLIENT_DATA& record, const TELV_UDP_FULL_CHANEL_DATA* linked) {
        row.StateCell = ClientListStateCell(record, linked);
    };
    PreparedViews prepared;
    prepared.Rebuild.Clients = std::move(clients);
    // The clients' rows and view beside the channels', on a second core, when both are large.
    const bool worthAThread = std::min(ChanelData.size(), prepared.Rebuild.Clients.size()) >= kRowsWorthAThread;
    // The channels' view reshaped (its new items made) beside the channels' rows, then filled in.
    const std::vector<std::uint32_t> oldChanelRows = LiveChanels.RowsOf(ChanelData.Handles());
    const MirrorShape chanelShape = ShapeAfterRebuild(LiveChanels, oldChanelRows, ChanelListView);
    // worthAThread needs both tables at kRowsWorthAThread rows or more: 30000 channels with 5000
    // clients give false.
    SideBySide(
        worthAThread, [&] { PrepareChanelRows(prepared.Rebuild, chanelState, oldChanelRows); },
        [&] {
            PrepareClientRows(prepared.Rebuild, clientState, LiveClients.RowsOf(prepared.Rebuild.Clients.Handles()));
            prepared.Clients = PrepareMirror(prepared.Rebuild.ClientRows, ClientListView);
            prepared.Chanels = ChanelListView.PrepareReshape(chanelShape.kept, chanelShape.added);
        });
    LiveRows::Rebuilt& chanels = prepared.Rebuild.Chanels;
    // Filling the channel reshape waits for both sides, because it needs the new channel rows'
    // RowOfSorted and the reshape made beside them.
    FillMirror(
        prepared.Chanels, chanels.Rows.size(), [&chanels](std::size_t row) -> LiveRow& { return chanels.Rows[row]; },
        [&chanels](std::size_t k) { return chanels.RowOfSorted[k]; }, ChanelListView);
    return prepared;
}

TListView::Reshape MonitorTables::PrepareMirror(LiveRows::Rebuilt& rebuilt, const TListView& view) {
    return MirrorRows(
        rebuilt.Rows.size(), [&rebuilt](std::size_t row) -> LiveRow& { return rebuilt.Rows[row]; },
        [&rebuilt](std::size_t k) { return rebuilt.RowOfSorted[k]; }, view);
}

TListView::Reshape MonitorTables::PrepareMirror(LiveRows& rows, const TListView& view) {
    return MirrorRows(
        rows.size(), [&rows](std::size_t row) -> LiveRow& { return rows[row]; },
        [&rows](std::size_t k) { return static_cast<std::uint32_t>(rows.RowOfSorted(k)); }, view);
}

void MonitorTables::ApplyRebuild(PreparedViews&& prepared) {
    RepaintSuspension chanelRepaint(ChanelListView);
    RepaintSuspension clientRepaint(ClientListView);
    // Rows are installed before the mirrors are applied, so the slots the reshapes give refer to
    // installed rows when the views ask for cells.
    InstallRebuild(std::move(prepared.Rebuild));
    ApplyMirror(std::move(prepared.Chanels), LiveChanels, ChanelListView);
    ApplyMirror(std::move(prepared.Clients), LiveClients, ClientListView);
}

void MonitorTables::ApplyMirror(TListView::Reshape&& reshape, LiveRows& rows, TListView& view) {
    // This is the address range of the items added for this reshape, taken before it is moved: 3
    // added items span first to first + 3 * sizeof(TListItem).
    const auto first = reinterpret_cast<std::uintptr_t>(reshape.Added());
    const auto end = first + reshape.AddedCount() * sizeof(TListItem);
    if (!view.ApplyReshape(std::move(reshape))) {
        // The items made for it were never shown: their rows get items again, in a mirror made
        // now, which nothing can change before it is applied.
        for (std::size_t row = 0; row < rows.size(); ++row)
            if (rows[row].Tag >= first && rows[row].Tag < end) rows[row].Tag = 0;
        view.ApplyReshape(PrepareMirror(rows, view));
    }
    view.ColumnsChanged(TListView::kAllColumns);
}

void MonitorTables::NumberItems(const LiveRows& rows, TListView& view) {
    // Removing rows shifts row numbers, so each item's slot is set again from the row whose tag
    // names it.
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
        // doomed is sized to the view at the first removed row that has an item, so a pass that
        // removes none allocates nothing.
        std::vector<std::uint8_t> doomed;
        // onRemove runs before untouched rows are dropped, while their tags still name their
        // items, which are marked by view position.
        InstallPass(std::move(pass), [&](const LiveRow& live) {
            const TListItem* item = RowItems::ItemOf(live);
            if (!item) return;
            if (doomed.empty()) doomed.resize(static_cast<std::size_t>(view.Count()));
            doomed[static_cast<std::size_t>(item->Index())] = 1;
        });
        // Only the statistics columns are marked changed.
        view.ColumnsChanged(chanels ? kChanelStatisticsColumns : kClientStatisticsColumns);
        if (!doomed.empty()) {
            view.DeleteWhere([&doomed](int index) { return doomed[static_cast<std::size_t>(index)] != 0; });
            NumberItems(rows, view);
        }
    }
    ShowTotals();
}

}  // namespace telv
