// The shaded picture: hidden surfaces by the depth buffer whatever the order
// and the viewpoint, the two sides in their colours, the edge rule, the
// supersampling, the cut at the eye and the paint list of the vector files.
#include "render/Shaded.h"

#include "common/Types.h"
#include "render/PaintList.h"
#include "render/Picture.h"
#include "render/PictureOptions.h"
#include "render/SpaceDrawing.h"
#include "render/ViewTransform.h"
#include "tests/render/PictureTestUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <span>
#include <vector>

namespace zeroset {
namespace {

using test::ColorAt;
using TTriangles = std::vector<std::array<std::uint32_t, 3>>;

struct TTestMesh {
    std::vector<TVector3> vertices;
    TTriangles triangles;

    // Appends other, its indices moved past this mesh's vertices.
    void Add(const TTestMesh& other) {
        const auto offset = static_cast<std::uint32_t>(vertices.size());
        vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
        for (const auto& t : other.triangles) {
            triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
        }
    }
};

TVector3 Sub(TVector3 a, TVector3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
TVector3 Add(TVector3 a, TVector3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
TVector3 Times(double s, TVector3 a) {
    return {s * a.x, s * a.y, s * a.z};
}
double Dot(TVector3 a, TVector3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
TVector3 Cross(TVector3 a, TVector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
TVector3 Unit(TVector3 a) {
    return Times(1.0 / std::sqrt(Dot(a, a)), a);
}

// Turns every triangle so that it runs counter-clockwise seen from the side
// outward(centre of the triangle) points to: the mesh's F > 0 side.
template <class TOutward>
void Orient(TTestMesh& mesh, TOutward outward) {
    for (auto& t : mesh.triangles) {
        const TVector3 a = mesh.vertices[t[0]];
        const TVector3 b = mesh.vertices[t[1]];
        const TVector3 c = mesh.vertices[t[2]];
        const TVector3 centre = Times(1.0 / 3.0, Add(Add(a, b), c));
        if (Dot(Cross(Sub(b, a), Sub(c, a)), outward(centre)) < 0.0) {
            std::swap(t[1], t[2]);
        }
    }
}

// A sphere of rings and meridians, F > 0 outside.
TTestMesh Sphere(TVector3 centre, double radius, int meridians, int rings) {
    TTestMesh mesh;
    const double pi = std::numbers::pi;
    for (int i = 0; i <= rings; ++i) {
        const double polar = pi * i / rings;
        for (int j = 0; j < meridians; ++j) {
            const double around = 2.0 * pi * j / meridians;
            mesh.vertices.push_back(
                Add(centre, Times(radius, {std::sin(polar) * std::cos(around),
                                           std::sin(polar) * std::sin(around), std::cos(polar)})));
        }
    }
    const auto at = [&](int i, int j) {
        return static_cast<std::uint32_t>(i * meridians + (j % meridians));
    };
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < meridians; ++j) {
            if (i > 0) {
                mesh.triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
            }
            if (i + 1 < rings) {
                mesh.triangles.push_back({at(i, j + 1), at(i + 1, j), at(i + 1, j + 1)});
            }
        }
    }
    Orient(mesh, [&](TVector3 p) { return Sub(p, centre); });
    return mesh;
}

// A square of side 2 half in the plane through centre spanned by the unit
// vectors e1, e2, cut into n x n squares of two triangles; F > 0 on the side
// of positive.
TTestMesh Square(TVector3 centre, TVector3 e1, TVector3 e2, double half, int n, TVector3 positive) {
    TTestMesh mesh;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
            const double s = -half + 2.0 * half * i / n;
            const double t = -half + 2.0 * half * j / n;
            mesh.vertices.push_back(Add(centre, Add(Times(s, e1), Times(t, e2))));
        }
    }
    const auto at = [&](int i, int j) { return static_cast<std::uint32_t>(i * (n + 1) + j); };
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            mesh.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            mesh.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    Orient(mesh, [&](TVector3) { return positive; });
    return mesh;
}

// The panel's default view on a picture of the given size.
TViewState DefaultView(int width = 200, int height = 200, double alfa = 60.0, double beta = 25.0) {
    TViewState view;
    SetWindow(view, width, height, -1.5, 1.5, -1.5, 1.5);
    SetPerspective(view, alfa, beta, 15.0);
    return view;
}

TPictureOptions Options(int antialias, TEdgeMode edges = TEdgeMode::Off) {
    TPictureOptions options;
    options.Style = TPictureStyle::Shaded;
    options.Antialias = antialias;
    options.Edges = edges;
    return options;
}

struct TDrawn {
    TPicture picture;
    TShadedStats stats;
    TPaintList list;
};

TDrawn Draw(const TTestMesh& mesh, const TViewState& view, const TPictureOptions& options,
            int width = 200, int height = 200) {
    TDrawn drawn;
    drawn.picture.SetPicture(width, height);
    TShadedRenderer renderer;
    drawn.stats =
        renderer.Draw(mesh.vertices, mesh.triangles, view, options, drawn.picture, &drawn.list);
    return drawn;
}

bool SamePicture(const TPicture& a, const TPicture& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() &&
           std::equal(a.Bytes(), a.Bytes() + a.ByteCount(), b.Bytes());
}

std::set<TColor, decltype([](TColor a, TColor b) {
             return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
         })>
ColoursOf(const TPicture& picture) {
    decltype(ColoursOf(picture)) colours;
    for (int y = 0; y < picture.Height(); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            colours.insert(ColorAt(picture, x, y));
        }
    }
    return colours;
}

// Cold colours lean to blue (the F > 0 side), warm ones to red.
bool IsCold(TColor c) {
    return c.b > c.r;
}
bool IsWarm(TColor c) {
    return c.r > c.b && !(c == BackgroundColor);
}

// The pixel of a point of space, by the classic mapping.
TPixel PixelOfPoint(const TViewState& view, TVector3 p) {
    const TPlaneVector uv = PlaneCoords(view, CentralProject(view, p));
    return {ColumnOf(view, uv.u), RowOf(view, uv.v)};
}

// ----------------------------------------------------------------------------
// Hidden surfaces

// The eye sees a small sphere in front of a large square from the direction
// of each octant (the scene is placed on the eye's line of sight from that
// side): every pixel the sphere alone covers keeps exactly the sphere's
// colour with the square behind it, the rest of the square shows around it,
// and neither the order of the two meshes nor a shuffle of all triangles
// changes a byte.
TEST(ShadedPicture, ASmallSphereHidesTheLargeSquareBehindItFromEveryOctant) {
    for (const int sx : {1, -1}) {
        for (const int sy : {1, -1}) {
            for (const int sz : {1, -1}) {
                SCOPED_TRACE(testing::Message() << "octant " << sx << sy << sz);
                // The eye looks nearly level so that even a direction from
                // below reaches the scene in front of it.
                const double alfa = std::atan2(sy, sx) * 180.0 / std::numbers::pi;
                TViewState view;
                SetPerspective(view, alfa < 0.0 ? alfa + 360.0 : alfa, 10.0, 15.0);
                // From the scene toward the eye.
                const TVector3 toEye = Unit({double(sx), double(sy), double(sz)});
                const TVector3 centre = Sub(view.Eye, Times(6.0, toEye));
                const TPlaneVector uv = PlaneCoords(view, CentralProject(view, centre));
                SetWindow(view, 200, 200, uv.u - 2.0, uv.u + 2.0, uv.v - 2.0, uv.v + 2.0);

                const TTestMesh sphere = Sphere(centre, 0.3, 24, 12);
                const TVector3 e1 = Unit(Cross(toEye, {0.3, 0.5, 0.7}));
                const TVector3 e2 = Cross(toEye, e1);
                // Its F > 0 side away from the eye: warm where it shows.
                const TTestMesh square =
                    Square(Sub(centre, toEye), e1, e2, 2.0, 8, Times(-1.0, toEye));
                TTestMesh scene = sphere;
                scene.Add(square);
                TTestMesh reversed = square;
                reversed.Add(sphere);

                const TDrawn alone = Draw(sphere, view, Options(1));
                const TDrawn both = Draw(scene, view, Options(1));
                EXPECT_TRUE(SamePicture(both.picture, Draw(reversed, view, Options(1)).picture));
                TTestMesh shuffled = scene;
                std::shuffle(shuffled.triangles.begin(), shuffled.triangles.end(), std::mt19937(7));
                EXPECT_TRUE(SamePicture(both.picture, Draw(shuffled, view, Options(1)).picture));

                // The sphere lies where its centre projects, about its
                // projected radius around it.
                const TPixel middle = PixelOfPoint(view, centre);
                const double radius = 0.3 * 15.0 / (6.0 * Dot(toEye, view.Normal)) * 200.0 / 4.0;
                int spherePixels = 0;
                int squarePixels = 0;
                for (int y = 0; y < 200; ++y) {
                    for (int x = 0; x < 200; ++x) {
                        const TColor single = ColorAt(alone.picture, x, y);
                        const TColor c = ColorAt(both.picture, x, y);
                        if (single == BackgroundColor) {
                            EXPECT_TRUE(IsWarm(c) || c == BackgroundColor);
                            squarePixels += IsWarm(c) ? 1 : 0;
                            continue;
                        }
                        ++spherePixels;
                        ASSERT_EQ(c, single) << x << "," << y;
                        ASSERT_TRUE(IsCold(c)) << x << "," << y;
                        ASSERT_LE(std::hypot(x - middle.x, y - middle.y), 1.6 * radius + 1.0);
                    }
                }
                EXPECT_TRUE(IsCold(ColorAt(both.picture, middle.x, middle.y)));
                EXPECT_GT(spherePixels, 2.0 * radius * radius);
                // The square fills the rest of the picture, up to its corners.
                EXPECT_EQ(squarePixels + spherePixels, 200 * 200);
            }
        }
    }
}

// ----------------------------------------------------------------------------
// The two sides

TEST(ShadedPicture, ThePlaneShowsTheFillColourFromItsPositiveSideAndTheWarmColourFromTheOther) {
    // The plane x = 0 with F > 0 where x > 0; eyes at 30 and 150 degrees look
    // at its two sides.
    const TTestMesh plane = Square({}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}, 1.0, 1, {1.0, 0.0, 0.0});
    struct TCase {
        double alfa;
        TColor base;
    };
    for (const TCase& side : {TCase{30.0, FillColor}, TCase{150.0, BackSideColor}}) {
        SCOPED_TRACE(side.alfa);
        const TViewState view = DefaultView(200, 200, side.alfa);
        const TDrawn drawn = Draw(plane, view, Options(1));
        // Exactly the background and the two faces' flat shades.
        std::set<std::uint32_t> expected;
        std::vector<TColor> shades;
        for (const auto& t : plane.triangles) {
            const TVector3 a = plane.vertices[t[0]];
            const TVector3 b = plane.vertices[t[1]];
            const TVector3 c = plane.vertices[t[2]];
            const TVector3 centre = Times(1.0 / 3.0, Add(Add(a, b), c));
            shades.push_back(FaceShade(Cross(Sub(b, a), Sub(c, a)), Sub(view.Eye, centre)));
        }
        auto colours = ColoursOf(drawn.picture);
        colours.erase(BackgroundColor);
        ASSERT_FALSE(colours.empty());
        for (const TColor c : colours) {
            EXPECT_TRUE(c == shades[0] || c == shades[1]);
            // The base colour dimmed by the light, never another hue: each
            // channel the base's times one factor, to within rounding.
            const double factor = static_cast<double>(c.g) / side.base.g;
            EXPECT_NEAR(c.r, side.base.r * factor, 1.0);
            EXPECT_NEAR(c.b, side.base.b * factor, 1.0);
        }
    }
}

