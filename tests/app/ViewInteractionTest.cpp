// Turning and zooming the view in the real windows: the mouse, the wheel,
// the keys and the Style menu, and what the view shows after each.
#include "app/Draw3D.h"
#include "app/PictureMenu.h"
#include "app/ShadedJob.h"
#include "app/SurfaceJob.h"
#include "render/Picture.h"
#include "surface/MeshSimplify.h"
#include "tests/app/PanelTestSupport.h"
#include "tests/support/ReferenceData.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace zeroset {
namespace {

// Turning and zooming what the last Start kept, as a user does it on the
// picture; after every step the view shows exactly what a Start with the
// fields' new texts paints.

// The view's seven fields: alfa, beta, d, x1, x2, y1, y2.
using TViewFieldTexts = std::array<std::string, 7>;

TViewFieldTexts ViewFieldTexts(const TControl_Panel& panel) {
    const TFieldTexts texts = panel.FieldTexts();
    return {texts.EditAlfa, texts.EditBeta, texts.EditD, texts.EditX1,
            texts.EditX2,   texts.EditY1,   texts.EditY2};
}

class ViewInteractionTest : public ControlPanelTest {
protected:
    void SetUp() override {
        ControlPanelTest::SetUp();
        view = panel->Draw3D();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    }

    // The window position of a picture pixel: the image sits at (1, 1).
    static QPoint At(QPoint pixel) { return pixel + QPoint(1, 1); }

    void Drag(Qt::MouseButton button, QPoint from, QPoint to) {
        QWindow* window = view->windowHandle();
        QTest::mousePress(window, button, {}, At(from));
        // Through a point on the way, as a real drag goes.
        QTest::mouseMove(window, At((from + to) / 2));
        QTest::mouseMove(window, At(to));
        QTest::mouseRelease(window, button, {}, At(to));
    }

    // A wheel event made by the test is not passed on from the image to its
    // window, as the platform's are: it goes to the window itself.
    void Wheel(QPoint pixel, int delta, Qt::KeyboardModifiers modifiers = {}) {
        QWheelEvent event(At(pixel), view->mapToGlobal(QPointF(At(pixel))), QPoint(),
                          QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
        QApplication::processEvents();
    }

    // The view's picture after the redraw the last gesture asked for.
    std::vector<std::uint8_t> Shown() {
        panel->RedrawIfPending();
        return ViewPixels(*view);
    }

    // A Start with the fields as they stand, and its picture.
    std::vector<std::uint8_t> PictureOfAStart() {
        panel->Plocha();
        EXPECT_TRUE(messages.empty());
        return ViewPixels(*view);
    }

    TDraw3D* view = nullptr;
};

TEST_F(ViewInteractionTest, GesturesWriteTheFieldsAndPaintWhatAStartPaints) {
    struct Row {
        const char* name;
        std::function<void()> act;
        TViewFieldTexts expected;
    };
    const Row rows[] = {
        {"left drag turns",
         [this] {
             Drag(Qt::LeftButton, {250, 250}, {290, 230});
         },
         {"40", "15", "15", "-1.5", "1.5", "-1.5", "1.5"}},
        {"right drag pans",
         [this] {
             Drag(Qt::RightButton, {250, 250}, {300, 150});
         },
         {"40", "15", "15", "-1.8", "1.2", "-2.1", "0.9"}},
        {"middle drag pans back",
         [this] {
             Drag(Qt::MiddleButton, {300, 150}, {250, 250});
         },
         {"40", "15", "15", "-1.5", "1.5", "-1.5", "1.5"}},
        {"wheel zooms about the pointer",
         [this] {
             Wheel({100, 400}, 120);
         },
         {"40", "15", "15", "-1.38", "1.02", "-1.38", "1.02"}},
        {"shift wheel brings the eye nearer",
         [this] {
             Wheel({100, 400}, 120, Qt::ShiftModifier);
         },
         {"40", "15", "13.6", "-1.38", "1.02", "-1.38", "1.02"}},
        {"left arrow",
         [this] { QTest::keyClick(view, Qt::Key_Left); },
         {"45", "15", "13.6", "-1.38", "1.02", "-1.38", "1.02"}},
        {"down arrow",
         [this] { QTest::keyClick(view, Qt::Key_Down); },
         {"45", "20", "13.6", "-1.38", "1.02", "-1.38", "1.02"}},
        {"plus zooms about the centre",
         [this] { QTest::keyClick(view, Qt::Key_Plus); },
         {"45", "20", "13.6", "-1.14", "0.78", "-1.14", "0.78"}},
        {"minus zooms out",
         [this] { QTest::keyClick(view, Qt::Key_Minus); },
         {"45", "20", "13.6", "-1.38", "1.02", "-1.38", "1.02"}},
    };
    // In each style the same steps from the same start.
    for (const TStyleChoice& style : StyleChoices) {
        SCOPED_TRACE(style.Text);
        panel->SetFieldTexts(TFieldTexts{});
        view->MenuAction(style.Action)->trigger();
        ASSERT_EQ(panel->PictureOptions().Style, style.Style);
        ASSERT_EQ(panel->PictureOptions().Order, style.Order);
        std::vector<std::uint8_t> before = PictureOfAStart();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            row.act();
            EXPECT_EQ(ViewFieldTexts(*panel), row.expected);
            const std::vector<std::uint8_t> shown = Shown();
            EXPECT_NE(shown, before);
            before = PictureOfAStart();
            EXPECT_EQ(shown, before);
        }
        // The file of the last Start is that same picture.
        if (style.Style == TPictureStyle::Classic) {
            EXPECT_EQ(FilePixelsTopDown(panel->OutputPath()), before);
        }
    }
}

// The Style submenu: Classic at every start, one style checked at a time,
// each Start painting in the style chosen last.
TEST_F(ViewInteractionTest, StyleMenuChoosesTheStyleOfTheFollowingStarts) {
    QMenu* styles = view->StyleMenu();
    ASSERT_NE(styles, nullptr);
    QStringList texts;
    for (QAction* action : styles->actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
            EXPECT_TRUE(action->isCheckable());
        }
    }
    EXPECT_EQ(texts, (QStringList{"Classic", "Classic in depth order", "Shaded", "Traced",
                                  "Section\u2026", "Traced inside a ball"}));
    EXPECT_FALSE(view->MenuAction("ClipSphereAction")->isChecked());
    EXPECT_EQ(panel->PictureOptions().Style, TPictureStyle::Classic);
    EXPECT_EQ(panel->PictureOptions().Order, TPaintOrder::Classic);
    EXPECT_TRUE(view->MenuAction("StyleClassicAction")->isChecked());

