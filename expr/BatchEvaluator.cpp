#include "expr/BatchEvaluator.h"

#include "expr/Operations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace zeroset {

namespace {

using TStep = TBatchEvaluator::TStep;
using TForm = TBatchEvaluator::TForm;

constexpr int LaneBlock = TBatchEvaluator::LaneBlock;

// Why a clean row needs no more checks than those of the marking policy
// (expr/Operations.h) and the one on the final value: EvaluateFormula raises
// an arithmetic fault only where a result is not finite (or at a conversion
// to a 32-bit integer out of range, which the policy marks). An infinity or
// NaN, once made, passes through +, -, *, negation, SQR, ABS, SIN, COS, LN,
// TAN, SQRT, ARCSIN, ARCCOS and FA as another infinity or NaN, or as a domain
// fault. Only a few places can turn it back into a finite number: the
// divisor of "/" (x/inf is 0), the arguments of EXP (exp(-inf) is 0) and
// ARCTAN, and the base of "^" (inf^0 is 1, and a whole power's accumulator
// inf^-1 is 0). The rows' values guard those operands, and the final value is
// tested; every other intermediate that is not finite reaches one of the two.
// A row where none is found had nothing but finite intermediates, and then no
// fault at any lane.
[[gnu::always_inline]] inline bool NotFinite(double v) {
    return !(std::fabs(v) <= math::Largest);
}

// Row Row of the table on one point under the marking policy.
template <std::size_t Row, std::same_as<double>... TOperands>
[[gnu::always_inline]] inline double Mark(bool& suspect, TOperands... operands) {
    TMarkSuspect policy;
    const double result = OperationAt<Row>.value(policy, operands...);
    suspect = policy.suspect;
    return result;
}

constexpr std::size_t PowerRow = OperationIndex('^');

// A whole power may take one product per unit of its exponent, seconds for a
// single point: its lane loops compute the row's real lanes only and copy the
// last one into the padding, which repeats the last position anyway.
template <std::size_t Row>
constexpr bool RealLanesOnly = Row == PowerRow;

// The slow loops: lane(l, suspect) for the count real lanes, the last value
// copied to the lanes up to width.
template <typename TLane>
[[gnu::always_inline]] inline bool MapRealLanes(double* result, int count, int width, TLane lane) {
    bool anySuspect = false;
    for (int l = 0; l < count; ++l) {
        bool suspect = false;
        result[l] = lane(l, suspect);
        anySuspect = anySuspect || suspect;
    }
    std::fill(result + count, result + width, result[count - 1]);
    return anySuspect;
}

// The lane loops run over whole blocks of LaneBlock lanes (the row's width is
// a multiple of it), so they vectorise without a remainder loop. Suspicion is
// gathered as a double flag: a select of doubles vectorises on every x86-64,
// a bool reduction does not.
template <std::size_t Row>
[[gnu::always_inline]] inline bool
MapLaneLane(double* __restrict result, const double* __restrict left,
            const double* __restrict right, int count, int width) {
    if constexpr (RealLanesOnly<Row>) {
        return MapRealLanes(result, count, width, [&](int l, bool& suspect) {
            return Mark<Row>(suspect, left[l], right[l]);
        });
    }
    double flag = 0.0;
    for (int block = 0; block < width; block += LaneBlock) {
        for (int l = block; l < block + LaneBlock; ++l) {
            bool suspect = false;
            result[l] = Mark<Row>(suspect, left[l], right[l]);
            flag = suspect ? 1.0 : flag;
        }
    }
    return flag != 0.0;
}

template <std::size_t Row>
[[gnu::always_inline]] inline bool MapLaneUniform(double* __restrict result,
                                                  const double* __restrict left, double right,
                                                  int count, int width) {
    if constexpr (RealLanesOnly<Row>) {
        return MapRealLanes(result, count, width, [&](int l, bool& suspect) {
            return Mark<Row>(suspect, left[l], right);
        });
    }
    double flag = 0.0;
    for (int block = 0; block < width; block += LaneBlock) {
        for (int l = block; l < block + LaneBlock; ++l) {
            bool suspect = false;
            result[l] = Mark<Row>(suspect, left[l], right);
            flag = suspect ? 1.0 : flag;
        }
    }
    return flag != 0.0;
}

template <std::size_t Row>
[[gnu::always_inline]] inline bool MapUniformLane(double* __restrict result, double left,
                                                  const double* __restrict right, int count,
                                                  int width) {
    if constexpr (RealLanesOnly<Row>) {
        return MapRealLanes(result, count, width, [&](int l, bool& suspect) {
            return Mark<Row>(suspect, left, right[l]);
        });
    }
    double flag = 0.0;
    for (int block = 0; block < width; block += LaneBlock) {
        for (int l = block; l < block + LaneBlock; ++l) {
            bool suspect = false;
            result[l] = Mark<Row>(suspect, left, right[l]);
            flag = suspect ? 1.0 : flag;
        }
    }
    return flag != 0.0;
}

template <std::size_t Row>
[[gnu::always_inline]] inline bool MapLane(double* __restrict result,
                                           const double* __restrict operand, int count, int width) {
    if constexpr (RealLanesOnly<Row>) {
        return MapRealLanes(result, count, width,
                            [&](int l, bool& suspect) { return Mark<Row>(suspect, operand[l]); });
    }
    double flag = 0.0;
    for (int block = 0; block < width; block += LaneBlock) {
        for (int l = block; l < block + LaneBlock; ++l) {
            bool suspect = false;
            result[l] = Mark<Row>(suspect, operand[l]);
            flag = suspect ? 1.0 : flag;
        }
    }
    return flag != 0.0;
}

// Lanes to a whole power of magnitude Magnitude, IntegerPower's loop over all
// lanes at once: the accumulator starts as 1 * x = x and is multiplied by x
// Magnitude - 1 more times, then for a negative power divides 1. IntegerPower
// leaves its loop early only once the accumulator's magnitude can no longer
// change, with the value the full loop gives, so the plain loop matches it for
// every finite lane. A positive power of an infinite or NaN base is one
// again, and passes on; the reciprocal of a negative one is marked where
// IntegerPower's policy marks it, at a zero or infinite accumulator (the
// latter also covers a base that is not finite).
template <std::uint32_t Magnitude, bool Negative>
[[gnu::always_inline]] inline bool MapWholePower(double* __restrict result,
                                                 const double* __restrict base, int width) {
    double flag = 0.0;
    for (int block = 0; block < width; block += LaneBlock) {
        for (int l = block; l < block + LaneBlock; ++l) {
            const double x = base[l];
            double accumulator = x;
            for (std::uint32_t product = 1; product < Magnitude; ++product) {
                accumulator = accumulator * x;
            }
            if constexpr (Negative) {
                flag = (NotFinite(accumulator) || accumulator == 0.0) ? 1.0 : flag;
                accumulator = 1.0 / accumulator;
            }
            result[l] = accumulator;
        }
    }
    return flag != 0.0;
}

// Lanes to the power n, the same for the whole row.
[[gnu::always_inline]] inline bool PowerByWhole(double* __restrict result,
                                                const double* __restrict base, std::int32_t n,
                                                int count, int width) {
    switch (n) {
    case 0: {
        // x^0 is 1 for every base, so an infinite base would vanish here.
        double flag = 0.0;
        for (int l = 0; l < width; ++l) {
            flag = NotFinite(base[l]) ? 1.0 : flag;
            result[l] = 1.0;
        }
        return flag != 0.0;
    }
    case 1:
        return MapWholePower<1, false>(result, base, width);
    case 2:
        return MapWholePower<2, false>(result, base, width);
    case 3:
        return MapWholePower<3, false>(result, base, width);
    case 4:
        return MapWholePower<4, false>(result, base, width);
    case -1:
        return MapWholePower<1, true>(result, base, width);
    case -2:
        return MapWholePower<2, true>(result, base, width);
    case -3:
        return MapWholePower<3, true>(result, base, width);
    case -4:
        return MapWholePower<4, true>(result, base, width);
    default:
        // Larger powers lane by lane, with IntegerPower's settling shortcut.
        return MapLaneUniform<PowerRow>(result, base, static_cast<double>(n), count, width);
    }
}

// Lanes to a power that is the same for the whole row but known only now.
[[gnu::always_inline]] inline bool PowerByUniform(double* __restrict result,
                                                  const double* __restrict base, double exponent,
                                                  int count, int width) {
    const double rounded = std::nearbyint(exponent);
    if (!(rounded >= math::MinExponent && rounded <= math::MaxExponent)) {
        return true;
    }
    if (exponent != rounded) {
        return MapLaneUniform<PowerRow>(result, base, exponent, count, width);
    }
    return PowerByWhole(result, base, static_cast<std::int32_t>(rounded), count, width);
}

// One step of row Row over the row; true when it found anything suspect.
// Steps of constant operands run before any lane buffer exists, so lanes is
// read in the lane forms only.
template <std::size_t Row, TForm Form>
[[gnu::always_inline]] inline bool RunStep(const TStep& step, double* lanes, double* uniforms,
                                           int count, int width) {
    if constexpr (Form == TForm::Uniform) {
        bool suspect = false;
        double& value = uniforms[step.result];
        if constexpr (Row == PowerRow) {
            if (step.wholeExponent) {
                // The exponent's rounding was settled when the form was
                // prepared: straight to IntegerPower.
                TMarkSuspect policy;
                const double x = uniforms[step.left];
                value = policy.Guard(x) ? IntegerPower(policy, step.power, x) : 0.0;
                return policy.suspect;
            }
        }
        if constexpr (OperationAt<Row>.arity == 2) {
            value = Mark<Row>(suspect, uniforms[step.left], uniforms[step.right]);
        } else {
            value = Mark<Row>(suspect, uniforms[step.left]);
        }
        return suspect;
    } else {
        double* const result = lanes + step.result;
        if constexpr (Form == TForm::LaneLane) {
            return MapLaneLane<Row>(result, lanes + step.left, lanes + step.right, count, width);
        } else if constexpr (Form == TForm::LaneUniform) {
            if constexpr (Row == PowerRow) {
                return step.wholeExponent
                           ? PowerByWhole(result, lanes + step.left, step.power, count, width)
                           : PowerByUniform(result, lanes + step.left, uniforms[step.right], count,
                                            width);
            } else {
                return MapLaneUniform<Row>(result, lanes + step.left, uniforms[step.right], count,
                                           width);
            }
        } else if constexpr (Form == TForm::UniformLane) {
            return MapUniformLane<Row>(result, uniforms[step.left], lanes + step.right, count,
                                       width);
        } else {
            return MapLane<Row>(result, lanes + step.left, count, width);
        }
    }
}

// The same steps compiled three times: for any x86-64, for processors with
// AVX2 and for those with AVX-512, chosen at run time when a formula is
// prepared. All use only IEEE additions, multiplications and divisions and the
// same library calls (no fused multiply-add: contraction is off), so they give
// the same bits.
template <std::size_t Row, TForm Form>
bool RunStepPortable(const TStep& step, double* lanes, double* uniforms, int count, int width) {
    return RunStep<Row, Form>(step, lanes, uniforms, count, width);
}

#if defined(__x86_64__)
template <std::size_t Row, TForm Form>
[[gnu::target("avx2")]] bool RunStepAvx2(const TStep& step, double* lanes, double* uniforms,
                                         int count, int width) {
    return RunStep<Row, Form>(step, lanes, uniforms, count, width);
}

template <std::size_t Row, TForm Form>
[[gnu::target("avx512f")]] bool RunStepAvx512(const TStep& step, double* lanes, double* uniforms,
                                              int count, int width) {
    return RunStep<Row, Form>(step, lanes, uniforms, count, width);
}
#endif

template <std::size_t Row, TForm Form>
TStep::TKernel KernelOf(TVectorUnit unit) {
#if defined(__x86_64__)
    switch (unit) {
    case TVectorUnit::Avx512:
        return &RunStepAvx512<Row, Form>;
    case TVectorUnit::Avx2:
        return &RunStepAvx2<Row, Form>;
    case TVectorUnit::Portable:
        break;
    }
#else
    (void)unit;
#endif
    return &RunStepPortable<Row, Form>;
}

// The kernel of row Row in a form its arity allows.
template <std::size_t Row>
TStep::TKernel KernelOfRow(TForm form, TVectorUnit unit) {
    if constexpr (OperationAt<Row>.arity == 2) {
        switch (form) {
        case TForm::LaneLane:
            return KernelOf<Row, TForm::LaneLane>(unit);
        case TForm::LaneUniform:
            return KernelOf<Row, TForm::LaneUniform>(unit);
        case TForm::UniformLane:
            return KernelOf<Row, TForm::UniformLane>(unit);
        default:
            return KernelOf<Row, TForm::Uniform>(unit);
        }
    } else {
        return form == TForm::Lane ? KernelOf<Row, TForm::Lane>(unit)
                                   : KernelOf<Row, TForm::Uniform>(unit);
    }
}

template <std::size_t... Rows>
TStep::TKernel KernelOfRow(std::size_t row, TForm form, TVectorUnit unit,
                           std::index_sequence<Rows...>) {
    TStep::TKernel kernel = nullptr;
    ((kernel = row == Rows ? KernelOfRow<Rows>(form, unit) : kernel), ...);
    return kernel;
}

// The kernel of an operation's code in a form.
TStep::TKernel KernelFor(unsigned char code, TForm form, TVectorUnit unit) {
    return KernelOfRow(OperationIndex(code), form, unit,
                       std::make_index_sequence<OperationCount>{});
}

// The slot of a variable among the uniform values, or -1 (Y is never uniform).
int VariableSlot(unsigned char code) {
    switch (code) {
    case 'X':
        return 0;
    case 'Z':
        return 1;
    case 'K':
        return 2;
    case 'N':
        return 3;
    case 'R':
        return 4;
    case 'S':
        return 5;
    case 'T':
        return 6;
    default:
        return -1;
    }
}

} // namespace

