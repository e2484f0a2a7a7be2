// The whole job without any window: the hooks record what the GUI or the
// command line would show, repaint and write.
#include "app/SurfaceJob.h"

#include "app/KeptSurface.h"
#include "common/Types.h"
#include "render/Picture.h"
#include "render/SpaceDrawing.h"
#include "render/ViewTransform.h"
#include "tests/support/ReferenceData.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace zeroset {
namespace {

// Runs whole surface jobs, from field texts to saved picture, with hooks that count and store
// their calls in place of a window and a file. A test sets some field texts, calls Run, and then
// checks the outcome, the recorded calls, the picture bytes and what the job left in the
// workspace. View, workspace and hooks belong to the fixture, so a second Run in one test finds
// the state of the first, and the records grow until the test clears them. A few tests go around
// Run: they hand DrawSurface a prepared list, or redraw a kept surface and compare it with a fresh
// job.
class SurfaceJobTest : public ::testing::Test {
protected:
    SurfaceJobTest() {
        // The picture gets its size before the job runs. Its starting colour matters to the
        // failure tests, where a job refused early must leave these pixels as they are.
        view.Picture.SetPicture(PictureWidth, PictureHeight);
        // Something that is neither the background nor a job's colour, to
        // tell an untouched picture from a cleared one.
        ClearPicture(view.Picture, 1, 2, 3);
        hooks = {
            .ShowView = [this] { ++shows; },
            .Repaint =
                [this](int painted) {
                    repaints.push_back(painted);
                    // The answer decides whether drawing goes on. With stopAfter at 200, the call
                    // for 100 triangles returns true and the call for 200 returns false, so the
                    // job stops exactly at the limit and not one repaint later.
                    return painted < stopAfter;
                },
            .Report = [this](const TJobMessage& message) { messages.push_back(message); },
            .Save =
                [this](const TPicture& picture) {
                    // The bytes are copied because the next job paints into the same picture; a
                    // kept pointer would show that later picture.
                    saved.emplace_back(picture.Bytes(), picture.Bytes() + picture.ByteCount());
                    // A default TSaveFailure stands for success. One built from a string is a
                    // failure even when the string is empty, which is how the failed save is
                    // produced.
                    return saveSucceeds ? TSaveFailure() : TSaveFailure("");
                },
        };
    }

    // Texts that a test leaves alone keep their defaults. The fixture's own workspace is passed
    // in, so grid and list can be examined after the job returns.
    TJobOutcome Run(const TFieldTexts& texts, TJobStats* stats = nullptr) {
        return RunSurfaceJob(texts, view, hooks, "/out/obr.bmp", stats, workspace);
    }

    std::vector<std::uint8_t> PictureBytes() const {
        return {view.Picture.Bytes(), view.Picture.Bytes() + view.Picture.ByteCount()};
    }

    // Pixels lie as three bytes in the order blue, green, red, so pixel x begins at byte 3 * x of
    // its row. Going through Row and Width compares pixel bytes alone, whatever else a row may
    // hold.
    bool PictureIsAll(TColor color) const {
        for (int y = 0; y < view.Picture.Height(); ++y) {
            const std::uint8_t* row = view.Picture.Row(y);
            for (int x = 0; x < view.Picture.Width(); ++x) {
                if (row[3 * x] != color.b || row[3 * x + 1] != color.g ||
                    row[3 * x + 2] != color.r) {
                    return false;
                }
            }
        }
        return true;
    }

