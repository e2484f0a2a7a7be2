// How a picture is made beyond the classic job: the painting order of the
// classic style, the shaded style and its settings, and the picture's size.
// The defaults give the classic picture, 500 x 500, bit for bit.
#pragma once

#include "common/Types.h"

#include <cstdint>

namespace zeroset {

// The style of a picture: the classic filled triangles with black edges, the
// mesh drawn with a depth buffer and lit from the eye, the section of the
// box by a plane across one axis (TSectionPlane), or the surface traced ray
// by ray.
enum class TPictureStyle { Classic, Shaded, Section, Traced };

// Where the traced style looks for the surface: the box itself, or the ball
// about its centre whose radius is half the box's shortest side.
enum class TClipRegion : std::uint8_t { Box, Sphere };

// The axis a section's plane is held fixed on.
enum class TSectionAxis { X, Y, Z };

// The plane of a section: Axis = Value.
struct TSectionPlane {
    TSectionAxis Axis = TSectionAxis::Z;
    double Value = 0.0;
};

// The order in which the classic style paints its cells: the extraction's
// own order, or from far to near as seen from the eye.
enum class TPaintOrder { Classic, Depth };

// How the shaded style lights its triangles: each in one flat shade, or
// smoothly, the normals of its corners (from the gradient) mixed across it.
enum class TShading { Flat, Smooth };

// Edges of the shaded style: only while triangles are large on screen, always
// or never.
enum class TEdgeMode { Auto, On, Off };

struct TPictureOptions {
    TPictureStyle Style = TPictureStyle::Classic;
    TPaintOrder Order = TPaintOrder::Classic;
    int Width = PictureWidth;
    int Height = PictureHeight;
    TEdgeMode Edges = TEdgeMode::Auto;
    TShading Shading = TShading::Flat; // of the shaded style
    int Antialias = 2;       // supersampling factor of the shaded and traced styles: 1, 2 or 4
    TSectionPlane Section{}; // the plane of the section style
    TClipRegion Clip = TClipRegion::Box; // the clip region of the traced style
};

} // namespace zeroset