bool Supports(TVectorUnit unit) noexcept {
#if defined(__x86_64__)
    switch (unit) {
    case TVectorUnit::Avx512:
        return __builtin_cpu_supports("avx512f") != 0;
    case TVectorUnit::Avx2:
        return __builtin_cpu_supports("avx2") != 0;
    case TVectorUnit::Portable:
        return true;
    }
    return false;
#else
    return unit == TVectorUnit::Portable;
#endif
}

TVectorUnit BestVectorUnit() noexcept {
    static const TVectorUnit best = Supports(TVectorUnit::Avx512) ? TVectorUnit::Avx512
                                    : Supports(TVectorUnit::Avx2) ? TVectorUnit::Avx2
                                                                  : TVectorUnit::Portable;
    return best;
}

TBatchEvaluator::TBatchEvaluator(const TCompiledFormula& compiled, TVectorUnit unit) {
    Prepare(compiled, Supports(unit) ? unit : TVectorUnit::Portable);
}

TBatchEvaluator::~TBatchEvaluator() = default;

// Walks the form once as EvaluateFormula would, but with operands described
// instead of computed: a uniform value (its index, and what it depends on:
// constants only, the layer's Z and K..T, or the row's X too) or a lane buffer
// (its offset). Lane buffers: the Y positions first, then two per stack
// depth, so a step never writes a buffer it reads: its result goes to the
// buffer of its depth that its left operand does not occupy, and its right
// operand sits one depth higher.
void TBatchEvaluator::Prepare(const TCompiledFormula& compiled, TVectorUnit unit) {
    enum TTier : std::uint8_t { Constant, Layer, Row, Lanes };
    struct TOperand {
        TTier tier = Constant;
        int index = 0;
    };
    std::array<TOperand, MaxFormulaItems> stack{};
    std::array<std::uint8_t, MaxFormulaItems>
        buffer{}; // per depth: which of its two holds the value
    std::array<TStep, MaxFormulaItems> constantSteps{};
    int constantStepCount = 0;
    int count = 0;
    int deepest = 0;
    const auto slotOffset = [](int depth, int which) {
        return (1 + 2 * depth + which) * LaneStride;
    };
    const auto push = [&](TTier tier, int index) {
        stack[static_cast<std::size_t>(count++)] = TOperand{tier, index};
        deepest = std::max(deepest, count);
    };

    for (int i = 0; i < MaxFormulaItems; ++i) {
        const TFormulaItem& item = compiled.items[static_cast<std::size_t>(i)];
        const unsigned char code = item.code;
        if (code == EndMarker) {
            break;
        }
        if (code == '$') {
            uniforms_[static_cast<std::size_t>(i)] = item.value;
            push(Constant, i);
            continue;
        }
        if (code == 'Y') {
            push(Lanes, 0);
            continue;
        }
        if (const int slot = VariableSlot(code); slot >= 0) {
            push(code == 'X' ? Row : Layer, VariableBase + slot);
            continue;
        }
        const TOperationInfo* const operation = FindOperation(code);
        if (operation == nullptr || count < operation->arity) {
            return; // an unknown code or a missing operand: not usable
        }
        const bool binary = operation->arity == 2;
        const TOperand right = binary ? stack[static_cast<std::size_t>(--count)] : TOperand{};
        const TOperand left = stack[static_cast<std::size_t>(--count)];
        const TTier tier = std::max(left.tier, right.tier);
        TStep step;
        step.code = code;
        step.left = left.index;
        step.right = right.index;
        step.constantExponent = code == '^' && right.tier == Constant;
        if (tier != Lanes) {
            step.form = TForm::Uniform;
            step.result = i;
            step.kernel = KernelFor(code, step.form, unit);
            TStep* const list = tier == Constant ? constantSteps.data()
                                : tier == Layer  ? layerSteps_.data()
                                                 : rowSteps_.data();
            int& listCount = tier == Constant ? constantStepCount
                             : tier == Layer  ? layerStepCount_
                                              : rowStepCount_;
            list[listCount++] = step;
            push(tier, i);
            continue;
        }
        step.form = !binary               ? TForm::Lane
                    : left.tier != Lanes  ? TForm::UniformLane
                    : right.tier == Lanes ? TForm::LaneLane
                                          : TForm::LaneUniform;
        step.kernel = KernelFor(code, step.form, unit);
        const int depth = count;
        std::uint8_t& which = buffer[static_cast<std::size_t>(depth)];
        const bool leftInOwnBuffer = left.tier == Lanes && left.index == slotOffset(depth, which);
        which = leftInOwnBuffer ? static_cast<std::uint8_t>(1 - which) : std::uint8_t{0};
        step.result = slotOffset(depth, which);
        laneSteps_[static_cast<std::size_t>(laneStepCount_++)] = step;
        push(Lanes, step.result);
    }
    if (count != 1) {
        return; // a surplus (or nothing at all) at the end: not usable
    }
    resultIsLane_ = stack[0].tier == Lanes;
    resultIndex_ = stack[0].index;

    // Constant steps give the same value for every row: compute them now.
    for (int s = 0; s < constantStepCount; ++s) {
        const TStep& step = constantSteps[static_cast<std::size_t>(s)];
        constantsSuspect_ = step.kernel(step, nullptr, uniforms_.data(), 0, 0) || constantsSuspect_;
    }
    // A constant whole exponent (x^2, y^3) needs no rounding test per row.
    const auto classify = [this](TStep& step) {
        if (!step.constantExponent) {
            return;
        }
        const double exponent = uniforms_[static_cast<std::size_t>(step.right)];
        const double rounded = std::nearbyint(exponent);
        if (rounded >= math::MinExponent && rounded <= math::MaxExponent && exponent == rounded) {
            step.wholeExponent = true;
            step.power = static_cast<std::int32_t>(rounded);
        }
    };
    std::for_each(layerSteps_.begin(), layerSteps_.begin() + layerStepCount_, classify);
    std::for_each(rowSteps_.begin(), rowSteps_.begin() + rowStepCount_, classify);
    std::for_each(laneSteps_.begin(), laneSteps_.begin() + laneStepCount_, classify);

    // The lane buffers, aligned to a cache line: the Y positions and two per
    // depth.
    constexpr std::size_t Alignment = 64 / sizeof(double);
    const std::size_t doubles = static_cast<std::size_t>(slotOffset(deepest, 0)) + Alignment;
    laneStorage_ = std::make_unique<double[]>(doubles);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(laneStorage_.get());
    lanes_ = laneStorage_.get() + (((64 - address % 64) % 64) / sizeof(double));
    usable_ = true;
}