    TSurfaceWorkspace workspace;
    // These two references name parts of the workspace and hold no data of their own; they show
    // what the latest job run in that workspace left there.
    TSampleGrid& grid = workspace.Grid;
    TTriangleList& list = workspace.List;
    TView3D view;
    TJobHooks hooks;
    int shows = 0;
    // 1 << 30 is far above the 50,000 triangles a job may draw, so repaints answer "go on" unless
    // a test lowers it.
    int stopAfter = 1 << 30;
    bool saveSucceeds = true;
    std::vector<int> repaints;
    std::vector<TJobMessage> messages;
    std::vector<std::vector<std::uint8_t>> saved;
};

TEST_F(SurfaceJobTest, DefaultsReproduceTheReferencePicture) {
    TJobStats stats;
    ASSERT_EQ(Run(TFieldTexts{}, &stats), TJobOutcome::Saved);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(stats.Nx, 29);
    EXPECT_EQ(stats.Ny, 29);
    EXPECT_EQ(stats.Nz, 29);
    // Cells lie between nodes: 29 nodes along an axis give 28 cells, and 28 * 28 * 28 = 21952.
    EXPECT_EQ(stats.Cells, 21952);
    EXPECT_EQ(stats.Triangles, 6130);
    // 29 nodes at a step of 2/29 span 28 steps, about 1.93, so the last node stops one step short
    // of the far face of a box 2 wide. The comparison is exact, so the step must come from this
    // very division.
    EXPECT_EQ(stats.GridStep, 2.0 / 29);

    // 61 repaints after every 100th triangle, then one after the last.
    ASSERT_EQ(repaints.size(), 62u);
    EXPECT_EQ(repaints.front(), 100);
    // Index 60 is the last of the round hundreds, 61 * 100; the 30 triangles left over are covered
    // by the final repaint.
    EXPECT_EQ(repaints[60], 6100);
    EXPECT_EQ(repaints.back(), 6130);

    ASSERT_EQ(saved.size(), 1u);
    // What was handed to Save must equal what the view still holds, so nothing may be painted
    // after saving.
    EXPECT_EQ(saved[0], PictureBytes());
    EXPECT_EQ(PictureBytes(), test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp",
                                                          PictureWidth, PictureHeight));

    // A second job with the same fields paints the same picture.
    ASSERT_EQ(Run(TFieldTexts{}), TJobOutcome::Saved);
    // The first job's record is still in the list, which allows the two pictures to be compared
    // directly. A difference would mean that something left in the reused workspace or view leaks
    // into the next job.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], saved[1]);
}

TEST_F(SurfaceJobTest, SphereReproducesTheReferencePicture) {
    TFieldTexts texts;
    texts.EditRov = "x^2+y^2+z^2-0.5";
    texts.EditNodalPoints = "11";
    TJobStats stats;
    ASSERT_EQ(Run(texts, &stats), TJobOutcome::Saved);
    EXPECT_EQ(stats.Nx * stats.Ny * stats.Nz, 11 * 11 * 11);
    EXPECT_EQ(stats.Triangles, 440);
    // Here 11 nodes span the full width of 2 in 10 steps, hence 2 / 10 = 0.2, unlike the default
    // grid, which ends short of the far face.
    EXPECT_EQ(stats.GridStep, 0.2);
    EXPECT_EQ(repaints, (std::vector<int>{100, 200, 300, 400, 440}));
    EXPECT_EQ(PictureBytes(), test::ReadBitmapRowsTopDown(test::ReferenceDir + "/sphere11.bmp",
                                                          PictureWidth, PictureHeight));
}

TEST_F(SurfaceJobTest, NoTrianglesStillSavesTheBackground) {
    TFieldTexts texts;
    // The formula is at least 1 everywhere, so F has no change of sign and the list of triangles
    // stays empty.
    texts.EditRov = "x^2+y^2+z^2+1";
    ASSERT_EQ(Run(texts), TJobOutcome::Saved);
    // The repaint after the last triangle comes even when there are none, and it reports 0.
    // Without it the cleared background would not be shown.
    EXPECT_EQ(repaints, (std::vector<int>{0}));
    EXPECT_TRUE(PictureIsAll(BackgroundColor));
    EXPECT_EQ(saved.size(), 1u);
}

