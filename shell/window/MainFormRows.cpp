// The window's sorting and filtering of its tables: a large table's order or filter results are
// made on the tables' thread from the tables' own rows, and applied there in their turn.
#include "MainForm.h"
#include "RowTexts.h"

#include <QLineEdit>
#include <QTreeView>

#include <memory>
#include <new>
#include <string_view>

namespace telv {

// The filters read the tables' rows in their own order, not row by row through the views.
void TMainFrame::MatchFiltersOnTheTables() {
    for (const bool chanels : {true, false}) {
        (chanels ? chanelModel_ : clientModel_)
            ->SetFilterMatcher([this, chanels](const FilterNeedle& needle, const std::vector<int>& columns,
                                                const std::vector<std::uint8_t>* only) {
                const MonitorTables::FoldedTest test{
                    [&needle](std::string_view folded) { return needle.InFolded(folded); }, FilterNeedle::Fold};
                return tables_->MatchRows(chanels, columns, only, test);
            });
    }
}

void TMainFrame::ApplyFilters() {
    filterTimer_.stop();
    ApplyFilter(true, ChanelFilter->text());
    ApplyFilter(false, ClientFilter->text());
}

void TMainFrame::ApplyFilter(bool chanels, const QString& text) {
    QString& requested = chanels ? chanelFilterText_ : clientFilterText_;
    if (text == requested) return;
    requested = text;
    ListViewModel* model = chanels ? chanelModel_ : clientModel_;
    auto results = std::make_shared<std::vector<std::uint8_t>>();
    RunOnRows(
        (chanels ? chanelRows_ : clientRows_).Count(), [model, text, results] { *results = model->FilterResults(text); },
        [model, text, results] { model->SetFilterText(text, std::move(*results)); });
}

// A table of many rows has its order or filter results made on the tables' thread, and takes
// them there, after the messages before: a million rows sort or filter without holding the
// window. A smaller one is done at once, unless work of this kind is still on its way (the
// results keep their turns). The work only reads the rows.
void TMainFrame::RunOnRows(int rows, std::function<void()> work, std::function<void()> apply) {
    if (rowJobsOnTheirWay_ == 0 && rows < RowsAtOnce) {
        work();
        apply();
        return;
    }
    ++rowJobsOnTheirWay_;
    auto failed = std::make_shared<bool>(false);
    tables_->Jobs().Run(
        [work = std::move(work), failed] {
            try {
                work();
            } catch (const std::bad_alloc&) {
                *failed = true;  // no memory for it: the rows stay as they are
            }
        },
        [this, apply = std::move(apply), failed](bool) {
            --rowJobsOnTheirWay_;
            if (!*failed) apply();
        });
}

void TMainFrame::ColumnClick(bool chanelView, int column) {
    int code = 0;
    if (chanelView)
        code = column == kChanelRateColumn ? chanelSort_.Click(column, kChanelRateColumnCode) : chanelSort_.Click(column, column);
    else
        code = column == kClientRateColumn ? clientSort_.Click(column, kClientRateColumnCode)
                                           : clientSort_.Click(column, kFirstClientColumnCode + column);
    TListView& rows = chanelView ? chanelRows_ : clientRows_;
    QTreeView* view = chanelView ? ChanelListView : ClientListView;
    auto order = std::make_shared<TListView::Order>();
    RunOnRows(
        rows.Count(),
        [this, order, &rows, chanelView, code] { *order = rows.PrepareOrder(tables_->SortOrder(chanelView, code)); },
        [order, &rows, view] {
            const bool current = view->currentIndex().isValid();
            rows.ApplyOrder(std::move(*order));
            if (current) view->scrollTo(view->currentIndex());
        });
}

}  // namespace telv
