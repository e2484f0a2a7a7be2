// The mesh job on its own: its stages as the progress hook hears them, a stop
// while the file is written, and the figures of the sides.
#include "app/MeshJob.h"

#include "common/StopRequest.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zeroset {
namespace {

// Runs the mesh job with hooks that record what it reports instead of touching the disk. Each test
// builds a run, calls Run with field texts and options, then checks the outcome against the
// recorded progress, messages and file text. The hooks capture this object's address, so a run
// must stay where it was built: a copy's hooks would still fill the first one. The stop request
// outlives a run, so it is cleared both before the job and on destruction, or one test's stop
// would reach the next.
struct TMeshRun {
    TMeshRun() {
        hooks.Report = [this](const TJobMessage& message) { messages.push_back(message.Text); };
        hooks.Progress = [this](TMeshStage stage, double part) {
            progress.emplace_back(stage, part);
            // The report at 0.0 is let through, so the stop comes only once some part of the
            // writing has been reported.
            if (stopWhileWriting && stage == TMeshStage::Writing && part > 0.0) {
                RequestStop();
            }
        };
        hooks.SaveMesh = [this](const TMeshContent& content) -> TSaveFailure {
            std::ostringstream out;
            const bool written = content(out);
            // An empty text is still a failure, unlike nullopt, which means saved. The return also
            // comes before file is set, so partial output never shows there.
            if (!written) {
                return std::string();
            }
            file = out.str();
            return std::nullopt;
        };
    }
    ~TMeshRun() { ClearStopRequest(); }

    TJobOutcome Run(const TFieldTexts& texts, const TMeshJobOptions& options,
                    TMeshJobStats* stats = nullptr) {
        ClearStopRequest();
        return RunMeshJob(texts, options, hooks, "/out/mesh", stats);
    }

    TJobHooks hooks;
    bool stopWhileWriting = false;
    std::vector<std::pair<TMeshStage, double>> progress;
    std::vector<std::string> messages;
    std::string file;
};

TFieldTexts Sphere(const char* nodalPoints) {
    TFieldTexts texts;
    texts.EditRov.assign("x^2+y^2+z^2-0.5");
    texts.EditNodalPoints.assign(nodalPoints);
    return texts;
}

TEST(MeshJob, ProgressGoesThroughExtractingThenWritingEachFromItsStartToOne) {
    TMeshRun run;
    TMeshJobOptions options;
    options.Format = TMeshFormat::StlAscii;
    ASSERT_EQ(run.Run(Sphere("120"), options), TJobOutcome::Saved);
    EXPECT_TRUE(run.messages.empty());
    ASSERT_FALSE(run.progress.empty());
    // Extracting first, then writing, never back.
    std::size_t firstWrite = run.progress.size();
    // firstWrite equal to the size means no writing heard yet. With two extracting reports and
    // then two writing ones it starts at 4 and becomes 2 at n = 2.
    for (std::size_t n = 0; n < run.progress.size(); ++n) {
        if (run.progress[n].first == TMeshStage::Writing && firstWrite == run.progress.size()) {
            firstWrite = n;
        }
        if (n >= firstWrite) {
            EXPECT_EQ(run.progress[n].first, TMeshStage::Writing) << n;
        }
        // Parts are compared only within one stage, because the part starts again from 0 when
        // writing begins.
        if (n > 0 && run.progress[n].first == run.progress[n - 1].first) {
            EXPECT_GE(run.progress[n].second, run.progress[n - 1].second) << n;
        }
        EXPECT_GE(run.progress[n].second, 0.0);
        EXPECT_LE(run.progress[n].second, 1.0);
    }
    ASSERT_GT(firstWrite, 0u);
    // Must hold before progress[firstWrite] is read below; otherwise the index would be past the
    // end.
    ASSERT_LT(firstWrite, run.progress.size());
    EXPECT_EQ(run.progress[firstWrite].second, 0.0);
    EXPECT_EQ(run.progress.back().second, 1.0);
    // The file is big enough for the writing stage to be heard in between.
    EXPECT_GT(run.progress.size() - firstWrite, 2u);
}

TEST(MeshJob, AStopWhileWritingEndsTheJobSilentlyWithNothingWritten) {
    TMeshRun run;
    run.stopWhileWriting = true;
    TMeshJobOptions options;
    options.Format = TMeshFormat::StlAscii;
    EXPECT_EQ(run.Run(Sphere("120"), options), TJobOutcome::Stopped);
    EXPECT_TRUE(run.messages.empty());
    EXPECT_TRUE(run.file.empty());
    EXPECT_NE(run.progress.back().second, 1.0);
}

TEST(MeshJob, FiguresCountTheOpenSidesOfTheSurface) {
    struct Row {
        const char* name;
        const char* formula;
        bool closed;
        bool expectClosed;
    };
    const Row rows[] = {
        {"a sphere inside the box", "x^2+y^2+z^2-0.5", false, true},
        {"a plane cut by the box", "x+y+z-0.1", false, false},
        {"the plane capped at the box", "x+y+z-0.1", true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TMeshRun run;
        // Only the 15 nodal points are kept from here; the row's formula replaces the sphere's.
        TFieldTexts texts = Sphere("15");
        texts.EditRov.assign(row.formula);
        TMeshJobOptions options;
        options.Format = TMeshFormat::Ply;
        options.Closed = row.closed;
        TMeshJobStats stats;
        ASSERT_EQ(run.Run(texts, options, &stats), TJobOutcome::Saved);
        EXPECT_GT(stats.Triangles, 0u);
        EXPECT_GT(stats.Vertices, 0u);
        EXPECT_EQ(stats.Closed, row.expectClosed);
        EXPECT_EQ(stats.OpenEdges == 0, row.expectClosed);
        // Ties the figures to the output: the face count in the PLY header must be the reported
        // number of triangles.
        EXPECT_NE(run.file.find("element face " + std::to_string(stats.Triangles)),
                  std::string::npos);
    }
}

} // namespace
} // namespace zeroset
