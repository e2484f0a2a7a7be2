// Evaluating a compiled formula over a whole row of y positions at once.
#pragma once

#include "common/Types.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaVariables.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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
// change of those, with X once per row. Items that depend on Y and constants
// alone (y^2, sin(y)) are computed over the whole row once and kept while the
// row's Y positions stay the same bit for bit, as they do from row to row of a
// grid. The rest runs as one program over blocks of a few vector registers of
// lanes, every step of a block kept in registers, with the same operations on
// the same values as EvaluateFormula, so each lane gets the same bits.
//
// A row is either clean, and then every value is exactly what EvaluateFormula
// gives at that point without any error or fault, or it is suspect: some lane
// met a domain test, a number that is not finite, or a conversion out of
// range. A suspect row says nothing about which point faulted first or how;
// the caller evaluates it again node by node with EvaluateFormula, which gives
// the exact first fault. Allocates once, at construction; never throws while
// evaluating.
//
// Prepared for points instead (TBatchLanes::Points), every lane has its own X,
// Y and Z: what depends on any of them runs over the lanes, the rest once per
// change of K..T, with the same bits and the same clean or suspect answer.
enum class TBatchLanes : std::uint8_t {
    Row,    // lanes share X and Z (EvaluateRow)
    Points, // lanes are any points (EvaluatePoints)
};

class TBatchEvaluator {
public:
    // The longest row: a whole row of the largest mesh grid.
    static constexpr int MaxLanes = 2048;
    // Rows are padded to whole blocks of LaneBlock lanes: a whole AVX-512
    // register of doubles.
    static constexpr int LaneBlock = 8;
    // The lanes of the widest block the program runs at once.
    static constexpr int MaxBlockLanes = 64;
    static_assert(MaxLanes >= MaxNodesPerAxis, "a row of the picture's grid is one pass");
    static_assert(MaxBlockLanes % LaneBlock == 0, "wide blocks are whole blocks");

    // unit falls back to Portable where the processor does not support it.
    explicit TBatchEvaluator(const TCompiledFormula& compiled, TVectorUnit unit = BestVectorUnit(),
                             TBatchLanes lanes = TBatchLanes::Row);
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

    // F at (xs[l], ys[l], zs[l]) with vars.K..T into out[l], for the 1 to
    // MaxLanes points (the three spans of one length; vars.X..Z are not
    // read), clean or suspect as EvaluateRow. Only for an evaluator prepared
    // for points; one prepared for rows gives false, as EvaluateRow does for
    // one prepared for points.
    bool EvaluatePoints(const TFormulaVariables& vars, std::span<const double> xs,
                        std::span<const double> ys, std::span<const double> zs,
                        double* out) noexcept;

    // How a step reads an operand: a lane buffer, or one value for all lanes.
    enum class TForm : std::uint8_t { LaneLane, LaneUniform, UniformLane, Lane, Uniform };

    // One item of the form once its operands are known, run over a whole row
    // (or block) by its kernel. Lane operands are offsets into the lane
    // buffers, uniform ones indices of values.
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

    // Where an instruction of the block program finds an operand: the
    // accumulator (the last value made, in registers), the top of the block's
    // stack of earlier values, a lane buffer of the whole row (Y or a value of
    // Y alone), or a uniform value.
    enum class TSource : std::uint8_t { None, Accumulator, Stack, Buffer, Uniform };

    // One instruction of the block program; its result is the accumulator.
    struct TInstruction {
        std::uint8_t kind = 0;      // what it does, with its operands' sources
        bool spill = false;         // first push the accumulator onto the stack
        bool negative = false;      // a whole power below zero...
        std::int32_t magnitude = 0; // ...and its magnitude
        int slot = 0;               // the stack slot pushed or popped
        int uniform = 0;            // the index of a uniform operand
        int buffer = 0;             // the offset of a lane buffer operand
        // The rest, any operation, through the kernel of its step.
        TSource leftSource = TSource::None;
        TSource rightSource = TSource::None;
        TStep step;
    };

    // The block program and where its lanes live, for the kernels that run it.
    struct TProgram {
        const TInstruction* instructions = nullptr;
        int length = 0;
        double* lanes = nullptr;
        double* uniforms = nullptr;
        int stackOffset = 0;
        int scratchOffset = 0;
        int resultOffset = 0;
    };
    using TRowRunner = bool (*)(const TProgram& program, int count, int width);

private:
    // Uniform values: one per item (so a value is never overwritten while a
    // later step still needs it), then the variables X, Z, K, N, R, S, T from
    // variableBase_ on.
    static constexpr int VariableCount = 7;
    static constexpr std::size_t LayerVariables = 6; // Z, K, N, R, S, T
    // Room for a row of lanes, rounded up to whole blocks, so that each lane
    // buffer starts on a cache line as the first one does.
    static constexpr int LaneStride = (MaxLanes + LaneBlock - 1) / LaneBlock * LaneBlock;
    static_assert(LaneStride * sizeof(double) % 64 == 0, "lane buffers start on cache lines");
    static_assert(MaxBlockLanes * sizeof(double) % 64 == 0, "stack slots start on cache lines");

    void Prepare(const TCompiledFormula& compiled, TVectorUnit unit);
    // The rest of a row or of points once the lane buffers hold their
    // positions: the values of the lanes alone (when not kept), the layer's
    // and the row's uniform steps, and the block program.
    bool Finish(const TFormulaVariables& vars, int count, int width, double* out) noexcept;

    bool usable_ = false;
    bool points_ = false;
    // Uniform steps with constant operands only: run once, here remembered.
    bool constantsSuspect_ = false;
    // Where the final value is: a uniform value, a lane buffer of Y alone,
    // or the block program's accumulator.
    TSource resultSource_ = TSource::Uniform;
    int resultIndex_ = 0;
    // Uniform steps that depend on no more than the layer variables run only
    // when those change; the rest of the uniform steps run once per row.
    int layerStepCount_ = 0;
    int rowStepCount_ = 0;
    int yStepCount_ = 0;
    int instructionCount_ = 0;
    bool layerKnown_ = false;
    bool layerSuspect_ = false;
    // The values of Y alone are those of the yCount_ positions in the first
    // lane buffer, when yKnown_.
    bool yKnown_ = false;
    int yCount_ = 0;
    std::array<double, LayerVariables> layer_{};
    // Sized once for the form, at construction.
    std::vector<TStep> layerSteps_;
    std::vector<TStep> rowSteps_;
    std::vector<TStep> ySteps_;
    std::vector<TInstruction> instructions_;
    TProgram program_;
    TRowRunner runRow_ = nullptr;
    int variableBase_ = 0;
    std::vector<double> uniforms_;
    std::unique_ptr<double[]> laneStorage_;
    double* lanes_ = nullptr; // laneStorage_ aligned to a cache line
};

} // namespace zeroset
