// Whole jobs, as the user meets them:
//   Headless: from reading the fields to the written file, as zeroset --render
//     runs it (the default job, and a sphere at 101 nodal points with about
//     23,000 triangles);
//   Gui: a click on Start in the real windows (offscreen platform), with its
//     repaint after every 100th triangle, to the written file;
//   Repaint: one repaint of the view plus the processing of pending events,
//     the cost the GUI adds per 100 triangles.
//   ./JobBench --benchmark_repetitions=10
#include "app/CommandLine.h"
#include "app/ControlPanel.h"
#include "app/Draw3D.h"
#include "app/SurfaceJob.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <benchmark/benchmark.h>

namespace {

using namespace zeroset;

TFieldTexts Sphere101() {
    TFieldTexts texts;
    texts.EditRov = "x^2+y^2+z^2-0.25";
    texts.EditNodalPoints = "101";
    return texts;
}

void BM_HeadlessJob(benchmark::State& state, const TFieldTexts& texts) {
    QTemporaryDir dir;
    const QString path = dir.filePath("obr.bmp");
    TView3D view;
    view.Picture.SetPicture(PictureWidth, PictureHeight);
    const TJobHooks hooks = HeadlessJobHooks(path);
    TJobStats stats;
    TSurfaceWorkspace workspace;
    for (auto _ : state) {
        if (RunSurfaceJob(texts, view, hooks, path.toStdString(), &stats, workspace) !=
            TJobOutcome::Saved) {
            state.SkipWithError("the job did not save its picture");
            return;
        }
    }
    state.counters["triangles"] = stats.Triangles;
}
BENCHMARK_CAPTURE(BM_HeadlessJob, Default, TFieldTexts{})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HeadlessJob, Sphere101, Sphere101())->Unit(benchmark::kMillisecond);

void BM_GuiJob(benchmark::State& state) {
    QTemporaryDir dir;
    TControl_Panel panel;
    panel.SetOutputPath(dir.filePath("obr.bmp"));
    panel.show();
    auto* start = panel.findChild<QPushButton*>("Start_Button");
    for (auto _ : state) {
        QTest::mouseClick(start, Qt::LeftButton);
    }
}
BENCHMARK(BM_GuiJob)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Repaint(benchmark::State& state) {
    TControl_Panel panel;
    panel.show();
    TDraw3D& view = *panel.Draw3D();
    ClearPicture(view.Picture, BackgroundColor);
    for (auto _ : state) {
        view.RepaintPicture();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
