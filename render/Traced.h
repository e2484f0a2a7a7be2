// The traced picture: for every pixel the ray from the eye through the point
// of the picture plane that the pixel's centre stands for, and the first zero
// of F along it inside a clip region, found by interval evaluation over
// stretches of the ray so that no zero where F changes sign is missed and
// zeros where F only touches 0 show too. The eye, the picture plane and the
// window mapping are the classic picture's (ViewTransform.h), inverted: a
// point of the surface lands on the pixel the other styles put it on.
#pragma once

#include "common/Types.h"
#include "expr/BatchEvaluator.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaVariables.h"
#include "expr/IntervalEvaluator.h"
#include "expr/TapeSimplifier.h"
#include "render/Picture.h"
#include "render/PictureOptions.h"
#include "render/ViewTransform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace zeroset {

// A stretch that may hold 0 without F changing sign over it is split until
// it is no longer than this part of the clip region's diameter; one that
// still may then counts as a hit (F touches 0 there).
inline constexpr double TouchFraction = 1e-6;
// A stretch no longer than this part of the clip region's diameter across
// which F changes sign holds the ray's hit: it is narrowed by points alone.
inline constexpr double CrossFraction = 1.0 / 512.0;
// A hit is narrowed down to this part of the clip region's diameter.
inline constexpr double HitFraction = 1e-9;

// Neighbouring pixels whose hits lie farther apart along their rays than
// this part of the clip region's diameter show an edge of the surface over
// itself: both are supersampled.
inline constexpr double DepthJumpFraction = 0.01;

// The light: a key light at the eye, a weaker fill light from above left of
// the eye, light from everywhere, and the highlight of the key light.
inline constexpr double TracedAmbient = 0.12;
inline constexpr double KeyDiffuse = 0.68;
inline constexpr double FillDiffuse = 0.25;
inline constexpr double KeySpecular = 0.3;
inline constexpr double Shininess = 40.0;

// The memory a traced picture takes per pixel while it is drawn: its three
// bytes and what its centre ray found.
inline constexpr std::uint64_t TracedBytesPerPixel = 3 + 12;

// The sides of pixels one tile of the picture covers: each tile is culled as a
// whole first, then traced ray by ray.
inline constexpr int TracedTilePixels = 16;

// The touch, cross and hit lengths of a ray, in units of its parameter t.
struct TRayLengths {
    double Touch = 0.0;
    double Cross = 0.0;
    double Hit = 0.0;
};

// Those lengths along a direction of the given length, for a clip region of
// the given diameter.
inline TRayLengths RayLengths(double diameter, double length) noexcept {
    return {TouchFraction * diameter / length, CrossFraction * diameter / length,
            HitFraction * diameter / length};
}

struct TTracedOptions {
    // Samples along each side of a pixel where the picture is supersampled:
    // 1, 2 or 4 (others are taken as the largest of these not above them, and 1
    // below 1).
    int Antialias = 2;
    // How many threads trace; 0 takes one per core. The picture is the
    // same, bit for bit, for any number.
    int Threads = 0;
};

// Figures of one traced picture.
struct TTracedStats {
    std::size_t Rays = 0;               // rays traced, the supersamples included
    std::size_t HitPixels = 0;          // pixels whose centre ray met the surface
    std::size_t SupersampledPixels = 0; // pixels traced k x k
    std::size_t UndefinedPixels = 0;    // pixels one of whose rays met a point where F fails
    std::size_t Evaluations = 0;        // evaluations of F, at points and over boxes
};

// The clip region over a box: its kind, the box, and the ball's centre and
// radius.
struct TClip {
    TClipRegion Region = TClipRegion::Box;
    TBox Box;
    TVector3 Centre;
    double Radius = 0.0;
    // The region's diameter: the box's diagonal, or twice the radius.
    double Diameter = 0.0;
};

