// Sorting by a column click, and the command messages for the selected rows.
#include "DisconnectCommands.h"
#include "MonitorTables.h"
#include "RecordMessage.h"
#include "RowTexts.h"
#include "Sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace telv {
namespace {

// Drops every status text, so MonitorTables can be built without a window.
struct Panels : StatusPanels {
    void SetPanelText(int, const std::string&) override {}
};

class SortingTest : public ::testing::Test {
protected:
    // The views take the tables' column counts and RenderCell; the sorts read the records that
    // MonitorTables stores beside them.
    TListView chanels{kChanelColumns, RenderCell};
    TListView clients{kClientColumns, RenderCell};
    Panels panels;
    MonitorTables tables{chanels, clients, panels};

    // Only stores the record; the tables see it at the next Rebuild.
    void AddChanel(Handle h, const std::string& id, Ipv4Address address = {10, 0, 0, 1}, std::uint16_t port = 80,
                   std::uint32_t seconds = 0, std::uint32_t rx = 0, std::uint32_t tx = 0) {
        TELV_UDP_FULL_CHANEL_DATA c;
        c.SetChanelHandle(h);
        c.SetDeviceId(id.data(), id.size());
        c.SetAddress(address);
        c.SetPort(port);
        c.SetSecondsOnLine(seconds);
        c.SetRxBytes(rx);
        c.SetTxBytes(tx);
        records_.push_back(c);
    }
    void Rebuild() {
        std::vector<std::uint8_t> bytes;
        // Records go back to back in one buffer, and the count is passed beside the pointer.
        for (const auto& r : records_) bytes.insert(bytes.end(), r.Bytes.begin(), r.Bytes.end());
        tables.ReplaceChanels({bytes.data(), static_cast<std::uint32_t>(records_.size())});
        // The client list is emptied each time, and RebuildViews runs only after both lists are in
        // place.
        tables.ReplaceClients({});
        tables.RebuildViews();
    }
    std::vector<std::string> Captions() const {
        std::vector<std::string> out;
        for (int i = 0; i < chanels.Count(); ++i) out.push_back(chanels.Text(i, 0));
        return out;
    }
    std::vector<TELV_UDP_FULL_CHANEL_DATA> records_;
};

TEST(CompareTexts, CodePointsWithOnlyLatinLettersFolded) {
    struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABD", -1}, {"ABD", "abc", 1},  {"abc", "ABC", 0}, {"а", "Б", 1},   // а (U+0430) > Б (U+0411)
        {"Б", "б", -1},    {"12", "123", -1},  {"", "a", -1},     {"z", "{", -1},  // 'Z' < '{'
        {"_", "a", 1},     {"Ё", "Е", -1},     {"x", "x", 0},
    };
    // Only ASCII letters fold: z becomes Z (0x5A), below { (0x7B), and a becomes A (0x41), below _
    // (0x5F); Cyrillic keeps its code points, so Ё (U+0401) stays below Е (U+0415).
    for (const auto& c : cases) {
        const int r = CompareTexts(c.a, c.b);
        // Only the sign of the result is compared, so any magnitude passes.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST_F(SortingTest, TextColumnFirstClickGreatestFirstThenReverses) {
    AddChanel(1, "abc");
    AddChanel(2, "ABD");
    AddChanel(3, "12");
    AddChanel(4, "123");
    Rebuild();
    ColumnSortState state;
    // The first click on a text column puts the greatest text first: folded, ABD is above abc
    // because D is above C, and 123 above 12 because a shorter prefix is smaller.
    SortChanelRows(chanels, tables.ChanelData, state.Click(0, 0));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"ABD", "abc", "123", "12"}));
    SortChanelRows(chanels, tables.ChanelData, state.Click(0, 0));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"12", "123", "abc", "ABD"}));
    // A third click gives the first order again, so clicks alternate.
    SortChanelRows(chanels, tables.ChanelData, state.Click(0, 0));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"ABD", "abc", "123", "12"}));
}

