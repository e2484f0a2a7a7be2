// The unrounded picture position of a point, which vector files are written
// from: rounded it must give the very pixel the raster picture uses.
#include "render/SpaceDrawing.h"
#include "render/ViewTransform.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace zeroset {
namespace {

TEST(PicturePointTest, RoundedItIsThePixelOfThePoint) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    int halves = 0;
    for (const double alfa : {60.0, 135.0, 240.0, 330.0}) {
        TViewState view;
        SetWindow(view, 640, 480, -1.7, 1.3, -1.1, 1.2);
        SetPerspective(view, alfa, 25.0, 15.0);
        for (int n = 0; n < 20000; ++n) {
            const TVector3 p{coordinate(random), coordinate(random), coordinate(random)};
            const TPicturePoint point = PicturePointOf(view, p);
            const TPixel pixel = PixelOf(view, p);
            ASSERT_EQ(std::nearbyint(point.Column), pixel.x);
            ASSERT_EQ(std::nearbyint(point.Row), pixel.y);
        }
        // Points that fall exactly on half a pixel round to even, as ColumnOf
        // does: the window puts u = 0.5 / ScaleX on column 0.5.
        TViewState whole;
        SetWindow(whole, 500, 500, 0.0, 500.0, 0.0, 500.0);
        SetPerspective(whole, alfa, 25.0, 15.0);
        const TPicturePoint origin = PicturePointOf(whole, {0.0, 0.0, 0.0});
        halves += origin.Column == 0.0 && origin.Row == 500.0;
    }
    EXPECT_EQ(halves, 4);
}

TEST(PicturePointTest, IntoThePictureAsTheRoundedPixelFalls) {
    struct TCase {
        TPicturePoint point;
        bool inside;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TCase cases[] = {
        {{0.0, 0.0}, true},       {{-0.5, -0.5}, true},  // halves to even: 0
        {{-0.51, 3.0}, false},    {{3.0, -0.51}, false}, // -1
        {{499.49, 299.49}, true}, {{499.5, 3.0}, false}, // 500 is outside
        {{3.0, 298.5}, true},     {{3.0, 299.5}, false}, // 298 in, 300 (even) out
        {{nan, 3.0}, false},      {{3.0, 1e300}, false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(RoundsIntoPicture(c.point, 500, 300), c.inside)
            << c.point.Column << ", " << c.point.Row;
    }
}

} // namespace
} // namespace zeroset
