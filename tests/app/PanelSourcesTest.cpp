// Where the panel's pictures come from besides the typed formula: "Open
// formula…" (a formula file, as --formula-file reads it) and the Section
// style (a plane across the box, as --section draws it), each against the
// program's own command line with the same fields.
#include "app/ControlPanel.h"
#include "app/Draw3D.h"
#include "tests/app/PanelTestSupport.h"
#include "tests/support/ProgramTestSupport.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zeroset {
namespace {

class PanelSourcesTest : public ControlPanelTest {
protected:
    // Writes content to name in the test's folder and answers the open
    // dialog with it.
    QString OfferFile(const QString& name, const QByteArray& content) {
        const QString path = outputDir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        panel->SetOpenFileAsker([path](const QString&, const QString&) { return path; });
        return path;
    }

    // The program's picture with arguments, run in the test's folder.
    QByteArray ProgramPicture(const QStringList& arguments) {
        const test::TProgramRun run = test::RunHeadless(outputDir.path(), ZEROSET_PROGRAM,
                                                        arguments + QStringList{"-o", "cli.bmp"});
        EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        return FileBytes(outputDir.filePath("cli.bmp"));
    }
};

// A sphere and a torus as a union, the formula over several lines with a
// comment, blanks and a long tail that makes it longer than the field shows
// whole.
QByteArray LongLanguageFile() {
    QByteArray text = "# a sphere and a torus\nmin(x^2+y^2+z^2-0.3;\n"
                      "    (sqrt(x^2+y^2)-0.6)^2+z^2-0.04)\n";
    for (int i = 1; i <= 40; ++i) {
        text += "+ 0*sin(" + QByteArray::number(i) + "*x)\n";
    }
    return text;
}

// The same union as a tape of instructions.
constexpr const char* TapeFile = "# union of a sphere and a torus\n"
                                 "x var-x\ny var-y\nz var-z\n"
                                 "xx square x\nyy square y\nzz square z\n"
                                 "r2 add xx yy\nd2 add r2 zz\nc1 const 0.3\ns sub d2 c1\n"
                                 "r sqrt r2\nc2 const 0.6\nrr sub r c2\nq square rr\n"
                                 "t0 add q zz\nc3 const 0.04\nt sub t0 c3\nu min s t\n";

// A long formula file: the field shows its beginning, its length and the
// file; a Start with it paints what the program paints with --formula-file,
// a mesh saved from it is the program's mesh, and typing into the field
// leaves the file behind.
TEST_F(PanelSourcesTest, ALongFormulaFileIsShownShortAndDrawsAsTheCommandLineDrawsIt) {
    struct Row {
        const char* name;
        QByteArray content;
        const char* length;
    };
    const std::vector<Row> rows = {{"language", LongLanguageFile(), "characters"},
                                   {"tape", TapeFile, "18 instructions"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = QStringLiteral("%1.txt").arg(row.name);
        OfferFile(file, row.content);
        panel->OpenFormula();
        ASSERT_TRUE(messages.empty()) << messages.front().Informative.toStdString();
        const QString shown = Edit("EditRov")->text();
        EXPECT_TRUE(shown.contains(QString::fromLatin1(row.length)) &&
                    shown.endsWith(" from " + file + ")"))
            << shown.toStdString();
        EXPECT_LT(shown.size(), 100);

        panel->Plocha();
        ASSERT_TRUE(messages.empty()) << messages.front().Text.toStdString();
        const QByteArray saved = FileBytes(panel->OutputPath());
        EXPECT_TRUE(saved == ProgramPicture({"--render", "--formula-file", file}));
        EXPECT_TRUE(PictureHasFill(panel->Draw3D()->Picture));

        const QString mesh = outputDir.filePath("panel.stl");
        panel->SetMeshChoiceAsker([](const TMeshChoice& proposed) { return proposed; });
        panel->SetFileNameAsker(
            [mesh](const QString&, const QString&, const QStringList&, QString&) { return mesh; });
        panel->Draw3D()->MenuAction("SaveMeshAction")->trigger();
        ASSERT_TRUE(messages.empty()) << messages.front().Text.toStdString();
        const test::TProgramRun run = test::RunHeadless(
            outputDir.path(), ZEROSET_PROGRAM, {"--mesh", "cli.stl", "--formula-file", file});
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        const QByteArray meshBytes = FileBytes(mesh);
        EXPECT_GT(meshBytes.size(), 84);
        EXPECT_TRUE(meshBytes == FileBytes(outputDir.filePath("cli.stl")));
    }

    // Typed over, the field is an ordinary formula again.
    Edit("EditRov")->setText("x^2+y^2+z^2-0.5");
    panel->Plocha();
    ASSERT_TRUE(messages.empty());
    EXPECT_TRUE(FileBytes(panel->OutputPath()) ==
                ProgramPicture({"--render", "--formula", "x^2+y^2+z^2-0.5"}));
}

// A short formula file goes into the field as its formula, blanks and
// comments dropped, to be edited there.
TEST_F(PanelSourcesTest, AShortFormulaFileBecomesTheFieldsFormula) {
    OfferFile("short.txt", "# a sphere\nx^2 + y^2\n  + z^2 - 0.5\n");
    panel->OpenFormula();
    ASSERT_TRUE(messages.empty());
    EXPECT_EQ(Edit("EditRov")->text(), "x^2+y^2+z^2-0.5");
    EXPECT_TRUE(panel->StatusText().contains("short.txt"));
}

// A file that cannot be read or compiled says why, naming the file and the
// line, and leaves the formula field as it was.
TEST_F(PanelSourcesTest, ABadFormulaFileSaysWhyAndChangesNothing) {
    struct Row {
        const char* name;
        std::optional<QByteArray> content; // none: the file does not exist
        const char* why;
    };
    const std::vector<Row> rows = {
        {"missing", std::nullopt, "cannot read"},
        {"language", "x^2+\n\ny^2+*z\n", "line 3"},
        {"tape", "x var-x\ny var-y\ns add x w\n", "line 3"},
    };
    const QString before = Edit("EditRov")->text();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        messages.clear();
        const QString file = QStringLiteral("%1.txt").arg(row.name);
        if (row.content) {
            OfferFile(file, *row.content);
        } else {
            const QString path = outputDir.filePath(file);
            panel->SetOpenFileAsker([path](const QString&, const QString&) { return path; });
        }
        panel->OpenFormula();
        ASSERT_EQ(messages.size(), 1U);
        EXPECT_EQ(messages.front().Text, "Cannot read the formula file.");
        EXPECT_TRUE(messages.front().Informative.contains(file) &&
                    messages.front().Informative.contains(row.why))
            << messages.front().Informative.toStdString();
        EXPECT_EQ(Edit("EditRov")->text(), before);
    }
}

// Section in the Style menu asks for the plane along the box of the fields
// and draws it at once, unsaved; Start then saves what --section saves at the
// view's size. A cancelled choice keeps the style there was.
TEST_F(PanelSourcesTest, TheSectionStyleDrawsWhatTheCommandLineDraws) {
    Edit("EditRov")->setText("max(abs(x);abs(y);abs(z))-0.5");
    Edit("EditDefZ1")->setText("-2");
    TSectionBox asked{};
    panel->SetSectionAsker([&asked](const TSectionPlane&, const TSectionBox& box) {
        asked = box;
        return std::optional<TSectionPlane>(TSectionPlane{TSectionAxis::Y, 0.25});
    });
    QAction* section = panel->Draw3D()->MenuAction("StyleSectionAction");
    ASSERT_NE(section, nullptr);
    section->trigger();
    ASSERT_TRUE(messages.empty()) << messages.front().Text.toStdString();
    EXPECT_EQ(asked[2], std::make_pair(-2.0, 1.0));
    EXPECT_TRUE(section->isChecked());
    EXPECT_FALSE(QFile::exists(panel->OutputPath()));
    EXPECT_TRUE(panel->StatusText().startsWith("Section y = 0.25: "))
        << panel->StatusText().toStdString();
    EXPECT_TRUE(panel->StatusText().contains("shown, not saved"));
    const std::vector<std::uint8_t> shown = ViewPixels(*panel->Draw3D());

    panel->Plocha();
    ASSERT_TRUE(messages.empty());
    EXPECT_EQ(ViewPixels(*panel->Draw3D()), shown);
    EXPECT_TRUE(FileBytes(panel->OutputPath()) ==
                ProgramPicture({"--render", "--section", "y=0.25", "--z-range=-2,1", "--formula",
                                "max(abs(x);abs(y);abs(z))-0.5"}));

    panel->SetSectionAsker(
        [](const TSectionPlane&, const TSectionBox&) { return std::optional<TSectionPlane>(); });
    panel->SetStyle(TPictureStyle::Shaded, TPaintOrder::Classic);
    section->trigger();
    EXPECT_EQ(panel->PictureOptions().Style, TPictureStyle::Shaded);
    EXPECT_TRUE(panel->Draw3D()->MenuAction("StyleShadedAction")->isChecked());
}

} // namespace
} // namespace zeroset
