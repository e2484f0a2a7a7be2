// NormalizeFormula and ScanToken: the token strings formulas become, every way
// a formula is refused, and the reading of numbers.
#include "expr/FormulaScanner.h"

#include <gtest/gtest.h>
#include <numbers>
#include <string>

namespace zeroset {
namespace {

const std::string Refused = "Chybny vyraz";

struct TNormalizeCase {
    const char* formula;
    std::string tokens; // the token string, or Refused
};

std::ostream& operator<<(std::ostream& out, const TNormalizeCase& row) {
    return out << '"' << row.formula << '"';
}

class NormalizeFormulaTest : public testing::TestWithParam<TNormalizeCase> {};

TEST_P(NormalizeFormulaTest, GivesTokenString) {
    EXPECT_EQ(NormalizeFormula(GetParam().formula), GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(Accepted, NormalizeFormulaTest,
                         testing::Values(
                             // The worked examples.
                             TNormalizeCase{"sin(x)+2", "\xC8(X)+2"},
                             TNormalizeCase{"-arctan(y)*2,5", "\xC7\xCC(Y)*2.5"},
                             TNormalizeCase{"fa(3)-sqrt(x)+sqr(y)", "\xD3(3)-\xCF(X)+\xCE(Y)"},
                             TNormalizeCase{"+x*pi", "X*P"}, TNormalizeCase{"x-(+y)", "X-(Y)"},
                             // Case does not matter; a decimal comma becomes a point.
                             TNormalizeCase{"x^2+y^2+z^2-1", "X^2+Y^2+Z^2-1"},
                             TNormalizeCase{"X^2+Y^2+Z^2-1", "X^2+Y^2+Z^2-1"},
                             TNormalizeCase{"SiN(x)", "\xC8(X)"}, TNormalizeCase{"1,5*x", "1.5*X"},
                             // Signs at the start and after "(" only.
                             TNormalizeCase{"-x", "\xC7X"},
                             TNormalizeCase{"2*(-3)", "2*(\xC7"
                                                      "3)"},
                             TNormalizeCase{"2^(-1)", "2^(\xC7"
                                                      "1)"},
                             TNormalizeCase{"(+x)", "(X)"},
                             // Numbers: leading zeros pass, extra points are the compiler's.
                             TNormalizeCase{"0.5", "0.5"}, TNormalizeCase{"007.50", "007.50"},
                             TNormalizeCase{"1..2", "1..2"}, TNormalizeCase{"1.2.3", "1.2.3"},
                             TNormalizeCase{"exp(1)", "\xCA(1)"},
                             // Pi and variables; operands side by side pass here.
                             TNormalizeCase{"pi", "P"}, TNormalizeCase{"2*pi", "2*P"},
                             TNormalizeCase{"pi(2)", "P(2)"}, TNormalizeCase{"2x", "2X"},
                             TNormalizeCase{"S+N", "S+N"}, TNormalizeCase{"S*R", "S*R"},
                             TNormalizeCase{"k+n+r+s+t", "K+N+R+S+T"},
                             // Order of parentheses and missing operands are found later.
                             TNormalizeCase{")(", ")("}, TNormalizeCase{"x)+(y", "X)+(Y"},
                             TNormalizeCase{"x+", "X+"}, TNormalizeCase{"()", "()"},
                             TNormalizeCase{"*x", "*X"}, TNormalizeCase{"-", "\xC7"},
                             TNormalizeCase{"+", ""}));

// Each function name becomes its own code; the longer names that share a
// prefix or suffix (ARCTAN/TAN, SQRT/SQR, ARCSIN/SIN) must not be confused.
INSTANTIATE_TEST_SUITE_P(
    FunctionCodes, NormalizeFormulaTest,
    testing::Values(TNormalizeCase{"sin(x)", "\xC8(X)"}, TNormalizeCase{"cos(x)", "\xC9(X)"},
                    TNormalizeCase{"exp(x)", "\xCA(X)"}, TNormalizeCase{"ln(x)", "\xCB(X)"},
                    TNormalizeCase{"arctan(x)", "\xCC(X)"}, TNormalizeCase{"tan(x)", "\xCD(X)"},
                    TNormalizeCase{"sqr(x)", "\xCE(X)"}, TNormalizeCase{"sqrt(x)", "\xCF(X)"},
                    TNormalizeCase{"abs(x)", "\xD0(X)"}, TNormalizeCase{"arcsin(x)", "\xD1(X)"},
                    TNormalizeCase{"arccos(x)", "\xD2(X)"}, TNormalizeCase{"fa(x)", "\xD3(X)"}));

INSTANTIATE_TEST_SUITE_P(
    Refused, NormalizeFormulaTest,
    testing::Values(
        // Characters outside the language, blanks included, and the empty text.
        TNormalizeCase{"", Refused}, TNormalizeCase{" x", Refused}, TNormalizeCase{"x ", Refused},
        TNormalizeCase{"x +y", Refused}, TNormalizeCase{"x\t", Refused},
        TNormalizeCase{"x;y", Refused}, TNormalizeCase{"d", Refused}, TNormalizeCase{"w", Refused},
        TNormalizeCase{"x\xC8(x)", Refused}, TNormalizeCase{"\xC3\xA1", Refused},
        // Exponents and single letters that are no variable.
        TNormalizeCase{"1e5", Refused}, TNormalizeCase{"e", Refused}, TNormalizeCase{"a", Refused},
        TNormalizeCase{"p", Refused}, TNormalizeCase{"b", Refused},
        // Points without a digit on both sides.
        TNormalizeCase{".5", Refused}, TNormalizeCase{"5.", Refused},
        TNormalizeCase{"x*.5", Refused}, TNormalizeCase{"(.5)", Refused},
        // An operator followed by another operator or by ")".
        TNormalizeCase{"2*-3", Refused}, TNormalizeCase{"2^-1", Refused},
        TNormalizeCase{"x+-y", Refused}, TNormalizeCase{"--x", Refused},
        TNormalizeCase{"(x+)", Refused}, TNormalizeCase{"+-x", Refused},
        // Names outside the language and functions without "(" right after.
        TNormalizeCase{"sinx", Refused}, TNormalizeCase{"ln2", Refused},
        TNormalizeCase{"xy", Refused}, TNormalizeCase{"pix", Refused},
        TNormalizeCase{"sin", Refused}, TNormalizeCase{"sqrt2", Refused},
        TNormalizeCase{"sin (x)", Refused}, TNormalizeCase{"pie(x)", Refused},
        // Unbalanced parentheses.
        TNormalizeCase{"(x", Refused}, TNormalizeCase{"x)", Refused},
        TNormalizeCase{"sin(x", Refused}));

TEST(NormalizeFormula, SeesTheWholeTextIncludingEmbeddedZeroBytes) {
    EXPECT_EQ(NormalizeFormula(std::string_view("x\0y", 3)), Refused);
}

struct TScanCase {
    const char* tokens;
    int position;
    char kind;
    double value;
    int length;
};

std::ostream& operator<<(std::ostream& out, const TScanCase& row) {
    return out << '"' << row.tokens << "\" at " << row.position;
}

class ScanTokenTest : public testing::TestWithParam<TScanCase> {};

// Value and length start at markers that a non-number must leave alone.
TEST_P(ScanTokenTest, ReadsOneToken) {
    const TScanCase& row = GetParam();
    TToken token{'?', -1.0, -1};
    ASSERT_TRUE(ScanToken(row.tokens, row.position, token));
    EXPECT_EQ(token.kind, row.kind);
    EXPECT_EQ(token.length, row.length);
    if (row.kind != '#') {
        EXPECT_EQ(token.value, row.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ScanTokenTest,
    testing::Values(TScanCase{"12.5+X", 1, '$', 12.5, 4}, TScanCase{"X+25", 3, '$', 25.0, 2},
                    TScanCase{"007.50", 1, '$', 7.5, 6}, TScanCase{"2X", 1, '$', 2.0, 1},
                    TScanCase{"0.1", 1, '$', 0.1, 3},
                    // Rounded once to the nearest double, however many digits.
                    TScanCase{"3.14159265358979323846264338327950288", 1, '$', std::numbers::pi,
                              37},
                    TScanCase{"9007199254740993", 1, '$', 9007199254740992.0, 16},
                    TScanCase{"1..2", 1, '#', 0.0, 4}, TScanCase{"1.2.3*X", 1, '#', 0.0, 5}));

INSTANTIATE_TEST_SUITE_P(OtherTokens, ScanTokenTest,
                         testing::Values(TScanCase{"X+1", 1, 'X', -1.0, -1},
                                         TScanCase{"X+1", 2, '+', -1.0, -1},
                                         TScanCase{"\xC8(X)", 1, '\xC8', -1.0, -1},
                                         TScanCase{"P", 1, 'P', -1.0, -1}));

TEST(ScanToken, ReportsTheEnd) {
    TToken token;
    EXPECT_FALSE(ScanToken("X+1", 4, token));
    EXPECT_FALSE(ScanToken("", 1, token));
    EXPECT_FALSE(ScanToken("X", 0, token));
}

TEST(ScanToken, NumberTooSmallForADoubleIsZero) {
    std::string tiny = "0.";
    tiny.append(400, '0').append("1");
    TToken token;
    ASSERT_TRUE(ScanToken(tiny, 1, token));
    EXPECT_EQ(token.kind, '$');
    EXPECT_EQ(token.value, 0.0);
    EXPECT_EQ(token.length, static_cast<int>(tiny.size()));
}

TEST(ScanToken, SubnormalNumberKeepsItsValue) {
    std::string tiny = "0."; // 4e-320
    tiny.append(319, '0').append("4");
    TToken token;
    ASSERT_TRUE(ScanToken(tiny, 1, token));
    EXPECT_EQ(token.value, 4e-320);
}

} // namespace
} // namespace zeroset
