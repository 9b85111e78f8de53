// The channel and client tables as the window shows them: the record tables of the connection,
// mirrored in the rows of the two list views. The rows hold no cells: the views ask the tables
// for them (CellSource), which make each from the row's record and its latest statistics.
#pragma once

#include "ListView.h"
#include "RecordTables.h"
#include "StatusPanels.h"

#include <functional>

namespace telv {

// The list item of each row of a table, looked up by handle.
class RowItems {
public:
    explicit RowItems(const LiveRows& rows) : rows_(rows) {}
    std::size_t size() const { return rows_.size(); }
    // The item of a handle's row, or nullptr.
    TListItem* Find(Handle handle) const;

    static TListItem* ItemOf(const LiveRow& row) { return reinterpret_cast<TListItem*>(row.Tag); }

private:
    const LiveRows& rows_;
};

class MonitorTables : public RecordTables {
public:
    MonitorTables(TListView& chanelView, TListView& clientView, StatusPanels& statusBar);
    ~MonitorTables() override;
    MonitorTables(const MonitorTables&) = delete;
    MonitorTables& operator=(const MonitorTables&) = delete;

    // Reconciles both views with the stored records: rows of kept handles stay where they are
    // with their selection, new handles get rows at the end, rows of gone handles are deleted.
    void RebuildViews();
    // Messages 33 and 49: time, traffic and state of existing rows; rows not mentioned go.
    void ChanelStatisticsPass(RecordArray<TELV_STATISTICS_DATA> records);
    void ClientStatisticsPass(RecordArray<TELV_STATISTICS_DATA> records);
    void ShowTotals();

    // With a way to run work later on the event loop, a statistics pass over more than
    // PassPieceRecords records goes in pieces of that many, one a turn, so that a refresh of a
    // million rows never holds the window for long. The view is not repainted until the pass
    // ends (no row is ever shown half-updated), and the rows go at the end as in a whole pass.
    // PassDone runs when a pass that went in pieces has ended by itself (not by FinishPending).
    static constexpr std::uint32_t kPassPieceRecords = 65536;
    std::uint32_t PassPieceRecords = kPassPieceRecords;
    std::function<void(std::function<void()>)> Later;
    std::function<void()> PassDone;

    // SessionTables
    void SessionStarted() override;
    void ChannelListReceived(RecordArray<TELV_UDP_FULL_CHANEL_DATA> records) override;
    void ClientListReceived(RecordArray<TELV_FULL_CLIENT_DATA> records) override;
    void ChannelStatisticsReceived(RecordArray<TELV_STATISTICS_DATA> records) override;
    void ClientStatisticsReceived(RecordArray<TELV_STATISTICS_DATA> records) override;
    bool Pending() const override { return pass_.Records.size() > 0; }
    void FinishPending() override;

    TListView& ChanelListView;
    TListView& ClientListView;
    // Runs after every ShowTotals, that is once the handling of a list or statistics message has
    // changed the views (the window samples its traffic chart there).
    std::function<void()> AfterTotals;
    const RowItems ChanelItems{LiveChanels};
    const RowItems ClientItems{LiveClients};

private:
    // The cells of each view's rows, made from the row's live row (TListItem::Slot).
    class ChanelCells : public CellSource {
    public:
        explicit ChanelCells(const MonitorTables& tables) : tables_(tables) {}
        int SourceColumns() const override;
        ListCell CellOf(const TListItem& item, int column) const override;

    private:
        const MonitorTables& tables_;
    };
    class ClientCells : public CellSource {
    public:
        explicit ClientCells(const MonitorTables& tables) : tables_(tables) {}
        int SourceColumns() const override;
        ListCell CellOf(const TListItem& item, int column) const override;

    private:
        const MonitorTables& tables_;
    };

    // A statistics pass under way: its message, the table, and the first record not yet done.
    struct PiecewisePass {
        RecordArray<TELV_STATISTICS_DATA> Records;
        bool Chanels = true;
        std::uint32_t Next = 0;
        unsigned Serial = 0;  // tells a scheduled piece whether its pass is still the one under way
    };

    void StartPass(bool chanels, RecordArray<TELV_STATISTICS_DATA> records);
    // Passes the records up to `to`, and ends the pass after its last one; PassDone runs when
    // a scheduled piece ended it.
    void ContinuePass(std::uint32_t to, bool scheduled);
    // Gives every live row of a table its list item: the kept rows theirs, new rows new items at
    // the end of the view (in the order of `rows`' handles); deletes the items of rows gone.
    template <class Record, class StateOf>
    void MirrorRebuild(LiveRows& rows, const HandleMap<Record>& data, TListView& view, StateOf stateOf);
    // Deletes the view rows of the live rows a statistics pass did not touch, and numbers the
    // items of those that stay by their live rows.
    static void EndPass(LiveRows& rows, TListView& view);
    // Numbers each item by its live row.
    static void NumberItems(const LiveRows& rows);

    PiecewisePass pass_;
    unsigned passSerial_ = 0;
    StatusPanels& statusBar_;
    ChanelCells chanelCells_{*this};
    ClientCells clientCells_{*this};
};

// Suspends a view's repainting for a scope, resuming it also when an exception leaves early.
class RepaintSuspension {
public:
    explicit RepaintSuspension(TListView& view) : view_(view) { view_.SuspendRepaint(); }
    ~RepaintSuspension() { view_.ResumeRepaint(); }
    RepaintSuspension(const RepaintSuspension&) = delete;
    RepaintSuspension& operator=(const RepaintSuspension&) = delete;

private:
    TListView& view_;
};

}  // namespace telv