    view->MenuAction("StyleShadedAction")->trigger();
    EXPECT_TRUE(view->MenuAction("StyleShadedAction")->isChecked());
    EXPECT_FALSE(view->MenuAction("StyleClassicAction")->isChecked());
    const std::vector<std::uint8_t> shaded = PictureOfAStart();
    // The shaded job's own picture of these fields, at the view's size.
    TView3D aside;
    const TJobHooks hooks{.ShowView = [] {},
                          .Repaint = [](int) { return true; },
                          .Report = [](const TJobMessage& m) { ADD_FAILURE() << m.Text; },
                          .Save = [](const TPicture&) { return TSaveFailure(); }};
    ASSERT_EQ(RunShadedJob(panel->FieldTexts(), TPictureOptions{}, aside, hooks, "unused.bmp"),
              TJobOutcome::Saved);
    EXPECT_EQ(shaded, std::vector<std::uint8_t>(aside.Picture.Bytes(),
                                                aside.Picture.Bytes() + aside.Picture.ByteCount()));
    // It stays the style of every Start after.
    EXPECT_EQ(PictureOfAStart(), shaded);
    EXPECT_TRUE(panel->StatusText().contains(" nodes, shaded, "))
        << panel->StatusText().toStdString();

    view->MenuAction("StyleClassicAction")->trigger();
    EXPECT_FALSE(view->MenuAction("StyleShadedAction")->isChecked());
    EXPECT_EQ(PictureOfAStart(), test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp",
                                                             PictureWidth, PictureHeight));
}