TEST_F(SortingTest, AddressColumnOrdersByAddressThenPort) {
    AddChanel(1, "a", {10, 0, 0, 2}, 80);
    AddChanel(2, "b", {10, 0, 0, 1}, 9000);
    AddChanel(3, "c", {10, 0, 0, 1}, 80);
    AddChanel(4, "d", {9, 255, 255, 255}, 65535);
    AddChanel(5, "e", {10, 0, 0, 0}, 1);
    Rebuild();
    ColumnSortState state;
    SortChanelRows(chanels, tables.ChanelData, state.Click(2, 2));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"d", "e", "c", "b", "a"}));
    // Another column, then the address again: a first click again.
    SortChanelRows(chanels, tables.ChanelData, state.Click(3, 3));
    // A click on another column resets the state, so returning to column 2 counts as a first click
    // again.
    SortChanelRows(chanels, tables.ChanelData, state.Click(2, 2));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"d", "e", "c", "b", "a"}));
}

TEST_F(SortingTest, TrafficSumsBeyondThirtyTwoBitsAndStoredTimes) {
    AddChanel(1, "big", {}, 0, 5, 4000000000u, 4000000000u);
    AddChanel(2, "small", {}, 0, 9, 4294967295u, 0);
    Rebuild();
    // Code 5 sums rx and tx past 32 bits: big totals 8,000,000,000 against 4,294,967,295 for
    // small, so small is first ascending; a 32-bit sum would wrap big to 3,705,032,704 and reverse
    // them.
    SortChanelRows(chanels, tables.ChanelData, SortCode(5, false));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"small", "big"}));
    // Statistics change the shown times; the sort uses the stored ones of the last full list.
    TELV_STATISTICS_DATA s[2];
    s[0].SetOwnHandle(1);
    s[0].SetSecondsOnLine(100);
    s[1].SetOwnHandle(2);
    s[1].SetSecondsOnLine(1);
    std::vector<std::uint8_t> bytes;
    for (const auto& r : s) bytes.insert(bytes.end(), r.Bytes.begin(), r.Bytes.end());
    // The pass rewrites the shown times to 100 and 1, which would reverse the time order.
    tables.ChanelStatisticsPass({bytes.data(), 2});
    SortChanelRows(chanels, tables.ChanelData, SortCode(4, false));
    // Code 4 still sorts by the stored 5 and 9 seconds of the last full list.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"big", "small"}));
    SortChanelRows(chanels, tables.ChanelData, SortCode(4, true));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"small", "big"}));
}

TEST_F(SortingTest, RowsWithoutRecordsGoLastInBothOrders) {
    AddChanel(1, "a", {}, 0, 30);
    AddChanel(2, "b", {}, 0, 10);
    AddChanel(3, "c", {}, 0, 20);
    Rebuild();
    records_.erase(records_.begin() + 1);  // a full channel list without "b", no rebuild yet
    std::vector<std::uint8_t> bytes;
    for (const auto& r : records_) bytes.insert(bytes.end(), r.Bytes.begin(), r.Bytes.end());
    // Replacing the list without RebuildViews leaves the row of b in the view with no stored
    // record.
    tables.ReplaceChanels({bytes.data(), static_cast<std::uint32_t>(records_.size())});
    for (bool descending : {false, true}) {
        SortChanelRows(chanels, tables.ChanelData, SortCode(4, descending));
        // b is last both ascending and descending, so a missing record counts as neither small nor
        // large.
        EXPECT_EQ(Captions().back(), "b");
    }
    // Text columns of channels compare the shown texts and need no record.
    SortChanelRows(chanels, tables.ChanelData, SortCode(0, false));
    // Code 0 not descending puts the greatest text first, as a first click does, and the row of b
    // sorts by its shown text like the others.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(SortingTest, SortKeepsCellsDataAndSelectionAndARebuildAppendsNewRows) {
    // Handles 1 to 5 get ids b to f and times 99 down to 95, so sorting by time ascending reverses
    // them.
    for (Handle h = 1; h <= 5; ++h) AddChanel(h, std::string(1, static_cast<char>('a' + h)), {}, 0, 100 - h);
    Rebuild();
    chanels.SetSelected(*chanels.Item(0), true);  // "b", handle 1
    SortChanelRows(chanels, tables.ChanelData, SortCode(4, false));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"f", "e", "d", "c", "b"}));
    EXPECT_TRUE(chanels.Item(4)->Selected());
    // The row of b keeps its selection and its Data, handle 1, as it moves from row 0 to row 4.
    EXPECT_EQ(chanels.Item(4)->Data, 1u);
    AddChanel(9, "new", {}, 0, 1);
    // The rebuild appends the new row after the sorted ones rather than sorting it in or going
    // back to store order.
    Rebuild();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"f", "e", "d", "c", "b", "new"}));
}