TEST(ShadedPicture, TheFaceShadeIsTheSideColourDimmedByTheSlantToTheEye) {
    struct TCase {
        TVector3 normal;
        TVector3 toEye;
        TColor expected;
    };
    const auto dimmed = [](TColor c, double f) {
        return TColor{static_cast<std::uint8_t>(std::lround(c.r * f)),
                      static_cast<std::uint8_t>(std::lround(c.g * f)),
                      static_cast<std::uint8_t>(std::lround(c.b * f))};
    };
    const double half = AmbientLight + (1.0 - AmbientLight) * 0.5;
    const TCase cases[] = {
        {{0, 0, 2}, {0, 0, 5}, FillColor},                            // square on, positive side
        {{0, 0, 2}, {0, 0, -5}, BackSideColor},                       // square on, other side
        {{0, 0, 1}, {1, 0, 0}, dimmed(BackSideColor, AmbientLight)},  // edge on
        {{0, 0, 1}, {std::sqrt(3.0), 0, 1}, dimmed(FillColor, half)}, // 60 degrees
        {{0, 0, 1}, {std::sqrt(3.0), 0, -1}, dimmed(BackSideColor, half)},
        {{0, 0, 0}, {0, 0, 1}, dimmed(BackSideColor, AmbientLight)}, // no normal at all
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(FaceShade(c.normal, c.toEye), c.expected)
            << c.normal.x << "," << c.normal.y << "," << c.normal.z;
    }
}