bool TBatchEvaluator::EvaluateRow(const TFormulaVariables& vars, std::span<const double> ys,
                                  double* out) noexcept {
    const int count = static_cast<int>(ys.size());
    if (!usable_ || constantsSuspect_ || count < 1 || count > MaxLanes) {
        return false;
    }
    // The last position is repeated up to a whole block: those extra lanes
    // compute the last lane's value again and so are suspect only with it.
    const int width = (count + LaneBlock - 1) / LaneBlock * LaneBlock;
    std::copy(ys.begin(), ys.end(), lanes_);
    std::fill(lanes_ + count, lanes_ + width, ys[static_cast<std::size_t>(count - 1)]);

    double* const uniforms = uniforms_.data();
    const std::array<double, LayerVariables> layer{vars.Z, vars.K, vars.N, vars.R, vars.S, vars.T};
    // The layer's steps again only when a layer variable changed (compared
    // bit for bit, so a NaN is the same NaN).
    const auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    if (!layerKnown_ || !std::equal(layer.begin(), layer.end(), layer_.begin(), same)) {
        layer_ = layer;
        std::copy(layer.begin(), layer.end(), uniforms + VariableBase + 1);
        layerSuspect_ = false;
        for (int s = 0; s < layerStepCount_ && !layerSuspect_; ++s) {
            const TStep& step = layerSteps_[static_cast<std::size_t>(s)];
            layerSuspect_ = step.kernel(step, lanes_, uniforms, count, width);
        }
        layerKnown_ = true;
    }
    if (layerSuspect_) {
        return false;
    }
    uniforms[VariableBase] = vars.X;
    for (int s = 0; s < rowStepCount_; ++s) {
        const TStep& step = rowSteps_[static_cast<std::size_t>(s)];
        if (step.kernel(step, lanes_, uniforms, count, width)) {
            return false;
        }
    }
    for (int s = 0; s < laneStepCount_; ++s) {
        const TStep& step = laneSteps_[static_cast<std::size_t>(s)];
        if (step.kernel(step, lanes_, uniforms, count, width)) {
            return false;
        }
    }

    // Only a clean row is written: after a suspect one the caller evaluates
    // node by node and may stop at a fault, and the nodes after it must keep
    // what they held.
    if (!resultIsLane_) {
        const double value = uniforms[resultIndex_];
        if (NotFinite(value)) {
            return false;
        }
        std::fill(out, out + count, value);
        return true;
    }
    const double* const result = lanes_ + resultIndex_;
    double flag = 0.0;
    for (int l = 0; l < width; ++l) {
        flag = NotFinite(result[l]) ? 1.0 : flag;
    }
    if (flag != 0.0) {
        return false;
    }
    std::copy(result, result + count, out);
    return true;
}

} // namespace zeroset