// A big shaded mesh follows a drag coarser, and its release draws the full
// picture, the one a Start paints.
TEST_F(ViewInteractionTest, AShadedDragPreviewsAndItsReleaseDrawsWhatAStartPaints) {
    view->MenuAction("StyleShadedAction")->trigger();
    PictureOfAStart();
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big" : "small");
        // Every mesh counts as big once the limit is 0.
        panel->SetPreviewTriangles(big ? 0 : 1000000);
        QWindow* window = view->windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, At({250, 250}));
        QTest::mouseMove(window, At({270, 260}));
        QTest::mouseMove(window, At({290, 270}));
        panel->RedrawIfPending();
        EXPECT_EQ(panel->ShowsPreview(), big);
        const std::vector<std::uint8_t> during = ViewPixels(*view);
        const int redraws = panel->Redraws();
        QTest::mouseRelease(window, Qt::LeftButton, {}, At({290, 270}));
        panel->RedrawIfPending();
        // Only a preview is drawn again on release.
        EXPECT_EQ(panel->Redraws() - redraws, big ? 1 : 0);
        EXPECT_FALSE(panel->ShowsPreview());
        const std::vector<std::uint8_t> released = ViewPixels(*view);
        EXPECT_EQ(during != released, big);
        EXPECT_EQ(released, PictureOfAStart());
    }
}

// A traced picture follows a drag with a ray for every fourth pixel of every
// fourth row; the release traces it in full, the picture a Start paints. The
// choice of the ball traces the picture on screen again inside it.
TEST_F(ViewInteractionTest, ATracedDragPreviewsAndTheBallClipTracesAgain) {
    view->MenuAction("StyleTracedAction")->trigger();
    const std::vector<std::uint8_t> started = PictureOfAStart();
    EXPECT_TRUE(panel->HasKeptSurface());
    QWindow* window = view->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, At({250, 250}));
    QTest::mouseMove(window, At({270, 260}));
    QTest::mouseMove(window, At({290, 270}));
    panel->RedrawIfPending();
    EXPECT_TRUE(panel->ShowsPreview());
    const std::vector<std::uint8_t> during = ViewPixels(*view);
    // Each row of the preview is its fourth row's copy.
    const std::size_t row = 3 * static_cast<std::size_t>(PictureWidth);
    EXPECT_TRUE(
        std::equal(during.begin() + 4 * row, during.begin() + 5 * row, during.begin() + 7 * row));
    QTest::mouseRelease(window, Qt::LeftButton, {}, At({290, 270}));
    panel->RedrawIfPending();
    EXPECT_FALSE(panel->ShowsPreview());
    const std::vector<std::uint8_t> released = ViewPixels(*view);
    EXPECT_NE(released, during);
    EXPECT_NE(released, started);
    EXPECT_EQ(released, PictureOfAStart());

    // Inside the ball the surface is cut elsewhere than by the box.
    const QByteArray file = [this] {
        QFile saved(panel->OutputPath());
        return saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
    }();
    view->MenuAction("ClipSphereAction")->trigger();
    EXPECT_EQ(panel->PictureOptions().Clip, TClipRegion::Sphere);
    EXPECT_TRUE(messages.empty());
    const std::vector<std::uint8_t> ball = ViewPixels(*view);
    EXPECT_NE(ball, released);
    EXPECT_TRUE(panel->StatusText().contains("not saved")) << panel->StatusText().toStdString();
    QFile saved(panel->OutputPath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), file);
    EXPECT_EQ(PictureOfAStart(), ball);

    // In another style the choice waits for the next traced picture.
    view->MenuAction("StyleClassicAction")->trigger();
    const std::vector<std::uint8_t> classic = ViewPixels(*view);
    view->MenuAction("ClipSphereAction")->trigger();
    EXPECT_EQ(panel->PictureOptions().Clip, TClipRegion::Box);
    EXPECT_EQ(ViewPixels(*view), classic);
}

