#include "expr/BatchEvaluator.h"

#include "expr/Operations.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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
[[gnu::target("avx512f,avx512dq")]] bool RunStepAvx512(const TStep& step, double* lanes,
                                                       double* uniforms, int count, int width) {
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

// The block program: what an instruction does, with its operands' sources.
// U: a uniform value, S: the top of the block's stack (popped), B: a lane
// buffer of the row; the other operand, if any, is the accumulator. UB and BU
// take no accumulator: it is pushed first where it still holds a value.
enum TKind : std::uint8_t {
    Load, // the accumulator is a lane buffer
    AddU,
    SubU,  // accumulator - uniform
    RSubU, // uniform - accumulator
    MulU,
    DivU,
    RDivU,
    AddS,
    SubS, // stack - accumulator
    MulS,
    DivS,
    AddB,
    SubB,  // accumulator - buffer
    RSubB, // buffer - accumulator
    MulB,
    DivB,
    RDivB,
    AddUB,
    SubUB, // uniform - buffer
    SubBU, // buffer - uniform
    MulUB,
    Negate,
    WholePower, // the accumulator to a whole power of magnitude 1 to 4
    Other,      // any other step, through its kernel
};

using TInstruction = TBatchEvaluator::TInstruction;
using TProgram = TBatchEvaluator::TProgram;
using TSource = TBatchEvaluator::TSource;

constexpr int MaxBlockLanes = TBatchEvaluator::MaxBlockLanes;

template <class TVec>
inline constexpr int VectorLanes = static_cast<int>(sizeof(TVec) / sizeof(double));

// Lane buffers, stack slots and scratch blocks start on cache lines and
// blocks on whole LaneBlock lanes, so a vector's address is always a multiple
// of its size. (A vector of doubles may stand for the doubles it covers.)
template <class TVec>
[[gnu::always_inline]] inline void LoadVector(TVec& vector, const double* from) {
    vector = *reinterpret_cast<const TVec*>(from);
}

template <class TVec>
[[gnu::always_inline]] inline void StoreVector(double* to, const TVec& vector) {
    *reinterpret_cast<TVec*>(to) = vector;
}

// Lane tests on the bits of doubles, as 64-bit integers: a lane is marked by
// a negative value (its sign bit). Comparisons of vectors would be lowered to
// single lanes before these templates are inlined into the code of a unit,
// integer arithmetic is not. The magnitudes of doubles that are not negative
// order as their bits do, NaN above infinity above the largest finite double.
constexpr std::int64_t MagnitudeBits = 0x7fff'ffff'ffff'ffff;
constexpr std::int64_t EpsilonBits = std::bit_cast<std::int64_t>(math::Epsilon);
constexpr std::int64_t LargestBits = std::bit_cast<std::int64_t>(math::Largest);

// The bits of the magnitudes of vector's lanes. (Written into a reference:
// a vector returned by value would change the calling convention of code
// compiled for another unit.)
template <class TBits, class TVec>
[[gnu::always_inline]] inline void Magnitude(TBits& magnitude, const TVec& vector) {
    magnitude = __builtin_bit_cast(TBits, vector) & MagnitudeBits;
}

// Marks the lanes that are not finite (NaN included).
template <class TBits, class TVec>
[[gnu::always_inline]] inline void MarkNotFinite(TBits& flags, const TVec& vector) {
    TBits magnitude;
    Magnitude(magnitude, vector);
    flags |= LargestBits - magnitude;
}

// Marks the lanes where divisor fails the division's domain test or its
// guard: a magnitude below epsilon, or one that is not finite.
template <class TBits, class TVec>
[[gnu::always_inline]] inline void MarkDivisor(TBits& flags, const TVec& divisor) {
    TBits magnitude;
    Magnitude(magnitude, divisor);
    flags |= (magnitude - EpsilonBits) | (LargestBits - magnitude);
}

// Marks the lanes that are zero or not finite.
template <class TBits, class TVec>
[[gnu::always_inline]] inline void MarkZeroOrNotFinite(TBits& flags, const TVec& vector) {
    TBits magnitude;
    Magnitude(magnitude, vector);
    flags |= (magnitude - 1) | (LargestBits - magnitude);
}

// The division's domain test and guard on a single divisor.
[[gnu::always_inline]] inline bool DivisorFails(double divisor) {
    const double magnitude = std::fabs(divisor);
    return !(magnitude >= math::Epsilon && magnitude <= math::Largest);
}

// body(v) for v = 0 .. Count - 1 as constants, so that the block's vectors
// are separate values the compiler keeps in registers.
template <int Count, class TBody>
[[gnu::always_inline]] inline void Each(TBody body) {
    [&]<int... V>(std::integer_sequence<int, V...>) __attribute__((always_inline)) {
        (body(std::integral_constant<int, V>{}), ...);
    }
    (std::make_integer_sequence<int, Count>{});
}

// Runs the program over one block of Count vectors of lanes starting at lane
// base, of which real are positions of the row (the rest repeat the last).
// The accumulator stays in registers; the block's stack of earlier values is
// a few cache lines per slot. The final value goes to the result buffer.
// Returns false when some lane is suspect.
//
// Where an instruction has the operands of "+" or "*" the other way round,
// the accumulator comes first: both operations are commutative bit for bit
// for every operand but a NaN, whose payload might differ, and a NaN anywhere
// makes the row suspect (it reaches the final value, a guard or a domain test
// that fails).
template <class TVec, class TBits, int Count>
[[gnu::always_inline]] inline bool RunBlock(const TProgram& program, int base, int real) {
    constexpr int Lanes = VectorLanes<TVec>;
    constexpr int BlockLanes = Count * Lanes;
    static_assert(BlockLanes <= MaxBlockLanes && BlockLanes % LaneBlock == 0);
    double* const lanes = program.lanes;
    double* const uniforms = program.uniforms;
    TVec accumulator[static_cast<std::size_t>(Count)] = {};
    TBits flags{};
    bool suspect = false;
    const auto slotOf = [&](int slot) {
        return lanes + program.stackOffset + slot * MaxBlockLanes;
    };
    for (int n = 0; n < program.length; ++n) {
        const TInstruction& instruction = program.instructions[n];
        if (instruction.spill) {
            double* const to = slotOf(instruction.slot);
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                StoreVector(to + v * Lanes, accumulator[v]);
            });
        }
        const double* const buffer = lanes + instruction.buffer + base;
        const double* const stack = slotOf(instruction.slot);
        const double u = uniforms[instruction.uniform];
        switch (instruction.kind) {
        case Load:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                LoadVector(accumulator[v], buffer + v * Lanes);
            });
            break;
        case AddU:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                accumulator[v] = accumulator[v] + u;
            });
            break;
        case SubU:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                accumulator[v] = accumulator[v] - u;
            });
            break;
        case RSubU:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                accumulator[v] = u - accumulator[v];
            });
            break;
        case MulU:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                accumulator[v] = accumulator[v] * u;
            });
            break;
        case DivU:
            suspect = suspect || DivisorFails(u);
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                accumulator[v] = accumulator[v] / u;
            });
            break;
        case RDivU:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                MarkDivisor(flags, accumulator[v]);
                accumulator[v] = u / accumulator[v];
            });
            break;
        case AddS:
        case SubS:
        case MulS:
        case DivS:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                TVec left;
                LoadVector(left, stack + v * Lanes);
                switch (instruction.kind) {
                case AddS:
                    accumulator[v] = left + accumulator[v];
                    break;
                case SubS:
                    accumulator[v] = left - accumulator[v];
                    break;
                case MulS:
                    accumulator[v] = left * accumulator[v];
                    break;
                default:
                    MarkDivisor(flags, accumulator[v]);
                    accumulator[v] = left / accumulator[v];
                    break;
                }
            });
            break;
        case AddB:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                TVec other;
                LoadVector(other, buffer + v * Lanes);
                accumulator[v] = accumulator[v] + other;
            });
            break;
        case SubB:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                TVec other;
                LoadVector(other, buffer + v * Lanes);
                accumulator[v] = accumulator[v] - other;
            });
            break;
        case RSubB:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                TVec other;
                LoadVector(other, buffer + v * Lanes);
                accumulator[v] = other - accumulator[v];
            });
            break;
        case MulB:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                TVec other;
                LoadVector(other, buffer + v * Lanes);
                accumulator[v] = accumulator[v] * other;
            });
            break;
        case DivB:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                TVec other;
                LoadVector(other, buffer + v * Lanes);
                MarkDivisor(flags, other);
                accumulator[v] = accumulator[v] / other;
            });
            break;
        case RDivB:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                TVec other;
                LoadVector(other, buffer + v * Lanes);
                MarkDivisor(flags, accumulator[v]);
                accumulator[v] = other / accumulator[v];
            });
            break;
        case AddUB:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                TVec other;
                LoadVector(other, buffer + v * Lanes);
                accumulator[v] = other + u;
            });
            break;
        case SubUB:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                TVec other;
                LoadVector(other, buffer + v * Lanes);
                accumulator[v] = u - other;
            });
            break;
        case SubBU:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                TVec other;
                LoadVector(other, buffer + v * Lanes);
                accumulator[v] = other - u;
            });
            break;
        case MulUB:
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                TVec other;
                LoadVector(other, buffer + v * Lanes);
                accumulator[v] = other * u;
            });
            break;
        case Negate:
            Each<Count>([&](auto v)
                            __attribute__((always_inline)) { accumulator[v] = -accumulator[v]; });
            break;
        case WholePower:
            // IntegerPower's plain loop, as in MapWholePower.
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                const TVec x = accumulator[v];
                TVec power = x;
                for (std::int32_t product = 1; product < instruction.magnitude; ++product) {
                    power = power * x;
                }
                if (instruction.negative) {
                    MarkZeroOrNotFinite(flags, power);
                    power = 1.0 / power;
                }
                accumulator[v] = power;
            });
            break;
        default: {
            // Any other step through its kernel, over the lanes of this block:
            // its lane operands where they are, the accumulator through the
            // scratch lanes, its result into the scratch lanes after them.
            TBatchEvaluator::TStep step = instruction.step;
            double* const scratch = lanes + program.scratchOffset;
            bool stored = false;
            const auto place = [&](TSource source, int& operand) {
                switch (source) {
                case TSource::Accumulator:
                    stored = true;
                    operand = program.scratchOffset;
                    break;
                case TSource::Stack:
                    operand = program.stackOffset + instruction.slot * MaxBlockLanes;
                    break;
                case TSource::Buffer:
                    operand = instruction.buffer + base;
                    break;
                default:
                    break;
                }
            };
            place(instruction.leftSource, step.left);
            place(instruction.rightSource, step.right);
            if (stored) {
                Each<Count>([&](auto v) __attribute__((always_inline)) {
                    StoreVector(scratch + v * Lanes, accumulator[v]);
                });
            }
            step.result = program.scratchOffset + MaxBlockLanes;
            if (step.kernel(step, lanes, uniforms, real, BlockLanes)) {
                return false;
            }
            Each<Count>([&](auto v) __attribute__((always_inline)) {
                LoadVector(accumulator[v], scratch + MaxBlockLanes + v * Lanes);
            });
            break;
        }
        }
    }
    double* const result = lanes + program.resultOffset + base;
    Each<Count>([&](auto v) __attribute__((always_inline)) {
        MarkNotFinite(flags, accumulator[v]);
        StoreVector(result + v * Lanes, accumulator[v]);
    });
    for (int i = 0; i < Lanes; ++i) {
        suspect = suspect || flags[i] < 0;
    }
    return !suspect;
}

