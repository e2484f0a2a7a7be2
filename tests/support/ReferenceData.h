// Reading the reference outputs kept in tests/data/reference: triangle lists
// (nine numbers a line, P1.x P1.y P1.z P2.x ... P3.z, in grid coordinates)
// and 24-bit bottom-up bitmaps. Shared by the tests and the benchmarks; a file
// that is missing or malformed throws, which fails the test that reads it.
#pragma once

#include "common/Types.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace zeroset::test {

inline const std::string ReferenceDir = ZEROSET_REFERENCE_DIR;

// Each number is read back exactly (strtod rounds correctly).
inline std::vector<TTriangle> ReadTriangles(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    std::vector<TTriangle> triangles;
    std::string line;
    while (std::getline(in, line)) {
        double n[9];
        const char* cursor = line.c_str();
        for (double& value : n) {
            char* end = nullptr;
            value = std::strtod(cursor, &end);
            if (end == cursor) {
                throw std::runtime_error(path + ": malformed line " +
                                         std::to_string(triangles.size() + 1));
            }
            cursor = end;
        }
        triangles.push_back({{n[0], n[1], n[2]}, {n[3], n[4], n[5]}, {n[6], n[7], n[8]}});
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
        throw std::runtime_error(path + " is too short: " + std::to_string(file.size()) + " bytes");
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
