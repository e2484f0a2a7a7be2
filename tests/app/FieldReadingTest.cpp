// Reading the panel's fields: number syntaxes, the 6-byte real rounding, the
// choice of conversion per field, and the text SetY2 writes into EditY2.
#include "app/Params.h"
#include "common/ArithmeticFault.h"
#include "tests/support/TestSupport.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zeroset {
namespace {

using test::FaultOf;

// The check and both conversions must agree on what a number is. Leading blanks are allowed, and
// digits may be missing on one side of the point but not on both. The long run of digits, about
// 1.2e29, still fits the 6-byte range.
TEST(RealSyntax, AcceptsEveryFormOfTheSyntax) {
    for (const char* text : {"0", "5.", ".5", "-1.5", "+2", "   7", "007.250", "1e5", "1E+05",
                             "-.5e-3", "5.e2", "123456789012345678901234567890"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(IsRealText(text));
        EXPECT_TRUE(ParseDouble(text).has_value());
        EXPECT_TRUE(ParseReal48(text).has_value());
    }
}

// Trailing blanks are refused although leading ones pass. Words such as "inf" and "nan",
// hexadecimal forms and a "d" exponent are refused too, forms that a library conversion might let
// through.
TEST(RealSyntax, RejectsMalformedTexts) {
    for (const char* text : {"",     " ",   ".",   "-",   "+.",    "1,5",   "1.5 ", " 1.5 ",
                             "1e",   "1e+", "e5",  ".e5", "1.2.3", "--1",   "+-1",  "1 5",
                             "0x10", "inf", "nan", "abc", "1.5x",  "1e5.0", "1d5"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(IsRealText(text));
        EXPECT_FALSE(ParseDouble(text).has_value());
        EXPECT_FALSE(ParseReal48(text).has_value());
    }
}

TEST(RealSyntax, ConvertsWithAPointRegardlessOfTheValue) {
    EXPECT_EQ(ParseDouble("5."), 5.0);
    EXPECT_EQ(ParseDouble(".5"), 0.5);
    EXPECT_EQ(ParseDouble("  -1.25e2"), -125.0);
    EXPECT_EQ(ParseDouble("0.1"), 0.1);
    EXPECT_EQ(ParseDouble("1e-400"), 0.0); // tiny values are no fault
}

// Malformed text gives an empty result, but well-formed text that is too large raises a fault, so
// callers have two ways of failing to handle. The largest finite double must still pass unchanged.
TEST(RealSyntax, DoubleOverflowIsAFault) {
    EXPECT_EQ(ParseDouble("1.7976931348623157e308"), 1.7976931348623157e308);
    for (const char* text : {"1e309", "-1e309", "2e400"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FaultOf([&] { ParseDouble(text); }), TFaultKind::Overflow);
    }
}

// Whole numbers differ from reals in how they fail: a value outside 32 bits gives an empty result
// here, as malformed text does, and not a fault.
TEST(WholeSyntax, Table) {
    struct Row {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // The range is checked with the sign applied. $80000000 is 2147483648, one above the largest
    // value, and is refused, while -$80000000 is exactly INT32_MIN and passes. $FFFFFFFF must not
    // wrap round to -1.
    const Row rows[] = {
        {"30", 30},
        {"  -30", -30},
        {"+7", 7},
        {"0000000000000000042", 42},
        {"$1F", 31},
        {"$1f", 31},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$7FFFFFFF", 2147483647},
        {"-$80000000", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$80000000", std::nullopt},
        {"$FFFFFFFF", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"$", std::nullopt},
        {"-", std::nullopt},
        {"30 ", std::nullopt},
        {"3.0", std::nullopt},
        {"1e2", std::nullopt},
        {"$G", std::nullopt},
        {"0x10", std::nullopt},
        {"1F", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ParseWhole(row.text), row.value);
    }
}

// A 6-byte real has 40 significant bits, the leading one and 39 of fraction, and the result is
// handed back as a double. The expected values are hexadecimal literals so that each bit is stated
// exactly.
TEST(Real48, RoundsThroughFortyBits) {
    struct Row {
        const char* text;
        double value;
    };
    // For 0.1, nine hexadecimal digits take 36 of the 39 bits, leaving three for the tenth digit,
    // which can therefore only be even. The exact tail there is 9.6 in decimal, between 8 and A,
    // and A is nearer.
    const Row rows[] = {
        {"-1", -1.0},
        {"1.5", 1.5},
        {"0.25", 0.25},
        {"0", 0.0},
        // 0.1 keeps 39 fraction bits, the last rounded up.
        {"0.1", 0x1.999999999Ap-4},
        {"-0.1", -0x1.999999999Ap-4},
        // Below 2^-128 the value is gone; 2^-128 itself stays.
        {"1e-39", 0.0},
        {"-1e-39", 0.0},
        {"2.9387358770557187699218413430556e-39", 0x1p-128},
        {"1e38", 0x1.2ced32a16ap+126},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<double> value = ParseReal48(row.text);
        // Must be an ASSERT: it leaves the test before an empty optional is dereferenced.
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, row.value);
    }
    // Near 0.1 the step is 2^-43, about 1.14e-13. Rounding up moves the value by a fifth of a
    // step, hence the 2.3e-14.
    const double tenth = *ParseReal48("0.1");
    EXPECT_NEAR(tenth - 0.1, 2.3e-14, 0.05e-14);
}

// Next to 1 the step is 2^-39, so 2^-40 is half of it. The literals are long double because 1 +
// 2^-40 - 2^-63 needs 63 fraction bits; as a double it would become the half itself and round up
// instead of down.
TEST(Real48, HalvesRoundAwayFromZero) {
    // 1 + 2^-40 lies exactly halfway between two 40-bit values.
    EXPECT_EQ(RoundToReal48(1.0L + 0x1p-40L), 1.0 + 0x1p-39);
    // Away from zero means that the magnitude grows: a negative half goes down, the mirror image
    // of the positive one.
    EXPECT_EQ(RoundToReal48(-(1.0L + 0x1p-40L)), -(1.0 + 0x1p-39));
    // Just below the half rounds down, three quarters of a step up.
    EXPECT_EQ(RoundToReal48(1.0L + 0x1p-40L - 0x1p-63L), 1.0);
    // 3 * 2^-41 is three quarters of the step 2^-39, so this goes up by nearness and not by the
    // rule for halves.
    EXPECT_EQ(RoundToReal48(1.0L + 0x3p-41L), 1.0 + 0x1p-39);
    // A value whose rounding crosses into the next power of two.
    EXPECT_EQ(RoundToReal48(2.0L - 0x1p-41L), 2.0);
}

TEST(Real48, RangeRulesApplyToTheRoundedValue) {
    // The largest 6-byte real passes; one that rounds up to 2^127 overflows.
    EXPECT_EQ(RoundToReal48(0x1.fffffffffep126L), 0x1.fffffffffep126);
    // This has 40 fraction bits set, one more than fits, so it is a half. It rounds up to 2^127,
    // which is out of range, although the value itself lies below that.
    EXPECT_EQ(FaultOf([] { RoundToReal48(0x1.ffffffffffp126L); }), TFaultKind::Overflow);
    // Just below 2^-128, a value that rounds up to it survives.
    EXPECT_EQ(RoundToReal48(0x1.ffffffffffp-129L), 0x1p-128);
    // This has 39 fraction bits set and needs no rounding, so it stays below 2^-128 and becomes 0.
    // The value above has one bit more, is a half and rounds up to the limit.
    EXPECT_EQ(RoundToReal48(0x1.fffffffffep-129L), 0.0);

    // The third text lies just under 2^127 and overflows only after rounding. The last is beyond
    // even an 80-bit long double and must still end in the same fault.
    for (const char* text : {"2e38", "-2e38", "1.7014118346046923e38", "1e5000"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FaultOf([&] { ParseReal48(text); }), TFaultKind::Overflow);
    }
}

// Reads texts that are expected to be well formed. A malformed field is recorded as a failure and
// default-constructed parameters are returned, so the calling test carries on and its later
// comparisons may fail as well. A fault is not caught here.
SurfaceParams Read(const TFieldTexts& texts) {
    auto result = ReadParams(texts);
    if (const auto* bad = std::get_if<TMalformedField>(&result)) {
        ADD_FAILURE() << "field " << bad->Control << " reported malformed: " << bad->Text;
        return {};
    }
    return std::get<SurfaceParams>(result);
}

// An untouched TFieldTexts stands for the panel as it opens, so this fixes the field defaults and
// their conversion together. The box limits are exact in 40 bits, which lets them be compared with
// plain literals.
TEST(ReadParams, PanelDefaults) {
    const SurfaceParams p = Read(TFieldTexts{});
    EXPECT_EQ(p.Formula, "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*(x*y*z)+"
                         "126*(x*y+x*z+y*z)-9*(x^2+y^2+z^2)-9*(x+y+z)+1");
    EXPECT_EQ(p.X1, -1.5);
    EXPECT_EQ(p.X2, 1.5);
    EXPECT_EQ(p.Y1, -1.5);
    EXPECT_EQ(p.Y2, 1.5);
    EXPECT_EQ(p.DefX1, -1.0);
    EXPECT_EQ(p.DefX2, 1.0);
    EXPECT_EQ(p.DefY1, -1.0);
    EXPECT_EQ(p.DefY2, 1.0);
    EXPECT_EQ(p.DefZ1, -1.0);
    EXPECT_EQ(p.DefZ2, 1.0);
    EXPECT_EQ(p.NodalPoints, 30);
    EXPECT_EQ(p.Alfa, 60.0);
    EXPECT_EQ(p.Beta, 25.0);
    EXPECT_EQ(p.D, 15.0);
    // Unset parameters are 0, so formulas that read them mean what they always did.
    for (const TParameterField& parameter : ParameterFields) {
        EXPECT_EQ(p.*parameter.Param, 0.0) << parameter.Name;
        // -0.0 compares equal to 0.0, so the line above cannot tell them apart; the sign bit is
        // checked separately because a formula that divides by a parameter could.
        EXPECT_FALSE(std::signbit(p.*parameter.Param)) << parameter.Name;
    }
}

// Each field goes through its own conversion into its own parameter: a
// value of 0.1 tells the 6-byte rounding apart from a plain double.
TEST(ReadParams, EveryFieldLandsInItsParameterWithItsConversion) {
    // The same 40-bit value of 0.1 that the Real48 tests expect. It is about 2.3e-14 above the
    // double 0.1, and EXPECT_EQ compares exactly, so a field sent through the wrong conversion
    // fails.
    const double rounded = 0x1.999999999Ap-4;
    struct Row {
        std::string TFieldTexts::*field;
        double SurfaceParams::*param;
        double expected;
    };
    // The window, the box and the parameters take the 6-byte rounding, while the two angles and
    // the distance keep the full double. A new numeric field needs a row here with the conversion
    // it uses.
    const Row rows[] = {
        {&TFieldTexts::EditX1, &SurfaceParams::X1, rounded},
        {&TFieldTexts::EditX2, &SurfaceParams::X2, rounded},
        {&TFieldTexts::EditY1, &SurfaceParams::Y1, rounded},
        {&TFieldTexts::EditY2, &SurfaceParams::Y2, rounded},
        {&TFieldTexts::EditDefX1, &SurfaceParams::DefX1, rounded},
        {&TFieldTexts::EditDefX2, &SurfaceParams::DefX2, rounded},
        {&TFieldTexts::EditDefY1, &SurfaceParams::DefY1, rounded},
        {&TFieldTexts::EditDefY2, &SurfaceParams::DefY2, rounded},
        {&TFieldTexts::EditDefZ1, &SurfaceParams::DefZ1, rounded},
        {&TFieldTexts::EditDefZ2, &SurfaceParams::DefZ2, rounded},
        {&TFieldTexts::EditAlfa, &SurfaceParams::Alfa, 0.1},
        {&TFieldTexts::EditBeta, &SurfaceParams::Beta, 0.1},
        {&TFieldTexts::EditD, &SurfaceParams::D, 0.1},
        // The parameters are read as the box is.
        {&TFieldTexts::EditK, &SurfaceParams::K, rounded},
        {&TFieldTexts::EditN, &SurfaceParams::N, rounded},
        {&TFieldTexts::EditR, &SurfaceParams::R, rounded},
        {&TFieldTexts::EditS, &SurfaceParams::S, rounded},
        {&TFieldTexts::EditT, &SurfaceParams::T, rounded},
    };
    const SurfaceParams defaults = Read(TFieldTexts{});
    for (const Row& row : rows) {
        TFieldTexts texts;
        texts.*row.field = "0.1";
        // Start from the defaults and change one parameter. Comparing all the rows then catches a
        // value that reached a second parameter as well as one that missed its own.
        SurfaceParams expected = defaults;
        expected.*row.param = row.expected;
        const SurfaceParams p = Read(texts);
        for (const Row& other : rows) {
            EXPECT_EQ(p.*other.param, expected.*other.param);
        }
    }
    TFieldTexts texts;
    // The node count goes through the whole-number syntax, so the hexadecimal form is accepted:
    // $0B is 11.
    texts.EditNodalPoints = "$0B";
    EXPECT_EQ(Read(texts).NodalPoints, 11);
}

// A report carries three things: the control's name, the label that the user sees and the text as
// typed. All three are compared, so renaming a control or a label means changing its row here.
TEST(ReadParams, NamesAMalformedFieldAsThePanelLabelsIt) {
    struct Row {
        std::string TFieldTexts::*field;
        const char* control;
        const char* label;
    };
    const Row rows[] = {
        {&TFieldTexts::EditX1, "EditX1", "2-D Scale x1"},
        {&TFieldTexts::EditX2, "EditX2", "2-D Scale x2"},
        {&TFieldTexts::EditY1, "EditY1", "2-D Scale y1"},
        {&TFieldTexts::EditY2, "EditY2", "2-D Scale y2"},
        {&TFieldTexts::EditDefX1, "EditDefX1", "Definition Set x1"},
        {&TFieldTexts::EditDefX2, "EditDefX2", "Definition Set x2"},
        {&TFieldTexts::EditDefY1, "EditDefY1", "Definition Set y1"},
        {&TFieldTexts::EditDefY2, "EditDefY2", "Definition Set y2"},
        {&TFieldTexts::EditDefZ1, "EditDefZ1", "Definition Set z1"},
        {&TFieldTexts::EditDefZ2, "EditDefZ2", "Definition Set z2"},
        {&TFieldTexts::EditNodalPoints, "EditNodalPoints", "No of Nodal Points"},
        {&TFieldTexts::EditAlfa, "EditAlfa", "Horizont. angle"},
        {&TFieldTexts::EditBeta, "EditBeta", "Vertical angle"},
        {&TFieldTexts::EditD, "EditD", "Center Dist"},
        {&TFieldTexts::EditK, "EditK", "Parameter k"},
        {&TFieldTexts::EditN, "EditN", "Parameter n"},
        {&TFieldTexts::EditR, "EditR", "Parameter r"},
        {&TFieldTexts::EditS, "EditS", "Parameter s"},
        {&TFieldTexts::EditT, "EditT", "Parameter t"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        TFieldTexts texts;
        // A comma is malformed for both the real and the whole-number syntax, so one text serves
        // every row, the node count included.
        texts.*row.field = "1,5";
        EXPECT_EQ(std::get<TMalformedField>(ReadParams(texts)),
                  (TMalformedField{row.control, row.label, "1,5"}));
    }

    // The first malformed field is the one reported.
    TFieldTexts texts;
    // The fields are filled in the opposite order to the reading, so the result shows that the
    // panel's order decides.
    texts.EditAlfa = "abc";
    texts.EditDefY2 = "1,5";
    EXPECT_EQ(std::get<TMalformedField>(ReadParams(texts)).Control, "EditDefY2");
    // The parameters come after every field of the panel.
    TFieldTexts parameterLast;
    parameterLast.EditK = "k";
    parameterLast.EditD = "d";
    EXPECT_EQ(std::get<TMalformedField>(ReadParams(parameterLast)).Control, "EditD");

    TFieldTexts whole;
    // Too large a node count is reported as a malformed field, whereas a real that is too large
    // raises a fault.
    whole.EditNodalPoints = "$FFFFFFFF";
    EXPECT_EQ(std::get<TMalformedField>(ReadParams(whole)),
              (TMalformedField{"EditNodalPoints", "No of Nodal Points", "$FFFFFFFF"}));

    // The formula is taken as it is, whatever it holds.
    TFieldTexts formula;
    // An empty text is malformed in a number field, but for the formula it passes this stage;
    // judging the formula is not part of reading the fields.
    formula.EditRov = "";
    EXPECT_TRUE(std::holds_alternative<SurfaceParams>(ReadParams(formula)));
}

// Fields are converted one after another and the first problem ends the reading, whether it is a
// fault or a malformed text. Converting them in another order would change which problem the user
// is told about.
TEST(ReadParams, FieldsAreReadInPanelOrder) {
    // An overflow before a malformed field ends the reading with the fault...
    TFieldTexts overflowFirst;
    // 2e38 overflows because the box goes through the 6-byte real, whose limit is 2^127, about
    // 1.7e38. As a plain double it would pass.
    overflowFirst.EditDefZ2 = "2e38";
    overflowFirst.EditAlfa = "x";
    EXPECT_EQ(FaultOf([&] { ReadParams(overflowFirst); }), TFaultKind::Overflow);

    // ...and a malformed field before an overflow reports the field.
    TFieldTexts malformedFirst;
    malformedFirst.EditX1 = "x";
    malformedFirst.EditD = "1e999";
    EXPECT_EQ(std::get<TMalformedField>(ReadParams(malformedFirst)).Control, "EditX1");

    TFieldTexts plainOverflow;
    // The distance is read as a plain double, so it takes a value beyond about 1.8e308 to
    // overflow; 2e38 would not do.
    plainOverflow.EditD = "1e999";
    EXPECT_EQ(FaultOf([&] { ReadParams(plainOverflow); }), TFaultKind::Overflow);
}

TEST(Parameters, FoundByTheirLetterInEitherCase) {
    for (const TParameterField& parameter : ParameterFields) {
        const char upper = static_cast<char>(parameter.Name - 'a' + 'A');
        // Pointers are compared, so the result must be the entry of ParameterFields itself and not
        // a copy of it.
        EXPECT_EQ(FindParameter(std::string(1, parameter.Name)), &parameter);
        EXPECT_EQ(FindParameter(std::string(1, upper)), &parameter);
    }
    // A name must be exactly one letter of the table: blanks are not trimmed, and the coordinates
    // x, y and z do not count as parameters.
    for (const char* name : {"", "x", "y", "z", "a", "kk", "k ", "pi", "T="}) {
        EXPECT_EQ(FindParameter(name), nullptr) << '"' << name << '"';
    }
}

// Rounding works on the value that the double really holds, not on its shortest decimal form.
// 1.125 is exact in binary, so it is a true half and gives 1.13, while 1.005 is stored slightly
// lower and gives 1.00.
TEST(TwoDecimals, RoundsTheExactBinaryValueHalfAwayFromZero) {
    struct Row {
        double value;
        const char* text;
    };
    const Row rows[] = {
        {1.5, "1.50"},
        {-3.5, "-3.50"},
        {3.0, "3.00"},
        {2.25, "2.25"},
        {1.125, "1.13"}, // an exact half
        {-1.125, "-1.13"},
        {0.125, "0.13"},
        {1.005, "1.00"},   // stored just below 1.005
        {2.675, "2.67"},   // stored just below 2.675
        {-0.005, "-0.01"}, // stored just beyond -0.005
        {0.999, "1.00"},
        {-9.999, "-10.00"},
        {0.004, "0.00"},
        {-0.004, "0.00"}, // rounds to zero: no sign
        {-0.0, "0.00"},
        {1e-300, "0.00"},
        {1e20, "100000000000000000000.00"},
        {0x1p70, "1180591620717411303424.00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(FormatTwoDecimals(row.value), row.text);
    }
    const std::string largest = FormatTwoDecimals(1.7976931348623157e308);
    EXPECT_EQ(largest.substr(0, 20), "17976931348623157081");
    // The largest double has 309 digits before the point; the point and two decimals make 312
    // characters. No exponent form is used, and the digits at both ends must be exact.
    EXPECT_EQ(largest.size(), 309u + 3u);
    EXPECT_EQ(largest.substr(largest.size() - 12), "124858368.00");
}

// The text is y1 + (x2 - x1) * height / width, which gives both axes the same scale. For -1.5,
// 1.5, -1.5 in a 400 by 500 area: 3 * 500 / 400 = 3.75, and -1.5 + 3.75 = 2.25. A reversed x range
// is not refused: from 1 to -1 it puts y2 below y1, at -3.50.
TEST(Y2, ProportionOfTheViewsClientArea) {
    struct Row {
        const char* x1;
        const char* x2;
        const char* y1;
        int width;
        int height;
        const char* text;
    };
    const Row rows[] = {
        {"-1.5", "1.5", "-1.5", 500, 500, "1.50"}, {"-2", "2", "-1", 500, 500, "3.00"},
        {"-1.5", "1.5", "-1.5", 400, 500, "2.25"}, {"1", "-1", "-1.5", 500, 500, "-3.50"},
        {"0", "1.125", "0", 500, 500, "1.13"},     {"0", "-1.125", "0", 500, 500, "-1.13"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Y2Text(row.x1, row.x2, row.y1, row.width, row.height), row.text);
    }
}

// Each of the three texts is spoilt in turn. An empty optional tells the caller that there is
// nothing to write, which differs from a fault.
TEST(Y2, MalformedTextsLeaveEditY2Alone) {
    EXPECT_EQ(Y2Text("1,5", "1.5", "-1.5", 500, 500), std::nullopt);
    EXPECT_EQ(Y2Text("-1.5", "", "-1.5", 500, 500), std::nullopt);
    EXPECT_EQ(Y2Text("-1.5", "1.5", "abc", 500, 500), std::nullopt);
}

TEST(Y2, ValuesBeyondTheDoubleRangeAreFaults) {
    struct Row {
        const char* x1;
        const char* x2;
        const char* y1;
        int width;
        TFaultKind kind;
    };
    // The rows fail at successive steps. The product comes before the division: 1e306 * 500
    // overflows even though dividing by 500 would bring it back in range. With 1e305 the product
    // fits and the sum is what overflows. With zero width, 500 / 0 is a division by zero, but 0 /
    // 0 is an invalid operation.
    const Row rows[] = {
        {"1e999", "1.5", "-1.5", 500, TFaultKind::Overflow},                 // typed
        {"-1e308", "1e308", "0", 500, TFaultKind::Overflow},                 // difference
        {"0", "1e306", "0", 500, TFaultKind::Overflow},                      // product
        {"0", "1e305", "1.7976931348623157e308", 500, TFaultKind::Overflow}, // sum
        {"0", "1", "0", 0, TFaultKind::DivisionByZero},                      // zero width
        {"1", "1", "0", 0, TFaultKind::InvalidOperation},                    // 0 / 0
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.x1) + " " + row.x2 + " " + row.y1);
        EXPECT_EQ(FaultOf([&] { Y2Text(row.x1, row.x2, row.y1, row.width, 500); }), row.kind);
    }
}

// The option of each field as its tooltip and the help name it: the parts of
// the option's fields, the optional one in brackets.
TEST(FieldOptions, TooltipsNameTheFieldItsValuesAndItsOption) {
    struct Row {
        const char* control;
        const char* valueName;
        std::vector<std::string> tipHas;
    };
    // Fields that share an option share its value name, so EditX1 and EditY2 expect the same text,
    // and the closing "(this field: ...)" tells them apart. The upper limit on nodes is built from
    // MaxNodesPerAxis, so the tip has to follow that constant.
    const Row rows[] = {
        {"EditRov", "TEXT", {"Formula: ", "--formula TEXT", "F1"}},
        {"EditX1", "X1,X2,Y1[,Y2]", {"2-D Scale x1: The 2-D window", "(this field: X1)"}},
        {"EditY2",
         "X1,X2,Y1[,Y2]",
         {"2-D Scale y2: The 2-D window", "keeps the view's proportions", "(this field: Y2)"}},
        {"EditDefZ2", "LOW,HIGH", {"Definition Set z2: The box along z", "--z-range LOW,HIGH"}},
        {"EditNodalPoints",
         "N",
         {"from 2 to " + std::to_string(MaxNodesPerAxis), "--nodal-points N"}},
        {"EditAlfa", "DEG", {"Horizont. angle: ", "from 0 to 360", "--horizontal-angle DEG"}},
        {"EditBeta", "DEG", {"from 0 to 180", "--vertical-angle DEG"}},
        {"EditD", "D", {"Center Dist: Distance of the eye", "--distance D"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        const TField& field = FieldNamed(row.control);
        EXPECT_EQ(OptionValueName(field), row.valueName);
        const std::string tip = FieldToolTip(field);
        for (const std::string& part : row.tipHas) {
            // Looks for fragments and not the whole tip, so the wording around them can change
            // without touching the table.
            EXPECT_NE(tip.find(part), std::string::npos) << tip;
        }
    }
    // An option of one field names no part.
    EXPECT_EQ(FieldToolTip(FieldNamed("EditD")).find("this field"), std::string::npos);
    const std::string k = ParameterToolTip(*FindParameter("k"));
    // rfind with position 0 can match only at the start, so this checks that the tip begins with
    // the label.
    EXPECT_EQ(k.rfind("Parameter k: ", 0), 0u) << k;
    EXPECT_NE(k.find("--set k=VALUE"), std::string::npos) << k;
}

} // namespace
} // namespace zeroset
