// Evaluating a compiled formula over a whole row of y positions at once.
#pragma once

#include "common/Types.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaVariables.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace zeroset {

// The vector instructions the lane loops are compiled for. Each gives the same
// bits (only IEEE additions, multiplications and divisions, and the same
// library calls), so the choice is one of speed only.
enum class TVectorUnit : std::uint8_t {
    Portable, // any x86-64 (SSE2), or any other processor
    Avx2,
    Avx512,
};

// Whether this processor runs unit's code.
bool Supports(TVectorUnit unit) noexcept;
// The fastest unit this processor supports.
TVectorUnit BestVectorUnit() noexcept;

// One compiled formula prepared for rows of up to MaxLanes points that share
// X, Z and K..T and differ in Y. Items that do not depend on Y are computed
// as single values: from constants alone once, from Z and K..T once per
// change of those, with X once per row. The rest runs item by item over all
// the row's points ("lanes"), with the same operations on the same values as
// EvaluateFormula, so each lane gets the same bits.
//
// A row is either clean, and then every value is exactly what EvaluateFormula
// gives at that point without any error or fault, or it is suspect: some lane
// met a domain test, a number that is not finite, or a conversion out of
// range. A suspect row says nothing about which point faulted first or how;
// the caller evaluates it again node by node with EvaluateFormula, which gives
// the exact first fault. Allocates once, at construction; never throws while
// evaluating.
class TBatchEvaluator {
public:
    // A whole row of the sample grid.
    static constexpr int MaxLanes = MaxNodesPerAxis;
    // Lanes per pass of the lane loops: a whole AVX-512 register of doubles.
    static constexpr int LaneBlock = 8;

    // unit falls back to Portable where the processor does not support it.
    explicit TBatchEvaluator(const TCompiledFormula& compiled, TVectorUnit unit = BestVectorUnit());
    ~TBatchEvaluator();
    TBatchEvaluator(const TBatchEvaluator&) = delete;
    TBatchEvaluator& operator=(const TBatchEvaluator&) = delete;

    // False for a form whose operands do not add up (one missing, or more
    // than one value at the end): EvaluateFormula reports those, together
    // with whatever faults come first, and the caller must use it alone.
    bool Usable() const noexcept { return usable_; }

    // F at (vars.X, ys[l], vars.Z) with vars.K..T into out[l], for the 1 to
    // MaxLanes positions of ys (vars.Y is not read). Returns true for a clean
    // row, false for a suspect one, whose out is left untouched. A form that
    // is not Usable gives false for every row.
    bool EvaluateRow(const TFormulaVariables& vars, std::span<const double> ys,
                     double* out) noexcept;

    // How a step reads an operand: a lane buffer, or one value for all lanes.
    enum class TForm : std::uint8_t { LaneLane, LaneUniform, UniformLane, Lane, Uniform };

    // One item of the form once its operands are known. Lane operands are
    // offsets into the lane buffers, uniform ones indices of values.
    struct TStep {
        // A row of count lanes padded to width, a multiple of LaneBlock.
        using TKernel = bool (*)(const TStep& step, double* lanes, double* uniforms, int count,
                                 int width);
        TKernel kernel = nullptr;
        unsigned char code = 0;
        TForm form = TForm::Uniform;
        bool constantExponent = false; // "^" whose exponent is a constant...
        bool wholeExponent = false;    // ...and a whole one, power
        std::int32_t power = 0;
        int result = 0;
        int left = 0;
        int right = 0;
    };

private:
    // Uniform values: one per item (so a value is never overwritten while a
    // later step still needs it), then the variables X, Z, K, N, R, S, T.
    static constexpr int VariableBase = MaxFormulaItems;
    static constexpr int UniformCount = MaxFormulaItems + 7;
    static constexpr std::size_t LayerVariables = 6; // Z, K, N, R, S, T
    // Room for a row of lanes, rounded up to whole blocks, so that each lane
    // buffer starts on a cache line as the first one does.
    static constexpr int LaneStride = (MaxLanes + LaneBlock - 1) / LaneBlock * LaneBlock;
    static_assert(LaneStride * sizeof(double) % 64 == 0, "lane buffers start on cache lines");

    void Prepare(const TCompiledFormula& compiled, TVectorUnit unit);

    bool usable_ = false;
    // Uniform steps with constant operands only: run once, here remembered.
    bool constantsSuspect_ = false;
    bool resultIsLane_ = false;
    int resultIndex_ = 0;
    // Uniform steps that depend on no more than the layer variables run only
    // when those change; the rest of the uniform steps run once per row.
    int layerStepCount_ = 0;
    int rowStepCount_ = 0;
    int laneStepCount_ = 0;
    bool layerKnown_ = false;
    bool layerSuspect_ = false;
    std::array<double, LayerVariables> layer_{};
    std::array<TStep, MaxFormulaItems> layerSteps_{};
    std::array<TStep, MaxFormulaItems> rowSteps_{};
    std::array<TStep, MaxFormulaItems> laneSteps_{};
    std::array<double, UniformCount> uniforms_{};
    std::unique_ptr<double[]> laneStorage_;
    double* lanes_ = nullptr; // laneStorage_ aligned to a cache line
};

} // namespace zeroset
