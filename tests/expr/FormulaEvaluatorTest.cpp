// EvaluateFormula, IntegerPower and Factorial: values to the last bit, every
// domain test with its message and threshold, missing and surplus operands,
// and the arithmetic faults that no domain test catches.
#include "expr/FormulaEvaluator.h"

#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "expr/FormulaCompiler.h"
#include "tests/support/TestSupport.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace zeroset {
namespace {

using test::At;
using test::DefaultFormula;
using test::Evaluate;
using test::ExpectError;
using test::ExpectValue;

struct TValueCase {
    const char* formula;
    TFormulaVariables at;
    double expected;
};

std::ostream& operator<<(std::ostream& out, const TValueCase& row) {
    return out << '"' << row.formula << "\" at (" << row.at.X << ", " << row.at.Y << ", "
               << row.at.Z << ')';
}

class EvaluateValueTest : public testing::TestWithParam<TValueCase> {};

TEST_P(EvaluateValueTest, GivesValue) {
    ExpectValue(GetParam().formula, GetParam().at, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(DefaultFormula, EvaluateValueTest,
                         testing::Values(TValueCase{DefaultFormula, At(0, 0, 0), 1.0},
                                         TValueCase{DefaultFormula, At(1, 1, 1), -512.0},
                                         TValueCase{DefaultFormula, At(1, 0, 0), 64.0},
                                         TValueCase{DefaultFormula, At(0.5, 0.5, 0.5), -29.375}));

INSTANTIATE_TEST_SUITE_P(
    Operators, EvaluateValueTest,
    testing::Values(TValueCase{"2^3^2", At(0), 64.0}, TValueCase{"-x^2", At(0.5), -0.25},
                    TValueCase{"-sin(x)*2", At(0.5), -(std::sin(0.5) * 2.0)},
                    TValueCase{"-x+y", At(1, 3), 2.0}, TValueCase{"x-y-z", At(1, 2, 3), -4.0},
                    TValueCase{"x/y/z", At(8, 2, 2), 2.0}, TValueCase{"x+y*z", At(1, 2, 3), 7.0},
                    TValueCase{"(x+y)*z", At(1, 2, 3), 9.0},
                    // The divisor equal to the double nearest 1e-15 passes.
                    TValueCase{"1/0.000000000000001", At(0), 1.0 / 1e-15},
                    TValueCase{"1/(-0.000000000000001)", At(0), -1.0 / 1e-15},
                    TValueCase{"0.1+0.2", At(0), 0.1 + 0.2},
                    TValueCase{"pi", At(0), std::numbers::pi}));

INSTANTIATE_TEST_SUITE_P(
    Powers, EvaluateValueTest,
    testing::Values(TValueCase{"(-2)^3", At(0), -8.0}, TValueCase{"(-2)^(-2)", At(0), 0.25},
                    TValueCase{"0^0", At(0), 1.0}, TValueCase{"4^0.5", At(0), 2.0},
                    TValueCase{"2^(-1)", At(0), 0.5}, TValueCase{"x^2.0", At(-3), 9.0},
                    // Whole exponents multiply step by step, even for big ones.
                    TValueCase{"1.1^10", At(0),
                               1.1 * 1.1 * 1.1 * 1.1 * 1.1 * 1.1 * 1.1 * 1.1 * 1.1 * 1.1},
                    TValueCase{"0.1^400", At(0), 0.0}, TValueCase{"4^2.5", At(0), 32.0},
                    // The exponent rounds half to even into the 32-bit range here
                    // (half away from zero would leave the range).
                    TValueCase{"2^(-2147483648.5)", At(0), 0.0},
                    // A non-whole power carried at extended precision: in doubles
                    // e^(y ln 8) with y = 1/3 gives 1.9999999999999998.
                    TValueCase{"8^(1/3)", At(0), 2.0},
                    TValueCase{"0.000000000000001^0.5", At(0), std::sqrt(1e-15)}));

INSTANTIATE_TEST_SUITE_P(
    Functions, EvaluateValueTest,
    testing::Values(
        TValueCase{"sqrt(0)", At(0), 0.0}, TValueCase{"sqrt(2)", At(0), std::sqrt(2.0)},
        TValueCase{"sqr(x)", At(-3), 9.0}, TValueCase{"abs(x)", At(-3), 3.0},
        TValueCase{"exp(1)", At(0), std::exp(1.0)}, TValueCase{"exp(-1000)", At(0), 0.0},
        TValueCase{"ln(1)", At(0), 0.0},
        TValueCase{"ln(0.000000000000001)", At(0), std::log(1e-15)},
        TValueCase{"cos(x)", At(2), std::cos(2.0)}, TValueCase{"arctan(1)", At(0), std::atan(1.0)},
        // Tangent as sine over cosine at extended precision, rounded once
        // (in doubles tan(1) comes out one bit lower).
        TValueCase{"tan(1)", At(0), 1.5574077246549023},
        TValueCase{"tan(pi/4)", At(0), 0.99999999999999989},
        TValueCase{"arcsin(1)", At(0), std::numbers::pi / 2},
        TValueCase{"arcsin(-1)", At(0), -std::numbers::pi / 2},
        TValueCase{"arccos(-1)", At(0), std::numbers::pi}, TValueCase{"arccos(1)", At(0), 0.0},
        TValueCase{"arcsin(0.5)", At(0), 0.52359877559829893},
        // The double nearest pi/2 minus the extended arc tangent: one
        // bit below the double nearest pi/3.
        TValueCase{"arccos(0.5)", At(0), 1.0471975511965976}, TValueCase{"arcsin(0)", At(0), 0.0}));

INSTANTIATE_TEST_SUITE_P(
    Factorials, EvaluateValueTest,
    testing::Values(TValueCase{"fa(0)", At(0), 1.0}, TValueCase{"fa(1)", At(0), 1.0},
                    TValueCase{"fa(5)", At(0), 120.0}, TValueCase{"fa(12)", At(0), 479001600.0},
                    // Past 12! a 32-bit product would wrap; the double product does not.
                    TValueCase{"fa(13)", At(0), 6227020800.0},
                    TValueCase{"fa(20)", At(0), 2432902008176640000.0},
                    TValueCase{"fa(x)", At(3.0), 6.0}));

INSTANTIATE_TEST_SUITE_P(Variables, EvaluateValueTest,
                         testing::Values(TValueCase{"k+n+r+s+t", At(1, 2, 3), 0.0},
                                         TValueCase{"x", At(1, 2, 3), 1.0},
                                         TValueCase{"y", At(1, 2, 3), 2.0},
                                         TValueCase{"z", At(1, 2, 3), 3.0}));

TEST(EvaluateFormula, ReadsEachVariableFromItsOwnValue) {
    const TFormulaVariables vars{1.0, 2.0, 4.0, 8.0, 16.0, 32.0, 64.0, 128.0};
    const struct {
        const char* name;
        double value;
    } rows[] = {{"x", 1.0},  {"y", 2.0},  {"z", 4.0},  {"k", 8.0},
                {"n", 16.0}, {"r", 32.0}, {"s", 64.0}, {"t", 128.0}};
    for (const auto& row : rows) {
        ExpectValue(row.name, vars, row.value);
    }
}

struct TErrorCase {
    const char* formula;
    TFormulaVariables at;
    TFormulaError error;
};

std::ostream& operator<<(std::ostream& out, const TErrorCase& row) {
    return out << '"' << row.formula << '"';
}

class EvaluateErrorTest : public testing::TestWithParam<TErrorCase> {};

TEST_P(EvaluateErrorTest, Reports) {
    ExpectError(GetParam().formula, GetParam().at, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    DomainTests, EvaluateErrorTest,
    testing::Values(TErrorCase{"1/0", At(0), TFormulaError::DivisionByZero},
                    TErrorCase{"1/0.0000000000000009", At(0), TFormulaError::DivisionByZero},
                    TErrorCase{"1/(-0.0000000000000009)", At(0), TFormulaError::DivisionByZero},
                    TErrorCase{"0/0", At(0), TFormulaError::DivisionByZero},
                    TErrorCase{"x/(x-x)", At(5), TFormulaError::DivisionByZero},
                    TErrorCase{"ln(0)", At(0), TFormulaError::InvalidLogArgument},
                    TErrorCase{"ln(0.0000000000000009)", At(0), TFormulaError::InvalidLogArgument},
                    TErrorCase{"ln(-1)", At(0), TFormulaError::InvalidLogArgument},
                    TErrorCase{"(-8)^(1/3)", At(0), TFormulaError::InvalidPowerBase},
                    TErrorCase{"0^0.5", At(0), TFormulaError::InvalidPowerBase},
                    TErrorCase{"0.0000000000000009^0.5", At(0), TFormulaError::InvalidPowerBase},
                    TErrorCase{"sqrt(-1)", At(0), TFormulaError::NegativeRoot},
                    TErrorCase{"sqrt(x)", At(-1e-300), TFormulaError::NegativeRoot},
                    TErrorCase{"arcsin(1.5)", At(0), TFormulaError::InvalidArcsin},
                    TErrorCase{"arcsin(x)", At(-1.0000000000000002), TFormulaError::InvalidArcsin},
                    TErrorCase{"arccos(1.5)", At(0), TFormulaError::InvalidArccos},
                    TErrorCase{"arccos(-2)", At(0), TFormulaError::InvalidArccos},
                    // The cosine of the double nearest pi/2 is about 6.1e-17.
                    TErrorCase{"tan(pi/2)", At(0), TFormulaError::UndefinedTangent},
                    TErrorCase{"tan(-pi/2)", At(0), TFormulaError::UndefinedTangent},
                    TErrorCase{"tan(3*pi/2)", At(0), TFormulaError::UndefinedTangent},
                    TErrorCase{"fa(2.5)", At(0), TFormulaError::InvalidFactorial},
                    TErrorCase{"fa(-1)", At(0), TFormulaError::InvalidFactorial},
                    TErrorCase{"fa(x)", At(1e-300), TFormulaError::InvalidFactorial},
                    // The first fault met ends the evaluation, before any surplus is seen.
                    TErrorCase{"(1/0)(ln(0))", At(0), TFormulaError::DivisionByZero}));

INSTANTIATE_TEST_SUITE_P(
    MissingOperands, EvaluateErrorTest,
    testing::Values(TErrorCase{"x+", At(1), TFormulaError::MalformedExpression},
                    TErrorCase{"*x", At(1), TFormulaError::MalformedExpression},
                    TErrorCase{"/x", At(1), TFormulaError::MalformedExpression},
                    TErrorCase{"^x", At(1), TFormulaError::MalformedExpression},
                    TErrorCase{"x^", At(1), TFormulaError::MalformedExpression},
                    TErrorCase{"-", At(1), TFormulaError::MalformedExpression},
                    TErrorCase{"+", At(1), TFormulaError::MalformedExpression},
                    TErrorCase{"()", At(1), TFormulaError::MalformedExpression},
                    TErrorCase{"sin()", At(1), TFormulaError::MalformedExpression},
                    TErrorCase{"x*sin()", At(1), TFormulaError::MalformedExpression},
                    TErrorCase{"(x)-()", At(1), TFormulaError::MalformedExpression}));

TEST(EvaluateFormula, TextsOfEvaluationFaultsCarryAccents) {
    EXPECT_EQ(ErrorText(TFormulaError::DivisionByZero), "D\u011blen\u00ed nulou");
    EXPECT_EQ(ErrorText(TFormulaError::InvalidPowerBase),
              "Nep\u0159\u00edpustn\u00fd z\u00e1klad re\u00e1ln\u00e9 mocniny");
    EXPECT_EQ(ErrorText(TFormulaError::InvalidLogArgument),
              "Nep\u0159\u00edpustn\u00fd argument logaritmu");
    EXPECT_EQ(ErrorText(TFormulaError::UndefinedTangent), "Nedefinovan\u00fd tangens");
    EXPECT_EQ(ErrorText(TFormulaError::NegativeRoot), "Z\u00e1porn\u00fd argument odmocniny");
    EXPECT_EQ(ErrorText(TFormulaError::InvalidArcsin),
              "Nep\u0159\u00edpustn\u00fd argument arcsin");
    EXPECT_EQ(ErrorText(TFormulaError::InvalidArccos),
              "Nep\u0159\u00edpustn\u00fd argument arccos");
    EXPECT_EQ(ErrorText(TFormulaError::InvalidFactorial),
              "Nep\u0159\u00edpustn\u00fd argument faktori\u00e1lu");
    EXPECT_EQ(ErrorText(TFormulaError::MalformedExpression), "Chybn\u00fd v\u00fdraz");
}

// Two operands side by side are malformed, yet the value on top comes back.
TEST(EvaluateFormula, SurplusOperandReturnsTheTopValue) {
    const struct {
        const char* formula;
        double top;
    } rows[] = {{"2x", 3.0}, {"2pi", std::numbers::pi}, {"pi(2)", 2.0}, {"(x)(x+1)", 4.0}};
    for (const auto& row : rows) {
        TFormulaError error = TFormulaError::None;
        const double value = Evaluate(row.formula, At(3.0), error);
        EXPECT_EQ(error, TFormulaError::MalformedExpression) << row.formula;
        EXPECT_EQ(value, row.top) << row.formula;
    }
}

TEST(EvaluateFormula, CompileErrorGivenInStaysAndNothingIsEvaluated) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula("1/0", compiled), TFormulaError::None);
    for (const TFormulaError given :
         {TFormulaError::MalformedFormula, TFormulaError::MalformedNumber}) {
        TFormulaError error = given;
        (void)EvaluateFormula(compiled, At(0), error);
        EXPECT_EQ(error, given);
    }
}

TEST(EvaluateFormula, EarlierEvaluationFaultIsClearedFirst) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula("x+1", compiled), TFormulaError::None);
    TFormulaError error = TFormulaError::DivisionByZero;
    EXPECT_EQ(EvaluateFormula(compiled, At(1), error), 2.0);
    EXPECT_EQ(error, TFormulaError::None);
}

