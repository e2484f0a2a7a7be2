// The picture a job paints: W x H pixels, 3 bytes each, stored blue, green,
// red, rows from the top, with no padding between rows (a row is 3 W bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/Types.h"

namespace zeroset {

class TPicture {
public:
    // A new picture of W x H pixels; the bytes are not cleared to any colour
    // that means something (ClearPicture does that).
    void SetPicture(int width, int height);

    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    std::size_t BytesPerRow() const noexcept { return 3 * static_cast<std::size_t>(width_); }

    std::uint8_t* Row(int y) noexcept { return bytes_.data() + static_cast<std::size_t>(y) * BytesPerRow(); }
    const std::uint8_t* Row(int y) const noexcept {
        return bytes_.data() + static_cast<std::size_t>(y) * BytesPerRow();
    }
    const std::uint8_t* Bytes() const noexcept { return bytes_.data(); }
    std::size_t ByteCount() const noexcept { return bytes_.size(); }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> bytes_;
};

} // namespace zeroset
