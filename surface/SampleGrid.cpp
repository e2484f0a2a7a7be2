#include "surface/SampleGrid.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaEvaluator.h"

#include <cmath>

namespace zeroset {

namespace {

// The next position along an axis: the sum rounded to a double, never
// recomputed as lower + n * h, because which nodes exist depends on this
// accumulated rounding. A sum beyond the double range is the overflow fault.
double NextPosition(double position, double h) {
    const double next = position + h;
    if (std::isinf(next) && std::isfinite(position) && std::isfinite(h)) {
        RaiseFault(TFaultKind::Overflow);
    }
    return next;
}

} // namespace

// make_unique value-initialises, so a new grid is all zeros.
TSampleGrid::TSampleGrid() : values_(std::make_unique<double[]>(NodeCount)) {}

TSampleGrid& SampleGrid() {
    static TSampleGrid grid;
    return grid;
}

TFormulaError FillSampleGrid(const SurfaceParams& params, double h,
                             const TCompiledFormula& compiled, TFormulaVariables& vars,
                             TSampleGrid& grid) {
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
    } while (!(vars.Z > params.DefZ2) && k < MaxNodesPerAxis);
    grid.Nx = i;
    grid.Ny = j;
    grid.Nz = k;
    return error;
}

} // namespace zeroset
