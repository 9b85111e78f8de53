// The text filter of the list-view model: which rows a query shows, and the shown rows, their
// selection and the model's signals through statistics passes, rebuilds and sorting.
#include "ListView.h"
#include "ListViewModel.h"
#include "TestApplication.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace telv {
namespace {

// Kind 1: a text of up to 16 bytes; kind 2: a number.
ListCell TextOf(const std::string& text) {
    ListCell c;
    c.Kind = 1;
    // Bytes past the payload are cut off, so a text that fills all 16 bytes is stored with no
    // terminating zero; Render copes with that through strnlen.
    std::memcpy(c.Payload.data(), text.data(), std::min(text.size(), c.Payload.size()));
    return c;
}
ListCell NumberOf(int n) {
    ListCell c;
    c.Kind = 2;
    // The int goes in as its raw bytes in host order, and Render reads it back with the same
    // memcpy, so the value round-trips.
    std::memcpy(c.Payload.data(), &n, sizeof n);
    return c;
}
std::string Render(const ListCell& c) {
    if (c.Kind == 1) {
        const auto* bytes = reinterpret_cast<const char*>(c.Payload.data());
        return std::string(bytes, strnlen(bytes, c.Payload.size()));
    }
    if (c.Kind == 2) {
        int n;
        std::memcpy(&n, c.Payload.data(), sizeof n);
        return std::to_string(n);
    }
    return {};
}

struct Device {
    std::string id, model, address;
};

class RowFilterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Runs once before any fixture is built, so the model, the tester and the selection model
        // are created with the application already present.
        test::EnsureApplication("row_filter_tests");
    }
    void SetUp() override {
        // Ids mix Latin and Cyrillic letters in both cases, and the first and last rows share a
        // model text that differs only by case, so folding in both scripts can be checked.
        for (const Device& d : std::vector<Device>{{"KE-100", "КЕ-11", "10.0.0.1:4001"},
                                                    {"ke-200", "ЛД-21", "10.0.0.2:4002"},
                                                    {"Ёлка-7", "ВСП-Р5", "192.168.1.7:5000"},
                                                    {"ёЛКА-8", "ОРН-31", "192.168.1.8:5000"},
                                                    {"Щит-300", "кЕ-11", "172.16.0.3:4001"}})
            Add(d);
        // Model columns 0 to 2 are the ID, model and address; the RX column (sub item 2) and the
        // state column (sub item 3) are never searched.
        model.SetFilterColumns({0, 1, 2});
        selection.setModel(&model);
        // Once tied to the model, the rows' own Selected flags follow what is selected among the
        // shown rows, which SelectedInStore reads.
        model.TrackSelection(&selection);
    }
    void Add(const Device& d, int traffic = 0) {
        TListItem* row = view.Add();
        for (int i = 0; i < 4; ++i) row->AddSubItem();
        row->Caption() = TextOf(d.id);
        row->SubItem(0) = TextOf(d.model);
        row->SubItem(1) = TextOf(d.address);
        row->SubItem(2) = NumberOf(traffic);  // what a statistics pass rewrites
        row->SubItem(3) = TextOf("не в фильтре");
    }
    // The captions of the shown rows, in view order, as the model gives them.
    std::vector<std::string> Shown() const {
        std::vector<std::string> ids;
        for (int r = 0; r < model.rowCount(); ++r)
            ids.push_back(model.data(model.index(r, 0), Qt::DisplayRole).toString().toStdString());
        return ids;
    }
    TListItem* Row(const std::string& id) const {
        // Searches every stored row, hidden or not, by rendered caption, so a row whose caption
        // was rewritten must be looked up by its new text.
        for (const auto& row : view.Rows())
            if (Render(row->Caption()) == id) return row.get();
        return nullptr;
    }
    void Select(const std::string& id) {
        // A row's model index is its position in ShownRows, so the row must be shown when it is
        // selected.
        const auto& shown = model.ShownRows();
        const auto at = std::find(shown.begin(), shown.end(), Row(id)) - shown.begin();
        selection.select(model.index(static_cast<int>(at), 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void Delete(std::initializer_list<std::string> ids) {
        std::vector<int> doomed;
        for (const std::string& id : ids) doomed.push_back(Row(id)->Index());
        view.DeleteWhere([&](int i) { return std::find(doomed.begin(), doomed.end(), i) != doomed.end(); });
    }
    std::vector<std::string> SelectedInStore() const {
        // Reads the rows' own flags in store order, apart from the selection model, so the tests
        // can check that both agree.
        std::vector<std::string> ids;
        for (const auto& row : view.Rows())
            if (row->Selected()) ids.push_back(Render(row->Caption()));
        return ids;
    }

    // Members are built in declaration order: the view, then the model over it, then the tester
    // and the selection model that need the model.
    TListView view{5, Render};
    ListViewModel model{view, {"ID", "Модель", "Адрес", "RX", "Состояние"}};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QItemSelectionModel selection;
};

using Ids = std::vector<std::string>;

TEST_F(RowFilterTest, QueriesShowTheMatchingRowsInStoreOrder) {
    const struct {
        const char* query;
        Ids shown;
    } cases[] = {
        {"", {"KE-100", "ke-200", "Ёлка-7", "ёЛКА-8", "Щит-300"}},
        {"нет такого", {}},
        {"ke", {"KE-100", "ke-200"}},          // Latin, either case
        {"KE-2", {"ke-200"}},
        {"ёлка", {"Ёлка-7", "ёЛКА-8"}},      // Cyrillic, either case
        {"ЩИТ", {"Щит-300"}},
        {"ке-11", {"KE-100", "Щит-300"}},     // the model column, Cyrillic К and Е
        {"192.168.1.", {"Ёлка-7", "ёЛКА-8"}},  // the address column
        {":4001", {"KE-100", "Щит-300"}},
        {"фильтре", {}},                      // columns outside the filter are not looked at
        {"0", {"KE-100", "ke-200", "Ёлка-7", "ёЛКА-8", "Щит-300"}},
    };
    // \"ke\" is Latin and so misses the Cyrillic \"КЕ-11\" model texts, while \"0\" shows every
    // row because every address holds a 0.
    for (const auto& c : cases) {
        model.SetFilterText(QString::fromUtf8(c.query));
        EXPECT_EQ(Shown(), c.shown) << c.query;
        // Filtered follows only whether the text is empty, so \"0\" counts as filtered although it
        // hides nothing.
        EXPECT_EQ(model.Filtered(), *c.query != '\0') << c.query;
        EXPECT_EQ(model.TotalRowCount(), 5);
    }
}

TEST_F(RowFilterTest, NarrowingAndWideningTheTextGiveTheSameRowsAsTypingItAnew) {
    for (const char* query : {"1", "19", "192", "19", "1", "", "К", "КЕ", "К"}) {
        model.SetFilterText(QString::fromUtf8(query));
        const Ids typed = Shown();
        // Clearing first makes the repeat start from all rows, so any shortcut taken when a text
        // narrows the old one is checked against a full evaluation.
        model.SetFilterText({});
        model.SetFilterText(QString::fromUtf8(query));
        EXPECT_EQ(typed, Shown()) << query;
    }
}

TEST_F(RowFilterTest, StatisticsPassKeepsTheFilterWithoutALayoutChange) {
    model.SetFilterText("ёлка");
    Select("ёЛКА-8");
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    {
        // Every row gets new traffic; one hidden and one shown row leave.
        view.SuspendRepaint();
        // The rows change and two are deleted between SuspendRepaint and ResumeRepaint; the model
        // must report this as removals and data changes, with no layout change.
        for (const auto& row : view.Rows()) {
            // Traffic comes from the store index before the deletion: ёЛКА-8 sits at index 3 and
            // gets 1003, which column 3 shows below.
            row->SubItem(2) = NumberOf(1000 + row->Index());
            view.Changed(*row);
        }
        Delete({"KE-100", "Ёлка-7"});
        view.ResumeRepaint();
    }
    EXPECT_EQ(Shown(), Ids{"ёЛКА-8"});
    EXPECT_EQ(layout.count(), 0);
    // Only one removal is reported, because KE-100 was already hidden; ёЛКА-8 moves from shown row
    // 1 to row 0 and stays selected.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model.data(model.index(0, 3), Qt::DisplayRole).toString(), "1003");
    EXPECT_TRUE(selection.isRowSelected(0, {}));
    EXPECT_EQ(SelectedInStore(), Ids{"ёЛКА-8"});
}

TEST_F(RowFilterTest, RebuildAddsOnlyMatchingRowsAndFollowsRewrittenFilterCells) {
    model.SetFilterText("ke");
    Select("ke-200");
    view.SuspendRepaint();
    Add({"KE-900", "ЛД-22", "10.0.0.9:4009"});
    Add({"Пульт-1", "ОРН-32", "10.0.0.10:4010"});
    Delete({"KE-100"});
    view.ResumeRepaint();
    EXPECT_EQ(Shown(), (Ids{"ke-200", "KE-900"}));
    // Five rows, plus two, minus one; the filter hides four of the six.
    EXPECT_EQ(model.TotalRowCount(), 6);
    EXPECT_EQ(SelectedInStore(), Ids{"ke-200"});

    // A full list rewrites the cells of kept rows: one stops matching, one starts.
    Row("ke-200")->Caption() = TextOf("Узел-200");
    // Changed makes the model test the rewritten row against the filter again.
    view.Changed(*Row("Узел-200"));
    Row("Пульт-1")->SubItem(0) = TextOf("KE-11");
    view.Changed(*Row("Пульт-1"));
    // Пульт-1 now matches through its model text \"KE-11\"; shown rows keep store order, so it
    // follows KE-900.
    EXPECT_EQ(Shown(), (Ids{"KE-900", "Пульт-1"}));
    EXPECT_TRUE(SelectedInStore().empty());  // the selected row went out of sight
    EXPECT_EQ(view.SelectedCount(), 0);
}

TEST_F(RowFilterTest, SortKeepsTheFilterAndTheSelection) {
    model.SetFilterText("ke");
    Select("ke-200");
    // Descending on UTF-8 bytes: Cyrillic lead bytes 0xD0 and 0xD1 are above every ASCII byte, and
    // k (0x6B) is above K (0x4B), so ke-200 precedes KE-100.
    view.Sort([](const TListItem& a, const TListItem& b) { return Render(a.Caption()) > Render(b.Caption()); });
    EXPECT_EQ(Shown(), (Ids{"ke-200", "KE-100"}));
    EXPECT_TRUE(selection.isRowSelected(0, {}));
    EXPECT_FALSE(selection.isRowSelected(1, {}));
    model.SetFilterText({});
    // ё starts with 0xD1, Щ with 0xD0 0xA9 and Ё with 0xD0 0x81, all above the Latin captions; the
    // selection followed ke-200 to row 3.
    EXPECT_EQ(Shown(), (Ids{"ёЛКА-8", "Щит-300", "Ёлка-7", "ke-200", "KE-100"}));
    EXPECT_TRUE(selection.isRowSelected(3, {}));
    model.SetFilterText("KE");
    view.Sort([](const TListItem& a, const TListItem& b) { return Render(a.Caption()) < Render(b.Caption()); });
    EXPECT_EQ(Shown(), (Ids{"KE-100", "ke-200"}));
    EXPECT_TRUE(selection.isRowSelected(1, {}));
    EXPECT_EQ(SelectedInStore(), Ids{"ke-200"});
}

TEST_F(RowFilterTest, HiddenRowsAreDeselectedAndStaySoWhenShownAgain) {
    // All rows are shown, so these land on shown rows 0, 2 and 4.
    Select("KE-100");
    Select("Ёлка-7");
    Select("Щит-300");
    ASSERT_EQ(view.SelectedCount(), 3);
    model.SetFilterText("ёлка");
    EXPECT_EQ(SelectedInStore(), Ids{"Ёлка-7"});
    EXPECT_EQ(selection.selectedRows().size(), 1);
    EXPECT_TRUE(selection.isRowSelected(0, {}));
    // Selecting every shown row selects no hidden one.
    selection.select(QItemSelection(model.index(0, 0), model.index(model.rowCount() - 1, 4)),
                     QItemSelectionModel::Select);
    // The range spans every shown row and all five columns, yet hidden rows stay unselected, and
    // widening back later restores none of the cleared flags.
    EXPECT_EQ(SelectedInStore(), (Ids{"Ёлка-7", "ёЛКА-8"}));
    model.SetFilterText({});
    EXPECT_EQ(Shown().size(), 5u);
    EXPECT_EQ(SelectedInStore(), (Ids{"Ёлка-7", "ёЛКА-8"}));
    EXPECT_EQ(selection.selectedRows().size(), 2);
}

TEST_F(RowFilterTest, EmptyFilterFollowsTheStoreAsBefore) {
    model.SetFilterText("щит");
    model.SetFilterText({});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy shownChanged(&model, &ListViewModel::ShownRowsChanged);
    // After a filter is set and cleared, a new row still arrives as one insertion and one
    // ShownRowsChanged, appended after the others.
    Add({"Новый", "КЕ-11", "10.1.1.1:1"});
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(shownChanged.count(), 1);
    EXPECT_EQ(Shown().back(), "Новый");
    EXPECT_EQ(model.rowCount(), 6);
}

// A text folded once and searched byte by byte matches as the text itself does.
TEST(FilterNeedle, FoldedTextsMatchAsTheTextsThemselves) {
    // The Kelvin sign, a sharp s and a titlecase digraph have case folding that is not a plain
    // upper or lower mapping.
    const char* texts[] = {"KE-100", "ke-200", "Ёлка-7", "ёЛКА-8", "ВСП-Р5.0.1 ver3.4", "Straße", "\u212A-9",
                           "10.0.0.1:4001", "", "ǅ"};
    const char* needles[] = {"ke", "KE-1", "ёлка", "ЁЛКА", "вСп-р5", "ver3", "STRASSE", "straße", "k", ":400", "ǆ",
                             "нет"};
    for (const char* needle : needles) {
        const FilterNeedle n(QString::fromUtf8(needle));
        for (const char* text : texts)
            EXPECT_EQ(n.InFolded(FilterNeedle::Fold(text)), n.In(text)) << needle << " in " << text;
    }
    EXPECT_TRUE(FilterNeedle(QString::fromUtf8("k")).In("\u212A-9"));  // the Kelvin sign folds to k
    // КЕ-11 holds ке across case, so it narrows it; the default needle is reported as not narrowed
    // by ке.
    EXPECT_TRUE(FilterNeedle(QString::fromUtf8("КЕ-11")).Narrows(FilterNeedle(QString::fromUtf8("ке"))));
    EXPECT_FALSE(FilterNeedle(QString::fromUtf8("ке")).Narrows(FilterNeedle()));
}

}  // namespace
}  // namespace telv
