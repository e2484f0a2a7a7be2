// Sequences of frames: the value of each frame, the file name patterns, and
// the rule that makes a sequence worth having: every frame is the picture a
// single job with the parameter set to that frame's value draws, bit for bit.
#include "app/Frames.h"

#include "app/Job.h"
#include "app/SurfaceJob.h"
#include "common/ArithmeticFault.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <variant>
#include <vector>

namespace zeroset {
namespace {

// Checks a sequence from its text to its pictures: a sweep is parsed, gives a value for a frame
// number, and that value becomes the text put into the parameter's field before the frame's job
// runs. The parsers return either the parsed thing or a message, and this helper turns a message
// into a test failure and an empty sweep. FramesTest runs the sequence with one view, workspace
// and formula cache, and compares the saved pictures with jobs that share nothing. Its hooks
// append to the fixture's vectors, so a test calls Run once.
TFrameSweep Sweep(std::string_view text) {
    auto sweep = ParseFrameSweep(text);
    if (auto* why = std::get_if<std::string>(&sweep)) {
        ADD_FAILURE() << text << ": " << *why;
        return {};
    }
    return std::get<TFrameSweep>(sweep);
}

TEST(FrameSweep, ReadsNameRangeAndCount) {
    const TFrameSweep sweep = Sweep("T=-1.5:2e-1:60");
    // An upper-case T in the text leads to the same parameter as t.
    EXPECT_EQ(sweep.Parameter, FindParameter("t"));
    EXPECT_EQ(sweep.From, -1.5);
    EXPECT_EQ(sweep.To, RoundToReal48(0.2L)); // read as the field reads it
    EXPECT_EQ(sweep.Count, 60);
    // The greatest count is itself allowed; the refusals below include 100001. Equal ends are no
    // error either.
    EXPECT_EQ(Sweep("k=1:1:100000").Count, MaxFrames);
}

TEST(FrameSweep, RefusesWhatIsNoSweep) {
    struct TRow {
        const char* Text;
        const char* Why;
    };
    // Messages are compared whole and quote the offending part, so a change of wording has to be
    // made here too. The counts 0 and 100001 lie just outside the range, and 99999999999, too big
    // for a 32-bit int, must get the same refusal and not wrap into an accepted count.
    const TRow rows[] = {
        {"t", "--frames takes NAME=FROM:TO:COUNT, not 't'"},
        {"t=0:1", "--frames takes NAME=FROM:TO:COUNT, not 't=0:1'"},
        {"t=0:1:2:3", "--frames takes NAME=FROM:TO:COUNT, not 't=0:1:2:3'"},
        {"x=0:1:2", "--frames: 'x' is no parameter; the parameters are k, n, r, s and t"},
        {"=0:1:2", "--frames: '' is no parameter; the parameters are k, n, r, s and t"},
        {"t=0,5:1:2", "--frames: FROM \"0,5\" is not a number"},
        {"t=0:one:2", "--frames: TO \"one\" is not a number"},
        {"t=0:1:", "--frames: COUNT must be a whole number from 1 to 100000, not ''"},
        {"t=0:1:0", "--frames: COUNT must be a whole number from 1 to 100000, not '0'"},
        {"t=0:1:-3", "--frames: COUNT must be a whole number from 1 to 100000, not '-3'"},
        {"t=0:1:2.5", "--frames: COUNT must be a whole number from 1 to 100000, not '2.5'"},
        {"t=0:1:100001", "--frames: COUNT must be a whole number from 1 to 100000, not '100001'"},
        {"t=0:1:99999999999",
         "--frames: COUNT must be a whole number from 1 to 100000, not '99999999999'"},
    };
    for (const TRow& row : rows) {
        const auto sweep = ParseFrameSweep(row.Text);
        ASSERT_TRUE(std::holds_alternative<std::string>(sweep)) << row.Text;
        EXPECT_EQ(std::get<std::string>(sweep), row.Why);
    }
    // A well-formed number beyond the range of the 6-byte real, about 1.7e38, is an arithmetic
    // fault and not a message, so callers have to expect both.
    EXPECT_THROW(ParseFrameSweep("t=0:1e39:2"), TArithmeticFault);
}

TEST(FrameValue, StartsAndEndsExactlyAndStepsEvenly) {
    // The ends are FROM and TO exactly, even where FROM + (TO - FROM) is not TO.
    const TFrameSweep awkward = Sweep("t=0.3:1e-7:7");
    EXPECT_EQ(FrameValue(awkward, 0), awkward.From);
    EXPECT_EQ(FrameValue(awkward, 6), awkward.To);
    // Proves that the chosen sweep is awkward: if this sum did give TO, the check above would pass
    // even without special care for the last frame.
    EXPECT_NE(awkward.From + (awkward.To - awkward.From), awkward.To);
    // In between: FROM + ((TO - FROM) * i) / (COUNT - 1), then the 6-byte rounding.
    for (int i = 1; i < 6; ++i) {
        // Multiplied first and divided by 6 afterwards, as in FrameValue; another order can round
        // differently, and the comparison is exact.
        const double step = (awkward.To - awkward.From) * i;
        EXPECT_EQ(FrameValue(awkward, i), RoundToReal48(awkward.From + step / 6)) << i;
    }
    const TFrameSweep even = Sweep("k=-1:1:5");
    std::vector<double> values;
    for (int i = 0; i < even.Count; ++i) {
        values.push_back(FrameValue(even, i));
    }
    // Worked through: -1 + (2 * i) / 4 gives -0.5 for i = 1 and 0.5 for i = 3.
    EXPECT_EQ(values, (std::vector<double>{-1.0, -0.5, 0.0, 0.5, 1.0}));
    // One frame is FROM; a falling sweep falls.
    EXPECT_EQ(FrameValue(Sweep("r=3:9:1"), 0), 3.0);
    // The middle of three frames: 2 + (-4 * 1) / 2 = 0. With a single frame, as above, COUNT - 1
    // would be a divisor of 0.
    EXPECT_EQ(FrameValue(Sweep("r=2:-2:3"), 1), 0.0);
}

// What a frame puts into the field reads back as the frame's value: the
// single job run with that text sees the same number.
TEST(FrameValue, ItsTextReadsBackAsTheSameValue) {
    // The sweeps mix short steps with magnitudes from 1e30 down to 7.25e-20, so a text with too
    // few digits would show up as a changed value.
    for (const char* text : {"t=0:1:61", "t=-3.3:1e-7:997", "k=1e30:-7.25e-20:101"}) {
        const TFrameSweep sweep = Sweep(text);
        for (int i = 0; i < sweep.Count; ++i) {
            const double value = FrameValue(sweep, i);
            ASSERT_EQ(ParseReal48(FrameText(value)), value) << text << " frame " << i;
        }
    }
}

TEST(FramePattern, CountersAndLiterals) {
    struct TRow {
        const char* Pattern;
        int Frame;
        const char* Path;
    };
    // The width is a minimum: 7 is padded to 007 while 1234 keeps its four digits. Padding is with
    // spaces unless a 0 leads the width, and %% stands for one percent sign, so %%%02d%% with 3
    // becomes %03%.
    const TRow rows[] = {
        {"frame_%03d.png", 7, "frame_007.png"},
        {"frame_%03d.png", 1234, "frame_1234.png"},
        {"f%d.bmp", 0, "f0.bmp"},
        {"f%d.bmp", 59, "f59.bmp"},
        {"f%4d.bmp", 12, "f  12.bmp"},
        {"%%%02d%%.stl", 3, "%03%.stl"},
        {"100%%/%09d", 5, "100%/000000005"},
    };
    for (const TRow& row : rows) {
        const auto pattern = ParseFramePattern(row.Pattern);
        // The std::get in the message runs only on failure, when the variant does hold the text;
        // on a parsed pattern it would throw.
        ASSERT_TRUE(std::holds_alternative<TFramePattern>(pattern))
            << row.Pattern << ": " << std::get<std::string>(pattern);
        EXPECT_EQ(FramePath(std::get<TFramePattern>(pattern), row.Frame), row.Path);
    }
}

TEST(FramePattern, RefusesAnythingButOneCounter) {
    // An escaped percent sign is no counter, so 100%%.png is refused just as a name without any
    // percent sign is.
    const char* const noCounter[] = {"frame.png", "100%%.png", ""};
    for (const char* text : noCounter) {
        const auto pattern = ParseFramePattern(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(pattern)) << text;
        EXPECT_NE(std::get<std::string>(pattern).find("needs a counter"), std::string::npos);
    }
    const char* const twoCounters[] = {"%d_%d.png", "%03d%3d"};
    for (const char* text : twoCounters) {
        const auto pattern = ParseFramePattern(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(pattern)) << text;
        EXPECT_NE(std::get<std::string>(pattern).find("more than one counter"), std::string::npos);
    }
    // Everything printf would read as something else, or as undefined.
    const char* const others[] = {"%s.png", "%n%d",  "%x.png", "%-3d",   "%+d",  "% d",
                                  "%.3d",   "%ld",   "%lld",   "%*d",    "%1$d", "frame%",
                                  "%03",    "%0 3d", "%i",     "%u.png", "%%%",  "%D"};
    // One bad conversion is enough: %n%d is refused although a valid counter follows. In %%% the
    // first two make a literal percent sign and the third is left with nothing after it.
    for (const char* text : others) {
        const auto pattern = ParseFramePattern(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(pattern)) << text;
        EXPECT_NE(std::get<std::string>(pattern).find("only one counter"), std::string::npos)
            << text;
    }
    // The last two widths check that leading zeros do not hide a long number and that digits too
    // many for an int are still seen as too wide, not wrapped to a small width.
    for (const char* text : {"%010d", "%0123456789d", "%99999999999999999999d"}) {
        const auto pattern = ParseFramePattern(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(pattern)) << text;
        EXPECT_NE(std::get<std::string>(pattern).find("wider than 9"), std::string::npos) << text;
    }
}

// The pictures of a sequence against single jobs with the frame's text in
// the parameter's field, as --set would put it there.
class FramesTest : public ::testing::Test {
protected:
    // The hooks keep references to both arguments, so these must outlive the job that uses the
    // hooks.
    static TJobHooks Hooks(std::vector<std::uint8_t>& bytes, std::vector<std::string>& messages) {
        return {
            .ShowView = [] {},
            .Repaint = [](int) { return true; },
            .Report = [&messages](const TJobMessage& message) { messages.push_back(message.Text); },
            .Save =
                [&bytes](const TPicture& picture) {
                    bytes.assign(picture.Bytes(), picture.Bytes() + picture.ByteCount());
                    return TSaveFailure();
                },
        };
    }

