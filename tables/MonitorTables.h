// The channel and client tables as the window shows them: the record tables of the connection,
// mirrored in the rows of the two list views. The rows hold no cells: the views ask the tables
// for them (CellSource), which make each from the row's record and its latest statistics.
#pragma once

#include "JobRunner.h"
#include "ListView.h"
#include "RecordTables.h"
#include "StatusPanels.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    // A full list whose tables both have this many rows makes them side by side on two threads
    // (fewer: a second thread costs more than it saves).
    static constexpr std::size_t kRowsWorthAThread = 20000;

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

    // The messages of the connection are prepared by `jobs` (at once unless another is given:
    // the window gives a thread of its own) and applied to the tables and the views in one step
    // each, in the order they came. While one is not applied yet, its records must stay where
    // they are (Pending); Applied runs when one was applied late, from the event loop.
    void SetJobs(std::unique_ptr<JobRunner> jobs);
    JobRunner& Jobs() { return *jobs_; }
    std::function<void()> Applied;
    // A message could not be handled (memory ran out): the reason.
    std::function<void(const std::string& reason)> Failed;

    // SessionTables
    void SessionStarted() override;
    void ChannelListReceived(RecordArray<TELV_UDP_FULL_CHANEL_DATA> records) override;
    void ClientListReceived(RecordArray<TELV_FULL_CLIENT_DATA> records) override;
    void ChannelStatisticsReceived(RecordArray<TELV_STATISTICS_DATA> records) override;
    void ClientStatisticsReceived(RecordArray<TELV_STATISTICS_DATA> records) override;
    bool Pending() const override { return pending_ > 0; }
    void FinishPending() override { jobs_->Finish(); }

    // The order a sort code gives the rows of a view (their positions, Sorting.h), taken from the
    // stored records and the live rows. It only reads, so a job's work may make it.
    std::vector<std::uint32_t> SortOrder(bool chanels, int sortCode) const;
    // How a walk over many rows tests texts: on their case-folded forms (Unicode case folding in
    // UTF-8, `fold` makes it), with ASCII ones folded on the spot.
    struct FoldedTest {
        std::function<bool(std::string_view folded)> matches;
        std::function<std::string(std::string_view text)> fold;
    };
    // Which rows of a view (in its order) have a cell in `columns` whose text matches, looked at
    // only where `only` is set, when given. It reads the rows in the order of the live rows and
    // makes each repeated text or model name once; it only reads, like SortOrder.
    std::vector<std::uint8_t> MatchRows(bool chanels, const std::vector<int>& columns,
                                        const std::vector<std::uint8_t>* only, const FoldedTest& test) const;

    TListView& ChanelListView;
    TListView& ClientListView;
    // Runs after every ShowTotals, that is once the handling of a list or statistics message has
    // changed the views (the window samples its traffic chart there).
    std::function<void()> AfterTotals;
    const RowItems ChanelItems{LiveChanels};
    const RowItems ClientItems{LiveClients};

private:
    // The cells of one view's rows, made from the row's live row (TListItem::Slot()).
    class RowCells : public CellSource {
    public:
        using CellOfRow = ListCell (MonitorTables::*)(const LiveRow& live, int column) const;
        RowCells(const MonitorTables& tables, const LiveRows& rows, int columns, CellOfRow cell)
            : tables_(tables), rows_(rows), columns_(columns), cell_(cell) {}
        int SourceColumns() const override { return columns_; }
        ListCell CellOf(const TListItem& item, int column) const override;

    private:
        const MonitorTables& tables_;
        const LiveRows& rows_;
        int columns_;
        CellOfRow cell_;
    };

    // The cell of a column of a live row.
    ListCell ChanelCell(const LiveRow& live, int column) const;
    ListCell ClientCell(const LiveRow& live, int column) const;
    // Runs a message's job: `prepare` away from the views, then `apply` here; both know the
    // tables are pending meanwhile.
    void RunMessage(std::function<void()> prepare, std::function<void()> apply);
    void StartPass(bool chanels, RecordArray<TELV_STATISTICS_DATA> records);
    // A rebuild with what it does to each view's rows.
    struct PreparedViews {
        PreparedRebuild Rebuild;
        TListView::Reshape Chanels;
        TListView::Reshape Clients;
    };
    PreparedViews PrepareViews(ClientTable clients) const;
    // The view's rows after a rebuild (of rows not installed yet, or installed): those of kept
    // handles stay, new handles get new items (their tags set in the rows) after them in handle
    // order, those of gone handles go.
    static TListView::Reshape PrepareMirror(LiveRows::Rebuilt& rebuilt, const TListView& view);
    static TListView::Reshape PrepareMirror(LiveRows& rows, const TListView& view);
    void ApplyRebuild(PreparedViews&& prepared);
    // Puts a mirror in place; should the view have changed since it was made, mirrors again.
    static void ApplyMirror(TListView::Reshape&& reshape, LiveRows& rows, TListView& view);
    void ApplyPass(PreparedPass&& pass);
    // Numbers each item by its live row.
    static void NumberItems(const LiveRows& rows, TListView& view);

    std::unique_ptr<JobRunner> jobs_ = std::make_unique<InlineJobs>();
    int pending_ = 0;
    StatusPanels& statusBar_;
    RowCells chanelCells_;
    RowCells clientCells_;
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
