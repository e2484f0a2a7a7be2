// Gestures on the view as the texts they leave in the view's fields.
#include "app/ViewGesture.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace zeroset {
namespace {

constexpr int Side = 500;

// The seven view texts, in the order alfa, beta, d, x1, x2, y1, y2.
struct TViewTexts {
    std::string Alfa, Beta, D, X1, X2, Y1, Y2;
    friend bool operator==(const TViewTexts&, const TViewTexts&) = default;
};

void PrintTo(const TViewTexts& t, std::ostream* out) {
    *out << t.Alfa << " " << t.Beta << " " << t.D << " [" << t.X1 << ", " << t.X2 << "] x [" << t.Y1
         << ", " << t.Y2 << "]";
}

TViewTexts ViewTextsOf(const TFieldTexts& texts) {
    return {texts.EditAlfa, texts.EditBeta, texts.EditD, texts.EditX1,
            texts.EditX2,   texts.EditY1,   texts.EditY2};
}

TFieldTexts WithView(const TViewTexts& view) {
    TFieldTexts texts;
    texts.EditAlfa = view.Alfa;
    texts.EditBeta = view.Beta;
    texts.EditD = view.D;
    texts.EditX1 = view.X1;
    texts.EditX2 = view.X2;
    texts.EditY1 = view.Y1;
    texts.EditY2 = view.Y2;
    return texts;
}

const TViewTexts Defaults{"60", "25", "15", "-1.5", "1.5", "-1.5", "1.5"};

struct TGestureRow {
    const char* name;
    TViewTexts start;
    TViewGesture gesture;
    TViewTexts expected; // the fields the gesture leaves, untouched ones included
};

const TGestureRow GestureRows[] = {
    {"DragTurns",
     Defaults,
     {.Kind = TGestureKind::Turn, .Dx = 40, .Dy = -20},
     {"40", "15", "15", "-1.5", "1.5", "-1.5", "1.5"}},
    {"HalfDegreesShow",
     Defaults,
     {.Kind = TGestureKind::Turn, .Dx = 3, .Dy = 1},
     {"58.5", "25.5", "15", "-1.5", "1.5", "-1.5", "1.5"}},
    {"BelowZeroWraps",
     Defaults,
     {.Kind = TGestureKind::Turn, .Dx = 200},
     {"320", "25", "15", "-1.5", "1.5", "-1.5", "1.5"}},
    {"FullCircleIs360",
     Defaults,
     {.Kind = TGestureKind::Turn, .Dx = -600},
     {"360", "25", "15", "-1.5", "1.5", "-1.5", "1.5"}},
    {"Past360Wraps",
     Defaults,
     {.Kind = TGestureKind::Turn, .Dx = -601},
     {"0.5", "25", "15", "-1.5", "1.5", "-1.5", "1.5"}},
    {"TypedAngleBeyond360Wraps",
     {"725", "25", "15", "-1.5", "1.5", "-1.5", "1.5"},
     {.Kind = TGestureKind::TurnBy, .Dx = 4.5},
     {"0.5", "25", "15", "-1.5", "1.5", "-1.5", "1.5"}},
    {"VerticalStopsBelow180",
     Defaults,
     {.Kind = TGestureKind::Turn, .Dy = 400},
     {"60", "179.9", "15", "-1.5", "1.5", "-1.5", "1.5"}},
    {"VerticalStopsAbove0",
     Defaults,
     {.Kind = TGestureKind::Turn, .Dy = -100},
     {"60", "0.1", "15", "-1.5", "1.5", "-1.5", "1.5"}},
    {"KeyTurnsFiveDegrees",
     Defaults,
     {.Kind = TGestureKind::TurnBy, .Dx = 5, .Dy = 5},
     {"55", "30", "15", "-1.5", "1.5", "-1.5", "1.5"}},
    {"DistanceNearer",
     Defaults,
     {.Kind = TGestureKind::Distance, .Steps = 1},
     {"60", "25", "13.6", "-1.5", "1.5", "-1.5", "1.5"}},
    {"DistanceFarther",
     Defaults,
     {.Kind = TGestureKind::Distance, .Steps = -1},
     {"60", "25", "16.5", "-1.5", "1.5", "-1.5", "1.5"}},
    {"DistanceKeepsThreeDigits",
     Defaults,
     {.Kind = TGestureKind::Distance, .Steps = 30},
     {"60", "25", "0.86", "-1.5", "1.5", "-1.5", "1.5"}},
    // The plane point under (100, 400) is (-0.9, -0.9); it stays there.
    {"ZoomInAboutThePointer",
     Defaults,
     {.Kind = TGestureKind::Zoom, .Steps = 1, .AtX = 100, .AtY = 400},
     {"60", "25", "15", "-1.38", "1.02", "-1.38", "1.02"}},
    {"ZoomOutAboutTheCentre",
     Defaults,
     {.Kind = TGestureKind::Zoom, .Steps = -1, .AtX = 250, .AtY = 250},
     {"60", "25", "15", "-1.875", "1.875", "-1.875", "1.875"}},
    // A pixel is now 0.00007 wide: six decimals tell tenths of it apart.
    {"DeepZoomWritesMoreDecimals",
     Defaults,
     {.Kind = TGestureKind::Zoom, .Steps = 20, .AtX = 250, .AtY = 250},
     {"60", "25", "15", "-0.017294", "0.017294", "-0.017294", "0.017294"}},
    {"ZoomStopsAtAMillionth",
     Defaults,
     {.Kind = TGestureKind::Zoom, .Steps = 80, .AtX = 250, .AtY = 250},
     Defaults},
    {"PanFollowsThePointer",
     Defaults,
     {.Kind = TGestureKind::Pan, .Dx = 50, .Dy = -100},
     {"60", "25", "15", "-1.8", "1.2", "-2.1", "0.9"}},
    {"PanInAMirroredWindow",
     {"60", "25", "15", "1.5", "-1.5", "-1.5", "1.5"},
     {.Kind = TGestureKind::Pan, .Dx = 50},
     {"60", "25", "15", "1.8", "-1.2", "-1.5", "1.5"}},
};

class GestureTest : public ::testing::TestWithParam<TGestureRow> {};

TEST_P(GestureTest, LeavesTheseTexts) {
    const TGestureRow& row = GetParam();
    TFieldTexts texts = WithView(row.start);
    const std::optional<TViewValues> start = ReadViewValues(texts);
    ASSERT_TRUE(start.has_value());
    WriteViewTexts(ApplyGesture(*start, row.gesture, Side, Side), row.gesture.Kind, Side, Side,
                   texts);
    EXPECT_EQ(ViewTextsOf(texts), row.expected);
    // Nothing but the view changes.
    EXPECT_EQ(texts.EditRov, TFieldTexts{}.EditRov);
    EXPECT_EQ(texts.EditNodalPoints, TFieldTexts{}.EditNodalPoints);
}

INSTANTIATE_TEST_SUITE_P(Gestures, GestureTest, ::testing::ValuesIn(GestureRows),
                         [](const auto& row) { return std::string(row.param.name); });

// A drag counts from the press: going back to the press point gives back the
// texts of the press, whatever the way there.
TEST(GestureDrag, BackAtThePressGivesThePressView) {
    TFieldTexts texts = WithView({"12.3", "47.1", "15", "-1.5", "1.5", "-1.5", "1.5"});
    const TViewValues press = *ReadViewValues(texts);
    for (const TGestureKind kind : {TGestureKind::Turn, TGestureKind::Pan}) {
        for (const double dx : {17.0, -230.0, 0.0}) {
            WriteViewTexts(ApplyGesture(press, {.Kind = kind, .Dx = dx, .Dy = -dx}, Side, Side),
                           kind, Side, Side, texts);
        }
        EXPECT_EQ(ViewTextsOf(texts),
                  (TViewTexts{"12.3", "47.1", "15", "-1.5", "1.5", "-1.5", "1.5"}));
    }
}

TEST(ReadViewValues, ReadsAsTheJobDoes) {
    const std::optional<TViewValues> defaults = ReadViewValues(TFieldTexts{});
    ASSERT_TRUE(defaults.has_value());
    EXPECT_EQ(*defaults, (TViewValues{60, 25, 15, -1.5, 1.5, -1.5, 1.5}));

    TFieldTexts texts;
    texts.EditX1 = "0.1";   // the window goes through the 6-byte real
    texts.EditAlfa = "0.1"; // the angles do not
    const std::optional<TViewValues> read = ReadViewValues(texts);
    ASSERT_TRUE(read.has_value());
    EXPECT_NE(read->X1, 0.1);
    EXPECT_NEAR(read->X1, 0.1, 1e-13);
    EXPECT_EQ(read->Alfa, 0.1);

    // Only the view's fields matter.
    texts = TFieldTexts{};
    texts.EditDefX1 = "box";
    EXPECT_TRUE(ReadViewValues(texts).has_value());

    for (const auto& [field, text] :
         {std::pair{&TFieldTexts::EditD, "1,5"}, std::pair{&TFieldTexts::EditAlfa, "1e999"},
          std::pair{&TFieldTexts::EditY2, "2e38"}, std::pair{&TFieldTexts::EditBeta, ""}}) {
        SCOPED_TRACE(text);
        texts = TFieldTexts{};
        texts.*field = text;
        EXPECT_FALSE(ReadViewValues(texts).has_value());
    }
}

TEST(CopyViewTexts, CopiesTheViewOnly) {
    TFieldTexts from = WithView({"1", "2", "3", "4", "5", "6", "7"});
    from.EditRov = "x";
    TFieldTexts to;
    CopyViewTexts(from, to);
    EXPECT_EQ(ViewTextsOf(to), (TViewTexts{"1", "2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(to.EditRov, TFieldTexts{}.EditRov);
}

// A derived Y2 keeps the window in the picture's proportions to a tenth of a
// pixel however small the window or flat the picture, and is the panel's
// two-decimal text wherever two decimals are enough.
TEST(ProportionalY2Text, KeepsTheProportionsToATenthOfAPixel) {
    struct TRow {
        const char* X1;
        const char* X2;
        const char* Y1;
        int Width;
        int Height;
    };
    const TRow rows[] = {
        {"-1.5", "1.5", "-1.5", 500, 500},     {"-0.015", "0.015", "-0.015", 500, 500},
        {"-1.5", "1.5", "-1.5", 3333, 1},      {"-1.5", "1.5", "-1.5", 10000, 1},
        {"-1.5", "1.5", "-1.5", 1, 10000},     {"1000", "1000.003", "7", 640, 480},
        {"-2", "2", "-1", 500, 500},           {"-1.5", "1.5", "-1.5", 3, 7},
        {"-1.5", "1.5", "-1.5", 10000, 10000},
    };
    for (const TRow& row : rows) {
        TFieldTexts texts;
        texts.EditX1 = row.X1;
        texts.EditX2 = row.X2;
        texts.EditY1 = row.Y1;
        const std::optional<std::string> y2 = ProportionalY2Text(texts, row.Width, row.Height);
        ASSERT_TRUE(y2.has_value()) << row.X1 << " " << row.Width << "x" << row.Height;
        const double x1 = *ParseDouble(row.X1);
        const double x2 = *ParseDouble(row.X2);
        const double y1 = *ParseDouble(row.Y1);
        const double pixel = (x2 - x1) / row.Width;
        // The height the text gives the window, in pixels of its width.
        const double height = (*ParseReal48(*y2) - y1) / pixel;
        EXPECT_NEAR(height, row.Height, 0.1) << *y2 << " for " << row.Width << "x" << row.Height;
        // Never fewer decimals than the panel shows, and its very text where
        // two are enough.
        const std::size_t point = y2->find('.');
        ASSERT_NE(point, std::string::npos) << *y2;
        EXPECT_GE(y2->size() - point - 1, 2u) << *y2;
        if (pixel >= 0.01) {
            EXPECT_EQ(*y2, *Y2Text(row.X1, row.X2, row.Y1, row.Width, row.Height));
        }
    }
    // The default window at the default size: the panel's text.
    EXPECT_EQ(ProportionalY2Text(TFieldTexts{}, 500, 500), "1.50");
    // Malformed texts derive nothing.
    TFieldTexts malformed;
    malformed.EditX2 = "a";
    EXPECT_EQ(ProportionalY2Text(malformed, 500, 500), std::nullopt);
}

} // namespace
} // namespace zeroset