    // A job of style with fields, on its own: a formula cache and a
    // workspace of its own.
    static TJobOutcome Job(const TFieldTexts& fields, TJobStyle style, TView3D& view,
                           TSurfaceWorkspace& workspace, TFormulaCache* formula,
                           std::vector<std::uint8_t>& bytes, std::vector<std::string>& messages) {
        // Shared by the sequence and the single jobs, so that the two differ just in what is
        // passed in: a null formula means no cache from outside.
        TJobRequest request;
        request.Style = style;
        request.OutputPath = "frame.bmp";
        request.View = &view;
        request.Workspace = &workspace;
        request.Formula = formula;
        TJobResult result;
        return RunJob(fields, request, Hooks(bytes, messages), result);
    }

    static std::vector<std::uint8_t> Single(const TFieldTexts& fields,
                                            TJobStyle style = TJobStyle::Classic) {
        // Nothing here comes from the sequence, which makes the result an independent expectation
        // for a frame.
        TView3D view;
        view.Picture.SetPicture(PictureWidth, PictureHeight);
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> messages;
        TSurfaceWorkspace workspace;
        EXPECT_EQ(Job(fields, style, view, workspace, nullptr, bytes, messages),
                  TJobOutcome::Saved);
        return bytes;
    }

    // Runs the sequence; frames holds each saved picture, messages the
    // jobs' messages.
    TFramesResult Run(const TFieldTexts& fields, const TFrameSweep& sweep,
                      TJobStyle style = TJobStyle::Classic) {
        // Declared outside the hook and so reused by all frames: anything a frame leaves behind in
        // them that alters the next picture makes the comparison with Single fail.
        TView3D view;
        view.Picture.SetPicture(PictureWidth, PictureHeight);
        TSurfaceWorkspace workspace;
        TFrameHooks hooks;
        hooks.Progress = [this](int done) { progress.push_back(done); };
        hooks.Job = [&](int frame, const TFieldTexts& frameFields, TFormulaCache& formula) {
            // Frames arrive in order from 0, and since a failed frame ends the run, the number of
            // pictures saved so far is the number of the current frame.
            EXPECT_EQ(frame, static_cast<int>(frames.size()));
            // Reads the field that the sweep's parameter points to; -> binds tighter than .*, so
            // no parentheses are needed. Recorded before the job runs, so a failing frame leaves
            // its text here but no picture.
            texts.push_back(frameFields.*sweep.Parameter->Text);
            std::vector<std::uint8_t> bytes;
            const TJobOutcome outcome =
                Job(frameFields, style, view, workspace, &formula, bytes, messages);
            // Copied after each job because the cache is lent by RunFrames; the last copy is what
            // the tests read.
            compilations = formula.Compilations;
            if (outcome == TJobOutcome::Saved) {
                frames.push_back(bytes);
            }
            // The outcome decides whether RunFrames goes on to the next frame.
            return outcome;
        };
        return RunFrames(fields, sweep, hooks);
    }

    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::string> texts;
    std::vector<std::string> messages;
    std::vector<int> progress;
    int compilations = 0;
};

TEST_F(FramesTest, EachFrameIsTheSingleJobWithItsValue) {
    TFieldTexts fields;
    fields.EditRov = "x^2+y^2+z^2-t";
    fields.EditNodalPoints = "17";
    // 0.1 steps: values that no binary format holds exactly.
    const TFrameSweep sweep = Sweep("t=0.1:0.7:7");
    const TFramesResult result = Run(fields, sweep);
    EXPECT_EQ(result.Outcome, TJobOutcome::Saved);
    EXPECT_EQ(result.Saved, 7);
    ASSERT_EQ(frames.size(), 7u);
    // Seven values of t, one compilation: the parameter is a variable of the compiled formula, so
    // a new value needs no new compilation.
    EXPECT_EQ(compilations, 1);
    // Seven frames give the calls 0 to 6; there is no closing call with 7.
    EXPECT_EQ(progress, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(texts.front(), FrameText(RoundToReal48(0.1L)));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        TFieldTexts single = fields;
        // The recorded text, not a value computed anew, goes into the field, so both jobs start
        // from the same characters.
        single.EditT = texts[i];
        EXPECT_EQ(frames[i], Single(single)) << "frame " << i << ", t = " << texts[i];
    }
    // The sphere grows: each frame is a picture of its own.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_NE(frames[i], frames[i - 1]) << i;
    }
    // The last frame is TO, the same as the single job with "0.7" typed.
    TFieldTexts typed = fields;
    typed.EditT = "0.7";
    EXPECT_EQ(frames.back(), Single(typed));
}

TEST_F(FramesTest, ShadedFramesCompileOnceAndAreTheSingleShadedJobs) {
    TFieldTexts fields;
    fields.EditRov = "x^2+y^2+z^2-t";
    fields.EditNodalPoints = "17";
    // The first frame has t = 0, where the sphere is a single point, and it must be saved like the
    // others.
    const TFrameSweep sweep = Sweep("t=0:1:7");
    const TFramesResult result = Run(fields, sweep, TJobStyle::Shaded);
    EXPECT_EQ(result.Outcome, TJobOutcome::Saved);
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(compilations, 1);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        TFieldTexts single = fields;
        single.EditT = texts[i];
        EXPECT_EQ(frames[i], Single(single, TJobStyle::Shaded)) << "frame " << i;
    }
    // These are t = 0.5 and t = 1, so equal pictures would mean the value did not reach the shaded
    // job.
    EXPECT_NE(frames[3], frames[6]);
}

