// The job with its cells painted from far to near: its pictures against a
// straightforward painter written here (every cell sorted by the rule, each
// triangle filled and outlined by the two reference operations), byte for
// byte, from every octant around the box and from inside its ranges; the
// default view's picture against the reference picture; nested spheres that
// must show only the outer one (no pixel of the inner one's triangles
// survives when they are painted in a colour of their own).
#include "app/SurfaceJob.h"
#include "common/Types.h"
#include "render/Picture.h"
#include "render/SpaceDrawing.h"
#include "render/ViewTransform.h"
#include "surface/GridStep.h"
#include "tests/support/BruteForceOrder.h"
#include "tests/support/ReferenceData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zeroset {
namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// A view of the box centre +- 1 from the eye at angles alfa, beta and distance
// d, with the 2-D window fitted round the box's image (a tenth to spare).
struct TScene {
    const char* Name;
    TVector3 Centre;
    double Alfa;
    double Beta;
    double D;
};

// The formula with x, y and z measured from centre.
std::string Shifted(const std::string& formula, TVector3 centre) {
    std::string text;
    for (const char c : formula) {
        const double shift = c == 'x' ? centre.x : c == 'y' ? centre.y : c == 'z' ? centre.z : 0.0;
        if (c == 'x' || c == 'y' || c == 'z') {
            text += '(';
            text += c;
            text += "-(";
            text += Number(shift);
            text += "))";
        } else {
            text += c;
        }
    }
    return text;
}

TFieldTexts SceneTexts(const TScene& scene, const std::string& formula, int nodalPoints) {
    TViewState view;
    SetPerspective(view, scene.Alfa, scene.Beta, scene.D);
    double left = 1e300;
    double right = -1e300;
    double bottom = 1e300;
    double top = -1e300;
    for (int corner = 0; corner < 8; ++corner) {
        const TVector3 p{scene.Centre.x + ((corner & 1) != 0 ? 1.0 : -1.0),
                         scene.Centre.y + ((corner & 2) != 0 ? 1.0 : -1.0),
                         scene.Centre.z + ((corner & 4) != 0 ? 1.0 : -1.0)};
        const TPlaneVector uv = PlaneCoords(view, CentralProject(view, p));
        left = std::min(left, uv.u);
        right = std::max(right, uv.u);
        bottom = std::min(bottom, uv.v);
        top = std::max(top, uv.v);
    }
    const double margin = 0.1 * std::max(right - left, top - bottom);
    TFieldTexts texts;
    texts.EditRov = Shifted(formula, scene.Centre);
    texts.EditX1 = Number(left - margin);
    texts.EditX2 = Number(right + margin);
    texts.EditY1 = Number(bottom - margin);
    texts.EditY2 = Number(top + margin);
    texts.EditDefX1 = Number(scene.Centre.x - 1);
    texts.EditDefX2 = Number(scene.Centre.x + 1);
    texts.EditDefY1 = Number(scene.Centre.y - 1);
    texts.EditDefY2 = Number(scene.Centre.y + 1);
    texts.EditDefZ1 = Number(scene.Centre.z - 1);
    texts.EditDefZ2 = Number(scene.Centre.z + 1);
    texts.EditNodalPoints = std::to_string(nodalPoints);
    texts.EditAlfa = Number(scene.Alfa);
    texts.EditBeta = Number(scene.Beta);
    texts.EditD = Number(scene.D);
    return texts;
}

// At 6 from the origin, 45 degrees up and round: the eye sits near
// (3.5, 3.5, 3.4) (A = 45) and its mirror images for the other angles.
const std::vector<TScene> Scenes{
    {"HighXHighYHighZ", {0, 0, 0}, 45, 35, 6},
    {"LowXHighYHighZ", {0, 0, 0}, 135, 35, 6},
    {"LowXLowYHighZ", {0, 0, 0}, 225, 35, 6},
    {"HighXLowYHighZ", {0, 0, 0}, 315, 35, 6},
    // The box lifted above the eye.
    {"HighXHighYLowZ", {0, 0, 5}, 45, 35, 6},
    {"LowXHighYLowZ", {0, 0, 5}, 135, 35, 6},
    {"LowXLowYLowZ", {0, 0, 5}, 225, 35, 6},
    {"HighXLowYLowZ", {0, 0, 5}, 315, 35, 6},
    // The eye within the box's range along one or two axes.
    {"InsideX", {3.5, 0, 0}, 45, 35, 6},
    {"InsideY", {0, -3.5, 0}, 315, 35, 6},
    {"InsideZ", {0, 0, 3.4}, 225, 35, 6},
    {"InsideXAndY", {-3.5, 3.5, -0.5}, 135, 35, 6},
};

// A torus standing on its side, so that from most eyes a near part of it
// hides a far part.
const std::string Torus = "(x^2+y^2+z^2+0.2975)^2-1.44*(x^2+z^2)";

