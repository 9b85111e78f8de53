// An ordered map from server handle to record, held as sorted arrays: the handles alone in one
// (a lookup is a binary search over 4 bytes per entry, mostly in cache) and where each record
// lies in another, in the same order; the records stay in the received list's own block when it
// may be kept. Iteration is in ascending handle order; the order of the list it
// came from is kept beside. It is filled only whole, from a full list, so it never needs
// insertion in the middle.
//
// The arrays are never changed once filled: a copy shares them (a copy costs a reference count),
// and a refill makes new ones. So the records a view was built from stay readable beside a newer
// list, and another thread may read a copy while this one is refilled.
#pragma once

#include "Records.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace telv {

template <class Record>
class HandleMap {
public:
    // An entry: its handle and its record.
    using value_type = std::pair<Handle, const Record&>;

    // Yields each entry made on the spot (a pair holding a reference to the record).
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = HandleMap::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        struct Arrow {
            value_type entry;
            const value_type* operator->() const { return &entry; }
        };
        using pointer = Arrow;
        const_iterator() = default;
        const_iterator(const HandleMap* map, std::size_t at) : map_(map), at_(at) {}
        value_type operator*() const { return map_->Entry(at_); }
        Arrow operator->() const { return {map_->Entry(at_)}; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        const HandleMap* map_ = nullptr;
        std::size_t at_ = 0;
    };

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    std::size_t size() const { return Arrays().handles.size(); }
    bool empty() const { return Arrays().handles.empty(); }
    // The entry at a position in handle order.
    value_type Entry(std::size_t position) const { return {HandleAt(position), RecordAt(position)}; }
    Handle HandleAt(std::size_t position) const { return Arrays().handles[position]; }
    const Record& RecordAt(std::size_t position) const { return *Arrays().records[position]; }

    const_iterator find(Handle handle) const {
        const std::vector<Handle>& handles = Arrays().handles;
        const auto at = std::lower_bound(handles.begin(), handles.end(), handle);
        if (at == handles.end() || *at != handle) return end();
        return {this, static_cast<std::size_t>(at - handles.begin())};
    }
    std::size_t count(Handle handle) const { return find(handle) == end() ? 0 : 1; }
    // The record of a handle, or nullptr.
    const Record* Find(Handle handle) const {
        const auto it = find(handle);
        return it == end() ? nullptr : &it->second;
    }

    void clear() { arrays_.reset(); }

    // The records of many handles (handleOf(i) for i < count; 0 asks for none), nullptr where
    // absent. Many handles are sorted and stepped through beside the table's at once: a search
    // each would wait on memory at nearly every step of a large table.
    template <class HandleOf>
    std::vector<const Record*> FindAll(std::size_t count, HandleOf handleOf) const {
        std::vector<const Record*> found(count, nullptr);
        std::vector<std::uint64_t> asked;  // handle, then the index it was asked at
        for (std::size_t i = 0; i < count; ++i)
            if (const Handle handle = handleOf(i)) asked.push_back((std::uint64_t{handle} << 32) | i);
        const std::vector<Handle>& handles = Arrays().handles;
        if (asked.size() * 32 < handles.size()) {  // few: a search each is quicker than a walk
            for (const std::uint64_t key : asked) found[key & 0xFFFFFFFFu] = Find(static_cast<Handle>(key >> 32));
            return found;
        }
        std::sort(asked.begin(), asked.end());
        std::size_t k = 0;
        for (const std::uint64_t key : asked) {
            const auto handle = static_cast<Handle>(key >> 32);
            while (k < handles.size() && handles[k] < handle) ++k;
            if (k < handles.size() && handles[k] == handle) found[key & 0xFFFFFFFFu] = &RecordAt(k);
        }
        return found;
    }

    // The contents become the records of a list, whose handle keyOf gives; of several records
    // with one handle the first in the list stays. Records whose block may be kept (a RecordArray
    // with a keeper) are read where they lie and their block is kept; any others are copied.
    template <class Records, class KeyOf>
    void Refill(const Records& records, KeyOf keyOf) {
        clear();
        auto arrays = std::make_shared<Storage>();
        std::vector<const Record*> listed = KeepOrCopy(*arrays, records);
        if (!FillAscending(*arrays, listed, keyOf)) FillSorted(*arrays, listed, keyOf);
        arrays_ = std::move(arrays);
    }

