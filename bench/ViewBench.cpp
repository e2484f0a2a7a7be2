// The view as the user drives it, in the real windows:
//   Redraw: from a mouse move of a drag on the picture to the view painted
//     anew from what the Start kept (the default surface, 6,130 triangles, and
//     x^2+y^2+z^2-0.25 at 101 nodal points, 23,408 triangles), in each style:
//     Classic from the kept list, Depth sorting the list again from the kept
//     grid for the new eye, Shaded drawing the kept mesh (whose own triangle
//     count the "triangles" counter gives); a shaded mesh above the preview
//     limit (sphere at 301 nodal points) follows the button as its coarser
//     preview mesh, compared with the full picture it draws on release; a
//     traced picture (default surface) follows it tracing every fourth
//     pixel of every fourth row;
//   PreviewMesh: making that preview mesh, once per kept mesh;
//   Start: from a click on Start to the written file, with the picture
//     growing on screen after every 100th triangle.
// Offscreen by default; under a real X server with
//   xvfb-run -a env QT_QPA_PLATFORM=xcb ./ViewBench --benchmark_repetitions=10
#include "app/ControlPanel.h"
#include "app/Draw3D.h"
#include "app/PictureMenu.h"
#include "app/ShadedJob.h"
#include "surface/MeshSimplify.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest/QTest>
#include <benchmark/benchmark.h>
#include <cstddef>
#include <limits>

namespace {

using namespace zeroset;

TFieldTexts Sphere101() {
    TFieldTexts texts;
    texts.EditRov = "x^2+y^2+z^2-0.25";
    texts.EditNodalPoints = "101";
    return texts;
}

// A shaded mesh big enough to be previewed while the button is held.
TFieldTexts Sphere301() {
    TFieldTexts texts = Sphere101();
    texts.EditNodalPoints = "301";
    return texts;
}

void BM_Redraw(benchmark::State& state, const TFieldTexts& texts, const TStyleChoice& style,
               bool preview = true) {
    QTemporaryDir dir;
    TControl_Panel panel;
    panel.SetOutputPath(dir.filePath("obr.bmp"));
    panel.SetFieldTexts(texts);
    panel.SetStyle(style.Style, style.Order);
    if (!preview) {
        panel.SetPreviewTriangles(std::numeric_limits<std::size_t>::max());
    }
    panel.show();
    TDraw3D& view = *panel.Draw3D();
    panel.Plocha();
    // "6130 triangles, ...": what the Start drew.
    state.counters["triangles"] = panel.StatusText().section(' ', 0, 0).toDouble();
    if (!panel.HasKeptSurface()) {
        state.SkipWithError("the Start kept no surface");
        return;
    }
    QWindow* window = view.windowHandle();
    const auto* image = view.findChild<TPictureImage*>("Image");
    const QPoint press(250, 250);
    QTest::mousePress(window, Qt::LeftButton, {}, press);
    int step = 0;
    for (auto _ : state) {
        // Back and forth, so that every move turns the eye anew.
        const QPoint to = press + QPoint(step % 2 == 0 ? 20 : -20, 10);
        ++step;
        const int paints = image->Paints();
        QTest::mouseMove(window, to);
        while (image->Paints() == paints) {
            QCoreApplication::processEvents();
        }
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, press);
    state.counters["redraws"] = panel.Redraws();
}
BENCHMARK_CAPTURE(BM_Redraw, Default, TFieldTexts{}, StyleChoices[0])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Redraw, Sphere101, Sphere101(), StyleChoices[0])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Redraw, DefaultDepth, TFieldTexts{}, StyleChoices[1])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Redraw, Sphere101Depth, Sphere101(), StyleChoices[1])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Redraw, DefaultShaded, TFieldTexts{}, StyleChoices[2])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Redraw, Sphere101Shaded, Sphere101(), StyleChoices[2])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// While the button is held: the preview, and for comparison the full picture.
BENCHMARK_CAPTURE(BM_Redraw, Sphere301ShadedPreview, Sphere301(), StyleChoices[2])
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Redraw, Sphere301ShadedFull, Sphere301(), StyleChoices[2], false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// A traced picture follows the button with a ray for every fourth pixel of
// every fourth row.
BENCHMARK_CAPTURE(BM_Redraw, DefaultTracedPreview, TFieldTexts{}, TracedChoice)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the first preview redraw of a drag adds: the coarser mesh made from
// the kept one (sphere at 301 nodal points).
void BM_PreviewMesh(benchmark::State& state) {
    TView3D view;
    TMesh mesh;
    const TJobHooks hooks{.ShowView = [] {},
                          .Repaint = [](int) { return true; },
                          .Report = [](const TJobMessage&) {},
                          .Save = [](const TPicture&) { return TSaveFailure(); }};
    if (RunShadedJob(Sphere301(), TPictureOptions{}, view, hooks, "unused.bmp", nullptr, nullptr,
                     &mesh) != TJobOutcome::Saved) {
        state.SkipWithError("the shaded job made no mesh");
        return;
    }
    std::size_t preview = 0;
    for (auto _ : state) {
        const TMesh coarse = SimplifyMeshTo(mesh, PreviewMeshTriangles);
        preview = coarse.triangles.size();
        benchmark::DoNotOptimize(coarse.vertices.data());
    }
    state.counters["triangles"] = static_cast<double>(mesh.triangles.size());
    state.counters["preview"] = static_cast<double>(preview);
}
BENCHMARK(BM_PreviewMesh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Start(benchmark::State& state, const TFieldTexts& texts) {
    QTemporaryDir dir;
    TControl_Panel panel;
    panel.SetOutputPath(dir.filePath("obr.bmp"));
    panel.SetFieldTexts(texts);
    panel.show();
    auto* start = panel.findChild<QPushButton*>("Start_Button");
    for (auto _ : state) {
        QTest::mouseClick(start, Qt::LeftButton);
    }
}
BENCHMARK_CAPTURE(BM_Start, Default, TFieldTexts{})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Start, Sphere101, Sphere101())->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("zeroset");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