TEST_F(SurfaceJobTest, RepaintAfterEveryHundredthTriangleAndAtTheEnd) {
    struct TCase {
        int Triangles;
        std::vector<int> Repaints;
    };
    // The closing repaint does not check whether a hundred was just reported: 250 gives 100, 200
    // and 250, while exactly 100 gives 100 twice. With 99 the closing repaint is the sole one.
    const TCase cases[] = {
        {250, {100, 200, 250}},
        {100, {100, 100}},
        {99, {99}},
    };
    SurfaceParams params;
    // Triangles are stored in grid coordinates, and drawing needs the lower bounds to move them
    // into space.
    params.DefX1 = params.DefY1 = params.DefZ1 = -1;
    // DrawSurface is called without a job around it, so the window and the perspective that a job
    // would take from its fields have to be set here first.
    SetWindow(view.View, PictureWidth, PictureHeight, -1.5, 1.5, -1.5, 1.5);
    SetPerspective(view.View, 60, 25, 15);
    for (const TCase& c : cases) {
        TTriangleList prepared;
        for (int n = 0; n < c.Triangles; ++n) {
            // With step 1 and lower bounds of -1, grid coordinate 1 lands on 0 and 1.5 on 0.5,
            // which puts the triangle near the centre of the view. The copies are identical
            // because only their number matters.
            prepared.Append({{1, 1, 1}, {1.5, 1, 1}, {1, 1.5, 1}});
        }
        // The rows share one fixture, so the calls of the row before must go.
        repaints.clear();
        EXPECT_TRUE(DrawSurface(view, params, 1.0, prepared, hooks));
        EXPECT_EQ(repaints, c.Repaints) << c.Triangles << " triangles";
    }
}

TEST_F(SurfaceJobTest, RepaintAskingToStopEndsTheJobUnsaved) {
    stopAfter = 200;
    // A stop is an outcome of its own, not a failure: there is no message and Save is not called.
    EXPECT_EQ(Run(TFieldTexts{}), TJobOutcome::Stopped);
    EXPECT_EQ(repaints, (std::vector<int>{100, 200}));
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(messages.empty());
}

// Every other job here has the same lower bound on all three axes. With three
// different ones, the picture must be that of the job's own triangles, each
// point moved by hand from grid coordinates by its own axis's lower bound.
TEST_F(SurfaceJobTest, EachAxisStartsAtItsOwnLowerBound) {
    TFieldTexts texts;
    texts.EditRov = "x^2+y^2+z^2-0.5";
    texts.EditNodalPoints = "11";
    texts.EditDefX1 = "-1";
    texts.EditDefY1 = "-0.5";
    texts.EditDefY2 = "1.5";
    // The z range is 1.75 wide while x and y are 2 wide, yet the step checked below is 2 / 10 =
    // 0.2. One step, taken from the widest range, serves the three axes.
    texts.EditDefZ1 = "-0.75";
    TJobStats stats;
    ASSERT_EQ(Run(texts, &stats), TJobOutcome::Saved);
    // With an empty list both pictures would be plain background and the comparison would prove
    // nothing.
    ASSERT_GT(list.Count(), 0);

    const double h = stats.GridStep;
    EXPECT_EQ(h, 0.2);
    // Space is step * grid + lower bound: grid y = 3 gives 0.2 * 3 - 0.5 = 0.1. The bounds are
    // written out as numbers, so exchanged axes in the job cannot be repeated here.
    const auto toSpace = [h](TVector3 g) {
        return TVector3{h * g.x + -1.0, h * g.y + -0.5, h * g.z + -0.75};
    };
    TView3D expected;
    expected.Picture.SetPicture(PictureWidth, PictureHeight);
    ClearPicture(expected.Picture, BackgroundColor);
    SetWindow(expected.View, PictureWidth, PictureHeight, -1.5, 1.5, -1.5, 1.5);
    SetPerspective(expected.View, 60, 25, 15);
    // The list is painted in its stored order, each triangle filled and then outlined before the
    // next. Another order could leave different pixels on top where triangles overlap.
    for (int n = 0; n < list.Count(); ++n) {
        const TVector3 p1 = toSpace(list[n].P1);
        const TVector3 p2 = toSpace(list[n].P2);
        const TVector3 p3 = toSpace(list[n].P3);
        DrawTriangle3D(expected.Picture, expected.View, p1, p2, p3, FillColor);
        DrawTriangleEdges3D(expected.Picture, expected.View, p1, p2, p3, EdgeColor);
    }
    EXPECT_TRUE(PictureBytes() ==
                std::vector<std::uint8_t>(expected.Picture.Bytes(),
                                          expected.Picture.Bytes() + expected.Picture.ByteCount()));
}

