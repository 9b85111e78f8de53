// The filter of the window's tables, which reads the tables' rows in their own order and folds
// each text once, lets through exactly the rows the filter of the views' cells lets through.
#include "ListViewModel.h"
#include "MonitorTables.h"
#include "RecordMessage.h"
#include "RowTexts.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace telv {
namespace {

struct Panels : StatusPanels {
    void SetPanelText(int, const std::string&) override {}
};

// One table set and the model of its channel view; `bulk` has the filter read the tables' rows.
struct Side {
    explicit Side(bool bulk) {
        model.SetFilterColumns({0, 1, 2});
        if (bulk)
            model.SetFilterMatcher([this](const FilterNeedle& needle, const std::vector<int>& columns,
                                          const std::vector<std::uint8_t>* only) {
                const MonitorTables::FoldedTest test{
                    [&needle](std::string_view folded) { return needle.InFolded(folded); }, FilterNeedle::Fold};
                return tables.MatchRows(true, columns, only, test);
            });
    }
    std::vector<std::string> Shown() const {
        std::vector<std::string> ids;
        for (int r = 0; r < model.rowCount(); ++r) ids.push_back(chanels.Text(*model.ShownRow(r), 0));
        return ids;
    }

    TListView chanels{kChanelViewColumns, RenderCell};
    TListView clients{kClientViewColumns, RenderCell};
    Panels panels;
    MonitorTables tables{chanels, clients, panels};
    ListViewModel model{chanels, {"ID", "Тип", "Адрес", "Событие", "Время", "RX / TX", "Состояние", "Скорость"}};
};

std::vector<TELV_UDP_FULL_CHANEL_DATA> Chanels(std::uint32_t seed, Handle first, Handle count) {
    const std::string ids[] = {"KE-100", "ke-200", "\xA8\xEB\xEA\xE0-7", "\xB8\xCB\xCA\xC0-8", "\xD9\xE8\xF2-300",
                               "1234567890123456", "x\x01y", "861111", ""};
    const std::string typeTexts[] = {"\xCA\xC5-X", "AB12", "\x01\x02"};
    std::mt19937 random(seed);
    std::vector<TELV_UDP_FULL_CHANEL_DATA> list;
    for (Handle h = first; h < first + count; ++h) {
        TELV_UDP_FULL_CHANEL_DATA c;
        c.SetChanelHandle(h);
        const std::string& id = ids[random() % std::size(ids)];
        c.SetDeviceId(id.data(), id.size());
        c.SetTypeCode(static_cast<std::uint8_t>(random() % 15));
        const std::string& text = typeTexts[random() % std::size(typeTexts)];
        c.SetTypeText(text.data(), text.size());
        c.SetVersionByte(0, static_cast<std::uint8_t>(random() % 256));
        c.SetVersionByte(3, static_cast<std::uint8_t>(random() % 12));
        c.SetAddress({static_cast<std::uint8_t>(random() % 256), 0, 1, static_cast<std::uint8_t>(random() % 256)});
        c.SetPort(static_cast<std::uint16_t>(random() % 70000));
        list.push_back(c);
    }
    return list;
}

class TablesFilterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureApplication("tables_filter_tests"); }

    void Load(const std::vector<TELV_UDP_FULL_CHANEL_DATA>& list) {
        messages.push_back(std::make_unique<test::RecordMessage<TELV_UDP_FULL_CHANEL_DATA>>(list));
        for (Side* side : {&bulk, &cells}) {
            side->tables.ReplaceChanels(*messages.back());
            side->tables.RebuildViews();
        }
    }
    void ExpectSame(const char* when) {
        ASSERT_EQ(bulk.Shown(), cells.Shown()) << when << ": " << bulk.model.FilterText().toStdString();
    }

    Side bulk{true};
    Side cells{false};
    std::vector<std::unique_ptr<test::RecordMessage<TELV_UDP_FULL_CHANEL_DATA>>> messages;
};

TEST_F(TablesFilterTest, TheSameRowsAsTheFilterOfTheCells) {
    Load(Chanels(5, 1, 300));
    const char* queries[] = {"ke", "KE-1", "ёлка", "ЁЛКА-", "щит", "ке-11", "ке", "лд-2", ".3 ver", "ver1",
                             "0.1.", ":1", "123456789012345", "x", "\x01", "нет такого", "1", "12", "123", "1",
                             "", "8", "86", "861", "8611", "ВСП-Р7", "ОРН"};
    for (const char* query : queries) {
        for (Side* side : {&bulk, &cells}) side->model.SetFilterText(QString::fromUtf8(query));
        ExpectSame("typed");
    }
    // Narrowed from "86" and typed anew give the same rows.
    for (Side* side : {&bulk, &cells}) side->model.SetFilterText("86");
    for (Side* side : {&bulk, &cells}) side->model.SetFilterText("861");
    ExpectSame("narrowed");
    EXPECT_FALSE(bulk.Shown().empty());
}

// A full list that rewrites kept rows and adds and removes others, with the filter on: the rows
// whose texts changed come and go as with the filter of the cells.
TEST_F(TablesFilterTest, AFullListRewritingTheRowsKeepsTheSameRows) {
    Load(Chanels(5, 1, 300));
    for (Side* side : {&bulk, &cells}) side->model.SetFilterText("ke");
    ExpectSame("before");
    Load(Chanels(6, 100, 300));  // handles 100-399: rows 1-99 go, new ones come, kept ones change
    ExpectSame("after the list");
    for (Side* side : {&bulk, &cells}) side->model.SetFilterText("k");
    ExpectSame("widened");
}

}  // namespace
}  // namespace telv