TEST_F(FramesTest, AFailingFrameEndsTheSequence) {
    TFieldTexts fields;
    fields.EditRov = "ln(k)+x^2+y^2+z^2-1";
    fields.EditNodalPoints = "9";
    // k = 1, 0.5, 0: the third frame's logarithm fails.
    const TFramesResult result = Run(fields, Sweep("k=1:0:3"));
    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    // The count covers the frames finished before the failure, which stay saved.
    EXPECT_EQ(result.Saved, 2);
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_EQ(messages, (std::vector<std::string>{"Nepřípustný argument logaritmu"}));
    // The third text shows that the failing frame was started with k = 0 and that it was the last
    // one tried.
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "0.5", "0"}));
}

TEST_F(FramesTest, AFormulaThatDoesNotCompileFailsTheFirstFrame) {
    TFieldTexts fields;
    fields.EditRov = "sin x";
    const TFramesResult result = Run(fields, Sweep("t=0:1:5"));
    EXPECT_EQ(result.Outcome, TJobOutcome::Failed);
    EXPECT_EQ(result.Saved, 0);
    // One message for a sweep of five: had the later frames been tried, each would have reported
    // the same error.
    EXPECT_EQ(messages, (std::vector<std::string>{"Chybny vyraz"}));
}

} // namespace
} // namespace zeroset