// ----------------------------------------------------------------------------
// Edges

TEST(ShadedPicture, AutomaticEdgesAreDrawnOnACoarseMeshAndLeftOffADenseOne) {
    const TViewState view = DefaultView();
    struct TCase {
        const char* name;
        int meridians;
        int rings;
        bool edges;
    };
    for (const TCase& c : {TCase{"coarse", 12, 6, true}, TCase{"dense", 240, 120, false}}) {
        SCOPED_TRACE(c.name);
        const TTestMesh sphere = Sphere({}, 0.8, c.meridians, c.rings);
        const TDrawn automatic = Draw(sphere, view, Options(2, TEdgeMode::Auto));
        const TDrawn on = Draw(sphere, view, Options(2, TEdgeMode::On));
        const TDrawn off = Draw(sphere, view, Options(2, TEdgeMode::Off));
        EXPECT_EQ(automatic.stats.Edges, c.edges);
        EXPECT_EQ(automatic.stats.MedianEdgeLength >= AutoEdgeMinLength, c.edges);
        EXPECT_TRUE(SamePicture(automatic.picture, c.edges ? on.picture : off.picture));
        EXPECT_FALSE(SamePicture(on.picture, off.picture));
        EXPECT_TRUE(on.stats.Edges);
        EXPECT_FALSE(off.stats.Edges);
        for (const TPaintedTriangle& t : automatic.list.Triangles) {
            ASSERT_EQ(t.Outline, c.edges);
        }
    }
}

