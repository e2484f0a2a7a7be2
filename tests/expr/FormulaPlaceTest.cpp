// Where a formula went wrong: the character at fault, counted in the formula
// as typed, and the explanation shown beside the unchanged message, for
// compile errors and for operands missing or left over at evaluation.
#include "expr/FormulaPlace.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaEvaluator.h"
#include "tests/expr/RandomFormula.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>

namespace zeroset {
namespace {

struct TPlaceCase {
    const char* Formula;
    TFormulaError Error; // the message the user sees
    int Character;
    const char* Explanation;
};

void PrintTo(const TPlaceCase& row, std::ostream* out) {
    *out << '"' << row.Formula << '"';
}

// The place of a formula's error the way the job finds it: from compiling,
// or, when it compiles, from evaluating and then looking at its operands.
TFormulaPlace PlaceOf(const std::string& formula, TFormulaError& error) {
    TCompiledFormula compiled;
    TFormulaPlace place;
    error = CompileFormula(formula, compiled, &place);
    if (error != TFormulaError::None) {
        return place;
    }
    EXPECT_EQ(place, TFormulaPlace{}) << "a formula that compiles has no place";
    EvaluateFormula(compiled, test::At(0.5, 0.25, 0.125), error);
    return LocateOperandFault(formula);
}

class FormulaPlaceTest : public ::testing::TestWithParam<TPlaceCase> {};

TEST_P(FormulaPlaceTest, CharacterAndExplanation) {
    const TPlaceCase& row = GetParam();
    TFormulaError error = TFormulaError::None;
    const TFormulaPlace place = PlaceOf(row.Formula, error);
    EXPECT_EQ(error, row.Error);
    EXPECT_EQ(place.Character, row.Character);
    EXPECT_EQ(place.Explanation, row.Explanation);
}

constexpr TFormulaError Malformed = TFormulaError::MalformedFormula;
constexpr TFormulaError Number = TFormulaError::MalformedNumber;
constexpr TFormulaError Operands = TFormulaError::MalformedExpression;

const TPlaceCase Cases[] = {
    // The character pass: blanks, letters and characters outside the language.
    {"sin x", Malformed, 4,
     "a function name must be followed at once by \"(\", as in sin(x); blanks are not allowed"},
    {"x+y ", Malformed, 4, "blanks are not allowed, not even at the end"},
    {"x + y", Malformed, 2, "blanks are not allowed in a formula"},
    {"", Malformed, 1, "the formula is empty"},
    {"x*d", Malformed, 3, "the letter \"d\" is no variable and occurs in no function name"},
    {"x+\xc3\xa9", Malformed, 3,
     "\"\xc3\xa9\" is not allowed: a formula holds only letters a to z, digits and . , + - * / ^ "
     "( )"},
    {"x=1", Malformed, 2, "write only the left side F of F(x,y,z)=0, without \"=\""},
    {"[x]", Malformed, 1, "only round parentheses ( ) group a formula"},
    {"x\ty", Malformed, 2, "control characters such as tabs are not allowed in a formula"},
    {"x;y", Malformed, 2, "\";\" is not allowed in a formula"},
    // The structure pass: operators, points, names, parentheses.
    {"2**x", Malformed, 3, "\"**\" is no operator: write a power as x^2"},
    {"2*-3", Malformed, 3,
     "a sign may only begin the formula or follow \"(\": write 2*(-x), not 2*-x"},
    {"x/*y", Malformed, 3,
     "\"*\" cannot follow the operator \"/\": an operand is missing between them"},
    {"(x+)", Malformed, 4, "\")\" cannot follow the operator \"+\": an operand is missing"},
    {".5", Malformed, 1, "a decimal point needs a digit before it: write 0.5, not .5"},
    {"x*5.", Malformed, 4, "a decimal point needs a digit after it: write 5 or 5.0, not 5."},
    {"e^x", Malformed, 1,
     "\"e\" is not a variable: the variables are x, y, z, k, n, r, s and t; for e to a power "
     "write exp(...)"},
    {"2*B", Malformed, 3, "\"B\" is not a variable: the variables are x, y, z, k, n, r, s and t"},
    {"Sinx+1", Malformed, 1,
     "\"Sinx\" is no name: a function's argument goes in parentheses, as in Sin(x)"},
    {"sqrtx", Malformed, 1,
     "\"sqrtx\" is no name: a function's argument goes in parentheses, as in sqrt(x)"},
    {"xy", Malformed, 1, "\"xy\" is no name: write a product with \"*\", as in x*y"},
    {"1+pix", Malformed, 3, "\"pix\" is no name: write a product with \"*\", as in x*y"},
    {"ln2", Malformed, 3, "a function name must be followed at once by \"(\", as in ln(x)"},
    {"2*sin", Malformed, 6, "a function name must be followed at once by \"(\", as in sin(x)"},
    {"fool(x)", Malformed, 1,
     "\"fool\" is no function, variable or pi; the functions are sin, cos, exp, ln, arctan, tan, "
     "sqr, sqrt, abs, arcsin, arccos, fa"},
    {"(x", Malformed, 1, "this \"(\" is never closed"},
    {"((x)", Malformed, 1, "this \"(\" is never closed"},
    {"x)", Malformed, 2, "this \")\" has no \"(\" before it"},
    {"(x))+(y", Malformed, 4, "this \")\" has no \"(\" before it"},
    // The compiler: parentheses in the wrong order, numbers with two points.
    {")(", Malformed, 1, "this \")\" has no \"(\" before it"},
    {"x)+(y", Malformed, 2, "this \")\" has no \"(\" before it"},
    {"1..2", Number, 1, "\"1..2\" is no number: it has more than one decimal point"},
    {"x+1,2,3", Number, 3, "\"1,2,3\" is no number: it has more than one decimal point"},
    // Evaluation: operands missing or left over, placed on the formula.
    {"x+", Operands, 2, "\"+\" ends the formula: its right operand is missing"},
    {"*x", Operands, 1, "\"*\" begins the formula: its left operand is missing"},
    {"x*()", Operands, 2, "\"*\" is missing an operand"},
    {"-", Operands, 1, "\"-\" has nothing to negate"},
    {"sin()", Operands, 1,
     "the parentheses of \"sin\" are empty: a function needs an argument, as in sin(x)"},
    {"x+ARCTAN()", Operands, 3,
     "the parentheses of \"ARCTAN\" are empty: a function needs an argument, as in ARCTAN(x)"},
    {"()", Operands, 1, "the formula has no value: the parentheses are empty"},
    {"+", Operands, 1, "the formula has no value"},
    {"2x+y", Operands, 2,
     "an operator is missing: two operands stand side by side (write 2*x, not 2x)"},
    {"x^2+2pi", Operands, 6,
     "an operator is missing: two operands stand side by side (write 2*x, not 2x)"},
    {"(x)(y)", Operands, 4,
     "an operator is missing: two operands stand side by side (write 2*x, not 2x)"},
    {"pi(2)", Operands, 3,
     "an operator is missing: two operands stand side by side (write 2*x, not 2x)"},
    {"x*sin(y)z", Operands, 9,
     "an operator is missing: two operands stand side by side (write 2*x, not 2x)"},
};

INSTANTIATE_TEST_SUITE_P(Formulas, FormulaPlaceTest, ::testing::ValuesIn(Cases));

TEST(FormulaPlace, WellFormedFormulasHaveNone) {
    for (const char* formula : {test::DefaultFormula, "x^2+y^2+z^2-1", "-x", "-sin(x)*2", "2*(-3)",
                                "x()", "(+x)", "k+n+r+s+t", "fa(3)-sqrt(x)+sqr(y)", "1,5*x"}) {
        TFormulaError error = TFormulaError::None;
        EXPECT_EQ(PlaceOf(formula, error), TFormulaPlace{}) << formula;
        EXPECT_EQ(error, TFormulaError::None) << formula;
    }
}

// Every item keeps the character it came from: names by their first letter,
// numbers by their first digit, operators by themselves.
TEST(FormulaPlace, ItemsKnowTheirCharacters) {
    TCompiledFormula compiled;
    std::vector<int> positions;
    ASSERT_EQ(CompileFormula("-sin(x)*12,5+(+pi)", compiled, nullptr, &positions),
              TFormulaError::None);
    // X, SIN, 12.5, *, neg, pi, +
    EXPECT_EQ(positions, (std::vector<int>{6, 2, 9, 8, 1, 16, 13}));
}

// Length alone is no fault: a long formula compiles and leaves the place alone.
TEST(FormulaPlace, ALongFormulaIsNoFault) {
    std::string formula = "x";
    for (int n = 0; n < 200; ++n) {
        formula += "+x";
    }
    TCompiledFormula compiled;
    TFormulaPlace place;
    EXPECT_EQ(CompileFormula(formula, compiled, &place), TFormulaError::None);
    EXPECT_EQ(place, TFormulaPlace{});
}

// Random formulas with a slip or two of the keyboard: every formula that
// fails to compile is placed on one of its characters (or just past the end)
// with a reason, and a formula that compiles is placed exactly when its
// evaluation finds operands missing or left over.
TEST(FormulaPlace, EveryFaultIsPlacedWithinTheFormula) {
    test::TRandomFormula random(20240615);
    std::mt19937 engine(7);
    const std::string slips = " *+-^/().,xe2";
    int placedCompile = 0;
    int placedOperands = 0;
    for (int n = 0; n < 3000; ++n) {
        std::string formula = random.Next(3);
        for (int slip = 0; slip < 1 + n % 2; ++slip) {
            const std::size_t at = engine() % (formula.size() + 1);
            if (engine() % 3 == 0 && at < formula.size()) {
                formula.erase(at, 1);
            } else {
                formula.insert(at, 1, slips[engine() % slips.size()]);
            }
        }
        SCOPED_TRACE(formula);
        const int last = static_cast<int>(formula.size()) + 1;
        TCompiledFormula plain;
        TCompiledFormula compiled;
        TFormulaPlace place;
        TFormulaError error = TFormulaError::None;
        try {
            error = CompileFormula(formula, plain);
        } catch (const TArithmeticFault&) {
            continue;
        }
        ASSERT_EQ(CompileFormula(formula, compiled, &place), error);
        if (error != TFormulaError::None) {
            ASSERT_GE(place.Character, 1);
            ASSERT_LE(place.Character, last);
            ASSERT_FALSE(place.Explanation.empty());
            ++placedCompile;
            continue;
        }
        ASSERT_EQ(place, TFormulaPlace{});
        try {
            EvaluateFormula(compiled, test::At(0.5, 0.25, 0.125), error);
        } catch (const TArithmeticFault&) {
            continue;
        }
        const TFormulaPlace operands = LocateOperandFault(formula);
        if (error == TFormulaError::MalformedExpression) {
            ASSERT_GE(operands.Character, 1);
            ASSERT_LE(operands.Character, last);
            ASSERT_FALSE(operands.Explanation.empty());
            ++placedOperands;
        } else if (error == TFormulaError::None) {
            ASSERT_EQ(operands, TFormulaPlace{});
        }
    }
    // Both kinds must be well represented for the check to mean much.
    EXPECT_GT(placedCompile, 300);
    EXPECT_GT(placedOperands, 30);
}

TEST(CharacterNumber, CountsCodePointsNotBytes) {
    // a, é (two bytes), b
    const std::string text = "a\xc3\xa9"
                             "b";
    EXPECT_EQ(CharacterNumber(text, 0), 1);
    EXPECT_EQ(CharacterNumber(text, 1), 2);
    EXPECT_EQ(CharacterNumber(text, 3), 3);
    EXPECT_EQ(CharacterNumber(text, 4), 4); // one past the end
    EXPECT_EQ(CharacterNumber("", 0), 1);
}

TEST(ErrorGloss, EveryCzechTextHasOne) {
    EXPECT_EQ(ErrorGloss(TFormulaError::MalformedFormula), "malformed expression");
    EXPECT_EQ(ErrorGloss(TFormulaError::MalformedNumber), "malformed number");
    EXPECT_EQ(ErrorGloss(TFormulaError::DivisionByZero), "division by zero");
    for (int kind = 1; kind <= static_cast<int>(TFormulaError::MalformedExpression); ++kind) {
        const auto error = static_cast<TFormulaError>(kind);
        EXPECT_FALSE(ErrorGloss(error).empty()) << ErrorText(error);
    }
    EXPECT_TRUE(ErrorGloss(TFormulaError::None).empty());
}

// Characters of three and four bytes: each counts once, wherever in it the
// byte lies.
TEST(CharacterNumber, CountsLongerCharactersOnce) {
    // a, the euro sign (3 bytes), b, a grinning face (4 bytes), c
    const std::string text = "a\xe2\x82\xac"
                             "b\xf0\x9f\x98\x80"
                             "c";
    struct TRow {
        std::size_t byte;
        int character;
    };
    const TRow rows[] = {
        {0, 1}, {1, 2}, {2, 3}, {4, 3}, {5, 4}, {6, 5}, {9, 5}, {10, 6}, {12, 8},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(CharacterNumber(text, row.byte), row.character) << "byte " << row.byte;
    }
}

} // namespace
} // namespace zeroset
