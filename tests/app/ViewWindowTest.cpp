// The view window with the panel under test: a picture that fits the window
// (against the program's own --render --size), a slow job's percentage in
// the status line and the view's title, the shaded style's sides and edges.
#include "app/ControlPanel.h"
#include "app/Draw3D.h"
#include "app/ShadedJob.h"
#include "tests/app/PanelTestSupport.h"
#include "tests/support/ProgramTestSupport.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <vector>

namespace zeroset {
namespace {

// Gives the view window the client size width x height and waits until it
// has it.
void ResizeView(TDraw3D& view, int width, int height) {
    view.resize(width, height);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.size() == QSize(width, height); }));
    QCoreApplication::processEvents();
}

QAction* FitAction(const TControl_Panel& panel) {
    QAction* fit = panel.Draw3D()->MenuAction("FitToWindowAction");
    EXPECT_NE(fit, nullptr);
    return fit;
}

TEST_F(ControlPanelTest, FitToWindowIsOffAtFirstAndAStartStaysAtFiveHundred) {
    TDraw3D& view = *panel->Draw3D();
    EXPECT_TRUE(FitAction(*panel)->isCheckable());
    EXPECT_FALSE(FitAction(*panel)->isChecked());
    // A larger window does not make a larger picture while the entry is off.
    ResizeView(view, 640, 360);
    panel->Plocha();
    EXPECT_EQ(view.Picture.Width(), PictureWidth);
    EXPECT_EQ(view.Picture.Height(), PictureHeight);
}

// A Start with the picture fitted to the window paints, and saves, what the
// program paints with --render --size of the window's size and the same
// fields, Y2 left for it to derive.
TEST_F(ControlPanelTest, AFitToWindowStartSavesWhatRenderSavesAtThatSize) {
    struct Row {
        const char* name;
        TPictureStyle style;
        TPaintOrder order;
        int width;
        int height;
        const char* formula;
        QStringList options;
    };
    const std::vector<Row> rows = {
        {"classic, wide",
         TPictureStyle::Classic,
         TPaintOrder::Classic,
         640,
         360,
         "x^2+y^2+z^2-0.5",
         {}},
        {"depth order, tall",
         TPictureStyle::Classic,
         TPaintOrder::Depth,
         300,
         420,
         "x^2+y^2-z^2-0.1",
         {"--order", "depth"}},
        {"shaded, wide",
         TPictureStyle::Shaded,
         TPaintOrder::Classic,
         610,
         377,
         "x^2+y^2+z^2-0.5",
         {"--style", "shaded"}},
        {"traced, small",
         TPictureStyle::Traced,
         TPaintOrder::Classic,
         160,
         120,
         "x^2+y^2+z^2-0.5",
         {"--style", "traced"}},
    };
    TDraw3D& view = *panel->Draw3D();
    FitAction(*panel)->setChecked(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        panel->SetStyle(row.style, row.order);
        ResizeView(view, row.width, row.height);
        Edit("EditRov")->setText(row.formula);
        panel->Plocha();
        ASSERT_TRUE(messages.empty()) << messages.front().Text.toStdString();
        EXPECT_EQ(view.Picture.Width(), row.width);
        EXPECT_EQ(view.Picture.Height(), row.height);

        const QString size = QStringLiteral("%1x%2").arg(row.width).arg(row.height);
        const test::TProgramRun run = test::RunHeadless(
            outputDir.path(), ZEROSET_PROGRAM,
            QStringList{"--render", "--size", size, "--formula", row.formula, "-o", "cli.bmp"} +
                row.options);
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        const QByteArray saved = FileBytes(panel->OutputPath());
        EXPECT_FALSE(saved.isEmpty());
        EXPECT_TRUE(saved == FileBytes(outputDir.filePath("cli.bmp")));
    }
}

// Once the entry is off again, a Start paints the classic picture.
TEST_F(ControlPanelTest, FitToWindowOffAgainPaintsTheReferencePicture) {
    TDraw3D& view = *panel->Draw3D();
    FitAction(*panel)->setChecked(true);
    ResizeView(view, 640, 360);
    panel->Plocha();
    ASSERT_EQ(view.Picture.Width(), 640);
    ResizeView(view, 500, 500);
    FitAction(*panel)->setChecked(false);
    panel->Plocha();
    EXPECT_TRUE(messages.empty());
    const auto reference = test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp",
                                                       PictureWidth, PictureHeight);
    EXPECT_EQ(ViewPixels(view), reference);
    EXPECT_EQ(FilePixelsTopDown(panel->OutputPath()), reference);
}

// Resizing the window with the entry on leaves the picture as it is and says
// that the next Start draws at the new size.
TEST_F(ControlPanelTest, ResizingAFittedViewAsksForAStart) {
    TDraw3D& view = *panel->Draw3D();
    FitAction(*panel)->setChecked(true);
    ResizeView(view, 400, 300);
    panel->Plocha();
    const std::vector<std::uint8_t> before = ViewPixels(view);
    ResizeView(view, 420, 310);
    EXPECT_EQ(view.Picture.Width(), 400);
    EXPECT_EQ(ViewPixels(view), before);
    EXPECT_TRUE(panel->StatusText().contains("420 x 310")) << panel->StatusText().toStdString();
    EXPECT_TRUE(panel->StatusText().contains("Start")) << panel->StatusText().toStdString();
    panel->Plocha();
    EXPECT_EQ(view.Picture.Width(), 420);
    EXPECT_EQ(view.Picture.Height(), 310);
}

