// The fault rule of common/ArithmeticFault.h, case by case: which results are
// an overflow, an invalid operation or a division by zero, and which merely
// pass an infinity or NaN on. Every check of the core follows these rows.
#include "common/ArithmeticFault.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace zeroset {
namespace {

using test::FaultOf;

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Finite, yet doubling it leaves the double range: 1e308 + 1e308 would be 2e308, above the largest
// double of about 1.8e308, so the sum is an infinity.
constexpr double Big = 1e308;

constexpr auto Overflow = TFaultKind::Overflow;
constexpr auto Invalid = TFaultKind::InvalidOperation;
constexpr auto DivisionByZero = TFaultKind::DivisionByZero;
// An empty optional, so a row that expects no fault is compared with the same EXPECT_EQ as one
// that expects a kind.
constexpr std::optional<TFaultKind> NoFault = std::nullopt;

// A result and the operands it came from, as Checked and ResultFault take them.
struct TResultCase {
    const char* name;
    // Computed in the table by plain arithmetic, so an infinity or NaN is already there before a
    // check sees it.
    double result;
    // One to three values. The helpers choose the call by this size, and their default branch
    // reads o[2], so an empty list would be read out of bounds.
    std::vector<double> operands;
    std::optional<TFaultKind> fault;
};

// Checked takes its operands as separate arguments, while a row knows their number only at run
// time; hence a call for each size. FaultOf turns what is raised into an optional kind that can be
// compared with the row.
std::optional<TFaultKind> RaisedByChecked(const TResultCase& row) {
    const std::vector<double>& o = row.operands;
    return FaultOf([&] {
        switch (o.size()) {
        case 1:
            (void)Checked(row.result, o[0]);
            break;
        case 2:
            (void)Checked(row.result, o[0], o[1]);
            break;
        default:
            (void)Checked(row.result, o[0], o[1], o[2]);
            break;
        }
    });
}

// The same choice by size for ResultFault, which returns the fault instead of raising it, so no
// FaultOf is needed.
std::optional<TFaultKind> FoundByResultFault(const TResultCase& row) {
    const std::vector<double>& o = row.operands;
    switch (o.size()) {
    case 1:
        return ResultFault(row.result, o[0]);
    case 2:
        return ResultFault(row.result, o[0], o[1]);
    default:
        return ResultFault(row.result, o[0], o[1], o[2]);
    }
}

// A finite result passes, even 1e-300 * 1e-300, which underflows to zero. An infinity from finite
// operands is an overflow. A NaN that no NaN operand explains is invalid, so Inf - Inf faults
// although its operands are infinite, while Inf + 1 merely passes the infinity on.
TEST(FaultRule, ANonFiniteResultIsAFaultUnlessAnOperandExplainsIt) {
    const TResultCase rows[] = {
        {"finite sum", 1.0 + 2.0, {1.0, 2.0}, NoFault},
        {"underflow to zero", 1e-300 * 1e-300, {1e-300, 1e-300}, NoFault},
        {"sum beyond the range", Big + Big, {Big, Big}, Overflow},
        {"negative difference beyond the range", -Big - Big, {-Big, Big}, Overflow},
        {"quotient beyond the range", 1e300 / 1e-300, {1e300, 1e-300}, Overflow},
        {"exp(1000)", std::exp(1000.0), {1000.0}, Overflow},
        {"three finite operands", Inf, {1.0, 2.0, 3.0}, Overflow},
        {"inf - inf", Inf - Inf, {Inf, Inf}, Invalid},
        {"0 * inf", 0.0 * Inf, {0.0, Inf}, Invalid},
        {"sqrt(-1)", std::sqrt(-1.0), {-1.0}, Invalid},
        {"cos(inf)", std::cos(Inf), {Inf}, Invalid},
        {"an infinite operand passes on", Inf + 1.0, {Inf, 1.0}, NoFault},
        {"an infinite last operand passes on", 1.0 - Inf, {1.0, 2.0, Inf}, NoFault},
        {"a NaN operand passes on", NaN + 1.0, {NaN, 1.0}, NoFault},
        {"an infinity beside a NaN operand", Inf, {NaN, 1.0}, NoFault},
    };
    for (const TResultCase& row : rows) {
        EXPECT_EQ(RaisedByChecked(row), row.fault) << row.name;
        EXPECT_EQ(FoundByResultFault(row), row.fault) << row.name << " (quiet)";
    }
    // Without a fault Checked hands back the result itself, an infinity that was passed on
    // included.
    EXPECT_EQ(Checked(1.0 + 2.0, 1.0, 2.0), 3.0);
    EXPECT_TRUE(std::isinf(Checked(Inf + 1.0, Inf, 1.0)));
}

// The stricter rule: an operand that is not finite excuses nothing and is itself the fault. Inf -
// 1 passes under Checked but is invalid here; overflow remains for finite operands, as in 1e308 -
// -1e308.
TEST(FaultRule, ValuesOfFiniteOperandsMayNeverBeInfiniteOrNaN) {
    const TResultCase rows[] = {
        {"finite difference", 3.0 - 1.0, {3.0, 1.0}, NoFault},
        {"difference beyond the range", Big - -Big, {Big, -Big}, Overflow},
        {"an infinite operand", Inf - 1.0, {Inf, 1.0}, Invalid},
        {"an infinite second operand", 1.0 - Inf, {1.0, Inf}, Invalid},
        {"a NaN operand", NaN - 1.0, {NaN, 1.0}, Invalid},
        {"inf - inf", Inf - Inf, {Inf, Inf}, Invalid},
    };
    // Each row needs two operands, since both are read by index.
    for (const TResultCase& row : rows) {
        EXPECT_EQ(
            FaultOf([&] { (void)CheckedFromFinite(row.result, row.operands[0], row.operands[1]); }),
            row.fault)
            << row.name;
    }
}

// Any dividend but zero or NaN gives a division by zero, even the subnormal 1e-320 and an
// infinity; 0/0 and NaN/0 are invalid.
TEST(FaultRule, DivisionByAnExactZeroDependsOnTheDividend) {
    const struct {
        const char* name;
        double dividend;
        std::optional<TFaultKind> fault;
    } rows[] = {
        {"one", 1.0, DivisionByZero},
        {"a negative number", -5.0, DivisionByZero},
        {"a tiny number", 1e-320, DivisionByZero},
        {"an infinity", Inf, DivisionByZero},
        {"zero", 0.0, Invalid},
        {"negative zero", -0.0, Invalid},
        {"NaN", NaN, Invalid},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FaultOf([&] { RaiseDivisionFault(row.dividend); }), row.fault) << row.name;
        EXPECT_EQ(FaultOf([&] { (void)TCheckedOps::Div(row.dividend, 0.0); }), row.fault)
            << row.name << " / 0";
        // Negative zero compares equal to zero, so the divisor's sign must not change the kind.
        EXPECT_EQ(FaultOf([&] { (void)TCheckedOps::Div(row.dividend, -0.0); }), row.fault)
            << row.name << " / -0";
    }
}

