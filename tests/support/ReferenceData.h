// Reading the reference outputs kept in tests/data/reference: triangle lists
// (nine numbers a line, grid coordinates) and 24-bit bottom-up bitmaps.
#pragma once

#include "common/Types.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace zeroset::test {

inline const std::string ReferenceDir = ZEROSET_REFERENCE_DIR;

inline std::vector<TTriangle> ReadTriangles(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot open " << path;
    }
    std::vector<TTriangle> triangles;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TTriangle t;
        fields >> t.P1.x >> t.P1.y >> t.P1.z >> t.P2.x >> t.P2.y >> t.P2.z >> t.P3.x >> t.P3.y >>
            t.P3.z;
        if (!fields) {
            ADD_FAILURE() << "malformed triangle line: " << line;
            break;
        }
        triangles.push_back(t);
    }
    return triangles;
}

// The pixel bytes of a 24-bit bottom-up bitmap (pixels from offset 54),
// reordered to rows from the top as a picture holds them.
inline std::vector<std::uint8_t> ReadBitmapRowsTopDown(const std::string& path, int width,
                                                       int height) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    const std::size_t pixelOffset = 54;
    const std::size_t rows = static_cast<std::size_t>(height);
    std::vector<std::uint8_t> pixels(rowBytes * rows);
    if (file.size() < pixelOffset + pixels.size()) {
        ADD_FAILURE() << path << " is too short: " << file.size() << " bytes";
        return {};
    }
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t from = pixelOffset + (rows - 1 - y) * rowBytes;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            pixels[y * rowBytes + i] = static_cast<std::uint8_t>(file[from + i]);
        }
    }
    return pixels;
}

} // namespace zeroset::test