// A hand-made form that never ends is read only up to its last item.
TEST(EvaluateFormula, FormWithoutEndMarkerStopsAtTheLastItem) {
    TCompiledFormula compiled;
    compiled.items.assign(256, TFormulaItem{'$', 1.0});
    TFormulaError error = TFormulaError::None;
    EXPECT_EQ(EvaluateFormula(compiled, At(0), error), 1.0);
    EXPECT_EQ(error, TFormulaError::MalformedExpression);

    compiled.items.assign(256, TFormulaItem{'X', 0.0});
    compiled.items[255] = TFormulaItem{'+', 0.0};
    EXPECT_EQ(EvaluateFormula(compiled, At(2), error), 4.0);
    EXPECT_EQ(error, TFormulaError::MalformedExpression);
}

struct TFaultCase {
    const char* formula;
    TFaultKind kind;
};

std::ostream& operator<<(std::ostream& out, const TFaultCase& row) {
    return out << '"' << row.formula << '"';
}

class ArithmeticFaultTest : public testing::TestWithParam<TFaultCase> {};

TEST_P(ArithmeticFaultTest, Raises) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula(GetParam().formula, compiled), TFormulaError::None);
    TFormulaError error = TFormulaError::None;
    try {
        (void)EvaluateFormula(compiled, At(0), error);
        ADD_FAILURE() << "no arithmetic fault, error text \"" << ErrorText(error) << '"';
    } catch (const TArithmeticFault& fault) {
        EXPECT_EQ(fault.Kind(), GetParam().kind);
        EXPECT_EQ(fault.what(), FaultText(GetParam().kind));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Overflow, ArithmeticFaultTest,
    testing::Values(TFaultCase{"exp(1000)", TFaultKind::Overflow},
                    TFaultCase{"10^400", TFaultKind::Overflow},
                    TFaultCase{"10^307.5*100", TFaultKind::Overflow},
                    TFaultCase{"10^200*10^200", TFaultKind::Overflow},
                    TFaultCase{"10^308+10^308", TFaultKind::Overflow},
                    TFaultCase{"(-10^308)-10^308", TFaultKind::Overflow},
                    TFaultCase{"10^300/0.000000001", TFaultKind::Overflow},
                    TFaultCase{"sqr(10^200)", TFaultKind::Overflow},
                    TFaultCase{"10^400.5", TFaultKind::Overflow},
                    TFaultCase{"fa(171)", TFaultKind::Overflow},
                    // Still in the 32-bit range; the product leaves the doubles long before.
                    TFaultCase{"fa(2147483647)", TFaultKind::Overflow},
                    // The accumulator overflows before its reciprocal is taken.
                    TFaultCase{"2^(-2000000000)", TFaultKind::Overflow},
                    // A subnormal accumulator whose reciprocal is beyond the range.
                    TFaultCase{"(10^(-160))^(-2)", TFaultKind::Overflow}));

