#include "surface/SampleGrid.h"

#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "expr/BatchEvaluator.h"
#include "expr/FormulaEvaluator.h"
#include "surface/AxisPositions.h"

#include <array>
#include <cmath>
#include <span>

namespace zeroset {

namespace {

static_assert(TBatchEvaluator::MaxLanes >= MaxNodesPerAxis,
              "a whole y row of the grid is one row of the batch evaluator");

// The next position along an axis: the sum rounded to a double, never
// recomputed as lower + n * h, because which nodes exist depends on this
// accumulated rounding. A sum that is not finite is the fault Checked finds in
// it: from finite positions, an overflow.
double NextPosition(double position, double h) {
    return Checked(position + h, position, h);
}

// The y positions of every row of a sampling: each row starts at the same
// bound and adds the same step, so all rows visit the same positions.
struct TRowPositions {
    std::array<double, MaxNodesPerAxis> ys{};
    int count = 0;
    double after = 0.0; // vars.Y once a row is done: the first position not sampled
};

// The positions of a row, as the node loop visits them. False when an
// addition would raise a fault: the node loop raises it in the middle of the
// first row, so such a sampling is left to the reference.
bool RowPositions(double lower, double upper, double h, TRowPositions& row) {
    const TAxisRun run = AxisPositions(lower, upper, h, row.ys);
    if (run.overflow) {
        return false;
    }
    row.count = run.count;
    row.after = run.after;
    return true;
}

// One row node by node, exactly as the reference's node loop: the value is
// stored before the error is looked at, and vars.Y is left at the failing
// node, or past the row.
TFormulaError EvaluateRowByNodes(const TCompiledFormula& compiled, const TRowPositions& row,
                                 TFormulaVariables& vars, double* out) {
    TFormulaError error = TFormulaError::None;
    for (int j = 0; j < row.count; ++j) {
        vars.Y = row.ys[static_cast<std::size_t>(j)];
        out[j] = EvaluateFormula(compiled, vars, error);
        if (error != TFormulaError::None) {
            return error;
        }
    }
    vars.Y = row.after;
    return error;
}

// The z layers a sampling of params with step h visits, for telling how far
// it has got.
int LayerCount(const SurfaceParams& params, double h) {
    std::array<double, MaxNodesPerAxis> zs{};
    return AxisPositions(params.DefZ1, params.DefZ2, h, zs).count;
}

} // namespace

TSampleGrid::TSampleGrid() : values_(NodeCount) {}

TFormulaError FillSampleGrid(const SurfaceParams& params, double h,
                             const TCompiledFormula& compiled, TFormulaVariables& vars,
                             TSampleGrid& grid) {
    return FillSampleGrid(params, h, compiled, vars, grid, {});
}

TFormulaError FillSampleGridReference(const SurfaceParams& params, double h,
                                      const TCompiledFormula& compiled, TFormulaVariables& vars,
                                      TSampleGrid& grid) {
    return FillSampleGridReference(params, h, compiled, vars, grid, {});
}

TFormulaError FillSampleGrid(const SurfaceParams& params, double h,
                             const TCompiledFormula& compiled, TFormulaVariables& vars,
                             TSampleGrid& grid, const TSampleProgress& progress) {
    TBatchEvaluator batch(compiled);
    TRowPositions row;
    if (!batch.Usable() || !RowPositions(params.DefY1, params.DefY2, h, row)) {
        return FillSampleGridReference(params, h, compiled, vars, grid, progress);
    }
    const int layers = progress ? LayerCount(params, h) : 0;
    const std::span<const double> ys(row.ys.data(), static_cast<std::size_t>(row.count));
    double* const values = grid.Data();
    int i = 0;
    int k = 0;
    // The layer and row loops of the reference, with a whole row per step.
    vars.Z = params.DefZ1;
    do {
        vars.X = params.DefX1;
        i = 0;
        do {
            ThrowIfStopRequested();
            double* const out = values + TSampleGrid::Index(i, 0, k);
            if (!batch.EvaluateRow(vars, ys, out)) {
                const TFormulaError error = EvaluateRowByNodes(compiled, row, vars, out);
                if (error != TFormulaError::None) {
                    return error;
                }
            }
            vars.Y = row.after;
            vars.X = NextPosition(vars.X, h);
            ++i;
        } while (!(vars.X > params.DefX2) && i < MaxNodesPerAxis);
        vars.Z = NextPosition(vars.Z, h);
        ++k;
        if (progress) {
            progress(k, layers);
        }
    } while (!(vars.Z > params.DefZ2) && k < MaxNodesPerAxis);
    grid.Nx = i;
    grid.Ny = row.count;
    grid.Nz = k;
    return TFormulaError::None;
}

TFormulaError FillSampleGridReference(const SurfaceParams& params, double h,
                                      const TCompiledFormula& compiled, TFormulaVariables& vars,
                                      TSampleGrid& grid, const TSampleProgress& progress) {
    const int layers = progress ? LayerCount(params, h) : 0;
    TFormulaError error = TFormulaError::None;
    double* const values = grid.Data();
    int i = 0;
    int j = 0;
    int k = 0;
    // Each loop ends when its position passes the bound ("not above" also keeps
    // a NaN position going) or when the grid's 101 samples along the axis are
    // used, so the loops end even for h <= 0 and never write past the grid.
    vars.Z = params.DefZ1;
    do {
        vars.X = params.DefX1;
        i = 0;
        do {
            vars.Y = params.DefY1;
            j = 0;
            double* const row = values + TSampleGrid::Index(i, 0, k);
            do {
                row[j] = EvaluateFormula(compiled, vars, error);
                if (error != TFormulaError::None) {
                    return error;
                }
                vars.Y = NextPosition(vars.Y, h);
                ++j;
            } while (!(vars.Y > params.DefY2) && j < MaxNodesPerAxis);
            vars.X = NextPosition(vars.X, h);
            ++i;
        } while (!(vars.X > params.DefX2) && i < MaxNodesPerAxis);
        vars.Z = NextPosition(vars.Z, h);
        ++k;
        if (progress) {
            progress(k, layers);
        }
    } while (!(vars.Z > params.DefZ2) && k < MaxNodesPerAxis);
    grid.Nx = i;
    grid.Ny = j;
    grid.Nz = k;
    return error;
}

} // namespace zeroset
