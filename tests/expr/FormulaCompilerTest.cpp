// CompileFormula: the postfix forms that the precedence rules give, the
// refusals, and the fixed limits of the compiled form and the operator stack.
#include "expr/FormulaCompiler.h"

#include "common/ArithmeticFault.h"
#include "expr/Operations.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <numbers>
#include <sstream>
#include <string>
#include <string_view>

namespace zeroset {
namespace {

using test::DefaultFormula;

// Concatenation by appending (GCC 12 warns falsely about "literal" + string).
std::string Join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) {
        text.append(part);
    }
    return text;
}

int ItemCount(const TCompiledFormula& compiled) {
    int count = 0;
    while (static_cast<std::size_t>(count) < compiled.items.size() &&
           compiled.items[static_cast<std::size_t>(count)].code != EndMarker) {
        ++count;
    }
    return count;
}

// The compiled form as "X, 2, ^, neg, SIN", up to the first end marker.
std::string Describe(const TCompiledFormula& compiled) {
    static const char* const FunctionNames[] = {"neg",    "SIN",    "COS", "EXP",  "LN",
                                                "ARCTAN", "TAN",    "SQR", "SQRT", "ABS",
                                                "ARCSIN", "ARCCOS", "FA"};
    std::ostringstream out;
    for (int i = 0; i < ItemCount(compiled); ++i) {
        const TFormulaItem& item = compiled.items[static_cast<std::size_t>(i)];
        if (i > 0) {
            out << ", ";
        }
        if (item.code == '$') {
            out << item.value;
        } else if (item.code >= NegCode && item.code < NegCode + std::size(FunctionNames)) {
            out << FunctionNames[item.code - NegCode];
        } else {
            out << item.code;
        }
    }
    return out.str();
}

struct TCompileCase {
    const char* formula;
    const char* items;
};

std::ostream& operator<<(std::ostream& out, const TCompileCase& row) {
    return out << '"' << row.formula << '"';
}

class CompiledFormTest : public testing::TestWithParam<TCompileCase> {};

TEST_P(CompiledFormTest, IsPostfix) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula(GetParam().formula, compiled), TFormulaError::None);
    EXPECT_EQ(Describe(compiled), GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Precedence, CompiledFormTest,
    testing::Values(
        TCompileCase{"x^2+y^2+z^2-1", "X, 2, ^, Y, 2, ^, +, Z, 2, ^, +, 1, -"},
        // Negation takes the whole product or power after it, but not a sum.
        TCompileCase{"-sin(x)*2", "X, SIN, 2, *, neg"}, TCompileCase{"2*(-3)", "2, 3, neg, *"},
        TCompileCase{"-x+y", "X, neg, Y, +"}, TCompileCase{"-x^2", "X, 2, ^, neg"},
        TCompileCase{"-x/y-z", "X, Y, /, neg, Z, -"},
        // Everything is left-associative, the power included.
        TCompileCase{"2^3^2", "2, 3, ^, 2, ^"}, TCompileCase{"x/y/z", "X, Y, /, Z, /"},
        TCompileCase{"x-y-z", "X, Y, -, Z, -"}, TCompileCase{"x+y*z^2", "X, Y, Z, 2, ^, *, +"},
        // A function binds tighter than every operator.
        TCompileCase{"sin(x)^2", "X, SIN, 2, ^"}, TCompileCase{"2^sin(x)", "2, X, SIN, ^"},
        TCompileCase{"sqrt(sqr(x)+1)", "X, SQR, 1, +, SQRT"},
        TCompileCase{"fa(3)-arctan(x)", "3, FA, X, ARCTAN, -"}, TCompileCase{"pi", "3.14159"},
        TCompileCase{"k*n", "K, N, *"},
        // Parentheses make no items; side-by-side operands are not joined.
        TCompileCase{"x()", "X"}, TCompileCase{"()", ""}, TCompileCase{"2x", "2, X"},
        TCompileCase{"2pi", "2, 3.14159"}, TCompileCase{"(x)(y)", "X, Y"},
        TCompileCase{"x+", "X, +"}));

TEST(CompileFormula, DefaultFormulaHas97Items) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula(DefaultFormula, compiled), TFormulaError::None);
    EXPECT_EQ(ItemCount(compiled), 97);
}

TEST(CompileFormula, PiIsTheNearestDouble) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula("pi", compiled), TFormulaError::None);
    EXPECT_EQ(compiled.items[0].code, '$');
    EXPECT_EQ(compiled.items[0].value, std::numbers::pi);
}

// The form is reused from job to job: a short formula after a long one must
// not inherit the long one's tail.
TEST(CompileFormula, ClearsWhatAnEarlierFormulaLeft) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula(DefaultFormula, compiled), TFormulaError::None);
    ASSERT_EQ(CompileFormula("x", compiled), TFormulaError::None);
    EXPECT_EQ(Describe(compiled), "X");
    for (std::size_t i = 1; i < compiled.items.size(); ++i) {
        EXPECT_EQ(compiled.items[i].code, EndMarker) << "item " << i;
    }
}

struct TCompileErrorCase {
    const char* formula;
    TFormulaError error;
};