TEST(ShadedPicture, EdgesAreDarkLinesBetweenTheFacesAndOnlyThere) {
    // Two faces of one square, square on to the eye: the diagonal and the
    // outline are dark, the middle of each face keeps its shade.
    TViewState view = DefaultView(200, 200, 45.0, 90.0);
    const TTestMesh square = Square({}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 1.0, 1, {0.0, 0.0, 1.0});
    const TDrawn on = Draw(square, view, Options(1, TEdgeMode::On));
    const TDrawn off = Draw(square, view, Options(1, TEdgeMode::Off));
    int changed = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            const TColor a = ColorAt(on.picture, x, y);
            const TColor b = ColorAt(off.picture, x, y);
            if (!(a == b)) {
                ++changed;
                EXPECT_LT(a.r + a.g + a.b, (b.r + b.g + b.b) / 2) << x << "," << y;
            }
        }
    }
    // The square spans about 133 pixels a side: its outline and diagonal
    // are about 720 pixels of one-pixel lines.
    EXPECT_GT(changed, 500);
    EXPECT_LT(changed, 1000);
    const TPixel centre1 = PixelOfPoint(view, {0.5, -0.5, 0.0});
    EXPECT_EQ(ColorAt(on.picture, centre1.x, centre1.y),
              ColorAt(off.picture, centre1.x, centre1.y));
}

// ----------------------------------------------------------------------------
// Supersampling

// The part of the way from the background to shade that a pixel's colour
// goes, in the channel where they differ most.
double Coverage(TColor pixel, TColor shade) {
    const int channels[][2] = {{pixel.r, shade.r}, {pixel.g, shade.g}, {pixel.b, shade.b}};
    const int background[] = {BackgroundColor.r, BackgroundColor.g, BackgroundColor.b};
    int best = 0;
    for (int i = 1; i < 3; ++i) {
        if (std::abs(channels[i][1] - background[i]) >
            std::abs(channels[best][1] - background[best])) {
            best = i;
        }
    }
    return static_cast<double>(channels[best][0] - background[best]) /
           (channels[best][1] - background[best]);
}

TEST(ShadedPicture, SupersamplingBlendsTheSilhouetteAndKeepsItInPlace) {
    // One triangle square on to the eye: a single flat shade.
    const TViewState view = DefaultView(120, 90, 45.0, 90.0);
    TTestMesh triangle;
    triangle.vertices = {{-0.9, -1.1, 0.0}, {1.2, -0.2, 0.0}, {-0.3, 1.05, 0.0}};
    triangle.triangles = {{0, 1, 2}};
    struct TLayer {
        std::vector<double> coverage;
        double area = 0.0;
    };
    std::vector<TLayer> layers;
    double exactArea = 0.0;
    double perimeter = 0.0;
    for (const int factor : {1, 2, 4}) {
        SCOPED_TRACE(factor);
        const TDrawn drawn = Draw(triangle, view, Options(factor), 120, 90);
        ASSERT_EQ(drawn.list.Triangles.size(), 1U);
        const TPaintedTriangle& painted = drawn.list.Triangles[0];
        const auto& p = painted.Corners;
        exactArea = std::abs((p[1].Column - p[0].Column) * (p[2].Row - p[0].Row) -
                             (p[2].Column - p[0].Column) * (p[1].Row - p[0].Row)) /
                    2.0;
        perimeter = 0.0;
        for (int i = 0; i < 3; ++i) {
            perimeter +=
                std::hypot(p[(i + 1) % 3].Column - p[i].Column, p[(i + 1) % 3].Row - p[i].Row);
        }
        auto colours = ColoursOf(drawn.picture);
        if (factor == 1) {
            EXPECT_EQ(colours.size(), 2U); // the background and the shade
        } else {
            // Blends along the silhouette, at most one per level of coverage.
            EXPECT_GT(colours.size(), 4U);
            EXPECT_LE(colours.size(), static_cast<std::size_t>(factor * factor + 1));
        }
        TLayer layer;
        layer.coverage.resize(120 * 90);
        for (int y = 0; y < 90; ++y) {
            for (int x = 0; x < 120; ++x) {
                const double c = Coverage(ColorAt(drawn.picture, x, y), painted.Fill);
                ASSERT_GE(c, -0.01);
                ASSERT_LE(c, 1.01);
                layer.coverage[static_cast<std::size_t>(y * 120 + x)] = c;
                layer.area += c;
            }
        }
        // Only pixels on the outline blend: within a pixel of a side.
        EXPECT_NEAR(layer.area, exactArea, (factor == 1 ? 0.5 : 0.2) * perimeter);
        layers.push_back(layer);
    }
    EXPECT_NEAR(layers[2].area, exactArea, 0.05 * perimeter);
    // Where a row crosses the silhouette (half covered), every factor puts
    // it within a pixel of the others.
    for (int y = 0; y < 90; ++y) {
        std::vector<int> lefts;
        for (const TLayer& layer : layers) {
            int left = -1;
            for (int x = 0; x < 120 && left < 0; ++x) {
                if (layer.coverage[static_cast<std::size_t>(y * 120 + x)] >= 0.5) {
                    left = x;
                }
            }
            lefts.push_back(left);
        }
        if (lefts[2] < 0) {
            continue;
        }
        EXPECT_LE(std::abs(lefts[0] - lefts[2]), 1) << "row " << y;
        EXPECT_LE(std::abs(lefts[1] - lefts[2]), 1) << "row " << y;
    }
}

