// One cell's content, kept compact: a kind and up to 16 bytes that the view's CellRenderer
// turns into text when the cell is shown. Kind 0 is the empty text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace telv {

struct ListCell {
    static constexpr std::size_t kPayloadSize = 16;
    std::uint8_t Kind = 0;
    std::array<std::uint8_t, kPayloadSize> Payload{};

    bool operator==(const ListCell&) const = default;
};

// For maps keyed by cells (FNV-1a over the kind and the payload).
struct ListCellHash {
    std::size_t operator()(const ListCell& c) const {
        std::uint64_t h = 0xCBF29CE484222325ull ^ c.Kind;
        for (const std::uint8_t b : c.Payload) h = (h ^ b) * 0x100000001B3ull;
        return static_cast<std::size_t>(h);
    }
};

}  // namespace telv
