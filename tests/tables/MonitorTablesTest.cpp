// Reconciling the views with the server's lists and statistics.
#include "ManualJobs.h"
#include "MonitorTables.h"
#include "RecordMessage.h"
#include "RowTexts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace telv {
namespace {

template <class Record>
using Message = test::RecordMessage<Record>;

// Builds a channel record with a device id, received bytes, state and linked client handle.
TELV_UDP_FULL_CHANEL_DATA Chanel(Handle h, const std::string& id, std::uint32_t rx = 0, std::uint8_t state = 0,
                                 Handle linkedClient = 0) {
    TELV_UDP_FULL_CHANEL_DATA c;
    c.SetChanelHandle(h);
    c.SetDeviceId(id.data(), id.size());
    c.SetRxBytes(rx);
    c.SetState(state);
    c.SetLinkedClient(linkedClient);
    return c;
}

// Gives the client the address 10.0.0.lastOctet on port 5000, which the views render as
// "10.0.0.x:5000".
TELV_FULL_CLIENT_DATA Client(Handle h, std::uint8_t lastOctet, std::uint8_t state = 0, Handle linkedChanel = 0) {
    TELV_FULL_CLIENT_DATA c;
    c.SetClientHandle(h);
    c.SetTypeCode("TELVCL", 6);
    c.SetAddress({10, 0, 0, lastOctet});
    c.SetPort(5000);
    c.SetState(state);
    c.SetLinkedChanel(linkedChanel);
    return c;
}

TELV_STATISTICS_DATA Stat(Handle h, std::uint32_t seconds, std::uint32_t rx, std::uint8_t state = 0, Handle linked = 0) {
    TELV_STATISTICS_DATA s;
    s.SetOwnHandle(h);
    s.SetSecondsOnLine(seconds);
    s.SetRxBytes(rx);
    s.SetState(state);
    s.SetLinkedHandle(linked);
    return s;
}

struct Panels : StatusPanels {
    std::string text[2];
    // Panel 0 takes the channel totals and panel 1 the client totals.
    void SetPanelText(int panel, const std::string& t) override { text[panel] = t; }
};

class TablesTest : public ::testing::Test {
protected:
    TListView chanels{kChanelColumns, RenderCell};
    TListView clients{kClientColumns, RenderCell};
    Panels panels;
    // MonitorTables is given the views and panels above. Members are built in declaration order,
    // so they exist before it.
    MonitorTables tables{chanels, clients, panels};