// Above the limit the drag shows a coarser mesh made from the kept one, the
// clusters SimplifyMeshTo makes, without edges or antialiasing; not the kept
// mesh drawn cheaper. The release draws the kept mesh in full again.
TEST_F(ViewInteractionTest, ABigShadedMeshFollowsADragAsItsSimplifiedMesh) {
    view->MenuAction("StyleShadedAction")->trigger();
    TFieldTexts texts = panel->FieldTexts();
    texts.EditRov = "x^2+y^2+z^2-0.25";
    texts.EditNodalPoints = "221";
    panel->SetFieldTexts(texts);
    const std::vector<std::uint8_t> started = PictureOfAStart();

    // The mesh the Start kept, made again aside, and its preview.
    TView3D aside;
    TMesh mesh;
    const TJobHooks hooks{.ShowView = [] {},
                          .Repaint = [](int) { return true; },
                          .Report = [](const TJobMessage& m) { ADD_FAILURE() << m.Text; },
                          .Save = [](const TPicture&) { return TSaveFailure(); }};
    ASSERT_EQ(RunShadedJob(panel->FieldTexts(), TPictureOptions{}, aside, hooks, "unused.bmp",
                           nullptr, nullptr, &mesh),
              TJobOutcome::Saved);
    ASSERT_GT(mesh.triangles.size(), 100000U); // above the panel's limit
    auto preview = std::make_shared<const TMesh>(SimplifyMeshTo(mesh, PreviewMeshTriangles));
    EXPECT_LE(preview->triangles.size(), PreviewMeshTriangles);
    EXPECT_GT(preview->triangles.size(), PreviewMeshTriangles / 3);

    QWindow* window = view->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, At({250, 250}));
    QTest::mouseMove(window, At({270, 260}));
    QTest::mouseMove(window, At({290, 270}));
    panel->RedrawIfPending();
    ASSERT_TRUE(panel->ShowsPreview());
    const std::vector<std::uint8_t> during = ViewPixels(*view);

    // Both meshes drawn directly from the dragged fields in the preview's
    // options.
    const auto read = ReadParams(panel->FieldTexts());
    ASSERT_TRUE(std::holds_alternative<SurfaceParams>(read));
    const SurfaceParams params = std::get<SurfaceParams>(read);
    TPictureOptions options;
    options.Style = TPictureStyle::Shaded;
    options.Antialias = 1;
    options.Edges = TEdgeMode::Off;
    TKeptRenderers renderer;
    const auto drawn = [&](std::shared_ptr<const TMesh> drawnMesh) {
        const TKeptSurface kept{texts,   params,  options, 0.0, std::move(drawnMesh),
                                nullptr, nullptr, nullptr};
        EXPECT_FALSE(RedrawKept(kept, aside, params, options, renderer));
        return std::vector<std::uint8_t>(aside.Picture.Bytes(),
                                         aside.Picture.Bytes() + aside.Picture.ByteCount());
    };
    EXPECT_EQ(during, drawn(preview));
    EXPECT_NE(during, drawn(std::make_shared<const TMesh>(mesh)));

    QTest::mouseRelease(window, Qt::LeftButton, {}, At({290, 270}));
    panel->RedrawIfPending();
    EXPECT_FALSE(panel->ShowsPreview());
    const std::vector<std::uint8_t> released = ViewPixels(*view);
    EXPECT_NE(released, started); // the eye has turned
    EXPECT_EQ(released, PictureOfAStart());
}

TEST_F(ViewInteractionTest, GesturesBeforeAStartOrDuringAJobLeaveTheFields) {
    const TViewFieldTexts defaults = ViewFieldTexts(*panel);
    Drag(Qt::LeftButton, {250, 250}, {290, 230});
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_FALSE(panel->HasKeptSurface());
    EXPECT_EQ(ViewFieldTexts(*panel), defaults);

    bool tried = false;
    WhenDrawing(*panel, [&] {
        tried = true;
        QTest::keyClick(view, Qt::Key_Left);
    });
    panel->Plocha();
    EXPECT_TRUE(tried);
    EXPECT_EQ(ViewFieldTexts(*panel), defaults);
    EXPECT_EQ(panel->Redraws(), 0);
}

TEST_F(ViewInteractionTest, GesturesThatComeTogetherMakeOneRedraw) {
    PictureOfAStart();
    const int redraws = panel->Redraws();
    for (int i = 0; i < 5; ++i) {
        panel->ApplyViewGesture({.Kind = TGestureKind::Turn, .Dx = 0, .Dy = 0});
        panel->ApplyViewGesture({.Kind = TGestureKind::TurnBy, .Dx = 5});
    }
    QApplication::processEvents();
    EXPECT_EQ(panel->Redraws(), redraws + 1);
    EXPECT_FALSE(panel->RedrawIfPending());
    EXPECT_EQ(ViewFieldTexts(*panel)[0], "35");
    const std::vector<std::uint8_t> shown = Shown();
    EXPECT_EQ(shown, PictureOfAStart());
}

