#include "surface/MeshSampling.h"

#include "expr/FormulaEvaluator.h"
#include "surface/AxisPositions.h"
#include "surface/GridStep.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>

namespace zeroset {

namespace {

// The positions of one axis as the picture's sampling finds them, up to cap.
// Returns whether an addition went beyond the double range.
bool AccumulatePositions(double lower, double upper, double h, int cap,
                         std::vector<double>& positions) {
    positions.resize(static_cast<std::size_t>(std::max(cap, 1)));
    const TAxisRun run = AxisPositions(lower, upper, h, positions);
    positions.resize(static_cast<std::size_t>(run.count));
    return run.overflow;
}

// Makes the last node of an axis its upper bound, so that a closed solid
// reaches the box's face: the accumulated rounding leaves the last position a
// little short of the bound, or stops one node before it when the next sum
// lands a little above. A last position within half a step of the bound
// becomes the bound; otherwise the bound is one more node while there is room
// for it. A box shorter than a step (one position) keeps its single node.
void EndAtUpperBound(double upper, double h, int cap, std::vector<double>& positions) {
    if (positions.size() < 2 || !(positions.back() < upper)) {
        return;
    }
    if (upper - positions.back() < h / 2) {
        positions.back() = upper;
    } else if (static_cast<int>(positions.size()) < cap) {
        positions.push_back(upper);
    }
}

} // namespace

TMeshAxes MeshAxes(const SurfaceParams& params, TAxisEnd end) {
    TMeshAxes axes;
    axes.h = GridStep(params);
    const int cap = params.NodalPoints;
    const bool overflowX = AccumulatePositions(params.DefX1, params.DefX2, axes.h, cap, axes.x);
    const bool overflowY = AccumulatePositions(params.DefY1, params.DefY2, axes.h, cap, axes.y);
    const bool overflowZ = AccumulatePositions(params.DefZ1, params.DefZ2, axes.h, cap, axes.z);
    const int lastRow = static_cast<int>(axes.x.size()) - 1;
    if (overflowY) {
        axes.overflowLayer = 0;
        axes.overflowRow = 0;
    } else if (overflowX) {
        axes.overflowLayer = 0;
        axes.overflowRow = lastRow;
    } else if (overflowZ) {
        axes.overflowLayer = static_cast<int>(axes.z.size()) - 1;
        axes.overflowRow = lastRow;
    } else if (end == TAxisEnd::UpperBound) {
        EndAtUpperBound(params.DefX2, axes.h, cap, axes.x);
        EndAtUpperBound(params.DefY2, axes.h, cap, axes.y);
        EndAtUpperBound(params.DefZ2, axes.h, cap, axes.z);
    }
    return axes;
}

bool TMeshFault::Precedes(const TMeshFault& other) const noexcept {
    return std::tie(k, i, j) < std::tie(other.k, other.i, other.j);
}

TMeshSampler::TMeshSampler(const TMeshAxes& axes, const TCompiledFormula& compiled,
                           const TFormulaVariables& parameters)
    : axes_(axes), compiled_(compiled), batch_(compiled), vars_(parameters) {}

bool TLayerSource::SampleRows(int k, double* out, std::size_t rowStride, TLayerRows& rows,
                              TMeshFault& fault) {
    std::fill(rows.fills, rows.fills + rows.rows, TRowFill::Written);
    rows.evaluated = std::uint64_t(rows.rows) * std::uint64_t(rows.columns);
    return SampleLayer(k, out, rowStride, fault);
}

bool TMeshSampler::SampleLayer(int k, double* out, std::size_t rowStride, TMeshFault& fault) {
    const int nx = static_cast<int>(axes_.x.size());
    const int ny = static_cast<int>(axes_.y.size());
    for (int i = 0; i < nx; ++i) {
        if (!SampleRun(k, i, 0, ny, out + static_cast<std::size_t>(i) * rowStride, fault)) {
            return false;
        }
        if (axes_.overflowLayer == k && axes_.overflowRow == i) {
            fault = TMeshFault{};
            fault.arithmetic = TFaultKind::Overflow;
            fault.i = i;
            fault.j = ny - 1;
            fault.k = k;
            fault.point = {vars_.X, axes_.y.back(), vars_.Z};
            return false;
        }
    }
    return true;
}

bool TMeshSampler::SampleRun(int k, int i, int j0, int count, double* out, TMeshFault& fault) {
    vars_.Z = axes_.z[static_cast<std::size_t>(k)];
    vars_.X = axes_.x[static_cast<std::size_t>(i)];
    // The batch evaluator takes at most MaxLanes points a pass; values are
    // per node, so the pieces give the same bits as one long row.
    for (int done = 0; done < count; done += TBatchEvaluator::MaxLanes) {
        const int piece = std::min(TBatchEvaluator::MaxLanes, count - done);
        const std::span<const double> ys(axes_.y.data() + j0 + done,
                                         static_cast<std::size_t>(piece));
        if (!batch_.EvaluateRow(vars_, ys, out + done) &&
            !SamplePieceByNodes(i, j0 + done, piece, k, out + done, fault)) {
            return false;
        }
    }
    return true;
}

// A piece the batch evaluator found suspect, again with EvaluateFormula node
// by node, which tells the first fault and its kind.
bool TMeshSampler::SamplePieceByNodes(int i, int j0, int count, int k, double* out,
                                      TMeshFault& fault) {
    for (int n = 0; n < count; ++n) {
        const int j = j0 + n;
        vars_.Y = axes_.y[static_cast<std::size_t>(j)];
        TFormulaError error = TFormulaError::None;
        std::optional<TFaultKind> arithmetic;
        try {
            out[n] = EvaluateFormula(compiled_, vars_, error);
        } catch (const TArithmeticFault& raised) {
            arithmetic = raised.Kind();
        }
        if (error != TFormulaError::None || arithmetic) {
            fault = TMeshFault{};
            fault.error = error;
            fault.arithmetic = arithmetic;
            fault.i = i;
            fault.j = j;
            fault.k = k;
            fault.point = {vars_.X, vars_.Y, vars_.Z};
            return false;
        }
    }
    return true;
}

} // namespace zeroset