    // What the controller does on a full client list.
    void ApplyClientList(const Message<TELV_FULL_CLIENT_DATA>& list) {
        tables.ReplaceClients(list);
        tables.ResetTotals(true, true);
        tables.RebuildViews();
        tables.ShowTotals();
    }
    void ApplyLists(const Message<TELV_UDP_FULL_CHANEL_DATA>& c, const Message<TELV_FULL_CLIENT_DATA>& k) {
        tables.ReplaceChanels(c);
        ApplyClientList(k);
    }
    std::vector<std::string> Captions(const TListView& view) const {
        std::vector<std::string> out;
        for (int i = 0; i < view.Count(); ++i) out.push_back(view.Text(i, 0));
        return out;
    }
    // Rows and their index agree with the handle map.
    void ExpectConsistent() const {
        ASSERT_EQ(tables.ChanelItems.size(), static_cast<std::size_t>(chanels.Count()));
        for (int i = 0; i < chanels.Count(); ++i) {
            const TListItem* row = chanels.Item(i);
            EXPECT_EQ(row->Index(), i);
            EXPECT_EQ(tables.ChanelItems.Find(static_cast<Handle>(row->Data)), row);
        }
        ASSERT_EQ(tables.ClientItems.size(), static_cast<std::size_t>(clients.Count()));
    }
};

TEST_F(TablesTest, FirstListAddsRowsInAscendingHandleOrder) {
    // Channel rows come out in handle order 10, 20, 30, so A, B, C, and the channel RX total is
    // 100+200+300 = 600. Client handle 4 has octet 2 and comes first.
    ApplyLists({Chanel(30, "C", 100), Chanel(10, "A", 200), Chanel(20, "B", 300)}, {Client(5, 1), Client(4, 2)});
    EXPECT_EQ(Captions(chanels), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(clients.Text(0, 1), "10.0.0.2:5000");
    EXPECT_EQ(panels.text[0], "Приборы (Количество - 3 RX : 600 б TX : 0 б)");
    EXPECT_EQ(panels.text[1], "Клиенты (Количество - 2 RX : 0 б TX : 0 б)");
    EXPECT_FALSE(tables.FullListNeeded);
    ExpectConsistent();
}

TEST_F(TablesTest, ChanelListAloneDoesNotTouchTheView) {
    ApplyLists({Chanel(1, "A")}, {});
    tables.ReplaceChanels(Message<TELV_UDP_FULL_CHANEL_DATA>{Chanel(2, "B")});
    EXPECT_EQ(Captions(chanels), (std::vector<std::string>{"A"}));
    // The stored channel records are already the new list (handle 1 is gone), while the view still
    // shows A until a rebuild.
    EXPECT_EQ(tables.ChanelData.count(1), 0u);
}

TEST_F(TablesTest, RebuildKeepsOrderSelectionAndAppendsNewRowsAtTheEnd) {
    ApplyLists({Chanel(1, "A"), Chanel(2, "B"), Chanel(3, "C"), Chanel(4, "D")}, {});
    // The operator sorted the view (D C B A) and selected C.
    std::vector<TListItem*> order{chanels.Item(3), chanels.Item(2), chanels.Item(1), chanels.Item(0)};
    chanels.Reorder(order);
    TListItem* c = chanels.Item(1);
    chanels.SetSelected(*c, true);
    // Handles 4, 3 and 1 keep their rows and places with new captions, and the row of handle 2
    // goes. New handles 9 and 7 are appended in ascending handle order (7 then 9), giving D2 C2 A2
    // M N. The item of C stays at index 1, still selected.
    ApplyLists({Chanel(4, "D2"), Chanel(3, "C2"), Chanel(1, "A2"), Chanel(9, "N"), Chanel(7, "M")}, {});
    EXPECT_EQ(Captions(chanels), (std::vector<std::string>{"D2", "C2", "A2", "M", "N"}));
    EXPECT_EQ(chanels.Item(1), c);
    EXPECT_TRUE(c->Selected());
    EXPECT_EQ(chanels.SelectedCount(), 1);
    ExpectConsistent();
}

TEST_F(TablesTest, SecondIdenticalListChangesNothing) {
    const Message<TELV_UDP_FULL_CHANEL_DATA> list{Chanel(1, "A", 5), Chanel(2, "B", 6)};
    const Message<TELV_FULL_CLIENT_DATA> clientList{Client(1, 1)};
    ApplyLists(list, clientList);
    chanels.SetSelected(*chanels.Item(1), true);
    const std::string before = panels.text[0];
    const TListItem* first = chanels.Item(0);
    // Only the client list arrives again, yet both views are rebuilt. They must stay exactly as
    // they were: same items, order, selection and panel.
    ApplyClientList(clientList);  // the client list comes twice after a request for both lists
    EXPECT_EQ(chanels.Item(0), first);
    EXPECT_EQ(Captions(chanels), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(chanels.Item(1)->Selected());
    EXPECT_EQ(panels.text[0], before);
}

TEST_F(TablesTest, DuplicateHandleInAListKeepsTheFirstRecordAndOneRow) {
    // The first record of a repeated handle wins on both sides, so one row each, and the client
    // shows octet 1.
    ApplyLists({Chanel(5, "first"), Chanel(5, "second")}, {Client(1, 1), Client(1, 2)});
    EXPECT_EQ(Captions(chanels), (std::vector<std::string>{"first"}));
    EXPECT_EQ(clients.Count(), 1);
    EXPECT_EQ(clients.Text(0, 1), "10.0.0.1:5000");
}

TEST_F(TablesTest, StatisticsUpdateRowsInPlaceAndRemoveUnmentionedRows) {
    ApplyLists({Chanel(1, "A"), Chanel(2, "B"), Chanel(3, "C")}, {Client(8, 7)});
    // Only handles 3 and 1 are mentioned, so row 2 goes. 60 s shows as "00:01:00". 1200 / 1024 ≈
    // 1.172, and the total 700000+1200 = 701200 bytes / 1048576 ≈ 0.669. State 1 linked to client
    // 8 shows client 8's address.
    tables.ChanelStatisticsPass(Message<TELV_STATISTICS_DATA>{Stat(3, 3725, 1200, 1, 8), Stat(1, 60, 700000, 0)});
    EXPECT_EQ(Captions(chanels), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(chanels.Text(0, 4), "00:01:00");
    EXPECT_EQ(chanels.Text(0, 6), "Канал свободен");
    EXPECT_EQ(chanels.Text(1, 5), "1.172 кб / 0 б");
    EXPECT_EQ(chanels.Text(1, 6), "Связан с клиентом 10.0.0.7:5000");
    EXPECT_EQ(panels.text[0], "Приборы (Количество - 2 RX : 0.669 Mб TX : 0 б)");
    EXPECT_EQ(tables.ChanelData.count(2), 1u);  // the record stays until the next full list
    EXPECT_FALSE(tables.FullListNeeded);
    ExpectConsistent();
}

// An empty statistics message removes every channel row and zeroes only the channel totals; the
// stored records stay.
TEST_F(TablesTest, StatisticsWithNoRecordsEmptyTheViewAndTheTotals) {
    ApplyLists({Chanel(1, "A", 50), Chanel(2, "B", 50)}, {Client(1, 1)});
    const std::string clientPanel = panels.text[1];
    tables.ChanelStatisticsPass(Message<TELV_STATISTICS_DATA>{});
    EXPECT_EQ(chanels.Count(), 0);
    EXPECT_EQ(panels.text[0], "Приборы (Количество - 0 RX : 0 б TX : 0 б)");
    EXPECT_EQ(panels.text[1], clientPanel);
    EXPECT_EQ(tables.ChanelData.size(), 2u);
    ExpectConsistent();
}

TEST_F(TablesTest, HandleWithoutRowSetsFullListNeededAndIsNotCounted) {
    ApplyLists({Chanel(1, "A")}, {});
    // Handle 77 has no row. It sets FullListNeeded and adds nothing to the total, which stays at
    // handle 1's 100.
    tables.ChanelStatisticsPass(Message<TELV_STATISTICS_DATA>{Stat(1, 1, 100), Stat(77, 1, 5000)});
    EXPECT_TRUE(tables.FullListNeeded);
    EXPECT_EQ(chanels.Count(), 1);
    EXPECT_EQ(tables.Totals.ChanelRxTotal, 100u);
    // The next full lists bring the row, at the end.
    ApplyLists({Chanel(1, "A"), Chanel(77, "N")}, {});
    EXPECT_EQ(Captions(chanels), (std::vector<std::string>{"A", "N"}));
    EXPECT_FALSE(tables.FullListNeeded);
}

TEST_F(TablesTest, RepeatedHandleInOneStatisticsMessageCountsTwiceLastTextWins) {
    ApplyLists({Chanel(1, "A")}, {});
    // Both records count (100+300 = 400), and the second one's 20 s sets the time text.
    tables.ChanelStatisticsPass(Message<TELV_STATISTICS_DATA>{Stat(1, 10, 100), Stat(1, 20, 300)});
    EXPECT_EQ(chanels.Text(0, 4), "00:00:20");
    EXPECT_EQ(tables.Totals.ChanelRxTotal, 400u);
    EXPECT_EQ(chanels.Count(), 1);
}

TEST_F(TablesTest, LinkedClientMissingKeepsTheStateTextButUpdatesTheRest) {
    ApplyLists({Chanel(1, "A", 0, 1, 8)}, {Client(8, 7)});
    EXPECT_EQ(chanels.Text(0, 6), "Связан с клиентом 10.0.0.7:5000");
    // No client 9 is stored. The state cell keeps its old text, while the time (99 s = 00:01:39)
    // and totals update and a full list is asked for.
    tables.ChanelStatisticsPass(Message<TELV_STATISTICS_DATA>{Stat(1, 99, 10, 1, 9)});
    EXPECT_EQ(chanels.Text(0, 6), "Связан с клиентом 10.0.0.7:5000");
    EXPECT_EQ(chanels.Text(0, 4), "00:01:39");
    EXPECT_EQ(tables.Totals.ChanelRxTotal, 10u);
    EXPECT_TRUE(tables.FullListNeeded);
    // State 1 with no linked handle empties the cell; a free channel after a rebuild and after
    // a statistics update reads differently.
    tables.ChanelStatisticsPass(Message<TELV_STATISTICS_DATA>{Stat(1, 99, 10, 1, 0)});
    EXPECT_EQ(chanels.Text(0, 6), "");
}

TEST_F(TablesTest, HandleReusedAfterItsRowWasRemoved) {
    ApplyLists({Chanel(1, "A"), Chanel(2, "B")}, {});
    // Only handle 2 is mentioned, so the row of handle 1 goes. The next message's handle 1 then
    // has no row.
    tables.ChanelStatisticsPass(Message<TELV_STATISTICS_DATA>{Stat(2, 1, 1)});
    EXPECT_EQ(Captions(chanels), (std::vector<std::string>{"B"}));
    tables.ChanelStatisticsPass(Message<TELV_STATISTICS_DATA>{Stat(1, 1, 1), Stat(2, 1, 1)});
    EXPECT_TRUE(tables.FullListNeeded);
    ApplyLists({Chanel(1, "A-again"), Chanel(2, "B")}, {});
    // The returning handle gets a new row appended after B, not its old place.
    EXPECT_EQ(Captions(chanels), (std::vector<std::string>{"B", "A-again"}));
    ExpectConsistent();
}

TEST_F(TablesTest, ClientStatisticsStates) {
    // Client 1 is in state 1 but linked to handle 0, so its text has no device id after the
    // rebuild.
    ApplyLists({Chanel(3, "860001")}, {Client(1, 1, 1, 0), Client(2, 2), Client(4, 4)});
    EXPECT_EQ(clients.Text(0, 4), "Связан с прибором ");
    tables.ClientStatisticsPass(
        Message<TELV_STATISTICS_DATA>{Stat(1, 5, 1, 1, 0), Stat(2, 5, 2, 2, 3), Stat(4, 5, 4, 1, 3)});
    EXPECT_EQ(clients.Text(0, 4), "");
    EXPECT_EQ(clients.Text(1, 4), "Режим трансляции событий");
    EXPECT_EQ(clients.Text(2, 4), "Связан с прибором 860001");
    EXPECT_FALSE(tables.FullListNeeded);
    // Handle 99 is no stored channel: the rows of clients 1 and 2 go, client 4's state text stays,
    // its time reads 6 s, and a full list is asked for.
    tables.ClientStatisticsPass(Message<TELV_STATISTICS_DATA>{Stat(4, 6, 4, 1, 99)});
    EXPECT_EQ(clients.Count(), 1);
    EXPECT_EQ(clients.Text(0, 4), "Связан с прибором 860001");
    EXPECT_EQ(clients.Text(0, 2), "00:00:06");
    EXPECT_TRUE(tables.FullListNeeded);
    EXPECT_EQ(chanels.Count(), 1);  // the channel side is untouched
}

TEST_F(TablesTest, DeletedRowsLeaveTheSelection) {
    ApplyLists({Chanel(1, "A"), Chanel(2, "B"), Chanel(3, "C")}, {});
    for (int i = 0; i < 3; ++i) chanels.SetSelected(*chanels.Item(i), true);
    // Rows 1 and 3 are deleted, so only handle 2's row remains selected, now at index 0.
    tables.ChanelStatisticsPass(Message<TELV_STATISTICS_DATA>{Stat(2, 1, 1)});
    EXPECT_EQ(chanels.SelectedCount(), 1);
    EXPECT_TRUE(chanels.Item(0)->Selected());
}

TEST_F(TablesTest, TablesOutliveADisconnect) {
    // Nothing reacts to the connection ending: the rows and records stay for the next rebuild.
    ApplyLists({Chanel(1, "A")}, {Client(1, 1)});
    EXPECT_EQ(chanels.Count(), 1);
    EXPECT_EQ(tables.ClientData.size(), 1u);
}

// Lists large enough that the two tables' rows are made side by side on two threads: each row
// still finds the record its state names in the other list, and the totals count every row.
TEST_F(TablesTest, LargeListsLinkEveryRowWhenTheTablesAreMadeSideBySide) {
    // Ten rows over kRowsWorthAThread puts both lists past that count.
    const auto n = static_cast<Handle>(MonitorTables::kRowsWorthAThread + 10);
    std::vector<TELV_UDP_FULL_CHANEL_DATA> chanelList;
    std::vector<TELV_FULL_CLIENT_DATA> clientList;
    std::uint64_t chanelRx = 0;
    for (Handle h = 1; h <= n; ++h) {
        const bool linked = h % 3 != 0;  // every third row free
        // Channel h links client n+1-h and client h links channel n+1-h. Handle n+1-h sits at
        // index n-h, which is how the expected partners are found below.
        chanelList.push_back(Chanel(h, "D" + std::to_string(h), h, linked ? 1 : 0, linked ? n + 1 - h : 0));
        clientList.push_back(Client(h, static_cast<std::uint8_t>(h), linked ? 1 : 0, linked ? n + 1 - h : 0));
        chanelRx += h;
    }
    ApplyLists(Message<TELV_UDP_FULL_CHANEL_DATA>(chanelList), Message<TELV_FULL_CLIENT_DATA>(clientList));
    ASSERT_EQ(chanels.Count(), static_cast<int>(n));
    ASSERT_EQ(clients.Count(), static_cast<int>(n));
    ExpectConsistent();
    // Every 97th row is sampled. Rows are in handle order, so row h-1 holds handle h.
    for (Handle h = 1; h <= n; h += 97) {
        const std::size_t at = h - 1;
        const TELV_FULL_CLIENT_DATA* client = h % 3 ? &clientList[n - h] : nullptr;
        const TELV_UDP_FULL_CHANEL_DATA* chanel = h % 3 ? &chanelList[n - h] : nullptr;
        EXPECT_EQ(chanels.Text(static_cast<int>(at), kChanelStateColumn),
                  RenderCell(ChanelListStateCell(chanelList[at], client))) << h;
        EXPECT_EQ(clients.Text(static_cast<int>(at), kClientStateColumn),
                  RenderCell(ClientListStateCell(clientList[at], chanel))) << h;
    }
    // The channel RX total is the sum of 1..n.
    EXPECT_EQ(tables.Totals.ChanelRxTotal, chanelRx);
}

// A refresh prepared away from the views and applied later, as the window's thread does it: the
// same rows, texts, totals and rates as a pass at once, the view told once when it is applied, and
// the connection told once.
class DeferredPassTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kRows = 2500;

    // Two identical setups: whole runs each pass at once for reference, and deferred runs through
    // manual jobs.
    struct Side {
        TListView chanels{kChanelViewColumns, RenderCell};
        TListView clients{kClientViewColumns, RenderCell};
        Panels panels;
        MonitorTables tables{chanels, clients, panels};
    };
    // Counts the view's change reports.
    struct CountingObserver : ListViewObserver {
        int reports = 0;
        void RowsChanged(bool) override { ++reports; }
    };

    DeferredPassTest() {
        std::vector<TELV_UDP_FULL_CHANEL_DATA> list;
        // Channels are all in state 1, and every third links client 2. Both clients are stored.
        for (Handle h = 1; h <= kRows; ++h) list.push_back(Chanel(h, "D" + std::to_string(h), h, 1, h % 3 ? 0 : 2));
        const Message<TELV_UDP_FULL_CHANEL_DATA> chanelList(list);
        const Message<TELV_FULL_CLIENT_DATA> clientList{Client(1, 1), Client(2, 2)};
        // Both sides are built before the manual jobs are set, so this first rebuild happens at
        // once on both.
        for (Side* side : {&whole, &deferred}) {
            side->tables.ReplaceChanels(chanelList);
            side->tables.ReplaceClients(clientList);
            side->tables.ResetTotals(true, true);
            side->tables.RebuildViews();
        }
        // The tables own the job runner; the raw pointer lets the tests drive it while deferred
        // lives.
        auto manual = std::make_unique<test::ManualJobs>();
        jobs = manual.get();
        deferred.tables.SetJobs(std::move(manual));
        deferred.tables.Applied = [this] { ++applied; };
        deferred.chanels.SetObserver(&observer);

        // Every row but each 100th, a block out of the list's order, states free, linked to a
        // stored client and linked to one that is not stored.
        std::vector<TELV_STATISTICS_DATA> stats;
        for (Handle h = 1; h <= kRows; ++h) {
            // Each 100th handle is left out, so 25 rows go. Every 5th is free, every 7th links
            // client 99 (not stored), and the others link client 1 or 2.
            if (h % 100 == 0) continue;
            const std::uint8_t state = h % 5 == 0 ? 0 : 1;
            const Handle linked = h % 7 == 0 ? 99 : (h % 2) + 1;
            stats.push_back(Stat(h, h + 60, 2 * h, state, linked));
        }
        // Reversing 100 records puts a block out of handle order.
        std::reverse(stats.begin() + 950, stats.begin() + 1050);
        // The message lives as long as the fixture, because a deferred job may still read it until
        // applied.
        statistics = std::make_unique<Message<TELV_STATISTICS_DATA>>(stats);
    }

    void ExpectSameAsWhole() {
        // The reference pass runs only here, so whole matches deferred only once both have applied
        // the same message.
        whole.tables.ChanelStatisticsPass(*statistics);
        ASSERT_EQ(deferred.chanels.Count(), whole.chanels.Count());
        for (int i = 0; i < whole.chanels.Count(); ++i)
            for (int column = 0; column < kChanelViewColumns; ++column)
                ASSERT_EQ(deferred.chanels.Text(i, column), whole.chanels.Text(i, column)) << i << ", " << column;
        EXPECT_EQ(deferred.panels.text[0], whole.panels.text[0]);
        EXPECT_EQ(deferred.tables.ChanelRates.Rx, whole.tables.ChanelRates.Rx);
        EXPECT_EQ(deferred.tables.ChanelRates.RowsWithRate, whole.tables.ChanelRates.RowsWithRate);
        EXPECT_EQ(deferred.tables.FullListNeeded, whole.tables.FullListNeeded);
        EXPECT_TRUE(deferred.tables.FullListNeeded);  // the client 99 is not stored
    }

    Side whole, deferred;
    test::ManualJobs* jobs = nullptr;
    CountingObserver observer;
    int applied = 0;
    std::unique_ptr<Message<TELV_STATISTICS_DATA>> statistics;
};

TEST_F(DeferredPassTest, ThePassIsAppliedWholeAndTheViewHearsOnce) {
    const int rowsBefore = deferred.chanels.Count();
    const std::string timeBefore = deferred.chanels.Text(0, kChanelTimeColumn);
    // The pass only queues a job; nothing is applied until it runs.
    deferred.tables.ChanelStatisticsPass(*statistics);
    ASSERT_EQ(jobs->Waiting(), 1u);
    EXPECT_TRUE(deferred.tables.Pending());
    // RunNext applies as late as from the event loop, which fires the Applied hook once. 2500 rows
    // minus 25 remain.
    jobs->RunNext();
    EXPECT_FALSE(deferred.tables.Pending());
    EXPECT_EQ(observer.reports, 1);
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(deferred.chanels.Count(), rowsBefore - static_cast<int>(kRows / 100));
    EXPECT_NE(deferred.chanels.Text(0, kChanelTimeColumn), timeBefore);
    ExpectSameAsWhole();
}

// Until it is applied, the rows, texts and totals are those of before: the view never shows
// part of a refresh.
TEST_F(DeferredPassTest, NothingChangesUntilThePassIsApplied) {
    const std::string panel = deferred.panels.text[0];
    std::vector<std::string> texts;
    for (int i = 0; i < deferred.chanels.Count(); ++i) texts.push_back(deferred.chanels.Text(i, kChanelTimeColumn));
    const std::size_t rates = deferred.tables.ChanelRates.RowsWithRate;
    deferred.tables.ChanelStatisticsPass(*statistics);
    // Runs only the job's work; its apply has not run yet.
    jobs->PrepareNext();
    EXPECT_TRUE(deferred.tables.Pending());
    ASSERT_EQ(deferred.chanels.Count(), static_cast<int>(texts.size()));
    for (int i = 0; i < deferred.chanels.Count(); ++i)
        ASSERT_EQ(deferred.chanels.Text(i, kChanelTimeColumn), texts[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(deferred.panels.text[0], panel);
    EXPECT_EQ(deferred.tables.ChanelRates.RowsWithRate, rates);
    EXPECT_EQ(observer.reports, 0);
    jobs->RunNext();
    EXPECT_NE(deferred.chanels.Text(0, kChanelTimeColumn), texts[0]);
    ExpectSameAsWhole();
}

TEST_F(DeferredPassTest, FinishingAtOnceAppliesWithoutTheHook) {
    deferred.tables.ChanelStatisticsPass(*statistics);
    ASSERT_TRUE(deferred.tables.Pending());
    // ManualJobs::Finish passes late = false to each apply, and the hook count stays 0, while the
    // view still hears once.
    deferred.tables.FinishPending();
    EXPECT_FALSE(deferred.tables.Pending());
    EXPECT_EQ(observer.reports, 1);
    EXPECT_EQ(applied, 0);
    ExpectSameAsWhole();
}

// Messages are applied in the order they came, each after the one before.
TEST_F(DeferredPassTest, MessagesAreAppliedInTheirOrder) {
    // The client message is a local that outlives both jobs.
    const Message<TELV_STATISTICS_DATA> clientStatistics{Stat(1, 5, 5), Stat(2, 6, 6)};  // readable until applied
    deferred.tables.ChanelStatisticsPass(*statistics);
    deferred.tables.ClientStatisticsPass(clientStatistics);
    EXPECT_EQ(jobs->Waiting(), 2u);
    jobs->RunNext();
    EXPECT_TRUE(deferred.tables.Pending());
    // After the first job, the client pass has not been applied, so the time is still zero. The
    // second job makes it 5 s.
    EXPECT_EQ(deferred.clients.Text(0, kClientTimeColumn), "00:00:00");
    jobs->RunNext();
    EXPECT_FALSE(deferred.tables.Pending());
    EXPECT_EQ(deferred.clients.Text(0, kClientTimeColumn), "00:00:05");
    EXPECT_EQ(applied, 2);
    ExpectSameAsWhole();
}

// A full list is prepared beside the views and applied later; should a view's rows change in
// between (nothing in the console does that), the rebuild still leaves every row with its item.
TEST_F(DeferredPassTest, ARebuildAppliesAlsoAfterTheViewChanged) {
    std::vector<TELV_FULL_CLIENT_DATA> clientList{Client(1, 1), Client(2, 2), Client(3, 3)};
    const Message<TELV_FULL_CLIENT_DATA> clients(clientList);  // readable until applied
    // Both rounds send the same three clients. In the second, a stray row is added between
    // preparing and applying, and the rebuild must still end with three rows, each the item of its
    // handle.
    for (const bool viewChanges : {false, true}) {
        deferred.tables.ClientListReceived(clients);
        jobs->PrepareNext();
        if (viewChanges) deferred.clients.Add();  // a row no live row has
        jobs->RunNext();
        EXPECT_FALSE(deferred.tables.Pending());
        ASSERT_EQ(deferred.clients.Count(), 3) << viewChanges;
        for (int i = 0; i < deferred.clients.Count(); ++i) {
            const TListItem* row = deferred.clients.Item(i);
            EXPECT_EQ(deferred.tables.ClientItems.Find(static_cast<Handle>(row->Data)), row) << viewChanges;
            // Rows follow client handle order 1 to 3, whose octets are 1 to 3.
            EXPECT_EQ(deferred.clients.Text(i, 1), "10.0.0." + std::to_string(i + 1) + ":5000") << viewChanges;
        }
    }
}

}  // namespace
}  // namespace telv
