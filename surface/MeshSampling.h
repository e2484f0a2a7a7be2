// Sampling F for a mesh: a grid of any size, one z layer at a time.
#pragma once

#include "common/ArithmeticFault.h"
#include "common/Types.h"
#include "expr/BatchEvaluator.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"
#include "expr/FormulaVariables.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace zeroset {

// The most nodal points a mesh job takes along the longest side of the box.
inline constexpr int MaxMeshNodalPoints = 16001;

// The node positions of a mesh job along each axis, found the way the
// picture's sampling finds them: from the lower bound, adding h again and
// again while the position is not above the upper bound. Where the two grids
// overlap the positions are the same doubles; a mesh's last node on each axis
// is then moved to, or added at, the upper bound (see TAxisEnd).
struct TMeshAxes {
    double h = 0.0;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
    // When an addition went beyond the double range, the row (k, i) after
    // which the picture's sampling raises its overflow fault: it steps to the
    // next position at the end of every row, so an overflowing y fires after
    // the first row, an overflowing x after the last row of the first layer,
    // an overflowing z after the last row of the last layer.
    std::optional<int> overflowLayer;
    int overflowRow = 0;
};

// Where the last node of each axis lies.
enum class TAxisEnd {
    // Where the accumulated positions end, as in the picture's grid.
    Accumulated,
    // At the box's upper bound: a last position within half a step of it
    // becomes the bound, and a bound further away is one more node (when
    // NodalPoints leaves room). An axis of one node, and axes whose positions
    // left the double range, are left as accumulated.
    UpperBound,
};

// Reads NodalPoints and the box. h = GridStep(params), and each axis holds
// at most NodalPoints positions (the loop stops there as well, so a step too
// small to move a position still ends it). NodalPoints must be from 2 to
// MaxMeshNodalPoints; GridStep's faults propagate.
TMeshAxes MeshAxes(const SurfaceParams& params, TAxisEnd end = TAxisEnd::UpperBound);

// The first node whose evaluation fails, in the order z, x, y, and how it
// failed: a formula error, or an arithmetic fault.
struct TMeshFault {
    TFormulaError error = TFormulaError::None;
    std::optional<TFaultKind> arithmetic;
    int i = 0;
    int j = 0;
    int k = 0;
    TVector3 point;

    bool Happened() const noexcept { return error != TFormulaError::None || arithmetic; }
    // Whether this fault comes before other in the sampling order.
    bool Precedes(const TMeshFault& other) const noexcept;
};

// The smallest and largest value F took at the nodes sampled so far; empty
// (smallest > largest) before the first. Both are order-independent: a zero
// is kept as +0 whichever sign it came with, so the range is the same bits
// whichever threads sampled which layers. Samples are never NaN (a node
// that gives no number is a fault and ends the job).
struct TSampleRange {
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();

    bool Empty() const noexcept { return !(smallest <= largest); }
    // Widens this range to hold other as well.
    void Merge(const TSampleRange& other) noexcept {
        // Adding +0 turns -0 into +0 and leaves every other value as it is.
        smallest = (other.smallest < smallest ? other.smallest : smallest) + 0.0;
        largest = (other.largest > largest ? other.largest : largest) + 0.0;
    }
};

// What a layer source wrote of each row of a layer.
enum class TRowFill : std::uint8_t {
    // Every node of the row has a value whose sign is the node's; nodes the
    // extraction reads values of hold their very samples.
    Written,
    // Nothing written: every node of the row is known to be positive, or
    // known not to be (then below 0), so no grid edge that starts in the row
    // along it crosses, and no crossing needs its values.
    Positive,
    NotPositive,
};

// A piece of a written row: nodes first .. end - 1, sampled (Written), or
// not sampled and known to be positive, or known to be below 0 (their
// values then left unwritten).
struct TRowSegment {
    int row = 0;
    int first = 0;
    int end = 0;
    TRowFill fill = TRowFill::Written;
};

// Nodes of each row of a layer, by pieces: row i's are
// pieces[start[i] .. start[i + 1]), in order and apart, each nodes first ..
// end - 1.
struct TRowPieces {
    struct TPiece {
        std::uint32_t first;
        std::uint32_t end;
    };
    std::vector<std::uint32_t> start; // one per row, and one more
    std::vector<TPiece> pieces;
};

// The row-by-row side of a sampled layer.
struct TLayerRows {
    TRowFill* fills = nullptr; // one per row of the layer, set by the source
    std::size_t rows = 0;      // rows (x positions) of the layer
    std::size_t columns = 0;   // nodes of a row (y positions)
    // The nodes whose F the source evaluated for this layer.
    std::uint64_t evaluated = 0;
    // Where given, the source may describe written rows piece by piece, in
    // row order, each such row covered by its pieces in order; a written row
    // without pieces has every value written. Cleared by the caller.
    std::vector<TRowSegment>* segments = nullptr;
    // Whether range holds the range of the layer's samples: a source that
    // writes values that are no samples says so; otherwise the range is taken
    // from the written values.
    bool ranged = false;
    TSampleRange range;
};

// Where the samples of a mesh come from, one z layer at a time: F at node
// (i, j) of layer k into out[i * rowStride + j]. True when the whole layer
// is there; false at the first fault in x, y order, described in fault.
class TLayerSource {
public:
    virtual ~TLayerSource() = default;
    virtual bool SampleLayer(int k, double* out, std::size_t rowStride, TMeshFault& fault) = 0;
    // The same, and says per row what was written (rows.fills, one per
    // x position) and what it cost; rows.ranged and rows.range start cleared.
    // This one writes every row, counting every node as evaluated.
    virtual bool SampleRows(int k, double* out, std::size_t rowStride, TLayerRows& rows,
                            TMeshFault& fault);
};

// Evaluates whole layers of one mesh job. Each value is exactly what
// EvaluateFormula gives at the node: rows go through TBatchEvaluator in
// pieces of up to its MaxLanes, and a piece it cannot vouch for is evaluated
// again node by node. One sampler per thread; allocates only at construction.
class TMeshSampler : public TLayerSource {
public:
    // parameters gives K..T, the job's parameters; its X, Y and Z are not read.
    TMeshSampler(const TMeshAxes& axes, const TCompiledFormula& compiled,
                 const TFormulaVariables& parameters = {});

    // Writes F at node (i, j) of layer k to out[i * rowStride + j]. Returns
    // true when every node of the layer was evaluated; false at the first
    // fault in x, y order, described in fault (the values of the nodes after
    // it are then of no meaning).
    bool SampleLayer(int k, double* out, std::size_t rowStride, TMeshFault& fault) override;

    // Writes F at nodes j0 .. j0 + count - 1 of row i of layer k to out[0 ..
    // count - 1], with the same bits as SampleLayer; false at the first
    // fault among them, in j order. The axes' overflow is not raised here.
    bool SampleRun(int k, int i, int j0, int count, double* out, TMeshFault& fault);

private:
    bool SamplePieceByNodes(int i, int j0, int count, int k, double* out, TMeshFault& fault);

    const TMeshAxes& axes_;
    const TCompiledFormula& compiled_;
    TBatchEvaluator batch_;
    TFormulaVariables vars_;
};

} // namespace zeroset