TEST(FaultRule, CheckedOperationsApplyTheRuleToTheirOwnResult) {
    const struct {
        const char* name;
        // Held as a function so that the operation runs inside FaultOf; called while the table is
        // built, its fault would escape the comparison.
        std::function<double()> operation;
        std::optional<TFaultKind> fault;
    } rows[] = {
        {"Add", [] { return TCheckedOps::Add(Big, Big); }, Overflow},
        {"Add of an infinity", [] { return TCheckedOps::Add(Inf, 1.0); }, NoFault},
        {"Sub", [] { return TCheckedOps::Sub(Inf, Inf); }, Invalid},
        {"Mul", [] { return TCheckedOps::Mul(1e200, 1e200); }, Overflow},
        {"Mul of a NaN", [] { return TCheckedOps::Mul(NaN, 0.0); }, NoFault},
        {"Div", [] { return TCheckedOps::Div(Big, 0.5); }, Overflow},
        {"Div by an infinity", [] { return TCheckedOps::Div(1.0, Inf); }, NoFault},
        {"Sqrt", [] { return TCheckedOps::Sqrt(-1.0); }, Invalid},
        {"Cos", [] { return TCheckedOps::Cos(Inf); }, Invalid},
        {"Sin", [] { return TCheckedOps::Sin(NaN); }, NoFault},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(FaultOf(row.operation), row.fault) << row.name;
    }
    // The quotient 0.25 is exact in binary, so plain equality is enough.
    EXPECT_EQ(TCheckedOps::Div(1.0, 4.0), 0.25);
}

TEST(FaultRule, EachKindHasItsText) {
    EXPECT_EQ(FaultText(DivisionByZero), "Floating point division by zero");
    EXPECT_EQ(FaultText(Overflow), "Floating point overflow");
    EXPECT_EQ(FaultText(Invalid), "Invalid floating point operation");
    // what() gives a C string, so its characters are compared, not the pointers.
    EXPECT_STREQ(TArithmeticFault(Overflow).what(), "Floating point overflow");
}

} // namespace
} // namespace zeroset