// A job of some seconds whatever the machine: a thousand different sines at
// each of the million nodes of the finest grid (a repeated power would not
// do: its products are taken in runs).
QString SlowSampling() {
    QString formula = QStringLiteral("x^2+y^2+z^2-1.5");
    for (int i = 1; i <= 1000; ++i) {
        formula += QStringLiteral("+sin(x*%1+y)/1000000").arg(i);
    }
    return formula;
}

// While a slow job samples (the classic styles' layers, the shaded style's
// mesh), the status line and the view's title tell the part done, never
// going back; the title is the view's own again once the job has ended, also
// when it was stopped.
TEST_F(ControlPanelTest, ASlowJobShowsItsPercentageInTheStatusLineAndTheTitle) {
    for (const TPictureStyle style : {TPictureStyle::Classic, TPictureStyle::Shaded}) {
        SCOPED_TRACE(style == TPictureStyle::Shaded ? "shaded" : "classic");
        panel->SetStyle(style, TPaintOrder::Classic);
        TDraw3D& view = *panel->Draw3D();
        const QString title = view.windowTitle();
        Edit("EditRov")->setText(SlowSampling());
        Edit("EditNodalPoints")->setText("101");
        const QRegularExpression status(R"(^Working: (\d+)% sampled, .* \(Escape stops\)$)");
        const QRegularExpression titled(QStringLiteral(R"(^(\d+)% \x{2014} (.*)$)"));
        std::vector<int> percents;
        std::vector<int> titlePercents;
        QStringList others;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!panel->JobRunning()) {
                return;
            }
            if (const auto match = status.match(panel->StatusText()); match.hasMatch()) {
                percents.push_back(match.captured(1).toInt());
            }
            if (const auto match = titled.match(view.windowTitle()); match.hasMatch()) {
                titlePercents.push_back(match.captured(1).toInt());
                EXPECT_EQ(match.captured(2), title);
            }
            // Stopped once it has shown a few figures, at least one beyond zero.
            if (percents.size() >= 3 && percents.back() > 0) {
                panel->StopJob();
            }
        });
        poll.start(50);
        panel->Plocha();
        poll.stop();
        ASSERT_GE(percents.size(), 3U);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_GT(percents.back(), 0);
        EXPECT_LT(percents.back(), 100);
        EXPECT_FALSE(titlePercents.empty());
        EXPECT_EQ(view.windowTitle(), title);
        EXPECT_EQ(panel->StatusText(), "Stopped; nothing was saved.");
    }
}

// The shaded Start's status line explains the two colours, and so does the
// Style menu's entry.
TEST_F(ControlPanelTest, TheShadedSidesAreNamed) {
    const QString legend = "blue: F > 0 side, orange: F < 0 side";
    panel->SetStyle(TPictureStyle::Shaded, TPaintOrder::Classic);
    panel->Plocha();
    ASSERT_TRUE(messages.empty());
    EXPECT_TRUE(Control("StatusLine")->toolTip().contains(legend));
    bool named = false;
    for (QAction* action : panel->Draw3D()->StyleMenu()->actions()) {
        named = named || action->toolTip() == legend;
    }
    EXPECT_TRUE(named);
    EXPECT_TRUE(panel->Draw3D()->StyleMenu()->toolTipsVisible());
    // A classic Start's line has no such colours to explain.
    panel->SetStyle(TPictureStyle::Classic, TPaintOrder::Classic);
    panel->Plocha();
    EXPECT_FALSE(Control("StatusLine")->toolTip().contains(legend));
}

// Zooming out a shaded picture whose Start drew edges keeps them, though a
// Start at that zoom would leave them off.
TEST_F(ControlPanelTest, ShadedRedrawsKeepTheStartsEdges) {
    TDraw3D& view = *panel->Draw3D();
    panel->SetStyle(TPictureStyle::Shaded, TPaintOrder::Classic);
    panel->Plocha();
    ASSERT_TRUE(messages.empty());
    panel->ApplyViewGesture({.Kind = TGestureKind::Zoom,
                             .Steps = -8.0,
                             .AtX = PictureWidth / 2.0,
                             .AtY = PictureHeight / 2.0});
    ASSERT_TRUE(panel->RedrawIfPending());
    const TFieldTexts texts = panel->FieldTexts();
    const auto aside = [&texts](TEdgeMode edges) {
        TView3D target;
        target.Picture.SetPicture(PictureWidth, PictureHeight);
        const TJobHooks hooks{.ShowView = [] {},
                              .Repaint = [](int) { return true; },
                              .Report = [](const TJobMessage& m) { ADD_FAILURE() << m.Text; },
                              .Save = [](const TPicture&) { return TSaveFailure(); }};
        RunShadedJob(texts, {.Style = TPictureStyle::Shaded, .Edges = edges}, target, hooks,
                     "unused.bmp");
        return std::vector<std::uint8_t>(target.Picture.Bytes(),
                                         target.Picture.Bytes() + target.Picture.ByteCount());
    };
    EXPECT_EQ(ViewPixels(view), aside(TEdgeMode::On));
    EXPECT_NE(ViewPixels(view), aside(TEdgeMode::Auto));
}

} // namespace
} // namespace zeroset
