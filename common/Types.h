// Small value types shared by every subsystem of zeroset.
#pragma once

#include <cstdint>
#include <string>

namespace zeroset {

// A point or vector of space (or of grid coordinates).
struct TVector3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    friend bool operator==(const TVector3&, const TVector3&) = default;
};

// A pixel position: column x from the left, row y from the top. Positions
// outside the picture are legal values; the drawing operations decide.
struct TPixel {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const TPixel&, const TPixel&) = default;
};

// A colour as the drawing operations take it: red, green, blue.
struct TColor {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(const TColor&, const TColor&) = default;
};

// The colours of a picture.
inline constexpr TColor BackgroundColor{255, 255, 230};
inline constexpr TColor FillColor{143, 235, 255};
inline constexpr TColor EdgeColor{0, 0, 0};
// Reserved: the triangle fill draws its outline in this colour first.
inline constexpr TColor MarkerColor{254, 254, 254};

// The picture every job paints.
inline constexpr int PictureWidth = 500;
inline constexpr int PictureHeight = 500;

// The most samples of F along one axis of the box: the size of the sample
// grid's sides and the widest row the batch evaluator takes.
inline constexpr int MaxNodesPerAxis = 101;

// Two corner values of a cell edge closer than this put the edge's point on
// its first corner (EdgePoint). A tolerance of its own, unrelated to the
// formula evaluator's Epsilon.
inline constexpr double EdgeValueTolerance = 1e-8;

// SurfaceParams: the parameters of one surface job, as read from the control
// panel (a long-standing name, kept without the T of the other types).
struct SurfaceParams {
    std::string Formula;
    // The 2-D window of the picture plane: u from X1 to X2, v from Y1 to Y2.
    double X1 = 0.0;
    double X2 = 0.0;
    double Y1 = 0.0;
    double Y2 = 0.0;
    // DefX1 .. DefZ2: the box, the "definition set" over which F is sampled.
    double DefX1 = 0.0;
    double DefX2 = 0.0;
    double DefY1 = 0.0;
    double DefY2 = 0.0;
    double DefZ1 = 0.0;
    double DefZ2 = 0.0;
    // Samples along the longest side of the box.
    std::int32_t NodalPoints = 0;
    // Alfa, Beta: the horizontal and vertical angles of the eye in degrees
    // (long-standing spellings); D: its distance from the origin.
    double Alfa = 0.0;
    double Beta = 0.0;
    double D = 0.0;
    // K, N, R, S, T: the parameters a formula may read besides x, y and z.
    double K = 0.0;
    double N = 0.0;
    double R = 0.0;
    double S = 0.0;
    double T = 0.0;
};

// A corner of a grid cell: its grid coordinates and the value of F there.
struct TGridVertex {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double value = 0.0;
};

// A triangle of the surface, three points in grid coordinates, in the order
// the case table names its vertices.
struct TTriangle {
    TVector3 P1;
    TVector3 P2;
    TVector3 P3;

    friend bool operator==(const TTriangle&, const TTriangle&) = default;
};

} // namespace zeroset
