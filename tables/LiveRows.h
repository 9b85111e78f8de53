// The rows of one table as the server last described them: one per handle of the last full list
// still named by the statistics since, in the order of that list, each with its latest values.
// Servers send statistics in the order of their last list, so a pass looks each record up at the
// position after the previous one and falls back to a binary search over the handles only for a
// record out of step.
//
// A rebuild and a statistics pass are each made beside the rows, reading them only, and then
// installed in one step: so they may be made on another thread while this one reads the rows.
#pragma once

#include "HandleMap.h"
#include "ListCell.h"
#include "TrafficRates.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace telv {

// The changing part of a row: what its full record held, then its latest statistics.
struct RowValues {
    std::uint32_t SecondsOnLine = 0;
    std::uint32_t RxBytes = 0;
    std::uint32_t TxBytes = 0;
    Handle Linked = 0;
    std::uint8_t State = 0;
};

inline RateSample SampleOf(const RowValues& values) {
    return {values.SecondsOnLine, values.RxBytes, values.TxBytes};
}

struct LiveRow {
    Handle RowHandle = 0;
    // The row's record: this entry of the table the rows were last rebuilt from.
    std::uint32_t Entry = 0;
    RowValues Values;
    // The row's traffic rate, stepped with every new sample of its values (TrafficRates.h).
    RowRates Rates;
    // Whoever mirrors the rows keeps its own per-row pointer here (the window: its list item),
    // and the state text it last showed (a statistics record whose linked record is unknown
    // leaves it as it was).
    std::uintptr_t Tag = 0;
    ListCell StateCell;
};

class LiveRows {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    LiveRow& operator[](std::size_t row) { return rows_[row]; }
    const LiveRow& operator[](std::size_t row) const { return rows_[row]; }
    auto begin() const { return rows_.begin(); }
    auto end() const { return rows_.end(); }

    // The row of a handle, or npos.
    std::size_t Find(Handle handle) const;
    // The row of the k-th smallest handle.
    std::size_t RowOfSorted(std::size_t k) const { return rowOfSorted_[k]; }
    // For each of the ascending `handles`, the row that has it now, or kNoRow.
    static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;
    std::vector<std::uint32_t> RowsOf(const std::vector<Handle>& handles) const;

    // New rows made from a full list, to be installed in place of these.
    struct Rebuilt {
        std::vector<LiveRow> Rows;
        std::vector<Handle> SortedHandles;
        std::vector<std::uint32_t> RowOfSorted;
    };
    // The rows the entries of `data` make, in its list order, with the values `valuesOf` gives
    // each record; a handle that has a row keeps that row's tag, and its rate steps from the old
    // values to the record's. `eachRow(row, record, k)` sees each new row once it is made, k its
    // place in the list. `oldRows` are the rows of data's handles now (RowsOf(data.Handles())).
    // Once installed, RowOfSorted(k) is the row of the k-th entry of `data`.
    // The new rows are written once each, in order: a million of them do not fit in any cache.
    template <class Record, class ValuesOf, class EachRow>
    Rebuilt PrepareRebuild(const HandleMap<Record>& data, const std::vector<std::uint32_t>& oldRows,
                           ValuesOf valuesOf, EachRow eachRow) const;
    template <class Record, class ValuesOf>
    Rebuilt PrepareRebuild(const HandleMap<Record>& data, ValuesOf valuesOf) const {
        return PrepareRebuild(data, RowsOf(data.Handles()), valuesOf, [](LiveRow&, const Record&, std::size_t) {});
    }
    void Install(Rebuilt&& rebuilt);
    template <class Record, class ValuesOf>
    void Rebuild(const HandleMap<Record>& data, ValuesOf valuesOf) {
        Install(PrepareRebuild(data, valuesOf));
    }

    // A statistics pass over the rows: Locate each record's handle and Touch the rows found. It
    // writes a copy of the rows, which takes their place when the pass is installed; or, when
    // nothing reads the rows meanwhile, the rows themselves (InPlace).
    class Pass {
    public:
        struct InPlace {};
        explicit Pass(const LiveRows& rows);
        Pass(LiveRows& rows, InPlace);
        std::size_t Locate(Handle handle);
        // Whether the pass has touched the row already (a handle repeated in one message).
        bool Touched(std::size_t row) const { return touched_[row] != 0; }
        // The pass's copy of the row (or the row), to update.
        LiveRow& Touch(std::size_t row);
        bool TouchedAll() const { return touchedCount_ == touched_.size(); }

    private:
        friend class LiveRows;
        const LiveRows* rows_;
        LiveRows* inPlace_ = nullptr;
        std::vector<LiveRow> copy_;
        std::vector<std::uint8_t> touched_;
        std::size_t touchedCount_ = 0;
        std::size_t next_ = 0;  // where the next record is expected
    };
    // The pass's rows take the place of these; the rows it did not touch are removed, telling
    // `onRemove` of each first (nothing to do when every row was touched).
    template <class OnRemove>
    void Install(Pass&& pass, OnRemove onRemove);

    // The rows' values stop counting as samples (a new connection): no rates until two more.
    void ForgetSamples();

private:
    void RemoveUntouched(const std::vector<std::uint8_t>& touched);

    std::vector<LiveRow> rows_;
    // The handles of the rows in ascending order, and the row of each.
    std::vector<Handle> sortedHandles_;
    std::vector<std::uint32_t> rowOfSorted_;
};

template <class Record, class ValuesOf, class EachRow>
LiveRows::Rebuilt LiveRows::PrepareRebuild(const HandleMap<Record>& data, const std::vector<std::uint32_t>& oldRows,
                                           ValuesOf valuesOf, EachRow eachRow) const {
    Rebuilt rebuilt;
    const std::vector<std::uint32_t>& listOrder = data.ListOrder();
    rebuilt.Rows.reserve(listOrder.size());
    rebuilt.RowOfSorted.resize(listOrder.size());
    rebuilt.SortedHandles = data.Handles();
    for (std::size_t row = 0; row < listOrder.size(); ++row) {
        const std::uint32_t entry = listOrder[row];
        const Handle handle = data.HandleAt(entry);
        const Record& record = data.RecordAt(entry);
        LiveRow live;
        live.RowHandle = handle;
        live.Entry = entry;
        live.Values = valuesOf(record);
        live.Rates.Sampled = true;
        if (oldRows[entry] != kNoRow) {
            const LiveRow& old = rows_[oldRows[entry]];
            live.Tag = old.Tag;
            live.Rates = old.Rates;
            live.Rates.Step(SampleOf(old.Values), SampleOf(live.Values));
        }
        eachRow(live, record, row);
        rebuilt.Rows.push_back(live);
        rebuilt.RowOfSorted[entry] = static_cast<std::uint32_t>(row);
    }
    return rebuilt;
}

template <class OnRemove>
void LiveRows::Install(Pass&& pass, OnRemove onRemove) {
    if (!pass.inPlace_) rows_.swap(pass.copy_);
    if (pass.TouchedAll()) return;
    for (std::size_t row = 0; row < rows_.size(); ++row)
        if (!pass.touched_[row]) onRemove(rows_[row]);
    RemoveUntouched(pass.touched_);
}

}  // namespace telv