// A field text of a failing job.
struct TFieldText {
    // A pointer to member lets a table row say which text of TFieldTexts it replaces.
    std::string TFieldTexts::*Field;
    const char* Text;
};

// One row of the failure table. An empty Point means the message must carry no point, so it is
// checked too. PictureCleared tells how far the job came: false means it ended before the view was
// cleared and shown.
struct TFailure {
    const char* Name;
    std::vector<TFieldText> Texts;
    TMessageKind Kind;
    const char* Message;
    std::optional<TVector3> Point;
    bool PictureCleared;
};

// GoogleTest finds this overload through the namespace of TFailure and prints the row's name
// instead of its raw bytes.
void PrintTo(const TFailure& failure, std::ostream* out) {
    *out << failure.Name;
}

// x * 10^308 is finite at every node of a two-node grid, x = -1 and 1; the
// surface crossing between them overflows: a fault after sampling, with no
// point to report.
const std::string HugeSlope = "x*1" + std::string(308, '0');

// The first three rows fail while the fields are read, so the picture stays untouched; the rest
// fail after it was cleared. Some values sit right at a limit: one nodal point leaves 1 - 1 = 0
// steps to divide by, X2 = -1.5 makes the window zero wide, and 101 nodal points pass the limit on
// nodes but give too many triangles. exp(-1000*x) at x = -1 is exp(1000), beyond a double.
// HugeSlope must stay defined above this table, since objects in one source file are initialised
// in order and a row keeps its c_str() pointer.
const TFailure Failures[] = {
    {"MalformedField",
     {{&TFieldTexts::EditAlfa, "6O"}},
     TMessageKind::Error,
     "Horizont. angle: \"6O\" is not a number.",
     std::nullopt,
     false},
    {"MalformedParameter",
     {{&TFieldTexts::EditT, "0,5"}},
     TMessageKind::Error,
     "Parameter t: \"0,5\" is not a number.",
     std::nullopt,
     false},
    {"FieldOverflow",
     {{&TFieldTexts::EditDefX1, "2e38"}},
     TMessageKind::Fault,
     "Floating point overflow.",
     std::nullopt,
     false},
    {"MalformedFormula",
     {{&TFieldTexts::EditRov, "(x+y"}},
     TMessageKind::Error,
     "Chybny vyraz",
     std::nullopt,
     true},
    {"MalformedNumber",
     {{&TFieldTexts::EditRov, "1..2*x"}},
     TMessageKind::Error,
     "Chybne cislo",
     std::nullopt,
     true},
    {"LogarithmAtFirstNode",
     {{&TFieldTexts::EditRov, "ln(x)"}},
     TMessageKind::Error,
     "Nepřípustný argument logaritmu",
     TVector3{-1, -1, -1},
     true},
    {"OverflowWhileSampling",
     {{&TFieldTexts::EditRov, "exp(-1000*x)"}},
     TMessageKind::Fault,
     "Floating point overflow.",
     TVector3{-1, -1, -1},
     true},
    {"OverflowWhileExtracting",
     {{&TFieldTexts::EditRov, HugeSlope.c_str()}, {&TFieldTexts::EditNodalPoints, "2"}},
     TMessageKind::Fault,
     "Floating point overflow.",
     std::nullopt,
     true},
    {"OneNodalPoint",
     {{&TFieldTexts::EditNodalPoints, "1"}},
     TMessageKind::Fault,
     "Floating point division by zero.",
     std::nullopt,
     true},
    {"TooManyNodalPoints",
     {{&TFieldTexts::EditNodalPoints, "102"}},
     TMessageKind::Error,
     "No of Nodal Points must be between 2 and 101.",
     std::nullopt,
     true},
    {"EmptyBox",
     {{&TFieldTexts::EditDefX2, "-1"},
      {&TFieldTexts::EditDefY2, "-1"},
      {&TFieldTexts::EditDefZ2, "-1"}},
     TMessageKind::Error,
     "Definition Set is empty: no upper bound lies above its lower bound.",
     std::nullopt,
     true},
    {"DegenerateWindow",
     {{&TFieldTexts::EditX2, "-1.5"}},
     TMessageKind::Fault,
     "Floating point division by zero.",
     std::nullopt,
     true},
    {"AngleOutOfRange",
     {{&TFieldTexts::EditBeta, "181"}},
     TMessageKind::Error,
     "Vertical angle must be greater than 0 and at most 180.",
     std::nullopt,
     true},
    {"TooManyTriangles",
     {{&TFieldTexts::EditNodalPoints, "101"}},
     TMessageKind::Error,
     "The surface needs more than 50,000 triangles; use fewer nodal points.",
     std::nullopt,
     true},
};