TEST_F(SortingTest, FastSortAgreesWithTheComparison) {
    // A fixed seed keeps the 300 rows the same on each run; few ids, 4 addresses and 3 ports give
    // many equal keys.
    std::mt19937 random(7);
    for (Handle h = 1; h <= 300; ++h) {
        const std::string id = std::to_string(random() % 50) + (random() % 2 ? "a" : "B");
        AddChanel(h, id, {10, 0, 0, static_cast<std::uint8_t>(random() % 4)}, static_cast<std::uint16_t>(random() % 3),
                  static_cast<std::uint32_t>(random() % 20), static_cast<std::uint32_t>(random()),
                  static_cast<std::uint32_t>(random()));
    }
    Rebuild();
    for (int code = 0; code <= 6; ++code)
        for (bool descending : {false, true}) {
            const int sortCode = SortCode(code, descending);
            SortChanelRows(chanels, tables.ChanelData, sortCode);
            // Every adjacent pair must be in order under CompareChanelRows with the same code, so
            // the sort and the comparison agree.
            for (int i = 0; i + 1 < chanels.Count(); ++i)
                ASSERT_LE(CompareChanelRows(chanels, tables.ChanelData, *chanels.Item(i), *chanels.Item(i + 1), sortCode), 0)
                    << code << " " << descending << " at " << i;
        }
}

// Texts that agree in their first 16 bytes or more (the full 16-byte ID field, CP1251 letters
// and control bytes that take two or three bytes once shown): the sort still follows the
// comparison, and rows of equal keys keep their order.
TEST_F(SortingTest, LongTextKeysSortByTheWholeTextAndStably) {
    const std::string ids[] = {
        "1234567890123456", "123456789012345", "1234567890123457", "12345678901234",
        "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xC9", "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8\xCA",
        "\xC0\xC1\xC2\xC3\xC4\xC5\xC6\xC7\xC8", "\x01\x02\x03\x04\x05\x06a", "\x01\x02\x03\x04\x05\x06B",
        "abcdefghijklmnop", "ABCDEFGHIJKLMNOP", "abcdefghijklmnoq", "",
    };
    std::mt19937 random(11);
    // 200 picks from 13 ids give many equal keys, so the order of equal rows is exercised.
    for (Handle h = 1; h <= 200; ++h) AddChanel(h, ids[random() % std::size(ids)]);
    Rebuild();
    for (bool descending : {false, true}) {
        std::vector<Handle> before;
        // The descending pass starts from the order the ascending pass left, and before records
        // that order.
        for (int i = 0; i < chanels.Count(); ++i) before.push_back(static_cast<Handle>(chanels.Item(i)->Data));
        const int sortCode = SortCode(0, descending);
        SortChanelRows(chanels, tables.ChanelData, sortCode);
        for (int i = 0; i + 1 < chanels.Count(); ++i) {
            const int r = CompareChanelRows(chanels, tables.ChanelData, *chanels.Item(i), *chanels.Item(i + 1), sortCode);
            ASSERT_LE(r, 0) << descending << " at " << i;
            // Handles are unique, so positions in before show whether two equal rows kept their
            // previous relative order.
            if (r == 0) {
                const auto at = [&](int row) {
                    return std::find(before.begin(), before.end(), static_cast<Handle>(chanels.Item(row)->Data));
                };
                ASSERT_LT(at(i), at(i + 1)) << "equal keys changed order at " << i;
            }
        }
    }
}

