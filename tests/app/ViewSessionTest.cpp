// The view session without any window: a Start run here on a workspace of
// the test's own, then the gestures as new field texts and every redraw
// against the picture a job paints with those texts in the same style.
#include "app/ViewSession.h"

#include "app/Job.h"
#include "app/KeptSurface.h"
#include "app/Params.h"
#include "app/ShadedJob.h"
#include "app/SurfaceJob.h"
#include "app/ViewGesture.h"
#include "render/Picture.h"
#include "render/PictureOptions.h"
#include "surface/GridStep.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace zeroset {
namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes PixelsOf(const TView3D& view) {
    return {view.Picture.Bytes(), view.Picture.Bytes() + view.Picture.ByteCount()};
}

// The view's seven fields: alfa, beta, d, x1, x2, y1, y2.
using TViewFieldTexts = std::array<std::string, 7>;

TViewFieldTexts ViewFieldTexts(const TFieldTexts& texts) {
    return {texts.EditAlfa, texts.EditBeta, texts.EditD, texts.EditX1,
            texts.EditX2,   texts.EditY1,   texts.EditY2};
}

struct TStyle {
    const char* Name;
    TPictureOptions Options;
};

const TStyle Styles[] = {
    {"classic", {}},
    {"depth order", {.Order = TPaintOrder::Depth}},
    {"shaded", {.Style = TPictureStyle::Shaded}},
    // One ray a pixel keeps the many traced pictures of these tests cheap.
    {"traced", {.Style = TPictureStyle::Traced, .Antialias = 1}},
};

class ViewSessionTest : public ::testing::Test {
protected:
    ViewSessionTest() { view.Picture.SetPicture(PictureWidth, PictureHeight); }

    static TJobHooks Hooks(std::vector<TJobMessage>& reported, TPaintList* painted = nullptr) {
        return {.ShowView = [] {},
                .Repaint = [](int) { return true; },
                .Report = [&reported](const TJobMessage& m) { reported.push_back(m); },
                .Save = [](const TPicture&) { return TSaveFailure(); },
                .Painted = painted};
    }

    // Runs the job of options' style with texts into target on workspace;
    // the messages it reported.
    static std::vector<TJobMessage> RunJob(const TFieldTexts& texts, const TPictureOptions& options,
                                           TView3D& target, TSurfaceWorkspace& workspace,
                                           TMesh* mesh = nullptr, TPaintList* painted = nullptr,
                                           TCompiledFormula* formula = nullptr) {
        std::vector<TJobMessage> reported;
        const TJobHooks hooks = Hooks(reported, painted);
        if (options.Style == TPictureStyle::Traced) {
            TJobRequest request = PictureJobRequest(options, target, "unused.bmp");
            request.KeptFormula = formula;
            TJobResult result;
            zeroset::RunJob(texts, request, hooks, result);
        } else if (options.Style == TPictureStyle::Shaded) {
            RunShadedJob(texts, options, target, hooks, "unused.bmp", nullptr, painted, mesh);
        } else {
            RunSurfaceJob(texts, target, hooks, "unused.bmp", nullptr, workspace, options);
        }
        return reported;
    }

    // A Start as the panel makes it: the job paints the view, and the session
    // keeps what it left.
    TBytes Start(const TFieldTexts& texts, const TPictureOptions& options) {
        Keep(texts, texts, options, view, workspace);
        return PixelsOf(view);
    }

    // Runs the job of options' style with texts into target on the
    // workspace kept, and keeps what it left as a Start with started does.
    void Keep(const TFieldTexts& started, const TFieldTexts& texts, const TPictureOptions& options,
              TView3D& target, const std::shared_ptr<TSurfaceWorkspace>& kept) {
        auto mesh = std::make_shared<TMesh>();
        auto formula = std::make_shared<TCompiledFormula>();
        EXPECT_TRUE(
            RunJob(texts, options, target, *kept, mesh.get(), nullptr, formula.get()).empty());
        const SurfaceParams params = std::get<SurfaceParams>(ReadParams(texts));
        const bool classic = options.Style == TPictureStyle::Classic;
        const bool shaded = options.Style == TPictureStyle::Shaded;
        const bool traced = options.Style == TPictureStyle::Traced;
        session.Keep(TKeptSurface{started, params, options, classic ? GridStep(params) : 0.0,
                                  shaded ? std::move(mesh) : nullptr, nullptr,
                                  classic ? kept : nullptr, traced ? std::move(formula) : nullptr});
    }