INSTANTIATE_TEST_SUITE_P(DivisionByZero, ArithmeticFaultTest,
                         testing::Values(TFaultCase{"0^(-1)", TFaultKind::DivisionByZero},
                                         TFaultCase{"0^(-2147483648)", TFaultKind::DivisionByZero},
                                         // The accumulator underflows to zero first.
                                         TFaultCase{"(10^(-200))^(-2)",
                                                    TFaultKind::DivisionByZero}));

INSTANTIATE_TEST_SUITE_P(
    InvalidOperation, ArithmeticFaultTest,
    testing::Values(TFaultCase{"2^3000000000", TFaultKind::InvalidOperation},
                    TFaultCase{"2^(-3000000000)", TFaultKind::InvalidOperation},
                    // Rounds to 2^31, one past the range; ties go to even.
                    TFaultCase{"2^2147483647.5", TFaultKind::InvalidOperation},
                    TFaultCase{"(-2)^3000000000", TFaultKind::InvalidOperation},
                    TFaultCase{"fa(3000000000)", TFaultKind::InvalidOperation},
                    TFaultCase{"fa(2147483648)", TFaultKind::InvalidOperation}));

// The plain definition of a whole power: |n| products, each rounded, then the
// reciprocal for a negative n. IntegerPower must agree with it bit for bit,
// early exits and all. No value means a fault: a product overflowed, or the
// reciprocal of zero (or of a tiny accumulator) was due.
std::optional<double> PlainIntegerPower(std::int32_t n, double x) {
    const std::int64_t magnitude = n < 0 ? -static_cast<std::int64_t>(n) : n;
    double accumulator = 1.0;
    for (std::int64_t i = 0; i < magnitude; ++i) {
        accumulator = accumulator * x;
        if (std::isinf(accumulator)) {
            return std::nullopt;
        }
    }
    if (n >= 0) {
        return accumulator;
    }
    const double reciprocal = 1.0 / accumulator;
    return accumulator == 0.0 || std::isinf(reciprocal) ? std::nullopt
                                                        : std::optional<double>(reciprocal);
}