    // The entries in the order the list named them (the first record of a repeated handle).
    const std::vector<std::uint32_t>& ListOrder() const { return Arrays().listOrder; }
    // The handles in ascending order, one per entry.
    const std::vector<Handle>& Handles() const { return Arrays().handles; }
    // Whether two maps share their arrays (one is a copy of the other, neither refilled since).
    bool SameAs(const HandleMap& other) const { return arrays_ == other.arrays_; }

private:
    static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

    struct Storage {
        std::vector<Handle> handles;
        std::vector<const Record*> records;  // of each entry
        std::vector<std::uint32_t> listOrder;
        // Where the records lie: the list's own block, or copies of its records.
        std::shared_ptr<const void> keeper;
        std::vector<Record> copies;
    };
    const Storage& Arrays() const {
        static const Storage empty;
        return arrays_ ? *arrays_ : empty;
    }

    // The records of the list, in its order, where the storage will hold them.
    template <class Records>
    static std::vector<const Record*> KeepOrCopy(Storage& arrays, const Records& records) {
        const std::uint32_t n = records.size();
        std::vector<const Record*> listed(n);
        if constexpr (requires { records.Keeper(); }) {
            if (records.Keeper()) {
                arrays.keeper = records.Keeper();
                for (std::uint32_t i = 0; i < n; ++i) listed[i] = &records.At(i);
                return listed;
            }
        }
        arrays.copies.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) arrays.copies.push_back(records[i]);
        for (std::uint32_t i = 0; i < n; ++i) listed[i] = &arrays.copies[i];
        return listed;
    }

    // A list in ascending handle order without repeats (as servers send them) is taken as it is,
    // in one walk; false, with nothing kept, for any other.
    template <class KeyOf>
    static bool FillAscending(Storage& arrays, std::vector<const Record*>& listed, KeyOf keyOf) {
        const auto n = static_cast<std::uint32_t>(listed.size());
        arrays.handles.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const Handle handle = keyOf(*listed[i]);
            if (i > 0 && handle <= arrays.handles[i - 1]) {
                arrays.handles.clear();
                return false;
            }
            arrays.handles[i] = handle;
        }
        arrays.records = std::move(listed);
        arrays.listOrder.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) arrays.listOrder[i] = i;
        return true;
    }

    template <class KeyOf>
    static void FillSorted(Storage& arrays, const std::vector<const Record*>& listed, KeyOf keyOf) {
        const auto n = static_cast<std::uint32_t>(listed.size());
        // Handle and position in one number: sorting it orders by handle, then by position.
        std::vector<std::uint64_t> order(n);
        for (std::uint32_t i = 0; i < n; ++i) order[i] = (std::uint64_t{keyOf(*listed[i])} << 32) | i;
        std::sort(order.begin(), order.end());
        arrays.handles.reserve(n);
        arrays.records.reserve(n);
        // The entry each list position became, for the positions that were kept.
        std::vector<std::uint32_t> entryAt(n, kNoEntry);
        for (const std::uint64_t key : order) {
            const auto handle = static_cast<Handle>(key >> 32);
            if (!arrays.handles.empty() && arrays.handles.back() == handle) continue;
            const auto position = static_cast<std::uint32_t>(key & 0xFFFFFFFFu);
            entryAt[position] = static_cast<std::uint32_t>(arrays.handles.size());
            arrays.handles.push_back(handle);
            arrays.records.push_back(listed[position]);
        }
        arrays.handles.shrink_to_fit();
        arrays.records.shrink_to_fit();
        arrays.listOrder.reserve(arrays.handles.size());
        for (const std::uint32_t entry : entryAt)
            if (entry != kNoEntry) arrays.listOrder.push_back(entry);
    }

    std::shared_ptr<const Storage> arrays_;
};

using ChanelTable = HandleMap<TELV_UDP_FULL_CHANEL_DATA>;
using ClientTable = HandleMap<TELV_FULL_CLIENT_DATA>;

}  // namespace telv