// The clip region of kind region over box (each side lo <= hi).
TClip MakeClip(const TBox& box, TClipRegion region) noexcept;

// What one ray met: whether it hit the surface and where (at Eye + T D, D
// the ray's direction through the picture plane at T = 1), which side of the
// surface it came from, the gradient there, and whether it met a point
// where F fails on the way.
struct TRayHit {
    bool Hit = false;
    bool PositiveSide = false; // the side where F > 0 faces the eye
    bool Undefined = false;
    double T = 0.0;
    double Distance = 0.0; // from the eye to the hit
    TVector3 Normal;       // unit, toward the eye; zero where the gradient vanishes
    TVector3 ToEye;        // unit, from the hit toward the eye
};

// The colour of a hit: the side picks the base colour, the key light at the
// eye, the fill light and the highlight scale and brighten it. A hit without
// a normal is lit as facing the eye.
TColor ShadeHit(const TRayHit& hit, const TViewState& view) noexcept;

// The direction of the ray from view.Eye through the picture-plane point
// whose plane coordinates are those of the picture position (column, row):
// the inverse of ColumnOf/RowOf and PlaneCoords before rounding.
TVector3 RayDirection(const TViewState& view, double column, double row) noexcept;

// Traces pictures. Keeps the scratch of its threads and its per-pixel
// buffers from one picture to the next, so that a warmed-up renderer
// allocates, per picture, only its threads and a batch evaluator for each
// thread, and one more for each tile whose slab simplifies the form; never
// per ray.
class TTracedRenderer {
public:
    // Draws the surface F = 0 of compiled (K..T from params) inside clip,
    // seen through view (set with SetWindow for the picture's size and
    // SetPerspective) into the whole of picture. A stop request
    // (common/StopRequest.h) seen between tiles throws TJobStopped once every
    // thread has ended; what a tile throws otherwise is thrown likewise.
    TTracedStats Render(const TCompiledFormula& compiled, const TFormulaVariables& params,
                        const TClip& clip, const TViewState& view, const TTracedOptions& options,
                        TPicture& picture);

