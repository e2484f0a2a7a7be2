// The gallery: every surface draws with its own fields, and the table's texts
// reach the job as written.
#include "app/Gallery.h"

#include "app/SurfaceJob.h"
#include "common/Types.h"
#include "surface/SampleGrid.h"
#include "surface/TriangleList.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zeroset {
namespace {

struct TJobRun {
    TJobOutcome Outcome = TJobOutcome::Failed;
    TJobStats Stats;
    std::vector<std::string> Messages;
};

// Runs the whole job headless with texts, as --example NAME --render does.
TJobRun RunExample(const TFieldTexts& texts) {
    static TSurfaceWorkspace workspace;
    TJobRun run;
    TView3D view;
    view.Picture.SetPicture(PictureWidth, PictureHeight);
    const TJobHooks hooks{
        .ShowView = [] {},
        .Repaint = [](int) { return true; },
        .Report = [&](const TJobMessage& message) { run.Messages.push_back(message.Text); },
        .Save = [](const TPicture&) { return TSaveFailure(); },
    };
    run.Outcome = RunSurfaceJob(texts, view, hooks, "gallery.bmp", &run.Stats, workspace);
    return run;
}

TEST(GalleryTest, EveryExampleDrawsTrianglesWithinTheClassicLimits) {
    ASSERT_GE(Examples().size(), 12u);
    for (const TExample& example : Examples()) {
        SCOPED_TRACE(example.Name);
        const TFieldTexts texts = ExampleFieldTexts(example);
        const auto params = ReadParams(texts);
        ASSERT_TRUE(std::holds_alternative<SurfaceParams>(params)) << "a field is malformed";
        EXPECT_LE(std::get<SurfaceParams>(params).NodalPoints, MaxNodesPerAxis);

        const TJobRun run = RunExample(texts);
        EXPECT_EQ(run.Outcome, TJobOutcome::Saved);
        EXPECT_TRUE(run.Messages.empty()) << run.Messages.front();
        EXPECT_GT(run.Stats.Triangles, 0);
        // Room to spare below the list's limit, so that a slightly different
        // view or an animation step never runs into it.
        EXPECT_LT(run.Stats.Triangles, TTriangleList::Capacity * 4 / 5);
    }
}

TEST(GalleryTest, AnAnimatedFamilyDrawsAtBothEndsOfItsRange) {
    int animated = 0;
    for (const TExample& example : Examples()) {
        if (example.Animation == nullptr) {
            continue;
        }
        ++animated;
        SCOPED_TRACE(example.Name);
        const std::size_t letter = ParameterLetters.find(example.Animation->Parameter);
        ASSERT_NE(letter, std::string_view::npos);
        for (const char* value : {example.Animation->From, example.Animation->To}) {
            TExample step = example;
            step.Parameters[letter] = value;
            const TJobRun run = RunExample(ExampleFieldTexts(step));
            EXPECT_EQ(run.Outcome, TJobOutcome::Saved) << value;
            EXPECT_GT(run.Stats.Triangles, 0) << value;
        }
    }
    EXPECT_GE(animated, 1);
}

TEST(GalleryTest, ParametersGoToTheirOwnVariables) {
    const TExample* torus = FindExample("torus");
    ASSERT_NE(torus, nullptr);
    TExample probe = *torus;
    probe.Parameters = {"1", "2", "3", "4", "5"};
    const auto params = ReadParams(ExampleFieldTexts(probe));
    ASSERT_TRUE(std::holds_alternative<SurfaceParams>(params));
    const SurfaceParams& read = std::get<SurfaceParams>(params);
    EXPECT_EQ(read.K, 1.0);
    EXPECT_EQ(read.N, 2.0);
    EXPECT_EQ(read.R, 3.0);
    EXPECT_EQ(read.S, 4.0);
    EXPECT_EQ(read.T, 5.0);

    // The torus needs its radii: with the parameters left at 0 its formula
    // is (x^2+y^2+z^2)^2, which never changes sign.
    TExample flatTorus = *torus;
    flatTorus.Parameters = {"0", "0", "0", "0", "0"};
    const TJobRun flat = RunExample(ExampleFieldTexts(flatTorus));
    EXPECT_EQ(flat.Stats.Triangles, 0);
}

TEST(GalleryTest, FieldTextsFollowTheTableAndDeriveY2) {
    // The default surface's entry is the program's default, field for field;
    // only EditY2 reads as SetY2 writes it.
    const TExample* clebsch = FindExample("clebsch");
    ASSERT_NE(clebsch, nullptr);
    TFieldTexts defaults;
    defaults.EditY2 = "1.50";
    EXPECT_TRUE(ExampleFieldTexts(*clebsch) == defaults);

    const TExample* gyroid = FindExample("gyroid");
    ASSERT_NE(gyroid, nullptr);
    const TFieldTexts texts = ExampleFieldTexts(*gyroid);
    EXPECT_EQ(texts.EditRov, "sin(x)*cos(y)+sin(y)*cos(z)+sin(z)*cos(x)");
    EXPECT_EQ(texts.EditDefZ2, "3.1416");
    EXPECT_EQ(texts.EditD, "30");
    EXPECT_EQ(texts.EditX1, "-6");
    EXPECT_EQ(texts.EditY2, "6.00");
}

TEST(GalleryTest, NamesAreFoundExactlyAndListedOneALine) {
    for (const TExample& example : Examples()) {
        EXPECT_EQ(FindExample(example.Name), &example);
        const std::string line = ExampleLine(example);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.rfind(example.Name, 0), 0u) << line;
        EXPECT_NE(line.find(example.Description), std::string::npos) << line;
    }
    EXPECT_EQ(FindExample("Torus"), nullptr);
    EXPECT_EQ(FindExample("tor"), nullptr);
    EXPECT_EQ(FindExample(""), nullptr);
    const TExample* hyperboloids = FindExample("hyperboloids");
    ASSERT_NE(hyperboloids, nullptr);
    EXPECT_NE(ExampleLine(*hyperboloids).find("(animated: t from -0.25 to 0.25)"),
              std::string::npos);
}

// A saved file is offered under the example's name while its formula is
// drawn, whatever else was changed; any other formula is a "surface".
TEST(GalleryTest, TheFileStemNamesTheExampleOfTheFormula) {
    const TExample& cayley = *FindExample("cayley");
    struct Row {
        const char* name;
        TFieldTexts texts;
        const char* stem;
    };
    TFieldTexts turned = ExampleFieldTexts(cayley);
    turned.EditAlfa = "200";
    turned.EditNodalPoints = "20";
    TFieldTexts edited = ExampleFieldTexts(cayley);
    edited.EditRov += "+0";
    TFieldTexts typed;
    typed.EditRov = "x^2+y^2+z^2-0.5";
    const Row rows[] = {
        {"an example as chosen", ExampleFieldTexts(cayley), "cayley"},
        {"the example turned and refined", turned, "cayley"},
        {"its formula edited", edited, "surface"},
        {"a formula of one's own", typed, "surface"},
        {"the panel's default is the Clebsch cubic", TFieldTexts{}, "clebsch"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(SuggestedFileStem(row.texts), row.stem) << row.name;
    }
    for (const TExample& example : Examples()) {
        EXPECT_EQ(SuggestedFileStem(ExampleFieldTexts(example)), example.Name);
        // Menus list titles, the command line takes names.
        EXPECT_NE(std::string(example.Title), example.Name);
    }
}

} // namespace
} // namespace zeroset
