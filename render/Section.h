// The section of the box by a plane across one axis: a picture of which side
// of the surface each pixel's centre lies on. Regions of pixels that the
// interval evaluation decides are filled without evaluating a point; the
// others are split, each part working on the formula simplified for its
// parent, down to small regions whose centres are evaluated one by one. Every
// pixel is exactly what EvaluateFormula gives at its centre, whatever the
// split and the number of threads.
#pragma once

#include "common/Types.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaVariables.h"
#include "expr/IntervalEvaluator.h"
#include "expr/TapeSimplifier.h"
#include "render/Picture.h"
#include "render/PictureOptions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeroset {

// What a pixel of a section shows: F <= 0, F > 0, or a fault (or an error)
// of the point evaluator at its centre.
enum class TSectionPixel : std::uint8_t { Inside, Outside, Undefined };

// The colours of a section's pixels.
inline constexpr TColor SectionInsideColor{143, 235, 255};
inline constexpr TColor SectionOutsideColor{255, 255, 230};
inline constexpr TColor SectionUndefinedColor{255, 120, 120};

// The pixels of a section: Width x Height over [U1, U2] x [V1, V2] of the
// plane, U to the right and V upwards. Pixel (c, r) is the point
// U(c) = U1 + (c + 0.5) * (U2 - U1) / Width, V(r) = V2 - (r + 0.5) * (V2 - V1) /
// Height, each computed in that order. The picture's axes are x and y for a
// plane z = V, x and z for y = V, y and z for x = V.
struct TSectionGrid {
    int Width = 0;
    int Height = 0;
    double U1 = -1.0;
    double U2 = 1.0;
    double V1 = -1.0;
    double V2 = 1.0;
    TSectionPlane Plane{};

    double U(int c) const { return U1 + (c + 0.5) * (U2 - U1) / Width; }
    double V(int r) const { return V2 - (r + 0.5) * (V2 - V1) / Height; }
    // Sets the point (u, v) of the plane into vars' X, Y and Z.
    void Place(TFormulaVariables& vars, double u, double v) const;
    // The box of the points [uLo, uHi] x [vLo, vHi] of the plane.
    TBox Box(double uLo, double uHi, double vLo, double vHi) const;
};

// The section of params' box by plane at width x height pixels.
TSectionGrid SectionGrid(const SurfaceParams& params, TSectionPlane plane, int width, int height);

// How many pixels of a section show each side.
struct TSectionStats {
    std::size_t Inside = 0;
    std::size_t Outside = 0;
    std::size_t Undefined = 0;
};

// What EvaluateFormula gives at vars: its side of the surface, or Undefined
// for an error or an arithmetic fault.
TSectionPixel SectionPixelAt(const TCompiledFormula& compiled, const TFormulaVariables& vars);

// Renders sections. Keeps the scratch of every thread from one picture to the
// next, so that a warmed-up renderer allocates nothing but its threads.
class TSectionRenderer {
public:
    // Regions are split down to squares of LeafPixels a side, evaluated pixel
    // by pixel. The calling thread splits the picture down to tiles of
    // TilePixels a side, filling what it decides on the way; the threads then
    // take the tiles left, in turn, each with the form simplified for it.
    static constexpr int LeafPixels = 8;
    static constexpr int TilePixels = 64;

    // Fills pixels (grid.Width x Grid.Height, rows from the top) with the
    // section of compiled, whose parameters K..T are taken from params, on
    // up to threads threads (0: as many as the machine has cores). A stop
    // request (common/StopRequest.h) seen between tiles throws TJobStopped
    // once every thread has ended; what a tile throws otherwise (a lack of
    // memory) is thrown likewise.
    TSectionStats Render(const TCompiledFormula& compiled, const TSectionGrid& grid,
                         const TFormulaVariables& params, int threads,
                         std::vector<TSectionPixel>& pixels);

private:
    struct TLevel {
        TSimplifyWorkspace Workspace;
        TCompiledFormula Simplified;
    };
    struct TWorker {
        std::vector<TLevel> Levels;
        TSectionStats Stats;
    };
    // A tile the calling thread left undecided, with its form.
    struct TTile {
        int C0 = 0;
        int R0 = 0;
        TCompiledFormula Form;
    };
    struct TTask;

    // The region of size pixels a side at (c0, r0): filled when form over it
    // is decided, else evaluated pixel by pixel when a leaf, else split. With
    // tiles given, an undecided region of a tile's size is queued there.
    void Region(const TTask& task, TWorker& worker, const TCompiledFormula& form, int c0, int r0,
                int size, std::size_t depth, bool queue);
    // The four quarters of a region whose form over it is form.
    void Split(const TTask& task, TWorker& worker, const TCompiledFormula& form, int c0, int r0,
               int size, std::size_t depth);

    std::vector<TWorker> workers_;
    std::vector<TTile> tiles_; // the first tileCount_ are queued
    std::size_t tileCount_ = 0;
};

// Paints pixels (picture.Width() x picture.Height(), rows from the top) into
// picture in the section's colours.
void PaintSection(const std::vector<TSectionPixel>& pixels, TPicture& picture);

} // namespace zeroset