    // The picture a job paints with texts in options, run aside on a
    // workspace of its own.
    static TBytes JobPicture(const TFieldTexts& texts, const TPictureOptions& options) {
        TView3D aside;
        aside.Picture.SetPicture(PictureWidth, PictureHeight);
        TSurfaceWorkspace asideWorkspace;
        EXPECT_TRUE(RunJob(texts, options, aside, asideWorkspace).empty());
        return PixelsOf(aside);
    }

    // The session's redraw with texts, expected to draw without trouble.
    TBytes Redrawn(const TFieldTexts& texts, bool dragging = false) {
        const TRedrawResult result = session.Redraw(texts, dragging, view);
        EXPECT_TRUE(result.Drawn);
        EXPECT_FALSE(result.Trouble) << result.Trouble->Text;
        return PixelsOf(view);
    }

    // texts after gesture, which must apply; a drag counts from press.
    TFieldTexts Applied(const TFieldTexts& texts, const TViewGesture& gesture) {
        const TGestureResult result =
            session.ApplyGesture(texts, gesture, PictureWidth, PictureHeight);
        EXPECT_EQ(result.Outcome, TGestureOutcome::Applied);
        return result.Texts;
    }

    std::shared_ptr<TSurfaceWorkspace> workspace = std::make_shared<TSurfaceWorkspace>();
    TView3D view;
    TViewSession session;
};

TEST_F(ViewSessionTest, GesturesWriteTheViewFieldsAndRedrawWhatAStartPaints) {
    struct Row {
        const char* name;
        TViewGesture gesture;
        TViewFieldTexts expected;
    };
    // Each step from the texts the one before left, starting from the
    // defaults: 60, 25, 15 and the window -1.5 .. 1.5 on 500 pixels (0.006
    // a pixel).
    const Row rows[] = {
        {"turn: half a degree less a pixel right, more a pixel down",
         {.Kind = TGestureKind::Turn, .Dx = 40, .Dy = -20},
         {"40", "15", "15", "-1.5", "1.5", "-1.5", "1.5"}},
        {"pan: the window goes against the picture",
         {.Kind = TGestureKind::Pan, .Dx = 50, .Dy = -100},
         {"40", "15", "15", "-1.8", "1.2", "-2.1", "0.9"}},
        {"zoom about the centre (-0.3, -0.6): the window 1.25 times narrower",
         {.Kind = TGestureKind::Zoom, .Steps = 1, .AtX = 250, .AtY = 250},
         {"40", "15", "15", "-1.5", "0.9", "-1.8", "0.6"}},
        {"zoom out about the top left corner, which stays put",
         {.Kind = TGestureKind::Zoom, .Steps = -1, .AtX = 0, .AtY = 0},
         {"40", "15", "15", "-1.5", "1.5", "-2.4", "0.6"}},
        {"distance: nearer by 1.1, to three digits",
         {.Kind = TGestureKind::Distance, .Steps = 1},
         {"40", "15", "13.6", "-1.5", "1.5", "-2.4", "0.6"}},
        {"turn by: wrapped below zero",
         {.Kind = TGestureKind::TurnBy, .Dx = 50, .Dy = 5},
         {"350", "20", "13.6", "-1.5", "1.5", "-2.4", "0.6"}},
    };
    for (const TStyle& style : Styles) {
        SCOPED_TRACE(style.Name);
        TFieldTexts texts;
        TBytes before = Start(texts, style.Options);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            session.StartDrag(texts);
            texts = Applied(texts, row.gesture);
            EXPECT_EQ(ViewFieldTexts(texts), row.expected);
            // Only the view moved: the other fields are the Start's.
            EXPECT_EQ(texts.EditRov, TFieldTexts{}.EditRov);
            EXPECT_EQ(texts.EditDefX1, TFieldTexts{}.EditDefX1);
            const TBytes shown = Redrawn(texts);
            EXPECT_NE(shown, before);
            EXPECT_EQ(shown, JobPicture(texts, style.Options));
            EXPECT_EQ(session.Shown()->Alfa, std::stod(row.expected[0]));
            before = shown;
        }
    }
}

