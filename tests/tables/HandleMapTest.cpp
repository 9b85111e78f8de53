// The handle-keyed record table: filled from lists in any order, with repeated handles,
// compared with a std::map filled the way the tables always were (first record of a handle
// stays, ascending handle order).
#include "HandleMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace telv {
namespace {

// The position is the item's index in its input list, so when a handle repeats, the position shows
// which record the table kept.
struct Item {
    Handle handle;
    int position;
};

// Gives Refill a list it reads through size() and operator[] with 32-bit indexes, the same two
// calls the RecordArray below is used through.
struct Items {
    std::vector<Item> list;
    std::uint32_t size() const { return static_cast<std::uint32_t>(list.size()); }
    const Item& operator[](std::uint32_t i) const { return list[i]; }
};

Handle KeyOf(const Item& item) { return item.handle; }

// try_emplace keeps the first item of each handle and std::map walks handles in ascending order,
// so the reference is what the table must hold. For example, handles {4, 1, 4, 4, 1, 9} at
// positions 0 to 5 give 1→1, 4→0, 9→5.
void ExpectSameAsMap(const HandleMap<Item>& table, const Items& items) {
    std::map<Handle, Item> reference;
    for (const Item& item : items.list) reference.try_emplace(item.handle, item);
    // This must be an assertion: the loop advances the table's iterator once per reference entry
    // and would run past end() if the sizes differed.
    ASSERT_EQ(table.size(), reference.size());
    auto it = table.begin();
    for (const auto& [handle, item] : reference) {
        ASSERT_EQ(it->first, handle);
        EXPECT_EQ(it->second.position, item.position) << "handle " << handle;
        ASSERT_NE(table.Find(handle), nullptr);
        EXPECT_EQ(table.Find(handle)->position, item.position);
        EXPECT_EQ(table.count(handle), 1u);
        ++it;
    }
}

struct ListCase {
    const char* name;
    std::vector<Handle> handles;
};

class HandleMapLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(HandleMapLists, HoldsTheFirstRecordOfEachHandleInOrder) {
    Items items;
    // Each item's position is its index, for the reason given on Item.
    for (const Handle h : GetParam().handles) items.list.push_back({h, static_cast<int>(items.list.size())});
    HandleMap<Item> table;
    table.Refill(items, KeyOf);
    ExpectSameAsMap(table, items);
    // A probe handle is checked only when the case's list does not hold it.
    for (const Handle absent : {Handle{7}, Handle{0xFFFFFFFEu}, Handle{12345}}) {
        bool listed = false;
        for (const Handle h : GetParam().handles) listed |= h == absent;
        if (!listed) {
            EXPECT_EQ(table.Find(absent), nullptr);
            EXPECT_EQ(table.find(absent), table.end());
            EXPECT_EQ(table.count(absent), 0u);
        }
    }
}

// The cases include an empty list, repeats of one handle, and handle values at both ends of the
// 32-bit range and at its top bit.
const ListCase kLists[] = {
    {"empty", {}},
    {"one", {5}},
    {"ascending", {1, 2, 3, 10, 20}},
    {"descending", {20, 10, 3, 2, 1}},
    {"repeated_handles_first_stays", {4, 1, 4, 4, 1, 9}},
    {"extremes", {0, 0xFFFFFFFFu, 0x80000000u, 0, 0xFFFFFFFFu}},
    {"all_the_same", {8, 8, 8, 8}},
};

// The case name becomes the test's name suffix, so each name must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lists, HandleMapLists, ::testing::ValuesIn(kLists),
                         [](const ::testing::TestParamInfo<ListCase>& p) { return std::string(p.param.name); });

TEST(HandleMap, RandomListsAgreeWithAMapAndRefillReplacesEverything) {
    // The fixed seed makes every run draw the same lists. Up to 1999 items fall on fewer than 1500
    // handles, so longer lists repeat many handles.
    std::mt19937 random(3);
    HandleMap<Item> table;
    for (int round = 0; round < 20; ++round) {
        Items items;
        const int n = static_cast<int>(random() % 2000);
        for (int i = 0; i < n; ++i) items.list.push_back({static_cast<Handle>(random() % 1500), i});
        // The same table is refilled each round. A smaller list after a larger one would leave
        // stale entries if Refill kept any, and the size check would catch it.
        table.Refill(items, KeyOf);
        ExpectSameAsMap(table, items);
    }
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.begin(), table.end());
}

// Records of a received list: read where they lie while their block may be kept (the block then
// outlives whoever received it), copied when the block is only lent for the message (overwritten
// after it).
TEST(HandleMap, KeepsAListsBlockOrCopiesItsRecords) {
    using Record = TELV_UDP_FULL_CHANEL_DATA;
    const auto keyOf = [](const Record& r) { return r.ChanelHandle(); };
    const std::vector<std::vector<Handle>> lists = {{3, 5, 9}, {9, 3, 9, 5}};
    for (const std::vector<Handle>& handles : lists) {
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(::testing::Message() << (keep ? "kept" : "lent") << ", " << handles.size() << " records");
            auto block = std::make_shared<std::vector<std::uint8_t>>();
            for (const Handle h : handles) {
                Record r;
                r.SetChanelHandle(h);
                r.SetRxBytes(h * 10);
                // The records are laid end to end as raw bytes in one shared block.
                block->insert(block->end(), r.Bytes.begin(), r.Bytes.end());
            }
            RecordArray<Record> records(block->data(), static_cast<std::uint32_t>(handles.size()));
            const std::uint8_t* first = block->data();
            if (keep) records = records.KeptBy(block);
            HandleMap<Record> table;
            table.Refill(records, keyOf);
            const auto* record = reinterpret_cast<const std::uint8_t*>(table.Find(9));
            ASSERT_NE(record, nullptr);
            const bool inPlace = record >= first && record < first + block->size();
            EXPECT_EQ(inPlace, keep);
            // The receiver lets go of the block: lent bytes are overwritten for the next message.
            if (keep)
                block.reset();
            else
                std::fill(block->begin(), block->end(), std::uint8_t{0xEE});
            // After this, only the table can still reach the records. In the kept case the block's
            // last outside owner is gone; in the lent case its bytes are now 0xEE. Correct values
            // below therefore come from the table's own share of the block or from its own copies.
            records = {};
            // Both lists hold three distinct handles; in the second, the repeated 9 leaves one
            // entry.
            ASSERT_EQ(table.size(), 3u);
            for (const Handle h : {Handle{3}, Handle{5}, Handle{9}}) {
                ASSERT_NE(table.Find(h), nullptr) << h;
                EXPECT_EQ(table.Find(h)->ChanelHandle(), h);
                EXPECT_EQ(table.Find(h)->RxBytes(), h * 10);
            }
        }
    }
}

}  // namespace
}  // namespace telv