class SurfaceJobFailureTest : public SurfaceJobTest,
                              public ::testing::WithParamInterface<TFailure> {};

TEST_P(SurfaceJobFailureTest, EndsWithItsMessageAndWritesNoFile) {
    const TFailure& failure = GetParam();
    TFieldTexts texts;
    for (const TFieldText& text : failure.Texts) {
        // The dot binds tighter than .*, so this reads the member pointer from the row and then
        // applies it to texts.
        texts.*text.Field = text.Text;
    }
    EXPECT_EQ(Run(texts), TJobOutcome::Failed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Kind, failure.Kind);
    EXPECT_EQ(messages[0].Text, failure.Message);
    EXPECT_EQ(messages[0].Point, failure.Point);
    EXPECT_TRUE(saved.empty());
    // Even a surface with too many triangles is refused before drawing starts, so no partial
    // picture is shown.
    EXPECT_TRUE(repaints.empty());
    // The untouched colour differs from the background, so this holds in both directions: a
    // cleared picture where none is expected fails as well.
    EXPECT_EQ(PictureIsAll(BackgroundColor), failure.PictureCleared);
    EXPECT_EQ(shows, failure.PictureCleared ? 1 : 0);
}

// The row's name becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Jobs, SurfaceJobFailureTest, ::testing::ValuesIn(Failures),
                         [](const auto& row) { return std::string(row.param.Name); });

// The message text stays exactly as it was; the detail beside it says where
// the formula went wrong and what the Czech text means.
TEST_F(SurfaceJobTest, FormulaMessagesCarryTheirDetail) {
    struct TCase {
        std::string TFieldTexts::*Field;
        const char* Text;
        const char* Message;
        const char* Detail;
    };
    // Positions count from 1, so character 3 puts two spaces before the caret and character 2 puts
    // one. The last two rows are no formula syntax errors and must have an empty detail.
    const TCase cases[] = {
        {&TFieldTexts::EditRov, "2**x", "Chybny vyraz",
         "at character 3 of \"2**x\": \"**\" is no operator: write a power as x^2\n"
         "2**x\n"
         "  ^\n"
         "\"Chybny vyraz\" means \"malformed expression\"."},
        {&TFieldTexts::EditRov, "x+1..2", "Chybne cislo",
         "at character 3 of \"x+1..2\": \"1..2\" is no number: it has more than one decimal "
         "point\n"
         "x+1..2\n"
         "  ^\n"
         "\"Chybne cislo\" means \"malformed number\"."},
        {&TFieldTexts::EditRov, "2x+y", "Chybný výraz",
         "at character 2 of \"2x+y\": an operator is missing: two operands stand side by side "
         "(write 2*x, not 2x)\n"
         "2x+y\n"
         " ^\n"
         "\"Chybný výraz\" means \"malformed expression\"."},
        {&TFieldTexts::EditRov, "exp(-1000*x)", "Floating point overflow.", ""},
        {&TFieldTexts::EditD, "x", "Center Dist: \"x\" is not a number.", ""},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Text);
        // Without this the count of one message would fail from the second row on.
        messages.clear();
        TFieldTexts texts;
        texts.*row.Field = row.Text;
        EXPECT_EQ(Run(texts), TJobOutcome::Failed);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Text, row.Message);
        EXPECT_EQ(messages[0].Detail, row.Detail);
    }
    // A fault at a point keeps its point and gains only the gloss.
    messages.clear();
    TFieldTexts division;
    division.EditRov = "1/x";
    // Three nodes per axis lie at -1, 0 and 1, so x = 0 is hit exactly. With an even number of
    // nodes across this box, x would step over 0 and nothing would be divided by zero.
    division.EditNodalPoints = "3";
    EXPECT_EQ(Run(division), TJobOutcome::Failed);
    ASSERT_EQ(messages.size(), 1u);
    // 1/x fails at each node with x = 0; the one reported has y and z at their lower bounds.
    EXPECT_EQ(messages[0].Point, (TVector3{0, -1, -1}));
    EXPECT_EQ(messages[0].Detail, "\"Dělení nulou\" means \"division by zero\".");
}

