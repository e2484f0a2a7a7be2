// The job skeleton: what every style shares, whatever it makes. The fields,
// the save's failure and its reason, a lack of memory on the computing seam,
// and what the job hands back to its caller.
#include "app/Job.h"

#include "surface/GridStep.h"

#include <gtest/gtest.h>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zeroset {
namespace {

// Runs whole jobs through RunJob with in-memory hooks, so that no file is written and what a job
// saves, reports and returns can be checked. A TJobRecord owns everything one job needs and
// collects its messages and save count; the tests change its hooks, failure or request first, then
// call Run and read the record. Most tests loop over this array with a fresh record for each
// style, so that nothing carries over from one style to the next. Traced is not in the array, so
// these loops do not run it.
constexpr TJobStyle AllStyles[] = {TJobStyle::Classic, TJobStyle::ClassicDepth, TJobStyle::Shaded,
                                   TJobStyle::Mesh, TJobStyle::Section};

// One job of a style, with hooks that record what the job did.
struct TJobRecord {
    // The request points at this record's own view and workspace, and three of the hooks capture
    // this. A record must therefore stay where it was built: a copy would still refer to the
    // original's members.
    explicit TJobRecord(TJobStyle style) {
        request.Style = style;
        request.OutputPath = "/out/picture";
        request.View = &view;
        request.Workspace = &workspace;
        request.Picture.Width = 64;
        request.Picture.Height = 48;
        view.Picture.SetPicture(64, 48);
        // Compute is not set here; a test that wants to step into the computing assigns it after
        // construction and before Run.
        hooks = {
            .ShowView = [] {},
            .Repaint = [](int) { return true; },
            .Report = [this](const TJobMessage& message) { messages.push_back(message); },
            .Save =
                [this](const TPicture&) {
                    // Counted before the outcome is returned, so a failed save counts too. Picture
                    // and mesh saves share the counter, which lets one check serve every style.
                    ++saves;
                    return failure;
                },
            .SaveMesh =
                [this](const TMeshContent&) {
                    ++saves;
                    return failure;
                },
        };
    }

    TJobOutcome Run(const TFieldTexts& texts) { return RunJob(texts, request, hooks, result); }

    TView3D view;
    TSurfaceWorkspace workspace;
    TJobRequest request;
    TJobHooks hooks;
    TJobResult result;
    // As constructed it means that the save succeeded. Holding a string makes the save fail, even
    // when that string is empty.
    TSaveFailure failure;
    int saves = 0;
    std::vector<TJobMessage> messages;
};

// A sphere on nine nodal points: a few hundred triangles.
const TFieldTexts& SmallSphere() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for every caller.
    static const TFieldTexts texts = [] {
        TFieldTexts made;
        made.EditRov.assign("x^2+y^2+z^2-0.5");
        made.EditNodalPoints.assign("9");
        return made;
    }();
    return texts;
}

std::string StyleName(TJobStyle style) {
    switch (style) {
    case TJobStyle::Classic:
        return "classic";
    case TJobStyle::ClassicDepth:
        return "classic in depth order";
    case TJobStyle::Shaded:
        return "shaded";
    case TJobStyle::Mesh:
        return "mesh";
    case TJobStyle::Section:
        return "section";
    case TJobStyle::Traced:
        return "traced";
    }
    return "?";
}

TEST(Job, AFailedSaveNamesTheFileAndGivesTheWritersReasonOnItsOwnLine) {
    struct Row {
        TSaveFailure failure;
        std::string detail;
    };
    // The second row is a failure without a reason: the job must still fail and name the file,
    // with Detail left empty.
    const Row rows[] = {
        {std::string("No space left on device"), "No space left on device"},
        {std::string(), ""},
    };
    for (const TJobStyle style : AllStyles) {
        for (const Row& row : rows) {
            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict)
            // about operator+ chains on temporary strings.
            std::string trace = StyleName(style);
            trace.append(", reason \"").append(row.detail).append("\"");
            SCOPED_TRACE(trace);
            TJobRecord job(style);
            job.failure = row.failure;
            EXPECT_EQ(job.Run(SmallSphere()), TJobOutcome::Failed);
            // Exactly one attempt: a failed save is not tried again.
            EXPECT_EQ(job.saves, 1);
            ASSERT_EQ(job.messages.size(), 1u);
            EXPECT_EQ(job.messages[0].Kind, TMessageKind::Fault);
            EXPECT_EQ(job.messages[0].Text, "Cannot create file /out/picture.");
            EXPECT_EQ(job.messages[0].Detail, row.detail);
            EXPECT_FALSE(job.messages[0].Point.has_value());
        }
    }
}