// The order the tables make from their own rows (what the window sorts a large table by, away from
// its thread) is the order the sort by the views' rows gives, for every column and direction,
// whatever order the rows stand in before: ASCII, CP1251 and 16-byte IDs, client kinds with long
// names, rows whose stored record left with a newer list, rows with and without a rate.
TEST(TablesSortOrder, AgreesWithTheSortOfTheViewRows) {
    TListView chanels{kChanelViewColumns, RenderCell};
    TListView clients{kClientViewColumns, RenderCell};
    Panels panels;
    MonitorTables tables{chanels, clients, panels};
    std::mt19937 random(23);
    const auto pick = [&random](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const std::string ids[] = {"861234", "861235", "abc", "ABD", "\xC0\xC1\xC2", "\xE0\xC1", "1234567890123456",
                               "12345678901234567", "", "Zz"};
    std::vector<TELV_UDP_FULL_CHANEL_DATA> chanelList;
    for (Handle h = 1; h <= 400; ++h) {
        TELV_UDP_FULL_CHANEL_DATA c;
        // 401 is prime, so h * 7 % 401 maps 1..400 to distinct handles in 1..400 in a scrambled
        // order; h = 58 gives 406 % 401 = 5.
        c.SetChanelHandle(h * 7 % 401);
        const std::string& id = ids[pick(std::size(ids))];
        c.SetDeviceId(id.data(), id.size());
        c.SetTypeCode(static_cast<std::uint8_t>(pick(14)));
        c.SetTypeText("\xCA\xC5-X", 4);
        c.SetVersionByte(0, static_cast<std::uint8_t>(pick(3)));
        c.SetEventFlags(static_cast<std::uint8_t>(pick(4)));
        c.SetAddress({10, 0, static_cast<std::uint8_t>(pick(2)), static_cast<std::uint8_t>(pick(3))});
        c.SetPort(static_cast<std::uint16_t>(pick(3)));
        c.SetSecondsOnLine(pick(30));
        c.SetRxBytes(static_cast<std::uint32_t>(random()));
        c.SetTxBytes(static_cast<std::uint32_t>(random()));
        c.SetState(static_cast<std::uint8_t>(pick(3)));
        chanelList.push_back(c);
    }
    const char* kinds[] = {"TELVCL", "MERKAL", "\xC4\xCB\xC8\xCD\xCD\xDB", "ZZZZZZ", ""};
    std::vector<TELV_FULL_CLIENT_DATA> clientList;
    for (Handle h = 1; h <= 120; ++h) {
        TELV_FULL_CLIENT_DATA k;
        // 121 is 11 squared and 5 shares no factor with it, so h * 5 % 121 gives distinct nonzero
        // handles for h in 1..120.
        k.SetClientHandle(h * 5 % 121);
        const char* kind = kinds[pick(std::size(kinds))];
        k.SetTypeCode(kind, std::strlen(kind));
        k.SetVersionByte(0, static_cast<std::uint8_t>(pick(2)));
        k.SetAddress({192, 168, 0, static_cast<std::uint8_t>(pick(4))});
        k.SetPort(static_cast<std::uint16_t>(pick(2)));
        k.SetSecondsOnLine(pick(10));
        k.SetState(static_cast<std::uint8_t>(pick(3)));
        clientList.push_back(k);
    }
    const test::RecordMessage<TELV_UDP_FULL_CHANEL_DATA> chanelMessage(chanelList);
    const test::RecordMessage<TELV_FULL_CLIENT_DATA> clientMessage(clientList);
    tables.ReplaceChanels(chanelMessage);
    tables.ReplaceClients(clientMessage);
    tables.RebuildViews();
    // A pass gives some rows a rate, and a newer channel list leaves some rows without a record.
    std::vector<TELV_STATISTICS_DATA> statistics;
    for (const TELV_UDP_FULL_CHANEL_DATA& c : chanelList) {
        TELV_STATISTICS_DATA s;
        s.SetOwnHandle(c.ChanelHandle());
        s.SetSecondsOnLine(c.SecondsOnLine() + pick(3));
        s.SetRxBytes(c.RxBytes() + pick(1000));
        statistics.push_back(s);
    }
    const test::RecordMessage<TELV_STATISTICS_DATA> statisticsMessage(statistics);
    tables.ChanelStatisticsPass(statisticsMessage);
    // The newer list drops the first 50 records, so their rows stay in the view without a stored
    // record.
    std::vector<TELV_UDP_FULL_CHANEL_DATA> newer(chanelList.begin() + 50, chanelList.end());
    const test::RecordMessage<TELV_UDP_FULL_CHANEL_DATA> newerMessage(newer);
    tables.ReplaceChanels(newerMessage);

    const auto items = [](const TListView& view) {
        std::vector<const TListItem*> out;
        for (int i = 0; i < view.Count(); ++i) out.push_back(view.Item(i));
        return out;
    };
    // Each round starts from the order the previous sorts left, so several starting orders are
    // checked.
    for (int round = 0; round < 3; ++round)
        for (const bool chanelView : {true, false}) {
            TListView& view = chanelView ? chanels : clients;
            const std::vector<int> codes = chanelView ? std::vector<int>{0, 1, 2, 3, 4, 5, 6, kChanelRateColumnCode}
                                                      : std::vector<int>{7, 8, 9, 10, 11, kClientRateColumnCode};
            for (const int code : codes)
                for (const bool descending : {false, true}) {
                    const int sortCode = SortCode(code, descending);
                    // SortOrder is taken before the view is touched: entry i names the position in
                    // before of the row that must end at view row i.
                    const std::vector<std::uint32_t> order = tables.SortOrder(chanelView, sortCode);
                    const std::vector<const TListItem*> before = items(view);
                    // Rate columns sort through the live tables, the other codes through the
                    // stored records.
                    if (code == kChanelRateColumnCode || code == kClientRateColumnCode)
                        SortRowsByRate(view, chanelView ? tables.LiveChanels : tables.LiveClients, sortCode);
                    else if (chanelView)
                        SortChanelRows(view, tables.ChanelData, sortCode);
                    else
                        SortClientRows(view, tables.ClientData, sortCode);
                    ASSERT_EQ(order.size(), before.size());
                    std::vector<const TListItem*> expected;
                    for (const std::uint32_t position : order) expected.push_back(before[position]);
                    ASSERT_EQ(items(view), expected) << "code " << code << (descending ? " descending" : "");
                }
        }
}

TEST_F(SortingTest, ClientColumnsUseStoredRecords) {
    // Handles 1 to 3 with states 2, 1 and 0; address fields stay at their defaults, so every
    // caption ends in 0.0.0.0.
    std::vector<TELV_FULL_CLIENT_DATA> list(3);
    const char* codes[] = {"MERKAL", "TELVCL", "BASTOR"};
    for (std::size_t i = 0; i < 3; ++i) {
        list[i].SetClientHandle(static_cast<Handle>(i + 1));
        list[i].SetTypeCode(codes[i], 6);
        list[i].SetState(static_cast<std::uint8_t>(2 - i));
    }
    std::vector<std::uint8_t> bytes;
    for (const auto& r : list) bytes.insert(bytes.end(), r.Bytes.begin(), r.Bytes.end());
    tables.ReplaceClients({bytes.data(), 3});
    tables.RebuildViews();
    auto captions = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < clients.Count(); ++i) out.push_back(clients.Text(i, 0));
        return out;
    };
    // М (U+041C) is above Б (U+0411), and both are above the Latin T.
    SortClientRows(clients, tables.ClientData, SortCode(7, false));  // greatest code point first
    EXPECT_EQ(captions(), (std::vector<std::string>{"Меркаль 0.0.0.0", "Бастор 0.0.0.0", "TELV клиент 0.0.0.0"}));
    // Code 11 follows the stored states ascending, 0, 1, 2, the reverse of the list order.
    SortClientRows(clients, tables.ClientData, SortCode(11, false));
    EXPECT_EQ(captions(), (std::vector<std::string>{"Бастор 0.0.0.0", "TELV клиент 0.0.0.0", "Меркаль 0.0.0.0"}));
}

