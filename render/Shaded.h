// The shaded picture: an indexed, oriented triangle mesh drawn with a depth
// buffer, so that the nearest surface shows whatever order the triangles come
// in, lit by a light at the eye. Both sides of the surface are drawn, each in
// its own colour, so an open surface reads as a sheet with an inside and an
// outside. The eye, the picture plane and the window mapping are those of the
// classic picture (ViewTransform.h): a point lands where the classic picture
// would put it, before rounding.
#pragma once

#include "common/Types.h"
#include "render/PaintList.h"
#include "render/Picture.h"
#include "render/PictureOptions.h"
#include "render/ViewTransform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zeroset {

// The side of the surface where F > 0 takes the classic FillColor; the other
// side this soft orange, so that the two never read as one.
inline constexpr TColor BackSideColor{255, 178, 110};

// Light that reaches every face whatever its slant: a face seen edge-on keeps
// this part of its colour, a face square to the eye all of it.
inline constexpr double AmbientLight = 0.2;

// With TEdgeMode::Auto the edges are drawn while the median length of the
// triangles' first sides on screen is at least this many pixels: below that
// the lines would cover more of the surface than they outline.
inline constexpr double AutoEdgeMinLength = 6.0;

// An edge line reaches this far into each of the two triangles beside it, in
// pixels of the picture: one pixel wide in all, at every supersampling.
inline constexpr double EdgeHalfWidth = 0.5;

// Edges are their face's colour times this: dark, yet still telling the two
// sides apart.
inline constexpr double EdgeShade = 0.3;

// The supersampling factors the renderer takes (TPictureOptions::Antialias).
inline constexpr int MaxAntialias = 4;

// Figures of one shaded picture.
struct TShadedStats {
    std::size_t Rasterised = 0;    // triangles with some part in front of the eye
    std::size_t Visible = 0;       // triangles that left at least one sample in the picture
    double MedianEdgeLength = 0.0; // pixels, of the triangles' first sides on screen
    bool Edges = false;            // whether edges were drawn
};

// The flat colour of a face: n is its normal (any length; counter-clockwise
// corners seen from the F > 0 side give the normal pointing there), toEye the
// vector from the face to the eye. The side the eye sees picks the base
// colour; the light at the eye scales it by AmbientLight + (1 - AmbientLight)
// |cos| of the angle between n and toEye.
TColor FaceShade(TVector3 n, TVector3 toEye) noexcept;

// The shade of a point of a face whose normal there is normal (any length,
// not zero): the face's normal face picks the side, and so the base colour,
// as for FaceShade; the light's angle is normal's. FaceShade(n, toEye) is
// SurfaceShade(n, n, toEye).
TColor SurfaceShade(TVector3 face, TVector3 normal, TVector3 toEye) noexcept;

// Draws meshes into pictures. Keeps its working buffers from one picture to
// the next, so that drawing again at the same size allocates nothing.
class TShadedRenderer {
public:
    // threads: how many threads draw, each a band of rows; 0 takes one per
    // core. The picture is the same, bit for bit, whatever the number.
    explicit TShadedRenderer(int threads = 0);

    // Draws the triangles (three indices into vertices each, counter-clockwise
    // seen from the side where F > 0, vertices in the units of space) seen
    // through view into the whole of picture, at its size: background where
    // no surface is, the nearest face elsewhere in its flat shade, edges as
    // options.Edges says, supersampled options.Antialias times along each
    // axis (taken within 1 .. MaxAntialias) and box-filtered down. view must
    // have been set with SetWindow for the picture's size and SetPerspective.
    //
    // Parts of the surface closer to the eye than a thousandth of its
    // distance from the origin (or behind it) are cut away. A triangle index
    // beyond vertices, or a corner that is not finite, leaves that triangle
    // out. Raises nothing for the geometry; a stop request (StopRequest.h)
    // throws TJobStopped.
    //
    // With options.Shading Smooth and normals given, one per vertex (F's
    // gradient there, of any length), each sample of a face is lit by the
    // corners' normals mixed by its position across the face on screen; a
    // face with a zero mixed normal, a corner off the screen or a corner
    // without a normal keeps its flat shade, and so do edges and the paint
    // list. Otherwise normals are not read.
    //
    // paintList, when given, receives the picture as its visible triangles
    // (those that left a sample), farthest first by the depth of their
    // centre, each in its flat shade with Outline telling whether edges were
    // drawn, at the unrounded positions of the classic mapping. A triangle cut
    // by the near limit is left out of it.
    TShadedStats Draw(std::span<const TVector3> vertices,
                      std::span<const std::array<std::uint32_t, 3>> triangles,
                      const TViewState& view, const TPictureOptions& options, TPicture& picture,
                      TPaintList* paintList = nullptr, std::span<const TVector3> normals = {});

private:
    // A corner on its way to the supersampled grid.
    struct TScreenVertex {
        double x = 0.0; // supersampled column
        double y = 0.0; // supersampled row
        double w = 0.0; // the depth key (DepthKey): affine across the screen, larger is nearer
    };