void ExpectSameAsPlainLoop(std::int32_t n, double x) {
    const std::optional<double> expected = PlainIntegerPower(n, x);
    if (!expected) {
        EXPECT_THROW((void)IntegerPower(n, x), TArithmeticFault) << "x = " << x << ", n = " << n;
        return;
    }
    const double value = IntegerPower(n, x);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(*expected))
        << "x = " << x << ", n = " << n << " gave " << value << ", expected " << *expected;
}

// Results in the subnormal range or rounding to zero are no fault.
TEST(EvaluateFormula, UnderflowIsNoFault) {
    ExpectValue("(10^(-200))*(10^(-200))", At(0), 0.0);
    ExpectValue("0.1^320", At(0), *PlainIntegerPower(320, 0.1));
    ExpectValue("2^(-1074.5)", At(0), std::numeric_limits<double>::denorm_min());
    ExpectValue("2^(-1076.5)", At(0), 0.0);
    ExpectValue("exp(-800)", At(0), 0.0);
}

// Small exponents, and large ones past the point where the accumulator has
// settled at zero or at a subnormal value that the base no longer moves
// (0.93 needs about 10^4 products for that, 0.999 about 7 * 10^5).
TEST(IntegerPower, MatchesThePlainLoopBitForBit) {
    const double bases[] = {0.0,    -0.0,    1.0,    -1.0,    0.5,      -0.5,
                            0.93,   -0.93,   1.1,    -1.1,    2.0,      -3.0,
                            1e-200, -1e-200, 5e-324, -5e-324, 1e-310,   0.9999999999999999,
                            1e-160, -0.1,    0.999,  -0.999,  2.5e-308, -4.9e-300};
    for (const double x : bases) {
        for (std::int32_t n = -1200; n <= 1200; ++n) {
            ExpectSameAsPlainLoop(n, x);
        }
        for (const std::int32_t n : {999999, 1000000, -999999, -1000000}) {
            ExpectSameAsPlainLoop(n, x);
        }
    }
}

