// CompileFormulaFile: the formula language over lines and the tape of one
// instruction a line compile to the items the one-line formula gives, and
// every fault names its line.
#include "expr/FormulaFile.h"

#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"
#include "tests/support/TestSupport.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace zeroset {
namespace {

// The name becomes the suffix of the test's name, so it must be unique in the list and hold no
// blanks or punctuation.
struct TSameCase {
    const char* name;
    const char* file;
    const char* formula; // the one-line formula it stands for
};

class FormulaFileSame : public ::testing::TestWithParam<TSameCase> {};

// Comparing items rather than computed values pins down order and constants too, so two forms that
// merely evaluate alike at some point would not pass.
TEST_P(FormulaFileSame, CompilesToTheItemsOfTheFormula) {
    const TSameCase& c = GetParam();
    TCompiledFormula fromFile;
    TCompiledFormula expected;
    TFormulaFileFault fault;
    ASSERT_EQ(CompileFormulaFile(c.file, fromFile, fault), TFormulaError::None)
        << "line " << fault.line << ": " << fault.why;
    ASSERT_EQ(CompileFormula(c.formula, expected), TFormulaError::None);
    // A differing count must end the test here, since the loop indexes both lists by the expected
    // size.
    ASSERT_EQ(fromFile.items.size(), expected.items.size());
    for (std::size_t i = 0; i < expected.items.size(); ++i) {
        EXPECT_EQ(fromFile.items[i].code, expected.items[i].code) << "item " << i;
        // Compared as bits because == would take 0.0 and -0.0 for equal.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(fromFile.items[i].value),
                  std::bit_cast<std::uint64_t>(expected.items[i].value))
            << "item " << i;
    }
}

// A tape has no output marker: its last line is the result. In TapeFunctions the constant c feeds
// both min and fa, so the 2 appears twice in the formula, and i negates the quotient h. In
// LanguageOverLines the breaks, the indentation and the blank line vanish, and the comma in -0,5
// is read as a decimal point.
INSTANTIATE_TEST_SUITE_P(
    Files, FormulaFileSame,
    ::testing::Values(
        TSameCase{"LanguageOverLines", "# a cube\nmax(abs(x);\n    abs(y);abs(z))\n\n  -0,5\n",
                  "max(abs(x);abs(y);abs(z))-0.5"},
        TSameCase{"LanguageWithCrLf", "x^2 +\r\n y^2\r\n", "x^2+y^2"},
        TSameCase{"TapeCircle",
                  "# a circle\nx var-x\ny var-y\nx2 square x\ny2 square y\n"
                  "r2 add x2 y2\n\nr sqrt r2\none const 1\nout sub r one\n",
                  "sqrt(sqr(x)+sqr(y))-1"},
        // A value used twice is written out twice.
        TSameCase{"TapeReuse", "a var-x\nb mul a a\nc add b a\n", "x*x+x"},
        TSameCase{"TapeFunctions",
                  "a var-z\t\nb arctan a\nc const 2\nd min b c\ne var-y\nf max d e\ng fa c\n"
                  "h div f g\ni neg h\n",
                  "-(max(min(arctan(z);2);y)/fa(2))"}),
    [](const ::testing::TestParamInfo<TSameCase>& row) { return std::string(row.param.name); });

// The constant -2.5e-1 carries both a sign and an exponent and must arrive as -0.25. With y = -1
// the maximum is the constant, with y = 0.5 it is y, so both operands are seen to count.
TEST(FormulaFile, TapeConstantsAreReadAsCWritesThem) {
    TCompiledFormula compiled;
    TFormulaFileFault fault;
    ASSERT_EQ(CompileFormulaFile("y var-y\nc const -2.5e-1\nm max y c\n", compiled, fault),
              TFormulaError::None);
    TFormulaError error = TFormulaError::None;
    EXPECT_EQ(EvaluateFormula(compiled, test::At(0.0, -1.0), error), -0.25);
    EXPECT_EQ(EvaluateFormula(compiled, test::At(0.0, 0.5), error), 0.5);
}

// The evaluator tests have a different struct of this name; the unnamed namespaces keep the two
// apart.
struct TFaultCase {
    const char* file;
    TFormulaError error;
    // Counted from 1 in the file as written, comment lines included.
    int line;
    const char* why;
};

class FormulaFileFault : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(FormulaFileFault, NamesTheLine) {
    const TFaultCase& c = GetParam();
    TCompiledFormula compiled;
    TFormulaFileFault fault;
    // These checks do not stop the test, so a wrong error code still shows the line and reason
    // reported with it.
    EXPECT_EQ(CompileFormulaFile(c.file, compiled, fault), c.error) << c.file;
    EXPECT_EQ(fault.line, c.line) << c.file;
    EXPECT_EQ(fault.why, c.why) << c.file;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FormulaFileFault,
    ::testing::Values(
        TFaultCase{"x var-x\ny foo x\n", TFormulaError::MalformedFormula, 2,
                   "\"foo\" is no operation of a tape"},
        TFaultCase{"x var-x\ny add x\n", TFormulaError::MalformedFormula, 2,
                   "\"add\" takes 2 arguments"},
        TFaultCase{"x var-x\n# z is never made\ny neg z\n", TFormulaError::MalformedFormula, 3,
                   "\"z\" is no name of an earlier line"},
        TFaultCase{"x var-x\nx var-y\n", TFormulaError::MalformedFormula, 2,
                   "\"x\" is named twice"},
        TFaultCase{"x var-x\nc const 1e999\n", TFormulaError::MalformedNumber, 2,
                   "\"1e999\" is no number"},
        TFaultCase{"x var-x\nc const\n", TFormulaError::MalformedFormula, 2,
                   "\"const\" takes 1 argument"},
        TFaultCase{"x+\n(y\n", TFormulaError::MalformedFormula, 2, "this \"(\" is never closed"},
        TFaultCase{"# a comment\nsin(x)+\nm*y\n", TFormulaError::MalformedFormula, 3,
                   "the letter \"m\" is no variable and occurs in no function name"},
        TFaultCase{"# only a comment\n", TFormulaError::MalformedFormula, 2,
                   "the formula is empty"}));

} // namespace
} // namespace zeroset
