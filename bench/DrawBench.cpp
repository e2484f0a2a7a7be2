// Drawing the default job's surface: the 6,130 triangles of the reference
// triangle list, each filled and then outlined, as a job paints them. Side by
// side: the two reference operations (BM_DrawDefaultJob) and the job's own
// one-pass path (BM_DrawDefaultJobSurfaceTriangle), in ns per triangle.
//   ./DrawBench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
#include "common/Types.h"
#include "render/Picture.h"
#include "render/SpaceDrawing.h"
#include "render/ViewTransform.h"
#include "tests/support/ReferenceData.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace zeroset;

// The default job's triangles in space (grid step 2/29, box from -1).
std::vector<TTriangle> DefaultJobTriangles() {
    const double h = 2.0 / 29;
    const auto toSpace = [h](TVector3 g) {
        return TVector3{h * g.x + -1.0, h * g.y + -1.0, h * g.z + -1.0};
    };
    std::vector<TTriangle> triangles;
    for (const TTriangle& t : test::ReadTriangles(test::ReferenceDir + "/default-triangles.txt")) {
        triangles.push_back({toSpace(t.P1), toSpace(t.P2), toSpace(t.P3)});
    }
    return triangles;
}

struct TScene {
    std::vector<TTriangle> triangles = DefaultJobTriangles();
    TPicture picture;
    TViewState view;

    TScene() {
        picture.SetPicture(PictureWidth, PictureHeight);
        ClearPicture(picture, BackgroundColor);
        SetWindow(view, PictureWidth, PictureHeight, -1.5, 1.5, -1.5, 1.5);
        SetPerspective(view, 60.0, 25.0, 15.0);
    }
};

// Seconds per triangle, shown per benchmark as "per_triangle".
void CountTriangles(benchmark::State& state, std::size_t count) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(count));
    state.counters["per_triangle"] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Times drawing every triangle of the scene with draw(scene, triangle), one
// whole pass per iteration. prepare runs once on the scene before timing.
template <typename TDraw, typename TPrepare>
void TimeDrawingPass(benchmark::State& state, TDraw draw, TPrepare prepare) {
    TScene scene;
    if (scene.triangles.size() != 6130) {
        state.SkipWithError("reference triangle list not found or incomplete");
        return;
    }
    prepare(scene);
    for (auto _ : state) {
        for (const TTriangle& t : scene.triangles) {
            draw(scene, t);
        }
        benchmark::DoNotOptimize(scene.picture.Bytes());
        benchmark::ClobberMemory();
    }
    CountTriangles(state, scene.triangles.size());
}

template <typename TDraw>
void TimeDrawingPass(benchmark::State& state, TDraw draw) {
    TimeDrawingPass(state, draw, [](TScene&) {});
}

// A whole job's drawing pass through the reference operations: fill plus
// edges for every triangle. The fill scans only its own outline, so drawing
// over the previous pass costs the same as drawing on a cleared picture.
void BM_DrawDefaultJob(benchmark::State& state) {
    TimeDrawingPass(state, [](TScene& scene, const TTriangle& t) {
        DrawTriangle3D(scene.picture, scene.view, t.P1, t.P2, t.P3, FillColor);
        DrawTriangleEdges3D(scene.picture, scene.view, t.P1, t.P2, t.P3, EdgeColor);
    });
}
BENCHMARK(BM_DrawDefaultJob)->Unit(benchmark::kMicrosecond);

// The same pass through DrawSurfaceTriangle3D, the job's drawing path: each
// corner projected once, fill and edges written in one pass over the rows.
// The picture only ever sees the job's colours, so it keeps vouching that it
// holds no marker pixel, as in a job.
void DrawSurfaceTriangle(TScene& scene, const TTriangle& t) {
    DrawSurfaceTriangle3D(scene.picture, scene.view, t.P1, t.P2, t.P3, FillColor, EdgeColor);
}

void BM_DrawDefaultJobSurfaceTriangle(benchmark::State& state) {
    TimeDrawingPass(state, DrawSurfaceTriangle);
}
BENCHMARK(BM_DrawDefaultJobSurfaceTriangle)->Unit(benchmark::kMicrosecond);

// The job's path on a picture that cannot vouch for holding no marker pixel
// (it was written through Row), so every row of every triangle is searched
// for the marker's byte first: the cost of that promise.
void BM_DrawDefaultJobSurfaceTriangleSearchingMarkers(benchmark::State& state) {
    bool vouches = true;
    TimeDrawingPass(state, DrawSurfaceTriangle, [&vouches](TScene& scene) {
        scene.picture.Row(0);
        vouches = scene.picture.HoldsNoMarker();
    });
    if (vouches) {
        state.SkipWithError("the picture vouched for having no marker pixel");
    }
}
BENCHMARK(BM_DrawDefaultJobSurfaceTriangleSearchingMarkers)->Unit(benchmark::kMicrosecond);

// The two halves alone, to see where the time goes.
void BM_FillOnly(benchmark::State& state) {
    TimeDrawingPass(state, [](TScene& scene, const TTriangle& t) {
        DrawTriangle3D(scene.picture, scene.view, t.P1, t.P2, t.P3, FillColor);
    });
}
BENCHMARK(BM_FillOnly)->Unit(benchmark::kMicrosecond);

void BM_EdgesOnly(benchmark::State& state) {
    TimeDrawingPass(state, [](TScene& scene, const TTriangle& t) {
        DrawTriangleEdges3D(scene.picture, scene.view, t.P1, t.P2, t.P3, EdgeColor);
    });
}
BENCHMARK(BM_EdgesOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
