// The shaded job without any window: its refusals and faults read as the
// classic job's, its picture takes the size it is given, its outline is the
// classic picture's, and the hooks are called as the GUI and the command line
// expect.
#include "app/ShadedJob.h"

#include "app/JobMessages.h"
#include "app/SurfaceJob.h"
#include "common/StopRequest.h"
#include "common/Types.h"
#include "render/Picture.h"
#include "surface/Mesh.h"
#include "surface/SurfaceError.h"
#include "tests/support/Coverage.h"

#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace zeroset {
namespace {

// What a job did through its hooks.
struct TRecord {
    int shows = 0;
    // The argument of each Repaint call, in order, so a test can check both how often it was
    // called and with what.
    std::vector<int> repaints;
    std::vector<TJobMessage> messages;
    // A copy of the picture's bytes for each call of Save, made at the time of the call, so later
    // drawing into the view cannot change it.
    std::vector<std::vector<std::uint8_t>> saved;
    // What Repaint answers; false makes the job end as Stopped.
    bool repaintGoesOn = true;
    // Chooses the answer of Save; the picture is recorded either way.
    bool saveSucceeds = true;

    // The hooks hold a pointer to this record, so it must outlive the job and stay in place while
    // the hooks are in use. The two switches are read at each call, so they may be set before or
    // after this.
    TJobHooks Hooks() {
        return {
            .ShowView = [this] { ++shows; },
            .Repaint =
                [this](int painted) {
                    // Recorded before the answer, so the call that stops a job is in the list too.
                    repaints.push_back(painted);
                    return repaintGoesOn;
                },
            .Report = [this](const TJobMessage& message) { messages.push_back(message); },
            .Save =
                [this](const TPicture& picture) {
                    saved.emplace_back(picture.Bytes(), picture.Bytes() + picture.ByteCount());
                    // A default-built TSaveFailure stands for success and one built from a text
                    // for failure, even when the text has nothing to say.
                    return saveSucceeds ? TSaveFailure() : TSaveFailure("");
                },
        };
    }
};

// The default size is the one the tests give the classic picture, which lets the two be compared
// pixel by pixel.
TPictureOptions ShadedOptions(int width = PictureWidth, int height = PictureHeight) {
    TPictureOptions options;
    options.Style = TPictureStyle::Shaded;
    options.Width = width;
    options.Height = height;
    return options;
}

// A pointer to member names the field to set, so a table row can change any text field of
// TFieldTexts without a function of its own.
struct TFieldText {
    std::string TFieldTexts::*Field;
    const char* Text;
};

// Starts from the default texts and replaces only those listed, so a test names just what matters
// to it. If a field is listed twice, the later text stays.
TFieldTexts With(std::initializer_list<TFieldText> texts) {
    TFieldTexts fields;
    for (const TFieldText& text : texts) {
        fields.*text.Field = text.Text;
    }
    return fields;
}

struct TFailure {
    const char* name;
    std::vector<TFieldText> texts;
    // Empty: the classic job's message for the same fields.
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct. It must stay in the namespace of TFailure.
void PrintTo(const TFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class ShadedJobFailure : public ::testing::TestWithParam<TFailure> {};

// Runs the shaded job on texts that must fail, then compares its single message either with the
// fixed text of the case or, when there is none, with what the classic job reports for the same
// fields.
TEST_P(ShadedJobFailure, EndsWithTheClassicJobsMessageOrTheMeshLimit) {
    TFieldTexts texts;
    for (const TFieldText& text : GetParam().texts) {
        texts.*text.Field = text.Text;
    }
    TRecord shaded;
    TView3D shadedView;
    EXPECT_EQ(RunShadedJob(texts, ShadedOptions(), shadedView, shaded.Hooks(), "out.png"),
              TJobOutcome::Failed);
    // An ASSERT, because messages[0] is read below and would not exist in an empty list.
    ASSERT_EQ(shaded.messages.size(), 1U);
    EXPECT_TRUE(shaded.saved.empty());
    EXPECT_TRUE(shaded.repaints.empty());
    if (!GetParam().message.empty()) {
        EXPECT_EQ(shaded.messages[0].Text, GetParam().message);
        EXPECT_EQ(shaded.messages[0].Kind, TMessageKind::Error);
        // The shaded job has its own wording for these cases, so there is no classic message to
        // compare with.
        return;
    }
    TRecord classic;
    TView3D classicView;
    // The classic view gets its size here by hand; the shaded job takes its size from the options.
    classicView.Picture.SetPicture(PictureWidth, PictureHeight);
    TSurfaceWorkspace workspace;
    EXPECT_EQ(RunSurfaceJob(texts, classicView, classic.Hooks(), "out.png", nullptr, workspace),
              TJobOutcome::Failed);
    ASSERT_EQ(classic.messages.size(), 1U);
    EXPECT_EQ(shaded.messages[0].Text, classic.messages[0].Text);
    EXPECT_EQ(shaded.messages[0].Kind, classic.messages[0].Kind);
    // Point is optional: the messages agree when both have the same one or neither has any.
    EXPECT_EQ(shaded.messages[0].Point, classic.messages[0].Point);
}

const char* const ShadedLimit =
    "For a shaded picture, No of Nodal Points must be between 2 and 16001.";

// The closing lambda turns each name into part of a test name, so names must be unique and made of
// letters and digits. Among the cases, 6O ends in the letter O, and exp(-1000*x) at x = -1 is
// exp(1000), far beyond the largest double, about exp(709).
INSTANTIATE_TEST_SUITE_P(
    Fields, ShadedJobFailure,
    ::testing::Values(
        TFailure{"MalformedAngle", {{&TFieldTexts::EditAlfa, "6O"}}, ""},
        TFailure{"OverflowingBox", {{&TFieldTexts::EditDefX1, "2e38"}}, ""},
        TFailure{"UnclosedParenthesis", {{&TFieldTexts::EditRov, "(x+y"}}, ""},
        TFailure{"LogarithmAtTheFirstNode", {{&TFieldTexts::EditRov, "ln(x)"}}, ""},
        TFailure{"ExpOverflowAtANode", {{&TFieldTexts::EditRov, "exp(-1000*x)"}}, ""},
        TFailure{"EmptyBox",
                 {{&TFieldTexts::EditDefX2, "-1"},
                  {&TFieldTexts::EditDefY2, "-1"},
                  {&TFieldTexts::EditDefZ2, "-1"}},
                 ""},
        TFailure{"FlatWindow", {{&TFieldTexts::EditX2, "-1.5"}}, ""},
        TFailure{"VerticalAngleBeyond180", {{&TFieldTexts::EditBeta, "181"}}, ""},
        TFailure{"HorizontalAngleZero", {{&TFieldTexts::EditAlfa, "0"}}, ""},
        TFailure{"OneNodalPoint", {{&TFieldTexts::EditNodalPoints, "1"}}, ShadedLimit},
        TFailure{"BeyondTheMeshLimit", {{&TFieldTexts::EditNodalPoints, "16002"}}, ShadedLimit}),
    [](const auto& row) { return std::string(row.param.name); });

// The shaded style speaks of the picture where the mesh job speaks of the
// mesh; an empty box reads as in every other job.
TEST(ShadedJob, WordsTheMeshRefusalsForThePicture) {
    struct TCase {
        TMeshError refusal;
        std::string text;
    };
    const TCase cases[] = {
        {TMeshError::NodalPointsOutOfRange,
         "For a shaded picture, No of Nodal Points must be between 2 and 16001."},
        {TMeshError::TooLarge,
         "The shaded picture would not fit in memory; use fewer nodal points."},
        {TMeshError::EmptyDefinitionSet,
         std::string(SurfaceErrorText(TSurfaceError::EmptyDefinitionSet))},
    };
    for (const TCase& c : cases) {
        // The wording is asked for directly, without a job, so the TooLarge case needs no mesh
        // that really exhausts memory.
        const TJobMessage message = ShadedRefusalMessage(c.refusal);
        EXPECT_EQ(message.Text, c.text);
        EXPECT_EQ(message.Kind, TMessageKind::Error);
        EXPECT_TRUE(message.Detail.empty());
        EXPECT_FALSE(message.Point.has_value());
    }
}

TEST(ShadedJob, CoversWhatTheClassicPictureCoversToWithinTwoPixels) {
    const std::vector<TFieldTexts> jobs = {
        TFieldTexts{},
        With({{&TFieldTexts::EditAlfa, "240"}}),
        With({{&TFieldTexts::EditRov, "x^2+y^2+z^2-0.25"}, {&TFieldTexts::EditNodalPoints, "101"}}),
        With({{&TFieldTexts::EditRov, "sin(3*x)*cos(3*y)-z"},
              {&TFieldTexts::EditAlfa, "30"},
              {&TFieldTexts::EditBeta, "40"}}),
    };
    for (const TFieldTexts& texts : jobs) {
        // Names the formula and angle in each failure below, since all the jobs run through the
        // same lines.
        SCOPED_TRACE(texts.EditRov + " at " + texts.EditAlfa);
        TRecord classic;
        TView3D classicView;
        classicView.Picture.SetPicture(PictureWidth, PictureHeight);
        TSurfaceWorkspace workspace;
        ASSERT_EQ(RunSurfaceJob(texts, classicView, classic.Hooks(), "c.bmp", nullptr, workspace),
                  TJobOutcome::Saved);
        TRecord shaded;
        TView3D shadedView;
        TShadedJobStats stats;
        ASSERT_EQ(RunShadedJob(texts, ShadedOptions(), shadedView, shaded.Hooks(), "s.png", &stats),
                  TJobOutcome::Saved);
        const std::vector<bool> a = test::Covered(classicView.Picture);
        const std::vector<bool> b = test::Covered(shadedView.Picture);
        // Each call measures one picture against the other, so both orders are needed: a shaded
        // picture with a part missing and one with a part too many fail in different calls.
        EXPECT_EQ(test::FarFromTheOther(a, b, PictureWidth, PictureHeight, 2), 0);
        EXPECT_EQ(test::FarFromTheOther(b, a, PictureWidth, PictureHeight, 2), 0);
        // Two blank pictures would agree perfectly; this rules that out.
        EXPECT_GT(stats.Picture.Visible, 0U);
    }
}

// A shaded job that makes no triangle says why in the classic job's words,
// from the same extreme value: ten nodal points put no node on 0, so the
// smallest value is a sum of rounded squares that only the same nodes give.
// With three, F = -0 at the centre reads as 0.
TEST(ShadedJob, NoSurfaceTextIsTheClassicJobsAtTheSameNodes) {
    struct Row {
        const char* formula;
        const char* nodalPoints;
        bool noSurface;
        std::optional<std::string> text; // nullopt: the classic job's own text
    };
    // Three nodal points on -1 to 1 put a node at the origin, where the first formula is exactly
    // 1. With ten the nodes nearest to 0 are at 1/9 and -1/9, so the smallest value is about 1 +
    // 3/81 = 1.037, and its exact digits are left to the classic job.
    const Row rows[] = {
        {"x^2+y^2+z^2+1", "10", true, std::nullopt},
        {"-(x^2+y^2+z^2)-0.5", "10", true, std::nullopt},
        {"x^2+y^2+z^2+1", "3", true,
         "No surface in this box: F > 0 at every node (smallest value 1)"},
        {"-(x^2+y^2+z^2)", "3", true,
         "No surface in this box: F \u2264 0 at every node (largest value 0)"},
        {"x^2+y^2+z^2-0.5", "10", false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.formula) + " on " + row.nodalPoints);
        const TFieldTexts texts = With({{&TFieldTexts::EditRov, row.formula},
                                        {&TFieldTexts::EditNodalPoints, row.nodalPoints}});
        TRecord classic;
        TView3D classicView;
        TJobStats classicStats;
        TSurfaceWorkspace workspace;
        ASSERT_EQ(
            RunSurfaceJob(texts, classicView, classic.Hooks(), "c.bmp", &classicStats, workspace),
            TJobOutcome::Saved);
        // NoSurfaceText reads the grid that the classic job left in the workspace, so this must
        // follow that run and precede any other use of the workspace.
        const std::optional<std::string> expected =
            row.text ? row.text : NoSurfaceText(workspace.Grid);
        // Checks the row's own claim, so that a missing text on both sides cannot pass for
        // agreement where a message is due.
        EXPECT_EQ(expected.has_value(), row.noSurface);
        TRecord shaded;
        TView3D shadedView;
        TShadedJobStats stats;
        ASSERT_EQ(RunShadedJob(texts, ShadedOptions(), shadedView, shaded.Hooks(), "s.png", &stats),
                  TJobOutcome::Saved);
        EXPECT_EQ(stats.Triangles == 0, classicStats.Triangles == 0);
        EXPECT_EQ(NoSurfaceText(stats), expected);
        // Matters for the rows with a fixed text: the classic job must give the same words as the
        // shaded one.
        EXPECT_EQ(NoSurfaceText(workspace.Grid), expected);
    }
    // The texts from a range alone, and none from an empty one.
    TShadedJobStats positive;
    // The smallest and the largest sample. With 2.5 above 0 the whole range is positive, and the
    // text quotes the end nearest to 0.
    positive.Samples = {2.5, 7.0};
    EXPECT_EQ(NoSurfaceText(positive),
              "No surface in this box: F > 0 at every node (smallest value 2.5)");
    TShadedJobStats negative;
    // Here the largest value, -0.25, is the end nearest to 0 and the one quoted.
    negative.Samples = {-7.0, -0.25};
    EXPECT_EQ(NoSurfaceText(negative),
              "No surface in this box: F \u2264 0 at every node (largest value -0.25)");
    // Fresh stats hold no samples, so there is no extreme value to quote and no text.
    EXPECT_EQ(NoSurfaceText(TShadedJobStats{}), std::nullopt);
}

TEST(ShadedJob, DrawsAtTheSizeItIsGivenCallsTheHooksOnceAndFillsThePaintList) {
    TRecord record;
    TView3D view;
    TShadedJobStats stats;
    TPaintList list;
    const TFieldTexts texts =
        With({{&TFieldTexts::EditRov, "x^2+y^2+z^2-0.5"}, {&TFieldTexts::EditNodalPoints, "11"}});
    ASSERT_EQ(
        RunShadedJob(texts, ShadedOptions(320, 200), view, record.Hooks(), "s.png", &stats, &list),
        TJobOutcome::Saved);
    EXPECT_TRUE(record.messages.empty());
    EXPECT_EQ(record.shows, 1);
    EXPECT_EQ(view.Picture.Width(), 320);
    EXPECT_EQ(view.Picture.Height(), 200);
    ASSERT_EQ(record.saved.size(), 1U);
    // Three bytes a pixel and no padding between rows: 320 * 200 * 3 = 192000.
    EXPECT_EQ(record.saved[0].size(), 320U * 200U * 3U);
    EXPECT_EQ(stats.Nx, 11);
    EXPECT_EQ(stats.Triangles, 440U);
    // One repaint for the whole job, with the number of all the mesh's triangles and not only of
    // the visible ones.
    EXPECT_EQ(record.repaints, std::vector<int>{440});
    // The sphere at 11 nodal points has large triangles: edges by default.
    EXPECT_TRUE(stats.Picture.Edges);
    EXPECT_EQ(list.Width, 320);
    EXPECT_EQ(list.Height, 200);
    // The paint list, by contrast, holds just the triangles that are visible.
    EXPECT_EQ(list.Triangles.size(), stats.Picture.Visible);
    // Nodal points beyond the classic limit of 101 are the mesh's to take.
    const TFieldTexts fine =
        With({{&TFieldTexts::EditRov, "x^2+y^2+z^2-0.5"}, {&TFieldTexts::EditNodalPoints, "151"}});
    // The record is used a second time, so its counts now cover both jobs and are not checked
    // again.
    ASSERT_EQ(RunShadedJob(fine, ShadedOptions(), view, record.Hooks(), "s.png", &stats),
              TJobOutcome::Saved);
    EXPECT_EQ(stats.Nx, 151);
    // The options are the same as before apart from the size, so it is the finer mesh that turns
    // the default edges off.
    EXPECT_FALSE(stats.Picture.Edges);
}

TEST(ShadedJob, AStopOrAFailedSaveLeavesNoFile) {
    const TFieldTexts texts = With({{&TFieldTexts::EditNodalPoints, "11"}});
    {
        TRecord record;
        // First way to stop: the Repaint hook answers false, which must keep the job from reaching
        // Save. A stop is no error, so no message is expected either.
        record.repaintGoesOn = false;
        TView3D view;
        EXPECT_EQ(RunShadedJob(texts, ShadedOptions(), view, record.Hooks(), "s.png"),
                  TJobOutcome::Stopped);
        EXPECT_TRUE(record.saved.empty());
        EXPECT_TRUE(record.messages.empty());
    }
    {
        TRecord record;
        TView3D view;
        // Second way: the request is already there when the job starts. It lives outside the
        // record and the view.
        RequestStop();
        // An EXPECT and not an ASSERT, so that a failure still goes on to clear the request.
        EXPECT_EQ(RunShadedJob(texts, ShadedOptions(), view, record.Hooks(), "s.png"),
                  TJobOutcome::Stopped);
        // Without this the request would remain and stop the next job below.
        ClearStopRequest();
        EXPECT_TRUE(record.saved.empty());
        EXPECT_TRUE(record.messages.empty());
    }
    {
        TRecord record;
        record.saveSucceeds = false;
        TView3D view;
        EXPECT_EQ(RunShadedJob(texts, ShadedOptions(), view, record.Hooks(), "/out/s.png"),
                  TJobOutcome::Failed);
        ASSERT_EQ(record.messages.size(), 1U);
        // A failed save is a Fault, while the refused fields above are reported as an Error; the
        // text names the path just as it was passed to the job.
        EXPECT_EQ(record.messages[0].Kind, TMessageKind::Fault);
        EXPECT_EQ(record.messages[0].Text, "Cannot create file /out/s.png.");
    }
}

} // namespace
} // namespace zeroset