    // Samples of the grid some triangle's bounding box reached: what the
    // next picture must clear, and the part of this one to look at.
    struct TSampleBox {
        std::int64_t minX = std::numeric_limits<std::int64_t>::max();
        std::int64_t maxX = -1;
        std::int64_t minY = std::numeric_limits<std::int64_t>::max();
        std::int64_t maxY = -1;
    };

    // The rows of samples one thread draws, and what it reached there.
    struct TBand {
        std::int64_t firstRow = 0;
        std::int64_t lastRow = -1;
        TSampleBox touched;
        std::size_t rasterised = 0;
    };

    // The depth of p as the depth buffer compares it: reference / depth - 1,
    // for the reference depth of Draw, from p's depth relative to the
    // reference, so that points a little apart keep their order at any
    // distance of the eye (1 / depth alone loses it in single precision, and
    // the depth itself in double once the eye is far enough).
    double DepthKey(TVector3 p) const noexcept;
    void RasteriseTriangle(const TScreenVertex& a, const TScreenVertex& b, const TScreenVertex& c,
                           std::uint32_t id, double edgeWidth, TBand& band);
    // The smooth shade of face f's sample at (x, y) of the supersampled
    // grid, packed; flat when the face cannot be shaded smoothly there.
    std::uint32_t SmoothColour(std::span<const TVector3> vertices,
                               std::span<const std::array<std::uint32_t, 3>> triangles,
                               std::span<const TVector3> normals, std::uint32_t f, double x,
                               double y) const noexcept;
    void RasteriseClipped(std::span<const TVector3> corners, std::span<const double> depths,
                          std::uint32_t id, double edgeWidth, TBand& band);

    TViewState view_;
    int threads_ = 1;
    TSampleBox touched_;
    int clearedWidth_ = -1; // the grid width the buffers were last cleared for
    double near_ = 0.0;
    double keyReference_ = 1.0; // the depth DepthKey measures from
    double keyOffset_ = 0.0;    // the origin's depth less keyReference_
    int factor_ = 1;            // supersampling factor
    int width_ = 0;             // of the supersampled grid
    int height_ = 0;

    std::vector<float> depth_;           // per sample: key of the nearest face, -inf for none
    std::vector<std::uint32_t> ids_;     // per sample: its face, EdgeBit on an edge, Empty for none
    std::vector<TScreenVertex> screen_;  // per vertex
    std::vector<double> depths_;         // per vertex: distance in front of the eye plane
    std::vector<std::uint32_t> colours_; // per face: 0xRRGGBB, then its edge colour
    std::vector<float> lengths_;         // sampled first-side lengths for the median
    std::vector<std::uint8_t> visible_;  // per face: whether it left a sample
    std::vector<TBand> bands_;
};

// The memory a shaded picture of width x height pixels takes while it is
// drawn at antialias (taken within 1 .. MaxAntialias): the picture's bytes
// and, per sample of the supersampled grid, its depth and its face. The mesh
// comes on top of it.
std::uint64_t ShadedPictureBytes(int width, int height, int antialias) noexcept;

// Nothing when a picture of bytes fits within budget; else the refusal for
// the user, with both figures: "The shaded picture would need about 13 GB;
// the limit here is 6 GB; use a smaller size or antialias."
std::optional<std::string> CheckShadedMemory(std::uint64_t bytes, std::uint64_t budget);

} // namespace zeroset
