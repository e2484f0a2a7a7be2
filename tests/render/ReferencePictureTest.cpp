// The whole render pipeline against pictures computed independently of this
// code: the reference triangle lists, drawn as a job draws them, must give the
// reference bitmaps byte for byte.
#include "common/Types.h"
#include "render/Picture.h"
#include "render/SpaceDrawing.h"
#include "render/ViewTransform.h"
#include "tests/support/ReferenceData.h"

#include <cstddef>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace zeroset {
namespace {

using test::ReadBitmapRowsTopDown;
using test::ReadTriangles;
using test::ReferenceDir;

// A point of grid coordinates in space: h g + Def1, the product rounded first.
TVector3 ToSpace(TVector3 grid, double h) {
    const double def1 = -1.0;
    return {h * grid.x + def1, h * grid.y + def1, h * grid.z + def1};
}

struct TReferenceJob {
    const char* name;
    double gridStep;
    std::size_t triangleCount;
};

void PrintTo(const TReferenceJob& job, std::ostream* out) {
    *out << job.name;
}

class ReferencePicture : public testing::TestWithParam<TReferenceJob> {
protected:
    // The job's picture and view with the panel's defaults, the triangles
    // drawn one by one through draw(picture, view, p1, p2, p3), compared
    // with the reference bitmap.
    template <class TDraw>
    void ExpectReferenceBitmap(TDraw draw) {
        const TReferenceJob& job = GetParam();
        const std::vector<TTriangle> triangles =
            ReadTriangles(ReferenceDir + "/" + job.name + "-triangles.txt");
        ASSERT_EQ(triangles.size(), job.triangleCount);

        TPicture picture;
        picture.SetPicture(PictureWidth, PictureHeight);
        ClearPicture(picture, 255, 255, 230);
        TViewState view;
        SetWindow(view, picture.Width(), picture.Height(), -1.5, 1.5, -1.5, 1.5);
        SetPerspective(view, 60.0, 25.0, 15.0);

        for (const TTriangle& t : triangles) {
            draw(picture, view, ToSpace(t.P1, job.gridStep), ToSpace(t.P2, job.gridStep),
                 ToSpace(t.P3, job.gridStep));
        }

        const std::vector<std::uint8_t> expected = ReadBitmapRowsTopDown(
            ReferenceDir + "/" + job.name + ".bmp", PictureWidth, PictureHeight);
        ASSERT_EQ(expected.size(), picture.ByteCount());

        std::size_t differing = 0;
        std::size_t first = expected.size();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (picture.Bytes()[i] != expected[i]) {
                if (differing == 0) {
                    first = i;
                }
                ++differing;
            }
        }
        const std::size_t firstPixel = first / 3;
        EXPECT_EQ(differing, 0u) << "first difference at pixel ("
                                 << firstPixel % static_cast<std::size_t>(PictureWidth) << ", "
                                 << firstPixel / static_cast<std::size_t>(PictureWidth) << ")";
    }
};

TEST_P(ReferencePicture, DrawingTheTriangleListGivesTheReferenceBitmap) {
    ExpectReferenceBitmap(
        [](TPicture& picture, const TViewState& view, TVector3 p1, TVector3 p2, TVector3 p3) {
            DrawTriangle3D(picture, view, p1, p2, p3, 143, 235, 255);
            DrawTriangleEdges3D(picture, view, p1, p2, p3, 0, 0, 0);
        });
}

// The job's own drawing path, each corner projected once and fill and edges
// written in one pass.
TEST_P(ReferencePicture, DrawingThroughDrawSurfaceTriangle3DGivesTheReferenceBitmap) {
    ExpectReferenceBitmap([](TPicture& picture, const TViewState& view, TVector3 p1, TVector3 p2,
                             TVector3 p3) {
        DrawSurfaceTriangle3D(picture, view, p1, p2, p3, TColor{143, 235, 255}, TColor{0, 0, 0});
    });
}

INSTANTIATE_TEST_SUITE_P(Jobs, ReferencePicture,
                         testing::Values(TReferenceJob{"default", 2.0 / 29, 6130},
                                         TReferenceJob{"sphere11", 2.0 / 10, 440}),
                         [](const testing::TestParamInfo<TReferenceJob>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace zeroset