TEST(Job, RunningOutOfMemoryWhileComputingFailsWithItsMessageAndSavesNothing) {
    for (const TJobStyle style : AllStyles) {
        SCOPED_TRACE(StyleName(style));
        TJobRecord job(style);
        // The first computing step compiles; the allocation fails in a later
        // one, as a big grid or mesh would.
        int steps = 0;
        // The count goes up before the throw and the second step is never run, so a final count of
        // 2 shows that the job asked for no further step after the failure.
        job.hooks.Compute = [&steps](const std::function<void()>& step) {
            if (++steps > 1) {
                throw std::bad_alloc();
            }
            step();
        };
        EXPECT_EQ(job.Run(SmallSphere()), TJobOutcome::Failed);
        EXPECT_EQ(steps, 2);
        EXPECT_EQ(job.saves, 0);
        ASSERT_EQ(job.messages.size(), 1u);
        EXPECT_EQ(job.messages[0].Text, "Not enough memory for this job.");
        EXPECT_EQ(job.messages[0].Kind, TMessageKind::Error);
        EXPECT_FALSE(job.messages[0].Point.has_value());
    }
}

TEST(Job, HandsBackWhatItReadSoThatNoCallerReadsTheFieldsAgain) {
    const TFieldTexts texts = SmallSphere();
    // Read separately from the same texts, as the reference for every style. std::get throws if
    // the fields did not read, which would fail the test here.
    const SurfaceParams expected = std::get<SurfaceParams>(ReadParams(texts));
    for (const TJobStyle style : AllStyles) {
        SCOPED_TRACE(StyleName(style));
        TJobRecord job(style);
        // A failed ASSERT leaves the whole test, not just this pass of the loop, so the remaining
        // styles would not be run.
        ASSERT_EQ(job.Run(texts), TJobOutcome::Saved);
        ASSERT_TRUE(job.result.Params.has_value());
        EXPECT_EQ(job.result.Params->Formula, expected.Formula);
        EXPECT_EQ(job.result.Params->NodalPoints, expected.NodalPoints);
        EXPECT_EQ(job.result.Params->Alfa, expected.Alfa);
        const bool classic = style == TJobStyle::Classic || style == TJobStyle::ClassicDepth;
        // Exact equality is meant: the classic styles must give the same value as GridStep on the
        // same parameters, and the others leave it at 0.
        EXPECT_EQ(job.result.GridStep, classic ? GridStep(expected) : 0.0);
        if (classic) {
            EXPECT_EQ(job.result.Classic.Nx, 9);
            EXPECT_EQ(job.result.Classic.Triangles, job.workspace.List.Count());
            EXPECT_GT(job.result.Classic.Triangles, 0);
        }
        if (style == TJobStyle::Section) {
            // Every pixel of the 64 x 48 picture, both sides of the sphere.
            const TSectionJobStats& section = job.result.Section;
            EXPECT_EQ(section.Inside + section.Outside + section.Undefined, 64u * 48u);
            EXPECT_GT(section.Inside, 0u);
            EXPECT_GT(section.Outside, 0u);
        }
    }
    // Fields that do not read leave nothing to hand back.
    TFieldTexts malformed = texts;
    // The decimal comma makes the number malformed; the other fields keep their good values, so
    // the single message must be about this one.
    malformed.EditD = "1,5";
    for (const TJobStyle style : AllStyles) {
        SCOPED_TRACE(StyleName(style));
        TJobRecord job(style);
        EXPECT_EQ(job.Run(malformed), TJobOutcome::Failed);
        EXPECT_FALSE(job.result.Params.has_value());
        ASSERT_EQ(job.messages.size(), 1u);
        EXPECT_EQ(job.messages[0].Text, "Center Dist: \"1,5\" is not a number.");
    }
}

TEST(Job, EveryStyleCompilesThroughTheCacheItIsGiven) {
    for (const TJobStyle style : AllStyles) {
        SCOPED_TRACE(StyleName(style));
        // One cache for each style, declared outside the loop over runs: three jobs with separate
        // records share it, so a count of 1 means that the second and third reused the first one's
        // compilation.
        TFormulaCache cache;
        for (int run = 0; run < 3; ++run) {
            TJobRecord job(style);
            job.request.Formula = &cache;
            EXPECT_EQ(job.Run(SmallSphere()), TJobOutcome::Saved);
        }
        EXPECT_EQ(cache.Compilations, 1);
        EXPECT_EQ(cache.Formula, SmallSphere().EditRov);
    }
}

TEST(JobMessages, TheBoxTitleFollowsTheKind) {
    // An Error has a fixed title, while a Fault takes the program name passed in.
    EXPECT_EQ(MessageTitle(TMessageKind::Error, "zeroset"), "Error");
    EXPECT_EQ(MessageTitle(TMessageKind::Fault, "zeroset"), "zeroset");
    EXPECT_EQ(CannotCreateMessage("a b.bmp", "why").Text, "Cannot create file a b.bmp.");
    EXPECT_EQ(CannotCreateMessage("a b.bmp", "why").Detail, "why");
}

} // namespace
} // namespace zeroset