TEST_F(SurfaceJobTest, FailedSaveNamesThePathAndKeepsThePicture) {
    saveSucceeds = false;
    EXPECT_EQ(Run(TFieldTexts{}), TJobOutcome::Failed);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Kind, TMessageKind::Fault);
    EXPECT_EQ(messages[0].Text, "Cannot create file /out/obr.bmp.");
    // Saving comes after the drawing is complete, so its failure costs the file but not the
    // picture on view.
    EXPECT_EQ(PictureBytes(), test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp",
                                                          PictureWidth, PictureHeight));
}

// Painting the kept list for another view gives, bit for bit, the picture of
// a whole job with that view; a refused view gives the job's refusal.
TEST_F(SurfaceJobTest, RedrawMatchesAJobWithTheNewView) {
    struct Row {
        const char* alfa;
        const char* beta;
        const char* d;
        const char* x1;
        const char* x2;
        const char* y1;
        const char* y2;
    };
    // The window's bounds may run backwards, as 1.5 to -1.5 in the fourth row, which mirrors the
    // picture; only equal bounds would leave it without a width.
    const Row rows[] = {
        {"60", "25", "15", "-1.5", "1.5", "-1.5", "1.5"},         // the job's own view
        {"320", "47.5", "15", "-1.5", "1.5", "-1.5", "1.5"},      // turned
        {"60", "25", "4.5", "-0.4", "0.8", "-0.9", "0.3"},        // nearer, zoomed in
        {"360", "179.9", "15", "1.5", "-1.5", "-1.5", "1.5"},     // upside down, mirrored
        {"12.3", "0.1", "100", "-3.25", "2.75", "-4.1", "1.9"},   // far, zoomed out
        {"60", "25", "15", "-0.0312", "0.0312", "0.3", "0.3624"}, // a few cells fill it
    };
    TFieldTexts texts;
    texts.EditRov = "x^2+y^2+z^2-0.5";
    texts.EditNodalPoints = "17";
    TJobStats stats;
    ASSERT_EQ(Run(texts, &stats), TJobOutcome::Saved);
    // std::get throws if ReadParams returned an error instead of parameters; the job just saved
    // with these texts, so they are known to be readable.
    const SurfaceParams kept = std::get<SurfaceParams>(ReadParams(texts));

    // The kept surface draws from the fixture's workspace, which it does not
    // own.
    const TKeptSurface keptSurface{
        texts,
        kept,
        TPictureOptions{},
        stats.GridStep,
        nullptr,
        nullptr,
        std::shared_ptr<TSurfaceWorkspace>(std::shared_ptr<TSurfaceWorkspace>(), &workspace),
        nullptr};
    // One set of renderers serves every row, so a redraw must not depend on what the view before
    // it left there.
    TKeptRenderers renderer;
    // The comparison jobs need a workspace of their own. In the fixture's they would overwrite the
    // grid and list that the kept surface draws from.
    TSurfaceWorkspace otherWorkspace;
    TView3D other;
    other.Picture.SetPicture(PictureWidth, PictureHeight);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.alfa) + " " + row.beta + " " + row.d + " " + row.x1);
        TFieldTexts turned = texts;
        turned.EditAlfa = row.alfa;
        turned.EditBeta = row.beta;
        turned.EditD = row.d;
        turned.EditX1 = row.x1;
        turned.EditX2 = row.x2;
        turned.EditY1 = row.y1;
        turned.EditY2 = row.y2;
        SurfaceParams params = std::get<SurfaceParams>(ReadParams(turned));
        // No value means that the view was accepted and painted.
        EXPECT_EQ(RedrawKept(keptSurface, view, params, TPictureOptions{}, renderer), std::nullopt);
        ASSERT_EQ(RunSurfaceJob(turned, other, hooks, "/out/obr.bmp", nullptr, otherWorkspace),
                  TJobOutcome::Saved);
        EXPECT_EQ(PictureBytes(),
                  std::vector<std::uint8_t>(other.Picture.Bytes(),
                                            other.Picture.Bytes() + other.Picture.ByteCount()));
        // Only the view came from the new fields: the box is the kept one.
        EXPECT_EQ(params.DefX1, kept.DefX1);
    }

    SurfaceParams refused = kept;
    // 200 is above the limit of 180, and the other parameters are those of a job that succeeded,
    // so the vertical angle is the one thing to refuse.
    refused.Beta = 200;
    const std::optional<TJobMessage> message =
        RedrawKept(keptSurface, view, refused, TPictureOptions{}, renderer);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->Text, ViewAngleErrorText(TViewAngleError::Vertical));
}

