// The traced job without any window: its outline is the classic picture's
// for the same fields, its refusals read as the classic job's, and the hooks
// are called as the GUI and the command line expect.
#include "app/Job.h"
#include "app/JobMessages.h"
#include "app/SurfaceJob.h"
#include "common/StopRequest.h"
#include "common/Types.h"
#include "render/Picture.h"
#include "tests/support/Coverage.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zeroset {
namespace {

// What a job did through its hooks.
struct TRecord {
    int shows = 0;
    std::vector<int> repaints;
    std::vector<TJobMessage> messages;
    int saves = 0;
    bool repaintGoesOn = true;

    TJobHooks Hooks() {
        return {
            .ShowView = [this] { ++shows; },
            .Repaint =
                [this](int painted) {
                    repaints.push_back(painted);
                    return repaintGoesOn;
                },
            .Report = [this](const TJobMessage& message) { messages.push_back(message); },
            .Save =
                [this](const TPicture&) {
                    ++saves;
                    return TSaveFailure();
                },
        };
    }
};

TJobRequest TracedRequest(TView3D& view, int size, TClipRegion clip = TClipRegion::Box) {
    TPictureOptions options;
    options.Style = TPictureStyle::Traced;
    options.Width = size;
    options.Height = size;
    options.Clip = clip;
    return PictureJobRequest(options, view, "t.png");
}

TFieldTexts With(const char* formula, const char* alfa, const char* beta) {
    TFieldTexts texts;
    if (formula != nullptr) {
        texts.EditRov = formula;
    }
    if (alfa != nullptr) {
        texts.EditAlfa = alfa;
    }
    if (beta != nullptr) {
        texts.EditBeta = beta;
    }
    return texts;
}

// The same fields frame the same picture: every pixel the one style covers
// lies within a pixel of one the other covers, both ways, for surfaces that
// close inside the box on a fine grid. (Where a surface meets the box, the
// classic picture ends with its grid, which may stop up to a cell short of
// the box's upper faces; the traced one ends at the box.)
TEST(TracedJob, CoversWhatTheClassicPictureCoversToWithinOnePixel) {
    constexpr int Size = 160;
    const auto fine = [](const char* formula, const char* alfa, const char* beta) {
        TFieldTexts texts = With(formula, alfa, beta);
        texts.EditNodalPoints = "101";
        return texts;
    };
    const std::vector<TFieldTexts> jobs = {
        fine("x^2+y^2+z^2-0.25", nullptr, nullptr),
        fine("(x-0.2)^2+(y+0.1)^2+z^2-0.36", "240", "40"),
        fine("(x^2+y^2+z^2+0.5^2-0.2^2)^2-4*0.5^2*(x^2+y^2)", "30", "40"),
    };
    for (const TFieldTexts& texts : jobs) {
        SCOPED_TRACE(texts.EditRov + " at " + texts.EditAlfa);
        TRecord classic;
        TView3D classicView;
        classicView.Picture.SetPicture(Size, Size);
        TSurfaceWorkspace workspace;
        ASSERT_EQ(RunSurfaceJob(texts, classicView, classic.Hooks(), "c.bmp", nullptr, workspace),
                  TJobOutcome::Saved)
            << (classic.messages.empty() ? "" : classic.messages[0].Text);
        TRecord traced;
        TView3D tracedView;
        TJobResult result;
        ASSERT_EQ(RunJob(texts, TracedRequest(tracedView, Size), traced.Hooks(), result),
                  TJobOutcome::Saved);
        const std::vector<bool> a = test::Covered(classicView.Picture);
        const std::vector<bool> b = test::Covered(tracedView.Picture);
        EXPECT_EQ(test::FarFromTheOther(a, b, Size, Size, 1), 0);
        EXPECT_EQ(test::FarFromTheOther(b, a, Size, Size, 1), 0);
        EXPECT_GT(result.Traced.HitPixels, 0U);
        EXPECT_EQ(traced.shows, 1);
        EXPECT_EQ(traced.repaints, std::vector<int>{0});
        EXPECT_EQ(traced.saves, 1);
    }
}

// The fields are read, and refused, as the classic job reads them.
TEST(TracedJob, RefusesWhatTheClassicJobRefusesInItsWords) {
    const std::vector<TFieldTexts> refused = {
        With("x^2+", nullptr, nullptr),
        With(nullptr, "400", nullptr),
        With(nullptr, nullptr, "-5"),
    };
    for (const TFieldTexts& texts : refused) {
        SCOPED_TRACE(texts.EditRov + " at " + texts.EditAlfa + ", " + texts.EditBeta);
        TRecord classic;
        TView3D classicView;
        classicView.Picture.SetPicture(PictureWidth, PictureHeight);
        TSurfaceWorkspace workspace;
        EXPECT_EQ(RunSurfaceJob(texts, classicView, classic.Hooks(), "c.bmp", nullptr, workspace),
                  TJobOutcome::Failed);
        TRecord traced;
        TView3D tracedView;
        TJobResult result;
        EXPECT_EQ(RunJob(texts, TracedRequest(tracedView, 40), traced.Hooks(), result),
                  TJobOutcome::Failed)
            << (classic.messages.empty() ? "" : classic.messages[0].Text);
        ASSERT_EQ(traced.messages.size(), 1U);
        ASSERT_EQ(classic.messages.size(), 1U);
        EXPECT_EQ(traced.messages[0].Text, classic.messages[0].Text);
        EXPECT_EQ(traced.saves, 0);
    }
}

// The ball about the box's centre leaves out the corners of the box: a
// plane through the box is cut to a disc, fewer pixels than the box shows.
TEST(TracedJob, TheBallClipsLessThanTheBox) {
    const TFieldTexts texts = With("z-0.3*x", nullptr, nullptr);
    TJobResult box;
    TJobResult ball;
    TView3D boxView;
    TView3D ballView;
    TRecord record;
    ASSERT_EQ(RunJob(texts, TracedRequest(boxView, 80), record.Hooks(), box), TJobOutcome::Saved);
    ASSERT_EQ(RunJob(texts, TracedRequest(ballView, 80, TClipRegion::Sphere), record.Hooks(), ball),
              TJobOutcome::Saved);
    EXPECT_GT(ball.Traced.HitPixels, 0U);
    EXPECT_LT(ball.Traced.HitPixels, box.Traced.HitPixels);
    const std::vector<bool> inBall = test::Covered(ballView.Picture);
    const std::vector<bool> inBox = test::Covered(boxView.Picture);
    EXPECT_EQ(test::FarFromTheOther(inBall, inBox, 80, 80, 0), 0);
}

// A stop asked for while the rays are traced, or answered by the repaint,
// ends the job unsaved and without a message.
TEST(TracedJob, AStopLeavesNoFile) {
    const TFieldTexts texts = With("x^2+y^2+z^2-0.5", nullptr, nullptr);
    {
        TRecord record;
        record.repaintGoesOn = false;
        TView3D view;
        TJobResult result;
        EXPECT_EQ(RunJob(texts, TracedRequest(view, 40), record.Hooks(), result),
                  TJobOutcome::Stopped);
        EXPECT_EQ(record.saves, 0);
        EXPECT_TRUE(record.messages.empty());
    }
    {
        TRecord record;
        TJobHooks hooks = record.Hooks();
        int computed = 0;
        // The stop comes in while the tracing step runs (the formula's
        // compilation is the first step, the tracing the second).
        hooks.Compute = [&computed](const std::function<void()>& step) {
            if (++computed == 2) {
                RequestStop();
            }
            step();
        };
        TView3D view;
        TJobResult result;
        EXPECT_EQ(RunJob(texts, TracedRequest(view, 40), hooks, result), TJobOutcome::Stopped);
        ClearStopRequest();
        EXPECT_EQ(computed, 2);
        EXPECT_EQ(record.saves, 0);
        EXPECT_TRUE(record.messages.empty());
        EXPECT_TRUE(record.repaints.empty());
    }
}

} // namespace
} // namespace zeroset
