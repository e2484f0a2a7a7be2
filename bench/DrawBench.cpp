// Drawing the default job's surface: the 6,130 triangles of the reference
// triangle list, each filled and then outlined, as a job paints them. Side by
// side: the two reference operations (BM_DrawDefaultJob) and the job's own
// one-pass path (BM_DrawDefaultJobSurfaceTriangle), in ns per triangle.
//   ./DrawBench --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
#include "common/Types.h"
#include "render/Draw3D.h"
#include "render/Picture.h"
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

bool CheckScene(benchmark::State& state, const TScene& scene) {
    if (scene.triangles.size() != 6130) {
        state.SkipWithError("reference triangle list not found or incomplete");
        return false;
    }
    return true;
}

// Seconds per triangle, shown per benchmark as "per_triangle".
void CountTriangles(benchmark::State& state, std::size_t count) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(count));
    state.counters["per_triangle"] = benchmark::Counter(
        static_cast<double>(count),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A whole job's drawing pass through the reference operations: fill plus
// edges for every triangle. The fill scans only its own outline, so drawing
// over the previous pass costs the same as drawing on a cleared picture.
void BM_DrawDefaultJob(benchmark::State& state) {
    TScene scene;
    if (!CheckScene(state, scene)) {
        return;
    }
    for (auto _ : state) {
        for (const TTriangle& t : scene.triangles) {
            DrawTriangle3D(scene.picture, scene.view, t.P1, t.P2, t.P3, FillColor);
            DrawTriangleEdges3D(scene.picture, scene.view, t.P1, t.P2, t.P3, EdgeColor);
        }
        benchmark::DoNotOptimize(scene.picture.Bytes());
        benchmark::ClobberMemory();
    }
    CountTriangles(state, scene.triangles.size());
}
BENCHMARK(BM_DrawDefaultJob)->Unit(benchmark::kMicrosecond);

// The same pass through DrawSurfaceTriangle3D, the job's drawing path: each
// corner projected once, fill and edges written in one pass over the rows.
// The picture only ever sees the job's colours, so it keeps vouching that it
// holds no marker pixel, as in a job.
void BM_DrawDefaultJobSurfaceTriangle(benchmark::State& state) {
    TScene scene;
    if (!CheckScene(state, scene)) {
        return;
    }
    for (auto _ : state) {
        for (const TTriangle& t : scene.triangles) {
            DrawSurfaceTriangle3D(scene.picture, scene.view, t.P1, t.P2, t.P3, FillColor,
                                  EdgeColor);
        }
        benchmark::DoNotOptimize(scene.picture.Bytes());
        benchmark::ClobberMemory();
    }
    CountTriangles(state, scene.triangles.size());
}
BENCHMARK(BM_DrawDefaultJobSurfaceTriangle)->Unit(benchmark::kMicrosecond);

// The job's path on a picture that cannot vouch for holding no marker pixel
// (it was written through Row), so every row of every triangle is searched
// for the marker's byte first: the cost of that promise.
void BM_DrawDefaultJobSurfaceTriangleSearchingMarkers(benchmark::State& state) {
    TScene scene;
    if (!CheckScene(state, scene)) {
        return;
    }
    scene.picture.Row(0);
    for (auto _ : state) {
        for (const TTriangle& t : scene.triangles) {
            DrawSurfaceTriangle3D(scene.picture, scene.view, t.P1, t.P2, t.P3, FillColor,
                                  EdgeColor);
        }
        benchmark::DoNotOptimize(scene.picture.Bytes());
        benchmark::ClobberMemory();
    }
    if (scene.picture.HoldsNoMarker()) {
        state.SkipWithError("the picture vouched for having no marker pixel");
    }
    CountTriangles(state, scene.triangles.size());
}
BENCHMARK(BM_DrawDefaultJobSurfaceTriangleSearchingMarkers)->Unit(benchmark::kMicrosecond);

// The two halves alone, to see where the time goes.
void BM_FillOnly(benchmark::State& state) {
    TScene scene;
    if (!CheckScene(state, scene)) {
        return;
    }
    for (auto _ : state) {
        for (const TTriangle& t : scene.triangles) {
            DrawTriangle3D(scene.picture, scene.view, t.P1, t.P2, t.P3, FillColor);
        }
        benchmark::ClobberMemory();
    }
    CountTriangles(state, scene.triangles.size());
}
BENCHMARK(BM_FillOnly)->Unit(benchmark::kMicrosecond);

void BM_EdgesOnly(benchmark::State& state) {
    TScene scene;
    if (!CheckScene(state, scene)) {
        return;
    }
    for (auto _ : state) {
        for (const TTriangle& t : scene.triangles) {
            DrawTriangleEdges3D(scene.picture, scene.view, t.P1, t.P2, t.P3, EdgeColor);
        }
        benchmark::ClobberMemory();
    }
    CountTriangles(state, scene.triangles.size());
}
BENCHMARK(BM_EdgesOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