// The moves of one drag all count from the view at its press, not from the
// one the move before wrote.
TEST_F(ViewSessionTest, ADragCountsFromItsPress) {
    TFieldTexts texts;
    Start(texts, {});
    session.StartDrag(texts);
    for (const int dx : {10, 30, 20}) {
        texts = Applied(texts, {.Kind = TGestureKind::Turn, .Dx = static_cast<double>(dx)});
        EXPECT_EQ(texts.EditAlfa, std::to_string(60 - dx / 2));
    }
    session.StartDrag(texts);
    texts = Applied(texts, {.Kind = TGestureKind::Pan, .Dx = -100});
    EXPECT_EQ(texts.EditX1, "-0.9");
    texts = Applied(texts, {.Kind = TGestureKind::Pan, .Dx = -50});
    EXPECT_EQ(texts.EditX1, "-1.2");
    // A press that gives no view waits for the next press.
    session.DropDrag();
    const TGestureResult dropped =
        session.ApplyGesture(texts, {.Kind = TGestureKind::Turn, .Dx = 10}, 500, 500);
    EXPECT_EQ(dropped.Outcome, TGestureOutcome::NoDragStart);
    EXPECT_EQ(ViewFieldTexts(dropped.Texts), ViewFieldTexts(texts));
}

// In depth order the cells are sorted again for the new eye, placed in the
// grid by the box's own lower corner along each axis.
TEST_F(ViewSessionTest, ADepthOrderRedrawSortsForTheNewEye) {
    const TPictureOptions depth{.Order = TPaintOrder::Depth};
    // Turned half round, the kept order would paint the near side first.
    TFieldTexts halfRound;
    // The box reaches from -1 in x but from -4 in y, and the eye, 3.5 from
    // the origin, comes within its y range or near it: measured from another
    // axis's corner, the eye would lie among other cells and the order would
    // be another one.
    TFieldTexts unequalSides;
    unequalSides.EditDefY1 = "-4";
    unequalSides.EditDefY2 = "1";
    unequalSides.EditBeta = "35";
    unequalSides.EditD = "3.5";
    unequalSides.EditX1 = "-3";
    unequalSides.EditX2 = "3";
    unequalSides.EditY1 = "-3";
    unequalSides.EditY2 = "3";
    struct Row {
        const char* name;
        TFieldTexts texts;
        std::vector<double> turns; // degrees less of the horizontal angle, one after another
        const char* alfa;          // the horizontal angle at the end
    };
    const Row rows[] = {
        {"half round", halfRound, {180}, "240"},
        {"box of unequal sides", unequalSides, {-30, -60, -30}, "180"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TFieldTexts texts = row.texts;
        EXPECT_EQ(Start(texts, depth), JobPicture(texts, depth));
        for (const double dx : row.turns) {
            texts = Applied(texts, {.Kind = TGestureKind::TurnBy, .Dx = dx});
            SCOPED_TRACE(texts.EditAlfa);
            const TBytes shown = Redrawn(texts);
            EXPECT_EQ(shown, JobPicture(texts, depth));
            // From there the depth order paints another picture than the
            // classic one.
            EXPECT_NE(shown, JobPicture(texts, {}));
        }
        EXPECT_EQ(texts.EditAlfa, row.alfa);
    }
}

// Home: the view of the last Start, whatever the gestures and the typing
// since; the redraw keeps the Start's box and formula even when the fields
// no longer say them.
TEST_F(ViewSessionTest, HomeGoesBackToTheViewOfTheLastStart) {
    for (const TStyle& style : Styles) {
        SCOPED_TRACE(style.Name);
        TFieldTexts texts;
        texts.EditAlfa = "123.4";
        const TBytes started = Start(texts, style.Options);
        texts = Applied(texts, {.Kind = TGestureKind::TurnBy, .Dx = 40, .Dy = 30});
        texts = Applied(texts, {.Kind = TGestureKind::Zoom, .Steps = 2, .AtX = 30, .AtY = 40});
        texts = Applied(texts, {.Kind = TGestureKind::Distance, .Steps = -1});
        EXPECT_NE(Redrawn(texts), started);
        texts.EditRov = "x+y";
        texts.EditDefZ2 = "7";
        texts.EditNodalPoints = "12";
        const std::optional<TFieldTexts> home = session.HomeTexts(texts);
        ASSERT_TRUE(home);
        EXPECT_EQ(ViewFieldTexts(*home), ViewFieldTexts(session.Kept()->Texts));
        EXPECT_EQ(home->EditAlfa, "123.4");
        // The typing stays for the next Start.
        EXPECT_EQ(home->EditRov, "x+y");
        EXPECT_EQ(home->EditNodalPoints, "12");
        EXPECT_EQ(Redrawn(*home), started);
    }
}

// A shaded mesh above the limit follows a drag as its preview, without edges
// or antialiasing, and the redraw after the release is the full picture.
TEST_F(ViewSessionTest, ABigShadedMeshPreviewsWhileDraggingAndIsDrawnInFullAfter) {
    const TPictureOptions shaded{.Style = TPictureStyle::Shaded};
    TPictureOptions cheap = shaded;
    cheap.Antialias = 1;
    cheap.Edges = TEdgeMode::Off;
    // The default mesh has 6,000-odd triangles; 30 nodal points draw edges.
    struct Row {
        const char* name;
        std::size_t limit;
        bool preview;
    };
    const Row rows[] = {{"above the limit", 1000, true}, {"under the limit", 100000, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        session = TViewSession();
        session.SetPreviewTriangles(row.limit);
        TFieldTexts texts;
        Start(texts, shaded);
        session.StartDrag(texts);
        texts = Applied(texts, {.Kind = TGestureKind::Turn, .Dx = 30, .Dy = 12});
        const TBytes during = Redrawn(texts, true);
        EXPECT_EQ(session.ShowsPreview(), row.preview);
        // Under 60,000 triangles the preview mesh is the kept mesh itself.
        EXPECT_EQ(during, JobPicture(texts, row.preview ? cheap : shaded));
        EXPECT_EQ(session.Kept()->Preview != nullptr, row.preview);
        const TBytes released = Redrawn(texts, false);
        EXPECT_FALSE(session.ShowsPreview());
        EXPECT_EQ(released, JobPicture(texts, shaded));
        EXPECT_EQ(during != released, row.preview);
    }
}

// A traced picture follows a drag with a ray for every fourth pixel of every
// fourth row, each spread over its square: the rays of those very pixels.
// The release traces it in full again.
TEST_F(ViewSessionTest, ATracedPictureFollowsADragCoarserAndIsTracedInFullAfter) {
    const TPictureOptions traced{.Style = TPictureStyle::Traced};
    TPictureOptions oneRay = traced;
    oneRay.Antialias = 1;
    TFieldTexts texts;
    Start(texts, traced);
    session.StartDrag(texts);
    texts = Applied(texts, {.Kind = TGestureKind::Turn, .Dx = 30, .Dy = 12});
    const TBytes during = Redrawn(texts, true);
    EXPECT_TRUE(session.ShowsPreview());
    const TBytes full = JobPicture(texts, oneRay);
    const auto at = [](const TBytes& bytes, int x, int y) {
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * PictureWidth + x);
        return std::array<std::uint8_t, 3>{bytes[i], bytes[i + 1], bytes[i + 2]};
    };
    int squares = 0;
    int likeTheirPixel = 0;
    bool uniform = true;
    for (int y = 0; y < PictureHeight; y += 4) {
        for (int x = 0; x < PictureWidth; x += 4) {
            ++squares;
            likeTheirPixel += at(during, x, y) == at(full, x, y) ? 1 : 0;
            for (int dy = 0; dy < 4 && y + dy < PictureHeight; ++dy) {
                for (int dx = 0; dx < 4 && x + dx < PictureWidth; ++dx) {
                    uniform = uniform && at(during, x + dx, y + dy) == at(during, x, y);
                }
            }
        }
    }
    EXPECT_TRUE(uniform);
    // The same rays, traced in other tiles: their hits agree to far below a
    // shade, so all but a rare pixel on a grazing edge are equal.
    EXPECT_GE(likeTheirPixel, squares - squares / 1000) << likeTheirPixel << " of " << squares;
    const TBytes released = Redrawn(texts, false);
    EXPECT_FALSE(session.ShowsPreview());
    EXPECT_EQ(released, JobPicture(texts, traced));
    EXPECT_NE(released, during);
}

// Automatic edges are decided by the Start: zooming keeps them as that Start
// drew them, where a Start at the new zoom would decide otherwise.
TEST_F(ViewSessionTest, ZoomingKeepsTheEdgesTheStartDecided) {
    const TPictureOptions automatic{.Style = TPictureStyle::Shaded};
    struct Row {
        const char* name;
        const char* nodalPoints;
        double steps;
        bool edges; // as the Start decides them
    };
    const Row rows[] = {
        {"a coarse mesh zoomed out", "30", -8.0, true},
        {"a fine mesh zoomed in", "90", 8.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        session = TViewSession();
        TFieldTexts texts;
        texts.EditNodalPoints = row.nodalPoints;
        auto mesh = std::make_shared<TMesh>();
        std::vector<TJobMessage> reported;
        TShadedJobStats stats;
        RunShadedJob(texts, automatic, view, Hooks(reported), "unused.bmp", &stats, nullptr,
                     mesh.get());
        ASSERT_TRUE(reported.empty());
        ASSERT_EQ(stats.Picture.Edges, row.edges);
        session.Keep(TKeptSurface{texts, std::get<SurfaceParams>(ReadParams(texts)),
                                  KeptOptions(automatic, stats.Picture.Edges), 0.0, std::move(mesh),
                                  nullptr, nullptr, nullptr});
        // Unzoomed, the redraw is the Start's picture.
        EXPECT_EQ(Redrawn(texts), JobPicture(texts, automatic));

        texts = Applied(texts, {.Kind = TGestureKind::Zoom,
                                .Steps = row.steps,
                                .AtX = PictureWidth / 2.0,
                                .AtY = PictureHeight / 2.0});
        TPictureOptions settled = automatic;
        settled.Edges = row.edges ? TEdgeMode::On : TEdgeMode::Off;
        const TBytes redrawn = Redrawn(texts);
        EXPECT_EQ(redrawn, JobPicture(texts, settled));
        // At this zoom a Start would choose the other way.
        TView3D aside;
        aside.Picture.SetPicture(PictureWidth, PictureHeight);
        TShadedJobStats asideStats;
        RunShadedJob(texts, automatic, aside, Hooks(reported), "unused.bmp", &asideStats);
        EXPECT_NE(asideStats.Picture.Edges, row.edges);
        EXPECT_NE(redrawn, PixelsOf(aside));
    }
}

// Automatic edges settle as the Start drew them; chosen ones stay.
TEST(KeptOptions, SettleOnlyAutomaticEdges) {
    struct Row {
        TEdgeMode start;
        bool drawn;
        TEdgeMode kept;
    };
    const Row rows[] = {
        {TEdgeMode::Auto, true, TEdgeMode::On},
        {TEdgeMode::Auto, false, TEdgeMode::Off},
        {TEdgeMode::On, false, TEdgeMode::On},
        {TEdgeMode::Off, true, TEdgeMode::Off},
    };
    for (const Row& row : rows) {
        const TPictureOptions start{
            .Style = TPictureStyle::Shaded, .Edges = row.start, .Antialias = 4};
        const TPictureOptions kept = KeptOptions(start, row.drawn);
        EXPECT_EQ(kept.Edges, row.kept);
        EXPECT_EQ(kept.Antialias, 4);
        EXPECT_EQ(kept.Style, TPictureStyle::Shaded);
    }
}

// Before any Start, and once a Start has made the session forget, nothing
// turns, nothing goes home and nothing is drawn.
TEST_F(ViewSessionTest, WithoutAKeptSurfaceEverythingIsRefused) {
    const auto refused = [this](const char* when) {
        SCOPED_TRACE(when);
        TFieldTexts texts;
        texts.EditAlfa = "10";
        session.StartDrag(texts);
        for (const TGestureKind kind : {TGestureKind::Turn, TGestureKind::Pan, TGestureKind::Zoom,
                                        TGestureKind::Distance, TGestureKind::TurnBy}) {
            const TGestureResult result =
                session.ApplyGesture(texts, {.Kind = kind, .Dx = 5, .Dy = 5, .Steps = 1}, 500, 500);
            EXPECT_EQ(result.Outcome, TGestureOutcome::NoSurface);
            EXPECT_EQ(ViewFieldTexts(result.Texts), ViewFieldTexts(texts));
        }
        EXPECT_FALSE(session.HomeTexts(texts));
        ClearPicture(view.Picture, TColor{1, 2, 3});
        const TBytes before = PixelsOf(view);
        const TRedrawResult result = session.Redraw(texts, false, view);
        EXPECT_FALSE(result.Drawn);
        EXPECT_FALSE(result.Trouble);
        EXPECT_EQ(PixelsOf(view), before);
        EXPECT_FALSE(session.Shown());
        EXPECT_FALSE(session.ShownPaintList(500, 500));
        EXPECT_FALSE(session.HasKept());
    };
    refused("before any Start");
    Start(TFieldTexts{}, {});
    session.StartDrag(TFieldTexts{});
    session.Forget();
    refused("after Forget");
}

// Fields a Start would refuse stop the redraw with the Start's own message,
// and leave no finished picture to write a vector file from.
TEST_F(ViewSessionTest, FieldsAStartRefusesGiveItsMessage) {
    struct Row {
        const char* name;
        std::string TFieldTexts::*field;
        const char* text;
        bool drawn;              // the picture was cleared before the refusal
        TGestureOutcome turning; // what a gesture makes of these fields
    };
    const Row rows[] = {
        {"malformed distance", &TFieldTexts::EditD, "1,5", false, TGestureOutcome::NotNumbers},
        {"empty window end", &TFieldTexts::EditX2, "", false, TGestureOutcome::NotNumbers},
        {"window end beyond a double", &TFieldTexts::EditX1, "1e400", false,
         TGestureOutcome::NotNumbers},
        {"vertical angle past 180", &TFieldTexts::EditBeta, "200", true, TGestureOutcome::Applied},
        {"horizontal angle below 0", &TFieldTexts::EditAlfa, "-10", true, TGestureOutcome::Applied},
    };
    for (const TStyle& style : Styles) {
        SCOPED_TRACE(style.Name);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            TFieldTexts texts;
            Start(texts, style.Options);
            ASSERT_TRUE(session.Shown());
            texts.*row.field = row.text;
            TView3D aside;
            aside.Picture.SetPicture(PictureWidth, PictureHeight);
            TSurfaceWorkspace asideWorkspace;
            const std::vector<TJobMessage> reported =
                RunJob(texts, style.Options, aside, asideWorkspace);
            ASSERT_EQ(reported.size(), 1U);
            const TRedrawResult result = session.Redraw(texts, false, view);
            EXPECT_EQ(result.Drawn, row.drawn);
            ASSERT_TRUE(result.Trouble);
            EXPECT_EQ(result.Trouble->Text, reported[0].Text);
            EXPECT_FALSE(session.Shown());
            EXPECT_FALSE(session.ShownPaintList(500, 500));
            const TGestureResult turned =
                session.ApplyGesture(texts, {.Kind = TGestureKind::TurnBy, .Dx = 5}, 500, 500);
            EXPECT_EQ(turned.Outcome, row.turning);
        }
    }
}

bool SameTriangles(const TPaintList& a, const TPaintList& b) {
    const auto same = [](const TPaintedTriangle& s, const TPaintedTriangle& t) {
        for (std::size_t c = 0; c < 3; ++c) {
            if (s.Corners[c].Column != t.Corners[c].Column ||
                s.Corners[c].Row != t.Corners[c].Row) {
                return false;
            }
        }
        return s.Fill == t.Fill && s.Outline == t.Outline;
    };
    return a.Width == b.Width && a.Height == b.Height && a.Background == b.Background &&
           std::equal(a.Triangles.begin(), a.Triangles.end(), b.Triangles.begin(),
                      b.Triangles.end(), same);
}

// What a vector file is written from: the triangles of the picture last
// drawn in full, as the job records them for the same fields.
TEST_F(ViewSessionTest, TheShownPictureAsVectorTrianglesIsTheJobs) {
    for (const TStyle& style : Styles) {
        SCOPED_TRACE(style.Name);
        TFieldTexts texts;
        Start(texts, style.Options);
        texts = Applied(texts, {.Kind = TGestureKind::TurnBy, .Dx = 100, .Dy = -10});
        Redrawn(texts);
        const std::optional<TPaintList> shown = session.ShownPaintList(500, 500);
        // A traced picture has no triangles to write.
        if (style.Options.Style == TPictureStyle::Traced) {
            EXPECT_FALSE(shown);
            continue;
        }
        ASSERT_TRUE(shown);
        TView3D aside;
        aside.Picture.SetPicture(PictureWidth, PictureHeight);
        TSurfaceWorkspace asideWorkspace;
        TPaintList job;
        EXPECT_TRUE(RunJob(texts, style.Options, aside, asideWorkspace, nullptr, &job).empty());
        ASSERT_FALSE(job.Triangles.empty());
        EXPECT_TRUE(SameTriangles(*shown, job));
    }
}

// A style chosen after a Start draws the kept surface at once as a Start in
// that style paints it with the view the fields show: classic and depth
// order from the kept grid, to and from shaded by that style's job on the
// kept fields. What was typed meanwhile into the other fields is the next
// Start's business, and the redraws that follow stay in the new style.
TEST_F(ViewSessionTest, AStyleChosenAfterAStartRedrawsWhatAStartInItPaints) {
    const TStyle& classic = Styles[0];
    const TStyle& depth = Styles[1];
    const TStyle& shaded = Styles[2];
    const TStyle& traced = Styles[3];
    struct Row {
        const TStyle& from;
        const TStyle& to;
        TRestyle way;
    };
    const Row rows[] = {
        {classic, depth, TRestyle::FromGrid}, {depth, classic, TRestyle::FromGrid},
        {classic, shaded, TRestyle::Job},     {shaded, classic, TRestyle::Job},
        {depth, shaded, TRestyle::Job},       {shaded, depth, TRestyle::Job},
        {classic, traced, TRestyle::Job},     {traced, shaded, TRestyle::Job},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.from.Name) + " to " + row.to.Name);
        TFieldTexts started;
        started.EditNodalPoints = "17";
        Start(started, row.from.Options);
        // Turned half round, so that the far-to-near order differs from the
        // extraction's own and the classic pictures differ with it.
        session.StartDrag(started);
        const TFieldTexts turned =
            Applied(started, {.Kind = TGestureKind::TurnBy, .Dx = 170, .Dy = 20});
        Redrawn(turned);
        TFieldTexts typed = turned;
        typed.EditRov = "x^2+y^2+z^2-0.3";
        typed.EditNodalPoints = "9";

        EXPECT_EQ(session.RestyleWay(row.from.Options), TRestyle::Nothing);
        ASSERT_EQ(session.RestyleWay(row.to.Options), row.way);
        if (row.way == TRestyle::FromGrid) {
            const TRedrawResult result = session.Restyle(typed, row.to.Options.Order, view);
            EXPECT_TRUE(result.Drawn);
            EXPECT_FALSE(result.Trouble);
        } else {
            // The job the holder runs, kept as a Start keeps it but under
            // the fields of the Start before.
            const std::optional<TFieldTexts> restyled = session.RestyleTexts(typed);
            ASSERT_TRUE(restyled);
            EXPECT_EQ(*restyled, turned);
            auto other = std::make_shared<TSurfaceWorkspace>();
            Keep(started, *restyled, row.to.Options, view, other);
            workspace = other;
        }
        EXPECT_EQ(PixelsOf(view), JobPicture(turned, row.to.Options));
        EXPECT_EQ(session.RestyleWay(row.to.Options), TRestyle::Nothing);

        // A gesture after it redraws in the new style; Home is still the
        // Start's view.
        const TFieldTexts zoomed =
            Applied(turned, {.Kind = TGestureKind::Zoom, .Steps = 1, .AtX = 200, .AtY = 300});
        EXPECT_EQ(Redrawn(zoomed), JobPicture(zoomed, row.to.Options));
        EXPECT_EQ(ViewFieldTexts(*session.HomeTexts(zoomed)), ViewFieldTexts(started));
    }
}

// Only a classic surface with its grid is restyled from the grid; without a
// kept surface, or in its own style, nothing is drawn.
TEST_F(ViewSessionTest, RestylingWithoutAKeptSurfaceOrInItsOwnStyleDrawsNothing) {
    const TFieldTexts texts;
    for (const TStyle& style : Styles) {
        EXPECT_EQ(session.RestyleWay(style.Options), TRestyle::Nothing);
    }
    EXPECT_FALSE(session.RestyleTexts(texts));
    EXPECT_FALSE(session.Restyle(texts, TPaintOrder::Depth, view).Drawn);

    Start(texts, Styles[2].Options);
    const TBytes shaded = PixelsOf(view);
    // A shaded surface has no grid to sort again: the depth order is a job.
    EXPECT_FALSE(session.Restyle(texts, TPaintOrder::Depth, view).Drawn);
    EXPECT_EQ(PixelsOf(view), shaded);
    EXPECT_EQ(session.RestyleWay(Styles[1].Options), TRestyle::Job);
}

} // namespace
} // namespace zeroset