// Bases whose powers never settle, over exponents of a few million: the loop
// runs in stretches with a look at the stop request between them, and must
// still give the plain loop's bits.
TEST(IntegerPower, LongLoopsMatchThePlainLoopBitForBit) {
    for (const double x : {0.9999999999999999, -0.9999999999999999, 1.0000000000000002}) {
        for (const std::int32_t n : {3 * 1048576 + 5, -(3 * 1048576 + 5), 1048576, 1048577}) {
            ExpectSameAsPlainLoop(n, x);
        }
    }
}

// The stop request is process-wide: these tests clear it again.
class StopRequestTest : public testing::Test {
protected:
    void TearDown() override { ClearStopRequest(); }
};

// A whole power that takes 2 * 10^9 products one by one (a few seconds: with
// 1 - 2^-24 nearly every product moves the accumulator by a different number
// of units, so no run of identical steps can be skipped) leaves by
// TJobStopped once a stop is requested, through EvaluateFormula too.
TEST_F(StopRequestTest, LeavesASlowWholePower) {
    const double nearOne = 1.0 - 0x1p-24;
    RequestStop();
    EXPECT_THROW((void)IntegerPower(2000000000, nearOne), TJobStopped);
    EXPECT_THROW((void)IntegerPower(-2000000000, nearOne), TJobStopped);
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula("1+x^2000000000", compiled), TFormulaError::None);
    TFormulaError error = TFormulaError::None;
    EXPECT_THROW((void)EvaluateFormula(compiled, At(nearOne), error), TJobStopped);
    // A power that settles is done before its loop ever looks.
    EXPECT_EQ(IntegerPower(2000000000, 0.5), 0.0);
}