// The program over a row of width lanes in blocks of Count vectors, the
// widest that keeps enough independent work in flight to hide the latency of
// each step. A row that does not fill its last block ends with a block that
// overlaps the one before: its lanes compute the very same values again. A
// row narrower than a block goes by half blocks, or by blocks of LaneBlock
// lanes. False when some lane is suspect.
template <class TVec, class TBits, int Count>
[[gnu::always_inline]] inline bool RunRow(const TProgram& program, int count, int width) {
    constexpr int BlockLanes = Count * VectorLanes<TVec>;
    if constexpr (BlockLanes > LaneBlock) {
        if (width < BlockLanes) {
            return RunRow<TVec, TBits, Count / 2>(program, count, width);
        }
    }
    int base = 0;
    for (; base + BlockLanes <= width; base += BlockLanes) {
        if (!RunBlock<TVec, TBits, Count>(program, base, std::min(BlockLanes, count - base))) {
            return false;
        }
    }
    if (base < width) {
        base = width - BlockLanes;
        return RunBlock<TVec, TBits, Count>(program, base, std::min(BlockLanes, count - base));
    }
    return true;
}

// Vectors of doubles of a given size, the size of one register of a unit.
using TVector2 = double __attribute__((vector_size(16)));
using TBits2 = std::int64_t __attribute__((vector_size(16)));
#if defined(__x86_64__)
using TVector4 = double __attribute__((vector_size(32)));
using TBits4 = std::int64_t __attribute__((vector_size(32)));
using TVector8 = double __attribute__((vector_size(64)));
using TBits8 = std::int64_t __attribute__((vector_size(64)));
#endif