// A sampling that leaves F of one sign everywhere says which, with the
// extreme value; three nodal points put nodes at -1, 0 and 1.
TEST_F(SurfaceJobTest, NoSurfaceTextNamesTheSignAndTheExtremeValue) {
    struct Row {
        const char* formula;
        std::optional<std::string> text;
    };
    // The extreme lies at the centre node: 0 + 1 = 1, then 0 - 0.5 = -0.5, then 0. Zero counts
    // with the negative side, so the third formula has one sign throughout, while the fourth has 0
    // at the centre and positive values at the other 26 nodes and does give triangles.
    const Row rows[] = {
        {"x^2+y^2+z^2+1", "No surface in this box: F > 0 at every node (smallest value 1)"},
        {"-(x^2+y^2+z^2)-0.5",
         "No surface in this box: F \u2264 0 at every node (largest value -0.5)"},
        {"-(x^2+y^2+z^2)", "No surface in this box: F \u2264 0 at every node (largest value 0)"},
        {"x^2+y^2+z^2", std::nullopt}, // F = 0 at the centre only: one node inside
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.formula);
        TFieldTexts texts;
        texts.EditRov = row.formula;
        texts.EditNodalPoints = "3";
        TJobStats stats;
        ASSERT_EQ(Run(texts, &stats), TJobOutcome::Saved);
        EXPECT_EQ(stats.Triangles == 0, row.text.has_value());
        // The text is worked out from the samples that Run has just left in the shared grid.
        EXPECT_EQ(NoSurfaceText(grid), row.text);
    }
}

// Numbers appear with the fewest digits that read back as the same double: 0.5 stays short, 2/29
// needs 16 significant digits, and 1e-300 takes an exponent where fixed decimals would show zero.
TEST(PointText, ShortestRoundTrip) {
    EXPECT_EQ(PointText({-1, -1, -1}), "at x = -1, y = -1, z = -1");
    EXPECT_EQ(PointText({2.0 / 29, 0.5, 1e-300}),
              "at x = 0.06896551724137931, y = 0.5, z = 1e-300");
}

} // namespace
} // namespace zeroset