// ----------------------------------------------------------------------------
// Against the classic picture, the eye and the picture's edge

TEST(ShadedPicture, ATriangleCoversThePixelsTheClassicFillCoversToWithinAPixel) {
    const TViewState view = DefaultView();
    const TTestMesh sphere = Sphere({0.2, -0.1, 0.1}, 0.9, 64, 32);
    const TDrawn shaded = Draw(sphere, view, Options(1));
    // The classic picture of the same triangles in one colour.
    TPicture classic = test::BlankPicture(200, 200);
    for (const auto& t : sphere.triangles) {
        DrawTriangle3D(classic, view, sphere.vertices[t[0]], sphere.vertices[t[1]],
                       sphere.vertices[t[2]], FillColor);
    }
    const auto covered = [](const TPicture& p, int x, int y) {
        return x >= 0 && y >= 0 && x < p.Width() && y < p.Height() &&
               !(ColorAt(p, x, y) == BackgroundColor);
    };
    // Each covered pixel of one picture has a covered pixel of the other
    // within one pixel (the classic fill reaches half a pixel further out).
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            using TPair = std::pair<const TPicture*, const TPicture*>;
            for (const auto& [a, b] :
                 {TPair{&shaded.picture, &classic}, TPair{&classic, &shaded.picture}}) {
                if (!covered(*a, x, y)) {
                    continue;
                }
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy) {
                    for (int dx = -1; dx <= 1 && !near; ++dx) {
                        near = covered(*b, x + dx, y + dy);
                    }
                }
                ASSERT_TRUE(near) << x << "," << y;
            }
        }
    }
}

TEST(ShadedPicture, AGroundReachingBehindTheEyeIsCutThereAndDrawnUpToTheHorizon) {
    // The plane z = -1 over 400 units each way, as two triangles (through the
    // cut at the eye and the guard band) and as 40 x 40 squares: the same
    // picture to within a pixel along the outlines.
    // Looking nearly level, so that the horizon is in the picture.
    const TViewState view = DefaultView(160, 120, 60.0, 5.0);
    const TTestMesh coarse =
        Square({0, 0, -1}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 400.0, 1, {0.0, 0.0, 1.0});
    const TTestMesh fine =
        Square({0, 0, -1}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 400.0, 40, {0.0, 0.0, 1.0});
    const TDrawn a = Draw(coarse, view, Options(1), 160, 120);
    const TDrawn b = Draw(fine, view, Options(1), 160, 120);
    int differing = 0;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            const bool inA = !(ColorAt(a.picture, x, y) == BackgroundColor);
            const bool inB = !(ColorAt(b.picture, x, y) == BackgroundColor);
            differing += inA != inB ? 1 : 0;
        }
    }
    EXPECT_LE(differing, 160);
    // The bottom row is ground, the top row sky.
    for (int x = 0; x < 160; ++x) {
        EXPECT_TRUE(IsCold(ColorAt(a.picture, x, 119)));
        EXPECT_EQ(ColorAt(a.picture, x, 0), BackgroundColor);
    }
    // The paint list leaves out what the cut at the eye changed.
    EXPECT_EQ(a.list.Triangles.size(), 0U);
    EXPECT_GT(a.stats.Visible, 0U);
}

TEST(ShadedPicture, BadIndicesAndCornersThatAreNotFiniteLeaveOnlyTheirTriangleOut) {
    const TViewState view = DefaultView();
    TTestMesh mesh = Sphere({}, 0.5, 16, 8);
    const TDrawn clean = Draw(mesh, view, Options(2));
    const auto n = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back({std::nan(""), 0.0, 0.0});
    mesh.vertices.push_back({0.0, std::numeric_limits<double>::infinity(), 0.0});
    mesh.triangles.push_back({0, 1, n + 5});
    mesh.triangles.push_back({0, 1, n});
    mesh.triangles.push_back({n + 1, 1, 2});
    const TDrawn drawn = Draw(mesh, view, Options(2));
    EXPECT_TRUE(SamePicture(clean.picture, drawn.picture));
}

