#include "MonitorTables.h"

#include "RowTexts.h"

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
    if (item.Slot >= rows.size()) return nullptr;
    const LiveRow& live = rows[item.Slot];
    return RowItems::ItemOf(live) == &item ? &live : nullptr;
}

}  // namespace

TListItem* RowItems::Find(Handle handle) const {
    const std::size_t row = rows_.Find(handle);
    return row == LiveRows::npos ? nullptr : ItemOf(rows_[row]);
}

int MonitorTables::ChanelCells::SourceColumns() const { return kChanelViewColumns; }

ListCell MonitorTables::ChanelCells::CellOf(const TListItem& item, int column) const {
    const LiveRow* live = LiveRowOf(tables_.LiveChanels, item);
    if (!live) return {};
    switch (column) {
    case kChanelTimeColumn: return TimeOnLineCell(live->Values.SecondsOnLine);
    case kChanelTimeColumn + 1: return TrafficCell(live->Values.RxBytes, live->Values.TxBytes);
    case kChanelStateColumn: return live->StateCell;
    case kChanelRateColumn: return RatesCell(live->Rates);
    default: return ChanelRecordCell(tables_.RowChanelData.Entry(live->Entry).second, column);
    }
}

int MonitorTables::ClientCells::SourceColumns() const { return kClientViewColumns; }

ListCell MonitorTables::ClientCells::CellOf(const TListItem& item, int column) const {
    const LiveRow* live = LiveRowOf(tables_.LiveClients, item);
    if (!live) return {};
    switch (column) {
    case kClientTimeColumn: return TimeOnLineCell(live->Values.SecondsOnLine);
    case kClientTimeColumn + 1: return TrafficCell(live->Values.RxBytes, live->Values.TxBytes);
    case kClientStateColumn: return live->StateCell;
    case kClientRateColumn: return RatesCell(live->Rates);
    default: return ClientRecordCell(tables_.RowClientData.Entry(live->Entry).second, column);
    }
}

MonitorTables::MonitorTables(TListView& chanelView, TListView& clientView, StatusPanels& statusBar)
    : ChanelListView(chanelView), ClientListView(clientView), statusBar_(statusBar) {
    ChanelListView.SetCellSource(&chanelCells_);
    ClientListView.SetCellSource(&clientCells_);
}

MonitorTables::~MonitorTables() {
    ChanelListView.SetCellSource(nullptr);
    ClientListView.SetCellSource(nullptr);
}

void MonitorTables::ShowTotals() {
    Totals.ShowTotals(statusBar_, ChanelListView.Count(), ClientListView.Count());
    if (AfterTotals) AfterTotals();
}

void MonitorTables::SessionStarted() {
    FinishPending();
    RecordTables::SessionStarted();
}

void MonitorTables::ChannelListReceived(RecordArray<TELV_UDP_FULL_CHANEL_DATA> records) {
    FinishPending();
    ReplaceChanels(records);
}

void MonitorTables::ClientListReceived(RecordArray<TELV_FULL_CLIENT_DATA> records) {
    FinishPending();
    ReplaceClients(records);
    ResetTotals(true, true);
    RebuildViews();
    ShowTotals();
}

void MonitorTables::ChannelStatisticsReceived(RecordArray<TELV_STATISTICS_DATA> records) {
    ChanelStatisticsPass(records);
}

void MonitorTables::ClientStatisticsReceived(RecordArray<TELV_STATISTICS_DATA> records) {
    ClientStatisticsPass(records);
}

void MonitorTables::RebuildViews() {
    FinishPending();
    RebuildRows();
    RepaintSuspension chanelRepaint(ChanelListView);
    RepaintSuspension clientRepaint(ClientListView);
    MirrorRebuild(LiveChanels, ChanelData, ChanelListView,
                  [this](const TELV_UDP_FULL_CHANEL_DATA& record) {
                      return ChanelListStateCell(
                          record, record.LinkedClient() ? ClientData.Find(record.LinkedClient()) : nullptr);
                  });
    MirrorRebuild(LiveClients, ClientData, ClientListView, [this](const TELV_FULL_CLIENT_DATA& record) {
        return ClientListStateCell(record, record.LinkedChanel() ? ChanelData.Find(record.LinkedChanel()) : nullptr);
    });
}