// Bases next to 1 never settle, but each product moves the accumulator by the
// same number of units in the last place for long runs, which are taken at
// once: 1 - 2^-53 loses exactly one unit (2^-53) per product, 1 + 2^-52 gains
// one (2^-52) per product while below 2. Huge exponents are then as fast as
// small ones, with the plain loop's bits.
TEST(IntegerPower, RunsOfIdenticalStepsNextToOne) {
    const double below = 1.0 - 0x1p-53;
    EXPECT_EQ(IntegerPower(2000000000, below), 1.0 - 2000000000.0 * 0x1p-53);
    EXPECT_EQ(IntegerPower(-2000000000, below), 1.0 / (1.0 - 2000000000.0 * 0x1p-53));
    EXPECT_EQ(IntegerPower(2147483647, -below), -(1.0 - 2147483647.0 * 0x1p-53));
    EXPECT_EQ(IntegerPower(2000000000, 1.0 + 0x1p-52), 1.0 + 2000000000.0 * 0x1p-52);
}

TEST(IntegerPower, SettledAccumulatorLeavesHugeExponentsEarly) {
    const struct {
        std::int32_t n;
        double x;
        double expected;
    } rows[] = {
        {2147483647, 1.0, 1.0},
        {2147483647, -1.0, -1.0},
        {2000000000, -1.0, 1.0},
        {-2147483647 - 1, -1.0, 1.0},
        {2000000000, 0.5, 0.0},
        {2000000001, -0.5, -0.0},
        {2000000000, -0.5, 0.0},
        {2147483647, 0.0, 0.0},
        {2147483647, -0.0, -0.0},
        {2147483646, -0.0, 0.0},
        // The accumulator stalls at 499 times the smallest subnormal, which
        // 0.999 rounds back to itself, and never reaches zero.
        {2000000000, 0.999, 499 * std::numeric_limits<double>::denorm_min()},
        {2000000001, -0.999, -499 * std::numeric_limits<double>::denorm_min()},
        {2147483647, 5e-324, 0.0},
        {2147483647, std::numeric_limits<double>::infinity(),
         std::numeric_limits<double>::infinity()},
    };
    for (const auto& row : rows) {
        const double value = IntegerPower(row.n, row.x);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(row.expected))
            << "x = " << row.x << ", n = " << row.n << " gave " << value;
    }
}