// ----------------------------------------------------------------------------
// Threads and reuse

TEST(ShadedPicture, TheNumberOfThreadsAndTheRendererReusedChangeNoByte) {
    // Large enough in faces and samples for every pass to be split.
    const int width = 740;
    const int height = 720;
    const TViewState view = DefaultView(width, height, 240.0, 35.0);
    TTestMesh scene = Sphere({0.1, 0.0, 0.3}, 0.6, 300, 150);
    ASSERT_GT(scene.triangles.size(), 1U << 16);
    scene.Add(Square({0, 0, -0.5}, {1, 0, 0}, {0, 1, 0}, 1.2, 12, {0, 0, 1}));
    const TPictureOptions options = Options(2, TEdgeMode::On);
    TPicture reference;
    reference.SetPicture(width, height);
    TPaintList referenceList;
    TShadedRenderer single(1);
    single.Draw(scene.vertices, scene.triangles, view, options, reference, &referenceList);
    for (const int threads : {2, 3, 7}) {
        SCOPED_TRACE(threads);
        TShadedRenderer renderer(threads);
        // A picture of another size first, with another scene and more
        // samples per pixel, so that the buffers hold its leftovers.
        TPicture other;
        other.SetPicture(120, 90);
        renderer.Draw(scene.vertices, scene.triangles, DefaultView(120, 90), Options(4), other);
        TPicture picture;
        picture.SetPicture(width, height);
        TPaintList list;
        for (int round = 0; round < 2; ++round) {
            renderer.Draw(scene.vertices, scene.triangles, view, options, picture, &list);
            EXPECT_TRUE(SamePicture(picture, reference));
            ASSERT_EQ(list.Triangles.size(), referenceList.Triangles.size());
            for (std::size_t i = 0; i < list.Triangles.size(); ++i) {
                EXPECT_EQ(list.Triangles[i].Fill, referenceList.Triangles[i].Fill);
                EXPECT_EQ(list.Triangles[i].Corners[0].Column,
                          referenceList.Triangles[i].Corners[0].Column);
            }
            // Then an empty picture at the same size: nothing of the last
            // one may stay behind.
            renderer.Draw(scene.vertices, {}, view, options, picture);
            EXPECT_EQ(test::PixelsNotBackground(picture).size(), 0U);
        }
    }
}

// ----------------------------------------------------------------------------
// The paint list

TEST(ShadedPicture, ThePaintListHoldsTheVisibleFacesFarthestFirstInTheirShades) {
    const TViewState view = DefaultView();
    TTestMesh scene = Sphere({0.0, 0.0, 0.3}, 0.5, 24, 12);
    // A floor under the sphere, seen from above.
    scene.Add(Square({0, 0, -0.5}, {1, 0, 0}, {0, 1, 0}, 1.2, 6, {0, 0, 1}));
    const TDrawn drawn = Draw(scene, view, Options(1, TEdgeMode::On));
    const TPaintList& list = drawn.list;
    EXPECT_EQ(list.Width, 200);
    EXPECT_EQ(list.Height, 200);
    EXPECT_EQ(list.Background, BackgroundColor);
    EXPECT_EQ(list.Triangles.size(), drawn.stats.Visible);
    // About half the sphere faces the eye; the floor shows around it.
    EXPECT_GT(list.Triangles.size(), 24U * 12U / 3U);
    EXPECT_LT(list.Triangles.size(), scene.triangles.size());
    // Each entry found among the faces by its unrounded corners, which are
    // the classic mapping's: its depth (the sum of its corners' distances in
    // front of the eye) never grows along the list.
    const auto corner = [&](TVector3 p) {
        const TPlaneVector uv = PlaneCoords(view, CentralProject(view, p));
        return TPicturePoint{view.ScaleX * uv.u + view.OriginX, view.OriginY - view.ScaleY * uv.v};
    };
    double previous = std::numeric_limits<double>::infinity();
    for (const TPaintedTriangle& painted : list.Triangles) {
        bool found = false;
        for (const auto& t : scene.triangles) {
            bool same = true;
            for (std::size_t i = 0; i < 3 && same; ++i) {
                const TPicturePoint q = corner(scene.vertices[t[i]]);
                same = std::abs(q.Column - painted.Corners[i].Column) < 1e-9 &&
                       std::abs(q.Row - painted.Corners[i].Row) < 1e-9;
            }
            if (same) {
                double depth = 0.0;
                for (const std::uint32_t v : t) {
                    depth += Dot(Sub(view.Eye, scene.vertices[v]), view.Normal);
                }
                EXPECT_LE(depth, previous + 1e-12);
                previous = depth;
                found = true;
                break;
            }
        }
        ASSERT_TRUE(found);
    }
    // Every face's shade is in the picture drawn without edges.
    const TDrawn plain = Draw(scene, view, Options(1, TEdgeMode::Off));
    const auto colours = ColoursOf(plain.picture);
    for (const TPaintedTriangle& t : list.Triangles) {
        EXPECT_TRUE(colours.contains(t.Fill));
        EXPECT_TRUE(t.Outline);
    }
}