TEST_F(ViewInteractionTest, HomeAndResetViewGoBackToTheLastStart) {
    Edit("EditAlfa")->setText("123.4");
    const std::vector<std::uint8_t> started = PictureOfAStart();
    const TViewFieldTexts startedTexts = ViewFieldTexts(*panel);
    const std::vector<std::function<void()>> backs = {
        [&] { QTest::keyClick(view, Qt::Key_Home); },
        [&] { view->MenuAction("ResetViewAction")->trigger(); },
    };
    for (const auto& back : backs) {
        Drag(Qt::LeftButton, {10, 10}, {200, 300});
        Wheel({30, 40}, -240);
        Wheel({30, 40}, 120, Qt::ShiftModifier);
        ASSERT_NE(ViewFieldTexts(*panel), startedTexts);
        EXPECT_NE(Shown(), started);
        back();
        EXPECT_EQ(ViewFieldTexts(*panel), startedTexts);
        EXPECT_EQ(Shown(), started);
    }
}

// A right click that does not move opens the menu; a right drag does not.
TEST_F(ViewInteractionTest, RightClickOpensTheMenuAndRightDragPans) {
    PictureOfAStart();
    Drag(Qt::RightButton, {100, 100}, {140, 100});
    EXPECT_FALSE(view->ContextMenu()->isVisible());
    QTest::mouseClick(view->windowHandle(), Qt::RightButton, {}, At({100, 100}));
    EXPECT_TRUE(view->ContextMenu()->isVisible());
    view->ContextMenu()->hide();
}

// A style chosen in the menu after a Start redraws at once what that Start
// kept, in the view the fields show: the picture a Start in that style
// paints, from the kept fields even where others were typed since, and the
// Start's file stays as it was.
TEST_F(ViewInteractionTest, AStyleChosenInTheMenuRedrawsAtOnceAsAStartInIt) {
    Edit("EditNodalPoints")->setText("21");
    PictureOfAStart();
    Drag(Qt::LeftButton, {250, 250}, {420, 200});
    Shown();
    const auto savedFile = [this] {
        QFile saved(panel->OutputPath());
        return saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray();
    };
    const TFieldTexts started = panel->FieldTexts();
    // Each switch from the one before: every pair of styles, both ways.
    const char* const order[] = {"StyleDepthAction",  "StyleShadedAction", "StyleClassicAction",
                                 "StyleShadedAction", "StyleDepthAction",  "StyleClassicAction",
                                 "StyleTracedAction", "StyleShadedAction", "StyleTracedAction",
                                 "StyleDepthAction"};
    std::vector<std::uint8_t> before = ViewPixels(*view);
    for (const char* action : order) {
        SCOPED_TRACE(action);
        const QByteArray file = savedFile();
        ASSERT_FALSE(file.isEmpty());
        Edit("EditRov")->setText("x^2+y^2+z^2-0.2");
        view->MenuAction(action)->trigger();
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(view->MenuAction(action)->isChecked());
        const std::vector<std::uint8_t> restyled = ViewPixels(*view);
        EXPECT_NE(restyled, before);
        EXPECT_TRUE(panel->StatusText().contains("not saved")) << panel->StatusText().toStdString();
        EXPECT_EQ(savedFile(), file);
        EXPECT_TRUE(panel->HasKeptSurface());
        // A Start in that style with the kept fields paints the same.
        panel->SetFieldTexts(started);
        EXPECT_EQ(PictureOfAStart(), restyled);
        before = restyled;
    }
}

// Before the first Start the view shows how to begin, over the picture on
// screen and never in it; the first Start's picture replaces it.
TEST_F(ViewInteractionTest, TheEmptyViewShowsAHintUntilTheFirstStart) {
    auto* image = view->findChild<QWidget*>("Image");
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(view->ShowsHint());
    const std::vector<std::uint8_t> blank = ViewPixels(*view);
    EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](std::uint8_t b) { return b == 255; }));
    const QImage hinted = image->grab().toImage().convertToFormat(QImage::Format_RGB888);
    int marked = 0;
    for (int y = 0; y < hinted.height(); ++y) {
        for (int x = 0; x < hinted.width(); ++x) {
            marked += hinted.pixelColor(x, y) != QColor(Qt::white) ? 1 : 0;
        }
    }
    EXPECT_GT(marked, 100);

    PictureOfAStart();
    EXPECT_FALSE(view->ShowsHint());
    const QImage shown = image->grab().toImage().convertToFormat(QImage::Format_RGB888);
    const TPicture& picture = view->Picture;
    const QImage expected =
        QImage(picture.Bytes(), picture.Width(), picture.Height(),
               static_cast<qsizetype>(picture.BytesPerRow()), QImage::Format_BGR888)
            .convertToFormat(QImage::Format_RGB888)
            .copy(0, 0, shown.width(), shown.height());
    EXPECT_EQ(shown, expected);
}

