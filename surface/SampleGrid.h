// The sample grid: F at the nodes of a regular grid of cubes over the box.
#pragma once

#include "common/Types.h"
#include "common/ZeroedArray.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"
#include "expr/FormulaVariables.h"

#include <cstddef>
#include <functional>

namespace zeroset {

// 101 x 101 x 101 doubles, z index outermost, then x, then y, so that
// G(i, j, k) is element (101 k + i) * 101 + j. Allocated once, zero at start
// (each page committed only when a job first touches it), never cleared
// between jobs. Nx, Ny, Nz are the counts of the last complete sampling.
class TSampleGrid {
public:
    static constexpr std::size_t NodeCount =
        std::size_t{MaxNodesPerAxis} * MaxNodesPerAxis * MaxNodesPerAxis;

    TSampleGrid();

    static constexpr std::size_t Index(int i, int j, int k) noexcept {
        return (static_cast<std::size_t>(k) * MaxNodesPerAxis + static_cast<std::size_t>(i)) *
                   MaxNodesPerAxis +
               static_cast<std::size_t>(j);
    }
    double& G(int i, int j, int k) noexcept { return values_[Index(i, j, k)]; }
    double G(int i, int j, int k) const noexcept { return values_[Index(i, j, k)]; }
    double* Data() noexcept { return values_.Data(); }
    const double* Data() const noexcept { return values_.Data(); }

    int Nx = 0;
    int Ny = 0;
    int Nz = 0;

private:
    TZeroedArray<double> values_;
};

// Told how far a sampling has got each time a z layer is whole: the layers
// done and the layers the box has in all. Called on the sampling's thread,
// at most 101 times a sampling, so that it costs nothing next to the nodes.
using TSampleProgress = std::function<void(int layers, int total)>;

// Samples F over the box DefX1 .. DefZ2 of params (nothing else of it is read)
// with step h: the positions X, Y and Z of vars start at the lower bounds and
// grow by repeated addition of h, and an axis goes on while its new position
// is not above its upper bound (at most 101 samples an axis, whatever h is).
// Nodes are evaluated z layer by z layer, x row by x row, along y innermost,
// and each value is stored in grid before the error is looked at.
//
// Returns None when every node was evaluated; grid.Nx, Ny, Nz then hold the
// counts. Returns the first evaluation error otherwise: sampling stops at that
// node, vars hold its position, and the counts keep their earlier values. A
// TArithmeticFault from the evaluator, or from a position beyond the double
// range, propagates with the counts likewise untouched.
//
// Rows run through TBatchEvaluator; a row it cannot vouch for, and a form it
// cannot take, are evaluated node by node instead, so the values, the counts,
// the first error or fault and the variables are those of
// FillSampleGridReference. progress hears of every finished layer.
TFormulaError FillSampleGrid(const SurfaceParams& params, double h,
                             const TCompiledFormula& compiled, TFormulaVariables& vars,
                             TSampleGrid& grid);
TFormulaError FillSampleGrid(const SurfaceParams& params, double h,
                             const TCompiledFormula& compiled, TFormulaVariables& vars,
                             TSampleGrid& grid, const TSampleProgress& progress);

// The same sampling with one EvaluateFormula call per node: the definition of
// the result, kept to check FillSampleGrid against and to measure it by.
TFormulaError FillSampleGridReference(const SurfaceParams& params, double h,
                                      const TCompiledFormula& compiled, TFormulaVariables& vars,
                                      TSampleGrid& grid);
TFormulaError FillSampleGridReference(const SurfaceParams& params, double h,
                                      const TCompiledFormula& compiled, TFormulaVariables& vars,
                                      TSampleGrid& grid, const TSampleProgress& progress);

} // namespace zeroset