    // Traces the one ray through the picture position (column, row) with the
    // whole formula, on its own: marched front to back by intervals over
    // stretches of it, as Render searches the stretches its slope bound
    // does not clear.
    // evaluations, when given, is increased by the evaluations it made.
    static TRayHit TraceRay(const TCompiledFormula& compiled, const TFormulaVariables& params,
                            const TClip& clip, const TViewState& view, double column, double row,
                            std::size_t* evaluations = nullptr);

private:
    // The centre ray's result of a pixel, as the second pass compares it.
    struct TPixelTrace {
        float Distance = 0.0F;
        std::uint8_t Hit = 0;
        std::uint8_t Side = 0;
        std::uint8_t Undefined = 0;
        TColor Colour;
    };
    // The depth pieces a tile's slab is cut into, front to back.
    static constexpr int SlabPieces = 64;
    // Each piece is cut into this many cells along the rays for the ranges of
    // dF/dt: a shorter box gives a closer range, and each range serves all
    // the rays of a tile.
    static constexpr int SlopeCells = 4;
    // A tile, after its cull: empty, or the form simplified for its slab and
    // the ray parameter before which no ray of the tile meets a zero; its
    // slab's pieces, and for each whether F may be 0 over it (1), may not
    // (0) or is not known yet (-1). Directions holds the directions D of
    // all the tile's rays, the corner rays' box.
    struct TTile {
        bool Empty = false;
        double Start = 0.0;
        TCompiledFormula Form;
        std::array<TVector3, 4> Corners{};
        double SlabLo = 0.0;
        double SlabHi = 0.0;
        int FirstPiece = SlabPieces;
        std::array<std::int8_t, SlabPieces> Held{};
        TBox Directions;
    };
    // One ray of a batch: its direction, its stretch inside the clip region,
    // its lengths, and where its search stands.
    struct TBatchRay {
        TVector3 D;
        double T0 = 0.0;
        double T1 = 0.0;
        TRayLengths Lengths;
        bool Done = false;
        bool Undefined = false;
        // The last sample of the run through consecutive pieces (when Window
        // is 1; its value NaN where F failed), the last where F did not fail,
        // and a bracket [Ta, Tb] across which F changes sign, narrowed in
        // turn.
        int Window = 0;
        double LastT = 0.0;
        double LastF = 0.0;
        double Clear = 0.0; // no zero before it from the last sample on
        int LastStep = -1;  // the piece's sample depth the last sample was at, or -1
        double FiniteT = 0.0;
        double FiniteF = 0.0;
        bool Bracketed = false;
        double Ta = 0.0;
        double Tb = 0.0;
        double Fa = 0.0;
        double Fb = 0.0;
        double Near = 0.0;
        int KeptSide = 0;
        int Steps = 0;
        // The parameter being tried: a sample's, or a secant step's and at
        // last the hit's.
        double Tm = 0.0;
    };
    // What a thread keeps from tile to tile, sized once: the simplifier's
    // room, the rays of a batch and their results, and the lanes handed to
    // the batch evaluator.
    struct TWorker {
        TSimplifyWorkspace Workspace;
        TTracedStats Stats;
        // The batch evaluator of the whole form, made once a picture, and
        // that of the last tile whose form is simplified; Current is the one
        // for the tile BatchFor.
        std::unique_ptr<TBatchEvaluator> WholeBatch;
        std::unique_ptr<TBatchEvaluator> Batch;
        TBatchEvaluator* Current = nullptr;
        const TTile* BatchFor = nullptr;
        std::vector<TBatchRay> Rays;
        std::vector<TRayHit> Hits;
        std::vector<int> Lanes;
        std::vector<int> Sampled;
        std::vector<int> Active;
        std::vector<double> X;
        std::vector<double> Y;
        std::vector<double> Z;
        std::vector<double> Values;
        std::vector<double> FineT;
        // For the tile being traced, the range of dF/dt over each cell of
        // its slab along every ray of the tile: NaN until it is needed,
        // infinite where F has no bounded slope there. A piece's cells are
        // set to NaN when the batch first meets the piece (SlopeKnown);
        // StepCells holds the cells of each sample depth of the piece being
        // sampled.
        std::array<TInterval, SlabPieces * SlopeCells> Slope{};
        std::array<std::uint8_t, SlabPieces> SlopeKnown{};
        std::vector<std::pair<int, int>> StepCells;
    };
    struct TTask;

    void CullTile(const TTask& task, TWorker& worker, int index);
    static double PieceStart(const TTile& tile, int piece) noexcept;
    bool PieceHeld(const TTask& task, TWorker& worker, TTile& tile, int piece);
    static TInterval SlopeOver(const TTask& task, TWorker& worker, const TTile& tile, int piece,
                               double lo, double hi);
    static int CellOf(const TTile& tile, int piece, double t, double slack) noexcept;
    static TInterval CellsSlope(const TTask& task, TWorker& worker, const TTile& tile, int piece,
                                int firstCell, int lastCell);
    void EvaluateLanes(const TTask& task, TWorker& worker, const TTile& tile, std::size_t begin,
                       std::size_t end);
    void EvaluateOneByOne(const TTask& task, TWorker& worker, const TTile& tile, std::size_t first,
                          std::size_t last);
    void NarrowBrackets(const TTask& task, TWorker& worker, const TTile& tile, int count);
    void TraceBatch(const TTask& task, TWorker& worker, TTile& tile, int count);

    void TraceTile(const TTask& task, TWorker& worker, int index);
    void SmoothTile(const TTask& task, TWorker& worker, int index);

    std::vector<TPixelTrace> pixels_;
    std::vector<TTile> tiles_;
    std::vector<TWorker> workers_;
};

} // namespace zeroset