// Saving and copying are offered once a Start has painted a picture; a
// Start that fails later leaves a picture on screen to save.
TEST_F(ViewInteractionTest, SaveAndCopyWaitForAPicture) {
    int asked = 0;
    panel->SetFileNameAsker([&asked](const QString&, const QString&, const QStringList&, QString&) {
        ++asked;
        return QString();
    });
    const char* const actions[] = {"SavePictureAction", "SaveMeshAction", "CopyPictureAction"};
    const auto offered = [&] {
        std::vector<bool> enabled;
        for (const char* action : actions) {
            enabled.push_back(view->MenuAction(action)->isEnabled());
        }
        return enabled;
    };
    EXPECT_EQ(offered(), std::vector<bool>(3, false));
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(asked, 0);

    PictureOfAStart();
    EXPECT_EQ(offered(), std::vector<bool>(3, true));
    QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);

    Edit("EditRov")->setText("x^2+");
    panel->Plocha();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(offered(), std::vector<bool>(3, true));
}

// The menu's shortcuts, shown in it and working while the view is active.
TEST_F(ViewInteractionTest, MenuShortcutsWorkInTheView) {
    Edit("EditAlfa")->setText("100");
    const std::vector<std::uint8_t> started = PictureOfAStart();
    QStringList captions;
    panel->SetFileNameAsker(
        [&captions](const QString& caption, const QString&, const QStringList&, QString&) {
            captions << caption;
            return QString();
        });
    panel->SetMeshChoiceAsker([](const TMeshChoice& proposed) { return proposed; });
    struct Row {
        const char* action;
        QKeySequence key;
    };
    const Row rows[] = {
        {"SavePictureAction", QKeySequence("Ctrl+S")},
        {"SaveMeshAction", QKeySequence("Ctrl+Shift+S")},
        {"CopyPictureAction", QKeySequence("Ctrl+C")},
        {"ResetViewAction", QKeySequence("Ctrl+0")},
        {"ResetViewAction", QKeySequence("Home")},
        {"HelpAction", QKeySequence("F1")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key.toString().toStdString());
        EXPECT_TRUE(view->MenuAction(row.action)->shortcuts().contains(row.key));
        EXPECT_TRUE(view->ContextMenu()->actions().contains(view->MenuAction(row.action)));
    }
    // The shortcut given first is the one the menu shows.
    EXPECT_EQ(view->MenuAction("ResetViewAction")->shortcut(), QKeySequence("Ctrl+0"));

    QTest::keySequence(view, QKeySequence("Ctrl+S"));
    QTest::keySequence(view, QKeySequence("Ctrl+Shift+S"));
    EXPECT_EQ(captions, (QStringList{"Save picture as", "Save mesh as"}));

    QApplication::clipboard()->clear();
    QTest::keySequence(view, QKeySequence("Ctrl+C"));
    const TPicture& picture = view->Picture;
    EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB888),
              QImage(picture.Bytes(), picture.Width(), picture.Height(),
                     static_cast<qsizetype>(picture.BytesPerRow()), QImage::Format_BGR888)
                  .convertToFormat(QImage::Format_RGB888));

    for (const char* back : {"Ctrl+0", "Home"}) {
        SCOPED_TRACE(back);
        QTest::keyClick(view, Qt::Key_Left);
        EXPECT_EQ(panel->FieldTexts().EditAlfa, "105");
        QTest::keySequence(view, QKeySequence(back));
        EXPECT_EQ(panel->FieldTexts().EditAlfa, "100");
        EXPECT_EQ(Shown(), started);
    }

    EXPECT_EQ(view->HelpWindow(), nullptr);
    QTest::keyClick(view, Qt::Key_F1);
    ASSERT_NE(view->HelpWindow(), nullptr);
    EXPECT_TRUE(view->HelpWindow()->isVisible());
    const QString help = view->HelpWindow()->findChild<QLabel*>("HelpText")->text();
    // The gestures and the whole formula language, min and max with ";"
    // among it.
    for (const char* part : {"drag", "wheel", "right click", "sin cos", "arccos fa", "min max",
                             "max(abs(x);abs(y);abs(z))", "pi", "k, n, r, s, t"}) {
        EXPECT_TRUE(help.contains(part)) << part;
    }
}

} // namespace
} // namespace zeroset