class DepthOrderTest : public ::testing::Test {
protected:
    DepthOrderTest() {
        hooks = {
            .ShowView = [] {},
            .Repaint =
                [this](int painted) {
                    repaints.push_back(painted);
                    return true;
                },
            .Report = [this](const TJobMessage& message) { messages.push_back(message.Text); },
            .Save = [](const TPicture&) { return TSaveFailure(); },
        };
    }

    // The job's picture in the given order.
    std::vector<std::uint8_t> JobPicture(const TFieldTexts& texts, TPaintOrder order) {
        TView3D view;
        view.Picture.SetPicture(PictureWidth, PictureHeight);
        TPictureOptions options;
        options.Order = order;
        repaints.clear();
        const TJobOutcome outcome =
            RunSurfaceJob(texts, view, hooks, "/out/obr.bmp", nullptr, workspace, options);
        EXPECT_EQ(outcome, TJobOutcome::Saved);
        EXPECT_TRUE(messages.empty());
        eye = view.View.Eye;
        return {view.Picture.Bytes(), view.Picture.Bytes() + view.Picture.ByteCount()};
    }

    // The picture of the straightforward painter, from the grid the job
    // sampled: its own eye in grid coordinates, its own order, each triangle
    // through DrawTriangle3D and DrawTriangleEdges3D.
    std::vector<std::uint8_t> PlainPicture(const TFieldTexts& texts) {
        const SurfaceParams params = std::get<SurfaceParams>(ReadParams(texts));
        const double h = GridStep(params);
        TView3D view;
        view.Picture.SetPicture(PictureWidth, PictureHeight);
        ClearPicture(view.Picture, BackgroundColor);
        SetWindow(view.View, PictureWidth, PictureHeight, params.X1, params.X2, params.Y1,
                  params.Y2);
        SetPerspective(view.View, params.Alfa, params.Beta, params.D);
        EXPECT_EQ(view.View.Eye, eye);
        const TVector3 gridEye{(eye.x - params.DefX1) / h, (eye.y - params.DefY1) / h,
                               (eye.z - params.DefZ1) / h};
        EXPECT_EQ(test::BruteForceFarToNear(grid, plain, gridEye), TSurfaceError::None);
        const auto space = [&](TVector3 g) {
            return TVector3{h * g.x + params.DefX1, h * g.y + params.DefY1, h * g.z + params.DefZ1};
        };
        for (const TTriangle& t : plain) {
            DrawTriangle3D(view.Picture, view.View, space(t.P1), space(t.P2), space(t.P3),
                           FillColor);
            DrawTriangleEdges3D(view.Picture, view.View, space(t.P1), space(t.P2), space(t.P3),
                                EdgeColor);
        }
        return {view.Picture.Bytes(), view.Picture.Bytes() + view.Picture.ByteCount()};
    }

    static int PixelsOf(const std::vector<std::uint8_t>& picture, TColor color) {
        int count = 0;
        for (std::size_t n = 0; n + 2 < picture.size(); n += 3) {
            count +=
                picture[n] == color.b && picture[n + 1] == color.g && picture[n + 2] == color.r;
        }
        return count;
    }

    TSurfaceWorkspace workspace;
    TSampleGrid& grid = workspace.Grid;
    TTriangleList& list = workspace.List;
    TTriangleList plain;
    TJobHooks hooks;
    TVector3 eye;
    std::vector<int> repaints;
    std::vector<std::string> messages;
};

TEST_F(DepthOrderTest, EveryViewMatchesTheStraightforwardPainter) {
    for (const TScene& scene : Scenes) {
        SCOPED_TRACE(scene.Name);
        const TFieldTexts texts = SceneTexts(scene, Torus, 26);
        const std::vector<std::uint8_t> depth = JobPicture(texts, TPaintOrder::Depth);
        EXPECT_GT(list.Count(), 1000);
        // The torus lies inside the picture and is painted.
        EXPECT_GT(PixelsOf(depth, FillColor), 1000);
        EXPECT_TRUE(depth == PlainPicture(texts));
        EXPECT_EQ(list.Count(), plain.Count());
        // Repaints as in the classic job: every 100 triangles and at the end.
        ASSERT_FALSE(repaints.empty());
        EXPECT_EQ(repaints.front(), 100);
        EXPECT_EQ(repaints.back(), list.Count());
        EXPECT_EQ(static_cast<int>(repaints.size()), list.Count() / 100 + 1);
        // From the octants, only beyond the high ends is the classic picture
        // the same. (From inside a range it can happen to be the same.)
        if (scene.Centre.x == 0 && scene.Centre.y == 0) {
            const bool highEnds = std::string(scene.Name) == "HighXHighYHighZ";
            EXPECT_EQ(JobPicture(texts, TPaintOrder::Classic) == depth, highEnds);
        }
    }
}