TEST(IntegerPower, Faults) {
    const struct {
        std::int32_t n;
        double x;
        TFaultKind kind;
    } rows[] = {
        {1025, 2.0, TFaultKind::Overflow},        {2000000000, -1.001, TFaultKind::Overflow},
        {-1025, 2.0, TFaultKind::Overflow},       {-1, 0.0, TFaultKind::DivisionByZero},
        {-2, 1e-200, TFaultKind::DivisionByZero}, {-1, 1e-310, TFaultKind::Overflow},
    };
    for (const auto& row : rows) {
        try {
            (void)IntegerPower(row.n, row.x);
            ADD_FAILURE() << "no fault for x = " << row.x << ", n = " << row.n;
        } catch (const TArithmeticFault& fault) {
            EXPECT_EQ(fault.Kind(), row.kind) << "x = " << row.x << ", n = " << row.n;
        }
    }
}

// The default box from -1 to 1 with 29 samples per axis, the positions
// accumulated in doubles: x^2000000000 finishes at every node, with the value
// the plain loop reaches. Every node's accumulator has settled long before
// 10^6 products (see above), so the plain loop's value at 10^6 is the oracle.
TEST(EvaluateFormula, HugeWholePowerOverTheDefaultBox) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula("x^2000000000", compiled), TFormulaError::None);
    const double step = 2.0 / 29.0;
    int nodes = 0;
    for (double x = -1.0; x <= 1.0; x += step) {
        TFormulaError error = TFormulaError::None;
        const double value = EvaluateFormula(compiled, At(x), error);
        EXPECT_EQ(error, TFormulaError::None);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value),
                  std::bit_cast<std::uint64_t>(*PlainIntegerPower(1000000, x)))
            << "x = " << x;
        ++nodes;
    }
    EXPECT_EQ(nodes, 29);
}

TEST(Factorial, ProductOfDoubles) {
    EXPECT_EQ(Factorial(0), 1.0);
    EXPECT_EQ(Factorial(1), 1.0);
    EXPECT_EQ(Factorial(12), 479001600.0);
    EXPECT_EQ(Factorial(13), 6227020800.0);
    EXPECT_EQ(Factorial(22), 1124000727777607680000.0);
    double expected = 1.0;
    for (int k = 2; k <= 170; ++k) {
        expected *= k;
    }
    EXPECT_EQ(Factorial(170), expected);
    EXPECT_THROW((void)Factorial(171), TArithmeticFault);
}

} // namespace
} // namespace zeroset
