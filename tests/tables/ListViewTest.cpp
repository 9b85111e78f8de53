// The row store and its Qt model: batched changes, persistent rows, selection mirroring.
#include "ListView.h"
#include "ListViewModel.h"
#include "TestApplication.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>

namespace telv {
namespace {

// The int is stored in the first sizeof(int) bytes of Payload under Kind 1. Render reads it back
// the same way, and shows Kind 0 as an empty string.
ListCell NumberCell(int n) {
    ListCell c;
    c.Kind = 1;
    std::memcpy(c.Payload.data(), &n, sizeof n);
    return c;
}

std::string Render(const ListCell& c) {
    if (c.Kind == 0) return {};
    int n;
    std::memcpy(&n, c.Payload.data(), sizeof n);
    return std::to_string(n);
}

class ListViewTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so an application object exists before any Qt model, spy
    // or selection model is made.
    static void SetUpTestSuite() {
        test::EnsureApplication("list_view_tests");
    }
    TListView view{2, Render};

    // Row i gets the caption first+i and one sub-item -(first+i). So Text(i, 0) and Text(i, 1)
    // read "n" and "-n"; with first = 100, the first row reads "100" and "-100".
    void AddRows(int n, int first = 0) {
        for (int i = 0; i < n; ++i) {
            TListItem* row = view.Add();
            row->Caption() = NumberCell(first + i);
            row->AddSubItem();
            row->SubItem(0) = NumberCell(-(first + i));
        }
    }
};

TEST_F(ListViewTest, AddDeleteKeepIndexes) {
    AddRows(5);
    // Removing index 1 of rows 0 to 4 leaves 0, 2, 3 and 4, renumbered 0 to 3, so row 1 now shows
    // "2".
    view.Delete(1);
    view.Delete(7);  // out of range: nothing
    ASSERT_EQ(view.Count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(view.Item(i)->Index(), i);
    EXPECT_EQ(view.Text(1, 0), "2");
    EXPECT_EQ(view.Text(1, 1), "-2");
}

TEST_F(ListViewTest, ModelFollowsBatchedChangesWithOneReport) {
    AddRows(10);
    ListViewModel model(view, {"A", "B"});
    // In Warning mode the tester reports model inconsistencies as warnings, not as test failures.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QPersistentModelIndex keep(model.index(7, 0));
    view.SuspendRepaint();
    // The predicate receives row indexes. Deleting 2, 3 and 5 makes two runs, [2, 3] and [5],
    // hence two removals reported later.
    view.DeleteWhere([](int i) { return i == 2 || i == 3 || i == 5; });
    AddRows(2, 100);
    EXPECT_EQ(model.rowCount(), 10);  // nothing reported while suspended
    view.ResumeRepaint();
    // 10 rows, minus 3 deleted, plus 2 appended, gives 9. Three deleted rows stood before row 7,
    // so its persistent index moves to 4.
    EXPECT_EQ(model.rowCount(), 9);
    EXPECT_EQ(removed.count(), 2);   // two runs of deleted rows
    EXPECT_EQ(inserted.count(), 1);  // one insertion for the appended rows
    EXPECT_EQ(keep.row(), 4);
    EXPECT_EQ(model.data(keep, Qt::DisplayRole).toString(), "7");
    // The appended rows 100 and 101 land at 7 and 8, so row 8's sub-item reads "-101".
    EXPECT_EQ(model.data(model.index(8, 1), Qt::DisplayRole).toString(), "-101");
}

TEST_F(ListViewTest, ManyScatteredDeletionsBecomeOneLayoutChange) {
    AddRows(1000);
    ListViewModel model(view, {"A", "B"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QPersistentModelIndex odd(model.index(501, 0)), even(model.index(500, 0));
    // Deleting 500 scattered rows is reported as one layout change, not as 500 removal runs.
    view.DeleteWhere([](int i) { return i % 2 == 0; });
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(model.rowCount(), 500);
    // Row 501 has 250 odd rows before it, so it moves to 250. The even row 500 is deleted, so its
    // index becomes invalid.
    EXPECT_EQ(odd.row(), 250);
    EXPECT_FALSE(even.isValid());
}

TEST_F(ListViewTest, SortMovesRowsWithCellsDataAndSelection) {
    AddRows(6);
    // Data is 0, 10, ..., 50.
    for (int i = 0; i < 6; ++i) view.Item(i)->Data = static_cast<std::uintptr_t>(i * 10);
    ListViewModel model(view, {"A", "B"});
    QItemSelectionModel selection(&model);
    model.TrackSelection(&selection);
    selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(view.Item(1)->Selected());
    // Sorting by descending Data gives the order 5, 4, 3, 2, 1, 0. The selected row of Data 10
    // moves from index 1 to 4, and the model's selection must move with it.
    view.Sort([](const TListItem& a, const TListItem& b) { return a.Data > b.Data; });
    EXPECT_EQ(view.Text(0, 0), "5");
    EXPECT_EQ(view.Item(4)->Data, 10u);
    EXPECT_TRUE(view.Item(4)->Selected());
    EXPECT_TRUE(selection.isRowSelected(4, {}));
    EXPECT_FALSE(selection.isRowSelected(1, {}));
    EXPECT_EQ(model.data(model.index(4, 0), Qt::DisplayRole).toString(), "1");
}

TEST_F(ListViewTest, OperatorSelectionIsMirroredInTheRows) {
    AddRows(4);
    ListViewModel model(view, {"A", "B"});
    QItemSelectionModel selection(&model);
    model.TrackSelection(&selection);
    // The range covers rows 1 and 2 over both columns. SelectedCount counts rows, not cells, so it
    // is 2.
    selection.select(QItemSelection(model.index(1, 0), model.index(2, 1)), QItemSelectionModel::Select);
    EXPECT_EQ(view.SelectedCount(), 2);
    selection.select(model.index(1, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    EXPECT_EQ(view.SelectedCount(), 1);
    EXPECT_TRUE(view.Item(2)->Selected());
    // Deleting the one selected row takes its selection with it.
    view.Delete(2);
    EXPECT_EQ(view.SelectedCount(), 0);
}

TEST_F(ListViewTest, RangesSelectAndDeselectWithoutVisitingRows) {
    AddRows(10);
    struct Step {
        int first, last;
        bool on;
        int count;  // selected rows after the step
    };
    // A trace on rows 0 to 9: 2..5 on gives 4; 4..8 on gives 2..8, which is 7; 0..3 off leaves
    // 4..8, which is 5; -3..100 on is clamped to all 10; 7 off gives 9; a range with first > last
    // changes nothing, so 9 stays.
    const Step steps[] = {
        {2, 5, true, 4}, {4, 8, true, 7}, {0, 3, false, 5}, {-3, 100, true, 10}, {7, 7, false, 9}, {9, 2, false, 9},
    };
    for (const Step& s : steps) {
        view.SetSelectedRange(s.first, s.last, s.on);
        EXPECT_EQ(view.SelectedCount(), s.count) << s.first << ".." << s.last;
        int flagged = 0;
        // Counting the flags row by row shows the kept count matches the rows themselves.
        for (int i = 0; i < view.Count(); ++i) flagged += view.Item(i)->Selected() ? 1 : 0;
        EXPECT_EQ(flagged, s.count);
    }
}

// Random selections, sorts, deletions, additions and filters against a plain set of the selected
// rows' data: the rows' flags, their count and the view's selection always agree with it.
TEST_F(ListViewTest, SelectionFollowsItsRowsThroughEveryChange) {
    AddRows(40);
    // Data identifies a row through every sort and deletion. New rows take values from 40 up, so
    // no two rows ever share one.
    for (int i = 0; i < view.Count(); ++i) view.Item(i)->Data = static_cast<std::uintptr_t>(i);
    std::uintptr_t nextData = 40;
    ListViewModel model(view, {"A", "B"});
    // The filter looks only at the caption column, so the model's rows can be a subset of the
    // view's rows. ShownRow maps a model row back to its item.
    model.SetFilterColumns({0});
    QItemSelectionModel selection(&model);
    model.TrackSelection(&selection);
    std::set<std::uintptr_t> expected;
    std::mt19937 random(7);
    // pick returns a value from 0 to n-1, and 0 when n ≤ 0, so it never takes a modulo by zero.
    auto pick = [&](int n) { return n <= 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(n)); };

    for (int round = 0; round < 300; ++round) {
        const int shown = model.rowCount();
        // pick(7) picks a case from seven. Cases 0 and 1 share the range selection, and the
        // default takes 6.
        switch (pick(7)) {
        case 0:
        case 1: {  // the operator selects or deselects a run of shown rows
            if (shown == 0) break;
            // The run is 1 to 13 rows long, clipped at the last shown row.
            const int top = pick(shown), bottom = std::min(shown - 1, top + pick(12));
            const bool on = pick(2) == 0;
            selection.select(QItemSelection(model.index(top, 0), model.index(bottom, 1)),
                             on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
            for (int r = top; r <= bottom; ++r) {
                if (on) expected.insert(model.ShownRow(r)->Data);
                else expected.erase(model.ShownRow(r)->Data);
            }
            break;
        }
        case 2:  // a header click
            // The sort is either by descending Data or by Data % 7, which leaves many ties.
            // Selection must follow the rows either way.
            view.Sort([flip = pick(2) == 0](const TListItem& a, const TListItem& b) {
                return flip ? a.Data > b.Data : a.Data % 7 < b.Data % 7;
            });
            break;
        case 3: {  // rows go
            // Every 2nd to every 7th row by index goes. The predicate removes each deleted row's
            // Data from the expected set as it answers true.
            const int mod = 2 + pick(6);
            view.DeleteWhere([&, mod](int i) {
                if (i % mod != 0) return false;
                expected.erase(view.Item(i)->Data);
                return true;
            });
            break;
        }
        case 4:  // rows come
            // New rows start unselected and get only a caption, their Data as a number.
            for (int k = pick(5); k > 0; --k) {
                TListItem* row = view.Add();
                row->Data = nextData++;
                row->Caption() = NumberCell(static_cast<int>(row->Data));
            }
            break;
        case 5: {  // a filter text, or none; hidden rows are deselected
            // The filter is empty one time in three, otherwise a digit from 0 to 9. Rows whose
            // caption lacks that digit are hidden and leave the expected set.
            const QString text = pick(3) == 0 ? QString() : QString::number(pick(10));
            model.SetFilterText(text);
            if (!text.isEmpty()) {
                for (int i = 0; i < view.Count(); ++i)
                    if (view.Text(i, 0).find(text.toStdString()) == std::string::npos) expected.erase(view.Item(i)->Data);
            }
            break;
        }
        default:  // select every shown row, or none
            // ClearAndSelect over every shown row. With no shown rows, nothing is inserted and the
            // expected set ends empty.
            if (pick(2) == 0) {
                selection.select(QItemSelection(model.index(0, 0), model.index(std::max(shown - 1, 0), 1)),
                                 QItemSelectionModel::ClearAndSelect);
                expected.clear();
                for (int r = 0; r < shown; ++r) expected.insert(model.ShownRow(r)->Data);
            } else {
                selection.clearSelection();
                expected.clear();
            }
            break;
        }
        // Each round checks three things: the count, every row's flag (hidden rows included), and
        // the model's selection of each shown row against that row's flag.
        ASSERT_EQ(view.SelectedCount(), static_cast<int>(expected.size())) << "round " << round;
        for (int i = 0; i < view.Count(); ++i)
            ASSERT_EQ(view.Item(i)->Selected(), expected.count(view.Item(i)->Data) == 1) << "round " << round;
        for (int r = 0; r < model.rowCount(); ++r)
            ASSERT_EQ(selection.isRowSelected(r, {}), model.ShownRow(r)->Selected()) << "round " << round << " row " << r;
    }
}

// A row's slot goes with it through sorting, reordering by positions and deletion; a row given
// none has none.
TEST_F(ListViewTest, SlotsTravelWithTheirRows) {
    AddRows(6);
    for (int i = 0; i < 6; ++i) {
        view.Item(i)->Data = static_cast<std::uintptr_t>(i);
        // Rows of Data 0 to 4 get slots 100 to 104; the row of Data 5 gets none.
        if (i != 5) view.SetSlot(*view.Item(i), static_cast<std::uint32_t>(100 + i));
    }
    EXPECT_EQ(view.Item(5)->Slot(), TListItem::kNoSlot);
    // Each listed number names an old position, so the order becomes Data 3, 1, 5, 0, 2, 4.
    // Deleting index 1 then leaves 3, 5, 0, 2, 4.
    view.ApplyOrder(view.PrepareOrder({3, 1, 5, 0, 2, 4}));
    view.Delete(1);  // the row of data 1
    // The keys Data % 3 are 0, 2, 0, 2, 1. The expected 3, 0, 4, 5, 2 keeps tied rows in their
    // prior order (3 before 0, 5 before 2).
    view.Sort([](const TListItem& a, const TListItem& b) { return a.Data % 3 < b.Data % 3; });
    for (int i = 0; i < view.Count(); ++i) {
        const TListItem& item = *view.Item(i);
        const std::uint32_t slot = item.Data == 5 ? TListItem::kNoSlot : static_cast<std::uint32_t>(100 + item.Data);
        EXPECT_EQ(item.Slot(), slot) << i;
        // The view's per-index slot lookup must agree with the item's own slot after every move.
        EXPECT_EQ(view.SlotAt(i), slot) << i;
        EXPECT_EQ(item.Index(), i);
    }
    std::vector<std::uintptr_t> data;
    for (int i = 0; i < view.Count(); ++i) data.push_back(view.Item(i)->Data);
    EXPECT_EQ(data, (std::vector<std::uintptr_t>{3, 0, 4, 5, 2}));
}

// Rows added at once by a reshape stand after the kept ones, unselected, numbered, their items
// side by side; the model hears of them once.
TEST_F(ListViewTest, RowsAddedAtOnceFollowTheOthers) {
    AddRows(2);
    ListViewModel model(view, {"A", "B"});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    view.SetSelected(*view.Item(1), true);
    // The first argument has an entry for each existing row; with {1, 1} both rows stay, as the
    // count of 5 shows. Three rows are added.
    TListView::Reshape reshape = view.PrepareReshape({1, 1}, 3);
    // The pointer is taken before the reshape is moved into ApplyReshape.
    TListItem* first = reshape.Added();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(view.ApplyReshape(std::move(reshape)));
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_EQ(view.Count(), 5);
    for (int i = 0; i < 3; ++i) {
        // The three added items are contiguous: item 2+i is first+i.
        EXPECT_EQ(view.Item(2 + i), first + i);
        EXPECT_EQ(first[i].Index(), 2 + i);
        EXPECT_FALSE(first[i].Selected());
        EXPECT_EQ(first[i].Slot(), TListItem::kNoSlot);
    }
    EXPECT_EQ(view.SelectedCount(), 1);
    EXPECT_EQ(model.rowCount(), 5);
    // A reshape that adds no rows returns no Added pointer.
    EXPECT_EQ(view.PrepareReshape({1, 1, 1, 1, 1}, 0).Added(), nullptr);
    view.Delete(3);  // an item of the block goes back to the pool, and comes again
    // After deleting index 3, four rows remain, so the next Add is appended at index 4.
    EXPECT_EQ(view.Add()->Index(), 4);
}

TEST(UntouchedRows, MarkVisitContains) {
    TListView view(1, Render);
    for (int i = 0; i < 3; ++i) view.Add();
    UntouchedRows untouched;
    // Marks rows 0 to 2. Remove answers true only the first time a marked row is removed.
    untouched.MarkAll(view.Count());
    EXPECT_TRUE(untouched.Remove(*view.Item(1)));
    EXPECT_FALSE(untouched.Remove(*view.Item(1)));
    EXPECT_TRUE(untouched.Contains(0));
    EXPECT_FALSE(untouched.Contains(1));
    EXPECT_FALSE(untouched.Contains(3));  // a row added after marking
}

}  // namespace
}  // namespace telv
