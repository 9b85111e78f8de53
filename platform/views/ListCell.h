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

}  // namespace telv