std::ostream& operator<<(std::ostream& out, const TCompileErrorCase& row) {
    return out << '"' << row.formula << '"';
}

class CompileErrorTest : public testing::TestWithParam<TCompileErrorCase> {};

TEST_P(CompileErrorTest, Refuses) {
    TCompiledFormula compiled;
    const TFormulaError error = CompileFormula(GetParam().formula, compiled);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(ErrorText(error), ErrorText(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompileErrorTest,
    testing::Values(TCompileErrorCase{"1..2", TFormulaError::MalformedNumber},
                    TCompileErrorCase{"x*1.2.3", TFormulaError::MalformedNumber},
                    TCompileErrorCase{")(", TFormulaError::MalformedFormula},
                    TCompileErrorCase{"x)+(y", TFormulaError::MalformedFormula},
                    TCompileErrorCase{"sin x", TFormulaError::MalformedFormula},
                    TCompileErrorCase{"", TFormulaError::MalformedFormula},
                    // The first fault met from the left decides.
                    TCompileErrorCase{"1..2*x)+(y", TFormulaError::MalformedNumber},
                    TCompileErrorCase{"x)+(1..2", TFormulaError::MalformedFormula}));

TEST(CompileFormula, ErrorTextsCarryNoAccents) {
    EXPECT_EQ(ErrorText(TFormulaError::MalformedFormula), "Chybny vyraz");
    EXPECT_EQ(ErrorText(TFormulaError::MalformedNumber), "Chybne cislo");
    EXPECT_EQ(ErrorText(TFormulaError::None), "");
}

// "(x)" repeated: one item per copy and no operator in between.
std::string Operands(int count) {
    std::string formula;
    for (int i = 0; i < count; ++i) {
        formula += "(x)";
    }
    return formula;
}

std::string Nested(int depth) {
    return Join({std::string(static_cast<std::size_t>(depth), '('), "x",
                 std::string(static_cast<std::size_t>(depth), ')')});
}

// No cap on items: what fitted before compiles to the same items, and longer
// formulas compile as well.
TEST(CompileFormula, HoldsAsManyItemsAsTheFormulaNeeds) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula(Operands(255), compiled), TFormulaError::None);
    EXPECT_EQ(ItemCount(compiled), 255);
    EXPECT_EQ(compiled.items[255].code, EndMarker);

    ASSERT_EQ(CompileFormula(Operands(256), compiled), TFormulaError::None);
    EXPECT_EQ(ItemCount(compiled), 256);
    const auto sum = [](int terms) {
        std::string formula = "1";
        for (int i = 1; i < terms; ++i) {
            formula += "+1";
        }
        return formula;
    };
    ASSERT_EQ(CompileFormula(sum(129), compiled), TFormulaError::None);
    EXPECT_EQ(ItemCount(compiled), 257);
    ASSERT_EQ(CompileFormula(sum(5000), compiled), TFormulaError::None);
    EXPECT_EQ(ItemCount(compiled), 9999);
    EXPECT_EQ(compiled.items.back().code, EndMarker);
    // The operator popped at the end counts as well.
    ASSERT_EQ(CompileFormula(Join({Operands(254), "-x"}), compiled), TFormulaError::None);
    EXPECT_EQ(ItemCount(compiled), 256);
}

TEST(CompileFormula, HoldsAsManyPendingOperatorsAsTheFormulaNeeds) {
    TCompiledFormula compiled;
    ASSERT_EQ(CompileFormula(Nested(255), compiled), TFormulaError::None);
    EXPECT_EQ(Describe(compiled), "X");
    ASSERT_EQ(CompileFormula(Nested(10000), compiled), TFormulaError::None);
    EXPECT_EQ(Describe(compiled), "X");

    // A function and its "(" take two entries each.
    std::string functions;
    for (int i = 0; i < 200; ++i) {
        functions += "sin(";
    }
    functions += "x";
    functions.append(200, ')');
    ASSERT_EQ(CompileFormula(functions, compiled), TFormulaError::None);
    EXPECT_EQ(ItemCount(compiled), 201);
    // Still a "(" never closed is placed where it was.
    TFormulaPlace place;
    EXPECT_EQ(CompileFormula(Join({"(", Nested(300)}), compiled, &place),
              TFormulaError::MalformedFormula);
    EXPECT_EQ(place.Character, 1);
}

TEST(CompileFormula, NumberBeyondTheDoubleRangeOverflows) {
    TCompiledFormula compiled;
    const std::string huge = Join({"1", std::string(400, '0')});
    try {
        (void)CompileFormula(Join({"x+", huge}), compiled);
        ADD_FAILURE() << "no arithmetic fault";
    } catch (const TArithmeticFault& fault) {
        EXPECT_EQ(fault.Kind(), TFaultKind::Overflow);
        EXPECT_STREQ(fault.what(), "Floating point overflow");
    }
    // Just below the double range there is nothing to report.
    ASSERT_EQ(CompileFormula(Join({"1", std::string(308, '0')}), compiled), TFormulaError::None);
    EXPECT_EQ(compiled.items[0].value, 1e308);
}

} // namespace
} // namespace zeroset
