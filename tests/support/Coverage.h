// Which pixels of a picture show something, and how far the outlines of two
// such masks lie apart: the pictures of two styles with the same fields
// must cover the same pixels to within a small reach.
#pragma once

#include "common/Types.h"
#include "render/Picture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeroset::test {

// The pixels of picture not in the background colour, row by row.
inline std::vector<bool> Covered(const TPicture& picture) {
    std::vector<bool> mask;
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x) {
            mask.push_back(!(row[3 * x] == BackgroundColor.b &&
                             row[3 * x + 1] == BackgroundColor.g &&
                             row[3 * x + 2] == BackgroundColor.r));
        }
    }
    return mask;
}

// The pixels covered in mask a (width x height) with no covered pixel of b
// within reach.
inline int FarFromTheOther(const std::vector<bool>& a, const std::vector<bool>& b, int width,
                           int height, int reach) {
    int far = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!a[static_cast<std::size_t>(y * width + x)]) {
                continue;
            }
            bool near = false;
            for (int dy = -reach; dy <= reach && !near; ++dy) {
                for (int dx = -reach; dx <= reach && !near; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < width && ny < height &&
                           b[static_cast<std::size_t>(ny * width + nx)];
                }
            }
            far += near ? 0 : 1;
        }
    }
    return far;
}

} // namespace zeroset::test