TEST_F(SortingTest, CommandsForSelectedRowsInViewOrder) {
    AddChanel(1, "111");
    AddChanel(2, "222");
    AddChanel(3, "333");
    Rebuild();
    EXPECT_TRUE(ChanelDisconnectCommands(chanels, tables.ChanelData, kCloseChanel).empty());
    SortChanelRows(chanels, tables.ChanelData, SortCode(0, false));  // 333 222 111
    // Commands follow view order, so 333 comes first and 111 last.
    for (int i = 0; i < 3; ++i) chanels.SetSelected(*chanels.Item(i), true);
    for (std::uint8_t mode : {kResetChanel, kCloseChanel, kCloseChanelInterval}) {
        const std::vector<Bytes> commands = ChanelDisconnectCommands(chanels, tables.ChanelData, mode);
        ASSERT_EQ(commands.size(), 3u);
        for (const Bytes& c : commands) {
            // Each command is 18 bytes: the two checked here, then the 16-byte device ID.
            ASSERT_EQ(c.size(), 18u);
            EXPECT_EQ(c[0], 4);
            EXPECT_EQ(c[1], mode);
        }
        EXPECT_EQ(commands[0][2], '3');
        EXPECT_EQ(commands[2][2], '1');
        // The last command carries the ID of the record with handle 1, byte for byte.
        EXPECT_TRUE(std::equal(commands[2].begin() + 2, commands[2].end(), records_[0].DeviceId().begin()));
    }
    // A selected row whose record left with a full list is skipped.
    records_.erase(records_.begin());
    std::vector<std::uint8_t> bytes;
    for (const auto& r : records_) bytes.insert(bytes.end(), r.Bytes.begin(), r.Bytes.end());
    // The new list has two records, so the selected row of 111 has no stored record.
    tables.ReplaceChanels({bytes.data(), 2});
    EXPECT_EQ(ChanelDisconnectCommands(chanels, tables.ChanelData, kCloseChanel).size(), 2u);
}

TEST_F(SortingTest, ClientCloseCommandCopiesAddressAndStoredPort) {
    TELV_FULL_CLIENT_DATA k;
    k.SetClientHandle(5);
    k.SetAddress({192, 168, 0, 5});
    k.SetPort(5100);
    tables.ReplaceClients({k.Bytes.data(), 1});
    tables.RebuildViews();
    EXPECT_TRUE(CloseClientCommands(clients, tables.ClientData).empty());
    clients.SetSelected(*clients.Item(0), true);
    // The address bytes come first, then the port 5100, which is 0x13EC, low byte first as 0xEC,
    // 0x13.
    EXPECT_EQ(CloseClientCommands(clients, tables.ClientData), (std::vector<Bytes>{{17, 192, 168, 0, 5, 0xEC, 0x13}}));
}

}  // namespace
}  // namespace telv