// ----------------------------------------------------------------------------
// Ties and sides exactly on sample centres

// Two faces at the same depth on every sample, the two sides of one square:
// the first in mesh order keeps each sample, whichever side comes first.
TEST(ShadedPicture, AtEqualDepthTheFirstFaceInMeshOrderShows) {
    const TViewState view = DefaultView();
    const TTestMesh front =
        Square({}, Unit({1.0, -1.0, 0.0}), {0.0, 0.0, 1.0}, 1.0, 4, view.Normal);
    TTestMesh back = front;
    for (auto& t : back.triangles) {
        std::swap(t[1], t[2]);
    }
    for (const bool frontFirst : {true, false}) {
        SCOPED_TRACE(frontFirst ? "front side first" : "back side first");
        const TTestMesh& first = frontFirst ? front : back;
        const TTestMesh& second = frontFirst ? back : front;
        // The same vertices, the second side's faces after the first's.
        TTestMesh both = first;
        both.triangles.insert(both.triangles.end(), second.triangles.begin(),
                              second.triangles.end());
        const TDrawn alone = Draw(first, view, Options(1));
        const TDrawn drawn = Draw(both, view, Options(1));
        EXPECT_TRUE(SamePicture(drawn.picture, alone.picture));
        const TColor middle = ColorAt(drawn.picture, 100, 100);
        EXPECT_EQ(IsCold(middle), frontFirst);
    }
}

// The point of the plane through the origin square to the view that the
// classic mapping puts at column, row of the picture.
TVector3 PointAtPixel(const TViewState& view, double column, double row) {
    const double u = (column - view.OriginX) / view.ScaleX;
    const double v = (view.OriginY - row) / view.ScaleY;
    const TBasis& b = view.Basis;
    return {u * b.x.u + v * b.x.v, u * b.y.u + v * b.y.v, u * b.z.u + v * b.z.v};
}

// Triangles whose sides run exactly through pixel centres: a centre on a top
// side (level, the inside below it) or a left side belongs to the triangle,
// one on a bottom or right side does not, so that a neighbour across the
// side takes it. Both halves of a square, each alone, in either winding.
TEST(ShadedPicture, ACentreOnATopOrLeftSideIsInsideAndOnABottomOrRightSideIsNot) {
    const TViewState view = DefaultView();
    struct TPixelRow {
        int x, y;
        bool inside;
    };
    struct TCase {
        const char* name;
        std::array<std::array<double, 2>, 3> corners;
        std::vector<TPixelRow> pixels;
    };
    // The square's diagonal runs from (130, 70) down to (70, 130).
    const TCase cases[] = {
        {"upper left half",
         {{{70, 70}, {130, 70}, {70, 130}}},
         {{100, 70, true},   // on the top side
          {70, 100, true},   // on the left side
          {100, 100, false}, // on the diagonal, its bottom right side
          {99, 100, true},
          {90, 110, false},
          {89, 110, true},
          {100, 69, false},
          {69, 100, false}}},
        {"lower right half",
         {{{130, 70}, {130, 130}, {70, 130}}},
         {{100, 100, true}, // on the diagonal, its top left side
          {90, 110, true},
          {99, 100, false},
          {130, 100, false}, // on the right side
          {100, 130, false}, // on the bottom side
          {129, 100, true},
          {100, 129, true}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTestMesh mesh;
        for (const auto& corner : c.corners) {
            const TVector3 p = PointAtPixel(view, corner[0], corner[1]);
            const TPicturePoint at = PicturePointOf(view, p);
            // Well within the snapping of the corners to a 256th of a sample.
            ASSERT_NEAR(at.Column, corner[0], 1e-6);
            ASSERT_NEAR(at.Row, corner[1], 1e-6);
            mesh.vertices.push_back(p);
        }
        for (const bool reversed : {false, true}) {
            mesh.triangles = {reversed ? std::array<std::uint32_t, 3>{0, 2, 1}
                                       : std::array<std::uint32_t, 3>{0, 1, 2}};
            const TDrawn drawn = Draw(mesh, view, Options(1));
            for (const TPixelRow& pixel : c.pixels) {
                EXPECT_EQ(ColorAt(drawn.picture, pixel.x, pixel.y) != BackgroundColor, pixel.inside)
                    << pixel.x << ", " << pixel.y << (reversed ? " reversed" : "");
            }
        }
    }
}

// A small sphere in front of a large one on the line of sight, at eye
// distances from near to enormous: near parts hide far ones at every
// distance. The small one is drawn inside out, so that its warm side tells
// it from the large one's cold side: warm about the centre, cold in the ring
// of the large sphere around it, background beyond.
TEST(ShadedPicture, NearHidesFarAtAnyDistanceOfTheEye) {
    for (const double distance : {1e3, 1e6, 1e9, 1e12, 1e15, 1e20}) {
        SCOPED_TRACE(distance);
        TViewState view;
        SetWindow(view, 200, 200, -1.5, 1.5, -1.5, 1.5);
        SetPerspective(view, 60.0, 25.0, distance);
        TTestMesh small = Sphere(Times(0.5, view.Normal), 0.3, 48, 24);
        for (auto& t : small.triangles) {
            std::swap(t[1], t[2]);
        }
        const TTestMesh large = Sphere(Times(-0.2, view.Normal), 0.8, 64, 32);
        // Either sphere first: ties of the depth buffer would show in one order.
        TTestMesh scene = small;
        scene.Add(large);
        TTestMesh reversed = large;
        reversed.Add(small);
        const TDrawn drawn = Draw(scene, view, Options(1));
        EXPECT_TRUE(SamePicture(drawn.picture, Draw(reversed, view, Options(1)).picture));
        const TPixel middle = PixelOfPoint(view, {});
        // Pixels per unit of space: the window is 3 units wide.
        const double scale = 200.0 / 3.0;
        int warm = 0;
        int cold = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                const double r = std::hypot(x - middle.x, y - middle.y) / scale;
                const TColor c = ColorAt(drawn.picture, x, y);
                if (r < 0.27) {
                    ASSERT_TRUE(IsWarm(c)) << x << ", " << y;
                    ++warm;
                } else if (r > 0.33 && r < 0.77) {
                    ASSERT_TRUE(IsCold(c)) << x << ", " << y;
                    ++cold;
                } else if (r > 0.83) {
                    ASSERT_EQ(c, BackgroundColor) << x << ", " << y;
                }
            }
        }
        EXPECT_GT(warm, 0);
        EXPECT_GT(cold, 0);
    }
}

} // namespace
} // namespace zeroset