TEST_F(DepthOrderTest, TheDefaultViewGivesTheReferencePictureBitForBit) {
    const std::vector<std::uint8_t> depth = JobPicture(TFieldTexts{}, TPaintOrder::Depth);
    EXPECT_EQ(list.Count(), 6130);
    EXPECT_TRUE(depth == test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp",
                                                     PictureWidth, PictureHeight));
}

TEST_F(DepthOrderTest, NestedSpheresShowOnlyTheOuterOne) {
    // Spheres of radius 0.9 and 0.5 about the box's centre.
    const std::string nested = "(x^2+y^2+z^2-0.81)*(x^2+y^2+z^2-0.25)";
    const TColor innerColor{255, 0, 0};
    // The job's list painted again as the job paints it, but the triangles
    // of the inner sphere in a colour of their own; returns how many pixels
    // keep that colour. The same list in one colour must give the job's
    // picture, which ties the list to what the job painted.
    // innerLast: the inner sphere's triangles painted after all the others,
    // to show that the count finds them when they are in view.
    const auto innerPixels = [&](const TScene& scene, bool innerLast) {
        const TFieldTexts texts = SceneTexts(scene, nested, 30);
        const std::vector<std::uint8_t> picture = JobPicture(texts, TPaintOrder::Depth);
        const SurfaceParams params = std::get<SurfaceParams>(ReadParams(texts));
        const double h = GridStep(params);
        const auto space = [&](TVector3 g) {
            return TVector3{h * g.x + params.DefX1, h * g.y + params.DefY1, h * g.z + params.DefZ1};
        };
        std::vector<std::pair<TTriangle, bool>> triangles; // in space, and whether inner
        for (const TTriangle& t : list) {
            const TTriangle p{space(t.P1), space(t.P2), space(t.P3)};
            const TVector3 c{(p.P1.x + p.P2.x + p.P3.x) / 3 - scene.Centre.x,
                             (p.P1.y + p.P2.y + p.P3.y) / 3 - scene.Centre.y,
                             (p.P1.z + p.P2.z + p.P3.z) / 3 - scene.Centre.z};
            triangles.emplace_back(p, std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) < 0.7);
        }
        const auto inner = std::count_if(triangles.begin(), triangles.end(),
                                         [](const auto& t) { return t.second; });
        EXPECT_GT(inner, 500);                                           // the inner sphere
        EXPECT_GT(static_cast<std::ptrdiff_t>(triangles.size()), inner); // and the outer one
        if (innerLast) {
            std::stable_partition(triangles.begin(), triangles.end(),
                                  [](const auto& t) { return !t.second; });
        }
        std::array<TView3D, 2> views;
        for (TView3D& view : views) {
            view.Picture.SetPicture(PictureWidth, PictureHeight);
            ClearPicture(view.Picture, BackgroundColor);
            SetWindow(view.View, PictureWidth, PictureHeight, params.X1, params.X2, params.Y1,
                      params.Y2);
            SetPerspective(view.View, params.Alfa, params.Beta, params.D);
        }
        for (const auto& [t, isInner] : triangles) {
            for (std::size_t v = 0; v < 2; ++v) {
                const TColor fill = v == 1 && isInner ? innerColor : FillColor;
                DrawTriangle3D(views[v].Picture, views[v].View, t.P1, t.P2, t.P3, fill);
                DrawTriangleEdges3D(views[v].Picture, views[v].View, t.P1, t.P2, t.P3, EdgeColor);
            }
        }
        if (!innerLast) {
            const auto* bytes = views[0].Picture.Bytes();
            EXPECT_TRUE(std::vector<std::uint8_t>(bytes, bytes + views[0].Picture.ByteCount()) ==
                        picture);
        }
        const auto* bytes = views[1].Picture.Bytes();
        return PixelsOf({bytes, bytes + views[1].Picture.ByteCount()}, innerColor);
    };
    for (const TScene& scene : Scenes) {
        if (scene.Centre.x != 0 || scene.Centre.y != 0) {
            continue; // the eight octants
        }
        SCOPED_TRACE(scene.Name);
        EXPECT_EQ(innerPixels(scene, false), 0);
    }
    // The count can fail: painted last, the inner sphere shows. (The classic
    // order cannot show this: along every line of sight through the inner
    // sphere it ends on one of the outer sphere's two sides.)
    EXPECT_GT(innerPixels(Scenes[6], true), 1000);
}

TEST_F(DepthOrderTest, TheTriangleLimitAndItsMessageAreTheClassicOnes) {
    TFieldTexts texts;
    texts.EditNodalPoints = "101";
    texts.EditAlfa = "240";
    TView3D view;
    view.Picture.SetPicture(PictureWidth, PictureHeight);
    TPictureOptions options;
    options.Order = TPaintOrder::Depth;
    EXPECT_EQ(RunSurfaceJob(texts, view, hooks, "/out/obr.bmp", nullptr, workspace, options),
              TJobOutcome::Failed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The surface needs more than 50,000 triangles; use fewer nodal points.");
    EXPECT_TRUE(repaints.empty());
}

} // namespace
} // namespace zeroset