// Walks the records in handle order, so that new rows are added in that order. The views'
// rows whose handles are gone are those no live row kept.
template <class Record, class StateOf>
void MonitorTables::MirrorRebuild(LiveRows& rows, const HandleMap<Record>& data, TListView& view, StateOf stateOf) {
    std::vector<std::uint8_t> kept(static_cast<std::size_t>(view.Count()), 0);
    std::size_t k = 0;
    for (const auto& [handle, record] : data) {
        LiveRow& live = rows[rows.RowOfSorted(k++)];
        TListItem* item = RowItems::ItemOf(live);
        if (!item) {
            item = view.Add();
            item->Data = handle;
            live.Tag = reinterpret_cast<std::uintptr_t>(item);
        } else if (static_cast<std::size_t>(item->Index()) < kept.size()) {
            kept[static_cast<std::size_t>(item->Index())] = 1;
        }
        live.StateCell = stateOf(record);
    }
    view.DeleteWhere([&kept](int index) {
        return static_cast<std::size_t>(index) < kept.size() && !kept[static_cast<std::size_t>(index)];
    });
    NumberItems(rows);
    view.ColumnsChanged(TListView::kAllColumns);
}

void MonitorTables::NumberItems(const LiveRows& rows) {
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (TListItem* item = RowItems::ItemOf(rows[row])) item->Slot = static_cast<std::uint32_t>(row);
}

void MonitorTables::ChanelStatisticsPass(RecordArray<TELV_STATISTICS_DATA> records) { StartPass(true, records); }

void MonitorTables::ClientStatisticsPass(RecordArray<TELV_STATISTICS_DATA> records) { StartPass(false, records); }

void MonitorTables::StartPass(bool chanels, RecordArray<TELV_STATISTICS_DATA> records) {
    FinishPending();  // passes never overlap
    ResetTotals(!chanels, chanels);
    (chanels ? ChanelListView : ClientListView).SuspendRepaint();
    pass_ = PiecewisePass{records, chanels, 0, ++passSerial_};
    if (!Later || records.size() <= PassPieceRecords) {
        ContinuePass(records.size(), false);
        return;
    }
    ContinuePass(PassPieceRecords, false);
}

void MonitorTables::FinishPending() {
    if (Pending()) ContinuePass(pass_.Records.size(), false);
}

void MonitorTables::ContinuePass(std::uint32_t to, bool scheduled) {
    const PiecewisePass pass = pass_;
    const bool last = to >= pass.Records.size();
    TListView& view = pass.Chanels ? ChanelListView : ClientListView;
    try {
        if (pass.Chanels)
            PassChanelStatistics(pass.Records, pass.Next, to,
                                 [](LiveRow& live, const TELV_STATISTICS_DATA& record,
                                    const LinkedState<TELV_FULL_CLIENT_DATA>& linked) {
                                     if (linked.Known) live.StateCell = ChanelStatisticsStateCell(record.State(), linked.Record);
                                 });
        else
            PassClientStatistics(pass.Records, pass.Next, to,
                                 [](LiveRow& live, const TELV_STATISTICS_DATA& record,
                                    const LinkedState<TELV_UDP_FULL_CHANEL_DATA>& linked) {
                                     if (linked.Known) live.StateCell = ClientStatisticsStateCell(record.State(), linked.Record);
                                 });
        view.ColumnsChanged(pass.Chanels ? kChanelStatisticsColumns : kClientStatisticsColumns);
        if (last) EndPass(pass.Chanels ? LiveChanels : LiveClients, view);
    } catch (...) {
        // The pass ends here, with the rows it wrote so far; the view shows them.
        pass_ = PiecewisePass{};
        view.ResumeRepaint();
        throw;
    }
    if (!last) {
        pass_.Next = to;
        Later([this, serial = pass.Serial] {
            if (Pending() && pass_.Serial == serial) ContinuePass(pass_.Next + PassPieceRecords, true);
        });
        return;
    }
    pass_ = PiecewisePass{};
    view.ResumeRepaint();  // the suspension of StartPass: the view hears of the whole pass now
    ShowTotals();
    if (scheduled && PassDone) PassDone();
}

void MonitorTables::EndPass(LiveRows& rows, TListView& view) {
    std::vector<std::uint8_t> doomed;
    rows.EndPass([&](const LiveRow& live) {
        if (doomed.empty()) doomed.resize(static_cast<std::size_t>(view.Count()));
        doomed[static_cast<std::size_t>(RowItems::ItemOf(live)->Index())] = 1;
    });
    if (doomed.empty()) return;
    view.DeleteWhere([&doomed](int index) { return doomed[static_cast<std::size_t>(index)] != 0; });
    NumberItems(rows);
}

}  // namespace telv