bool RunRowPortable(const TProgram& program, int count, int width) {
    return RunRow<TVector2, TBits2, 8>(program, count, width);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] bool RunRowAvx2(const TProgram& program, int count, int width) {
    return RunRow<TVector4, TBits4, 8>(program, count, width);
}

[[gnu::target("avx512f,avx512dq")]] bool RunRowAvx512(const TProgram& program, int count,
                                                      int width) {
    return RunRow<TVector8, TBits8, 8>(program, count, width);
}
#endif

TBatchEvaluator::TRowRunner RowRunnerFor(TVectorUnit unit) {
#if defined(__x86_64__)
    switch (unit) {
    case TVectorUnit::Avx512:
        return &RunRowAvx512;
    case TVectorUnit::Avx2:
        return &RunRowAvx2;
    case TVectorUnit::Portable:
        break;
    }
#else
    (void)unit;
#endif
    return &RunRowPortable;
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
        // The block program's lane masks need AVX-512 DQ's moves between
        // mask and vector registers, which every AVX-512 server processor has.
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0;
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

TBatchEvaluator::TBatchEvaluator(const TCompiledFormula& compiled, TVectorUnit unit,
                                 TBatchLanes lanes)
    : points_(lanes == TBatchLanes::Points) {
    Prepare(compiled, Supports(unit) ? unit : TVectorUnit::Portable);
}

TBatchEvaluator::~TBatchEvaluator() = default;

// Walks the form once as EvaluateFormula would, but with operands described
// instead of computed: a uniform value (its index, and what it depends on:
// constants only, the layer's Z and K..T, or the row's X too), a lane buffer
// of a value of Y and constants alone (its offset), or a value of the block
// program (in the accumulator, or pushed onto the block's stack). Values of Y
// alone that are computed the same way from the same operands share one
// buffer. Lane buffers: Y first (for points X and Z next, taken as values
// of the lanes alone as Y is), then one per value of Y alone, then the
// result; after them the block's stack slots and two scratch blocks.
void TBatchEvaluator::Prepare(const TCompiledFormula& compiled, TVectorUnit unit) {
    enum TTier : std::uint8_t { Constant, Layer, Row, YAlone, Lanes };
    struct TOperand {
        TTier tier = Constant;
        int index = 0;        // a uniform index, or a lane buffer's offset
        bool literal = false; // a number of the formula
        bool stacked = false; // a program value pushed onto the block's stack...
        int slot = 0;         // ...into this slot
    };
    // An operand as a value of Y alone's ingredient: what identifies it.
    struct TKey {
        std::uint8_t kind = 0; // 0 none, 1 a number, 2 a computed constant, 3 a buffer
        std::uint64_t value = 0;
        bool operator==(const TKey&) const = default;
    };
    struct TYValue {
        unsigned char code = 0;
        TKey left;
        TKey right;
        int buffer = 0;
    };
    // The form's items up to its end marker; every list below has room for
    // one entry per item.
    const auto marker =
        std::find_if(compiled.items.begin(), compiled.items.end(),
                     [](const TFormulaItem& item) { return item.code == EndMarker; });
    const int itemCount = static_cast<int>(marker - compiled.items.begin());
    const auto perItem = static_cast<std::size_t>(itemCount);
    layerSteps_.resize(perItem);
    rowSteps_.resize(perItem);
    ySteps_.resize(perItem);
    instructions_.resize(perItem);
    variableBase_ = itemCount;
    uniforms_.assign(perItem + VariableCount, 0.0);
    std::vector<TOperand> stack(perItem);
    std::vector<TStep> constantSteps(perItem);
    std::vector<TYValue> yValues(perItem);
    int constantStepCount = 0;
    int yValueCount = 0;
    int count = 0;
    int stackedCount = 0;           // block stack slots in use
    int slots = 0;                  // the most in use at once
    int yBuffers = points_ ? 3 : 1; // Y itself, and for points X and Z
    const auto push = [&](TOperand operand) { stack[static_cast<std::size_t>(count++)] = operand; };
    const auto keyOf = [this](const TOperand& operand) {
        if (operand.tier == YAlone) {
            return TKey{3, static_cast<std::uint64_t>(operand.index)};
        }
        if (operand.literal) {
            return TKey{1, std::bit_cast<std::uint64_t>(
                               uniforms_[static_cast<std::size_t>(operand.index)])};
        }
        return TKey{2, static_cast<std::uint64_t>(operand.index)};
    };
    const auto sourceOf = [](const TOperand& operand) {
        return operand.tier == Lanes    ? (operand.stacked ? TSource::Stack : TSource::Accumulator)
               : operand.tier == YAlone ? TSource::Buffer
                                        : TSource::Uniform;
    };
    const auto isLane = [](TSource source) {
        return source == TSource::Accumulator || source == TSource::Stack ||
               source == TSource::Buffer;
    };

    // Pass 1: the steps, sorted by what they depend on.
    for (int i = 0; i < itemCount; ++i) {
        const TFormulaItem& item = compiled.items[static_cast<std::size_t>(i)];
        const unsigned char code = item.code;
        if (code == '$') {
            uniforms_[static_cast<std::size_t>(i)] = item.value;
            push(TOperand{Constant, i, true});
            continue;
        }
        if (code == 'Y' || (points_ && (code == 'X' || code == 'Z'))) {
            push(TOperand{YAlone, (code == 'Y' ? 0 : code == 'X' ? 1 : 2) * LaneStride});
            continue;
        }
        if (const int slot = VariableSlot(code); slot >= 0) {
            push(TOperand{code == 'X' ? Row : Layer, variableBase_ + slot});
            continue;
        }
        const TOperationInfo* const operation = FindOperation(code);
        if (operation == nullptr || count < operation->arity) {
            return; // an unknown code or a missing operand: not usable
        }
        const bool binary = operation->arity == 2;
        const TOperand right = binary ? stack[static_cast<std::size_t>(--count)] : TOperand{};
        const TOperand left = stack[static_cast<std::size_t>(--count)];
        TStep step;
        step.code = code;
        step.left = left.index;
        step.right = right.index;
        step.constantExponent = code == '^' && right.tier == Constant;
        const bool anyLanes = left.tier == Lanes || right.tier == Lanes;
        const bool anyY = left.tier == YAlone || right.tier == YAlone;
        if (!anyLanes && !anyY) {
            // A uniform value: once, per layer or per row.
            const TTier tier = std::max(left.tier, right.tier);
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
            push(TOperand{tier, i});
            continue;
        }
        if (!anyLanes && left.tier != Layer && left.tier != Row && right.tier != Layer &&
            right.tier != Row) {
            // A value of Y and constants alone: over the whole row, kept
            // while the row's positions stay.
            const TYValue wanted{code, keyOf(left), binary ? keyOf(right) : TKey{}, 0};
            const auto known = std::find_if(
                yValues.begin(), yValues.begin() + yValueCount, [&](const TYValue& value) {
                    return value.code == wanted.code && value.left == wanted.left &&
                           value.right == wanted.right;
                });
            if (known != yValues.begin() + yValueCount) {
                push(TOperand{YAlone, known->buffer});
                continue;
            }
            step.form = !binary                ? TForm::Lane
                        : left.tier != YAlone  ? TForm::UniformLane
                        : right.tier == YAlone ? TForm::LaneLane
                                               : TForm::LaneUniform;
            step.kernel = KernelFor(code, step.form, unit);
            step.result = yBuffers++ * LaneStride;
            ySteps_[static_cast<std::size_t>(yStepCount_++)] = step;
            yValues[static_cast<std::size_t>(yValueCount++)] =
                TYValue{wanted.code, wanted.left, wanted.right, step.result};
            push(TOperand{YAlone, step.result});
            continue;
        }

        // A step of the block program.
        TInstruction instruction;
        instruction.leftSource = sourceOf(left);
        instruction.rightSource = binary ? sourceOf(right) : TSource::None;
        const TSource ls = instruction.leftSource;
        const TSource rs = instruction.rightSource;
        if (ls == TSource::Stack || rs == TSource::Stack) {
            // Values are pushed only below the accumulator, so a popped one
            // is the top slot and meets the accumulator.
            const TOperand& popped = ls == TSource::Stack ? left : right;
            const TSource other = ls == TSource::Stack ? rs : ls;
            if (other != TSource::Accumulator || popped.slot != stackedCount - 1) {
                return;
            }
            instruction.slot = popped.slot;
            --stackedCount;
        }
        if (ls != TSource::Accumulator && rs != TSource::Accumulator) {
            // A new value: the accumulator's, if any, goes onto the stack.
            for (int s = 0; s < count; ++s) {
                TOperand& held = stack[static_cast<std::size_t>(s)];
                if (held.tier == Lanes && !held.stacked) {
                    held.stacked = true;
                    held.slot = stackedCount++;
                    slots = std::max(slots, stackedCount);
                    instruction.spill = true;
                    instruction.slot = held.slot;
                }
            }
        }
        if (ls == TSource::Uniform) {
            instruction.uniform = left.index;
        } else if (rs == TSource::Uniform) {
            instruction.uniform = right.index;
        }
        if (ls == TSource::Buffer) {
            instruction.buffer = left.index;
        } else if (rs == TSource::Buffer) {
            instruction.buffer = right.index;
        }
        const auto pair = [&](TSource l, TSource r) { return ls == l && rs == r; };
        constexpr TSource A = TSource::Accumulator;
        constexpr TSource S = TSource::Stack;
        constexpr TSource B = TSource::Buffer;
        constexpr TSource U = TSource::Uniform;
        std::uint8_t kind = Other;
        switch (code) {
        case '+':
        case '*': {
            const bool add = code == '+';
            kind = pair(A, U) || pair(U, A)   ? (add ? AddU : MulU)
                   : pair(S, A)               ? (add ? AddS : MulS)
                   : pair(A, B) || pair(B, A) ? (add ? AddB : MulB)
                   : pair(U, B) || pair(B, U) ? (add ? AddUB : MulUB)
                                              : Other;
            break;
        }
        case '-':
            kind = pair(A, U)   ? SubU
                   : pair(U, A) ? RSubU
                   : pair(S, A) ? SubS
                   : pair(A, B) ? SubB
                   : pair(B, A) ? RSubB
                   : pair(U, B) ? SubUB
                   : pair(B, U) ? SubBU
                                : Other;
            break;
        case '/':
            kind = pair(A, U)   ? DivU
                   : pair(U, A) ? RDivU
                   : pair(S, A) ? DivS
                   : pair(A, B) ? DivB
                   : pair(B, A) ? RDivB
                                : Other;
            break;
        default:
            kind = code == NegCode && ls == A ? Negate : Other;
            break;
        }
        instruction.kind = kind;
        if (kind == Other) {
            step.form = !binary       ? TForm::Lane
                        : !isLane(ls) ? TForm::UniformLane
                        : isLane(rs)  ? TForm::LaneLane
                                      : TForm::LaneUniform;
            step.kernel = KernelFor(code, step.form, unit);
        }
        instruction.step = step;
        instructions_[static_cast<std::size_t>(instructionCount_++)] = instruction;
        push(TOperand{Lanes, 0});
    }
    if (count != 1) {
        return; // a surplus (or nothing at all) at the end: not usable
    }
    const TOperand& result = stack[0];
    resultSource_ = result.tier == Lanes    ? TSource::Accumulator
                    : result.tier == YAlone ? TSource::Buffer
                                            : TSource::Uniform;
    resultIndex_ = result.index;

    // Pass 2: constant steps give the same value for every row: compute them
    // now.
    for (int s = 0; s < constantStepCount; ++s) {
        const TStep& step = constantSteps[static_cast<std::size_t>(s)];
        constantsSuspect_ = step.kernel(step, nullptr, uniforms_.data(), 0, 0) || constantsSuspect_;
    }
    // Pass 3: a constant whole exponent (x^2, y^3) needs no rounding test per
    // row, and the program raises the accumulator to a small one itself.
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
    std::for_each(ySteps_.begin(), ySteps_.begin() + yStepCount_, classify);
    for (int n = 0; n < instructionCount_; ++n) {
        TInstruction& instruction = instructions_[static_cast<std::size_t>(n)];
        classify(instruction.step);
        const TStep& step = instruction.step;
        if (step.wholeExponent && instruction.leftSource == TSource::Accumulator &&
            step.power != 0 && step.power >= -4 && step.power <= 4) {
            instruction.kind = WholePower;
            instruction.negative = step.power < 0;
            instruction.magnitude = step.power < 0 ? -step.power : step.power;
        }
    }

    // Pass 4: the lane buffers, aligned to a cache line.
    const int resultOffset = yBuffers * LaneStride;
    const int stackOffset = resultOffset + LaneStride;
    const int scratchOffset = stackOffset + slots * MaxBlockLanes;
    constexpr std::size_t Alignment = 64 / sizeof(double);
    const std::size_t doubles =
        static_cast<std::size_t>(scratchOffset + 2 * MaxBlockLanes) + Alignment;
    laneStorage_ = std::make_unique_for_overwrite<double[]>(doubles);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(laneStorage_.get());
    lanes_ = laneStorage_.get() + (((64 - address % 64) % 64) / sizeof(double));
    program_.instructions = instructions_.data();
    program_.length = instructionCount_;
    program_.lanes = lanes_;
    program_.uniforms = uniforms_.data();
    program_.stackOffset = stackOffset;
    program_.scratchOffset = scratchOffset;
    program_.resultOffset = resultOffset;
    runRow_ = RowRunnerFor(unit);
    usable_ = true;
}

bool TBatchEvaluator::EvaluateRow(const TFormulaVariables& vars, std::span<const double> ys,
                                  double* out) noexcept {
    const int count = static_cast<int>(ys.size());
    if (points_ || !usable_ || constantsSuspect_ || count < 1 || count > MaxLanes) {
        return false;
    }
    // The last position is repeated up to a whole block: those extra lanes
    // compute the last lane's value again and so are suspect only with it.
    const int width = (count + LaneBlock - 1) / LaneBlock * LaneBlock;
    const std::size_t bytes = ys.size() * sizeof(double);

    // The values of Y alone again only when a position changed (compared bit
    // for bit). A suspect pass is not kept: the next row tries again.
    if (!yKnown_ || count != yCount_ || std::memcmp(lanes_, ys.data(), bytes) != 0) {
        yKnown_ = false;
        std::copy(ys.begin(), ys.end(), lanes_);
        std::fill(lanes_ + count, lanes_ + width, ys[static_cast<std::size_t>(count - 1)]);
    }
    return Finish(vars, count, width, out);
}

bool TBatchEvaluator::EvaluatePoints(const TFormulaVariables& vars, std::span<const double> xs,
                                     std::span<const double> ys, std::span<const double> zs,
                                     double* out) noexcept {
    const int count = static_cast<int>(ys.size());
    if (!points_ || !usable_ || constantsSuspect_ || count < 1 || count > MaxLanes ||
        xs.size() != ys.size() || zs.size() != ys.size()) {
        return false;
    }
    const int width = (count + LaneBlock - 1) / LaneBlock * LaneBlock;
    // Points change from call to call: the values of the lanes alone are
    // always computed again.
    yKnown_ = false;
    const std::span<const double> positions[3] = {ys, xs, zs};
    for (int b = 0; b < 3; ++b) {
        double* const buffer = lanes_ + b * LaneStride;
        const std::span<const double> p = positions[b];
        std::copy(p.begin(), p.end(), buffer);
        std::fill(buffer + count, buffer + width, p[static_cast<std::size_t>(count - 1)]);
    }
    return Finish(vars, count, width, out);
}

bool TBatchEvaluator::Finish(const TFormulaVariables& vars, int count, int width,
                             double* out) noexcept {
    if (!yKnown_) {
        for (int s = 0; s < yStepCount_; ++s) {
            const TStep& step = ySteps_[static_cast<std::size_t>(s)];
            if (step.kernel(step, lanes_, uniforms_.data(), count, width)) {
                return false;
            }
        }
        yKnown_ = true;
        yCount_ = count;
    }

    double* const uniforms = uniforms_.data();
    const std::array<double, LayerVariables> layer{vars.Z, vars.K, vars.N, vars.R, vars.S, vars.T};
    // The layer's steps again only when a layer variable changed (compared
    // bit for bit, so a NaN is the same NaN).
    const auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    if (!layerKnown_ || !std::equal(layer.begin(), layer.end(), layer_.begin(), same)) {
        layer_ = layer;
        std::copy(layer.begin(), layer.end(), uniforms + variableBase_ + 1);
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
    uniforms[variableBase_] = vars.X;
    for (int s = 0; s < rowStepCount_; ++s) {
        const TStep& step = rowSteps_[static_cast<std::size_t>(s)];
        if (step.kernel(step, lanes_, uniforms, count, width)) {
            return false;
        }
    }

    // Only a clean row is written: after a suspect one the caller evaluates
    // node by node and may stop at a fault, and the nodes after it must keep
    // what they held.
    if (resultSource_ == TSource::Uniform) {
        const double value = uniforms[resultIndex_];
        if (NotFinite(value)) {
            return false;
        }
        std::fill(out, out + count, value);
        return true;
    }
    const double* result = lanes_ + resultIndex_;
    if (resultSource_ == TSource::Accumulator) {
        if (!runRow_(program_, count, width)) {
            return false;
        }
        result = lanes_ + program_.resultOffset;
    } else {
        double flag = 0.0;
        for (int l = 0; l < width; ++l) {
            flag = NotFinite(result[l]) ? 1.0 : flag;
        }
        if (flag != 0.0) {
            return false;
        }
    }
    std::copy(result, result + count, out);
    return true;
}

} // namespace zeroset