namespace zeroset {
namespace {

// The largest difference of a channel between two pixels side by side (or
// one above the other) within radius pixels of centre.
int LargestStep(const TPicture& picture, TPixel centre, double radius) {
    int largest = 0;
    for (int y = 1; y < picture.Height(); ++y) {
        for (int x = 1; x < picture.Width(); ++x) {
            if (std::hypot(x - centre.x, y - centre.y) > radius) {
                continue;
            }
            const std::uint8_t* here = picture.Row(y) + 3 * x;
            for (const std::uint8_t* other : {here - 3, picture.Row(y - 1) + 3 * x}) {
                for (int channel = 0; channel < 3; ++channel) {
                    largest = std::max(largest, std::abs(here[channel] - other[channel]));
                }
            }
        }
    }
    return largest;
}

// Smooth shading mixes the corners' normals across each face: on a coarse
// sphere given its exact normals (of any length), neighbouring pixels well
// inside the outline differ by a few levels where the flat faces jump. Flat
// shading given the same normals draws the picture it draws without them.
TEST(ShadedPicture, SmoothShadingMixesTheCornersNormalsAndFlatShadingIgnoresThem) {
    const TTestMesh sphere = Sphere({0.0, 0.0, 0.0}, 0.8, 16, 8);
    std::vector<TVector3> normals;
    for (const TVector3& v : sphere.vertices) {
        normals.push_back(Times(2.0, v));
    }
    const TViewState view = DefaultView();
    const auto draw = [&](TShading shading, std::span<const TVector3> given) {
        TPicture picture;
        picture.SetPicture(200, 200);
        TPictureOptions options = Options(1);
        options.Shading = shading;
        TShadedRenderer renderer;
        renderer.Draw(sphere.vertices, sphere.triangles, view, options, picture, nullptr, given);
        return picture;
    };
    const TPicture flat = draw(TShading::Flat, {});
    EXPECT_TRUE(SamePicture(draw(TShading::Flat, normals), flat));
    // Without normals there is nothing to mix.
    EXPECT_TRUE(SamePicture(draw(TShading::Smooth, {}), flat));
    const TPicture smooth = draw(TShading::Smooth, normals);
    const TPixel centre = PixelOfPoint(view, {0.0, 0.0, 0.0});
    const double inner = 0.6 * 0.8 * view.ScaleX;
    EXPECT_GT(LargestStep(flat, centre, inner), 10);
    EXPECT_LE(LargestStep(smooth, centre, inner), 5);
    // The outline is the mesh's either way.
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            EXPECT_EQ(ColorAt(smooth, x, y) == BackgroundColor,
                      ColorAt(flat, x, y) == BackgroundColor)
                << x << ", " << y;
        }
    }
}

} // namespace
} // namespace zeroset
