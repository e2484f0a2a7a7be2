// The picture's context menu in the real windows: saving the picture and
// the mesh, copying, and showing the panel, with the dialogs answered by the
// test.
#include "app/Draw3D.h"
#include "app/Gallery.h"
#include "app/PictureMenu.h"
#include "app/ShadedJob.h"
#include "app/SurfaceJob.h"
#include "app/VectorFile.h"
#include "render/Picture.h"
#include "tests/app/PanelTestSupport.h"
#include "tests/support/ReferenceData.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QSpinBox>
#include <QXmlStreamReader>
#include <QtTest/QTest>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace zeroset {
namespace {

// The context menu's actions, with the dialogs answered by the test.
class PictureMenuTest : public ControlPanelTest {
protected:
    // Both askers read the answer fields only when a dialog would open, so a test sets answerName,
    // answerFilter or meshChoice first and then triggers the action.
    void SetUp() override {
        ControlPanelTest::SetUp();
        panel->SetFileNameAsker([this](const QString&, const QString& proposed,
                                       const QStringList& filters, QString& selectedFilter) {
            // The proposals must be recorded before selectedFilter is overwritten below: the
            // parameter carries the preselected filter in and the chosen one out.
            offeredPaths << proposed;
            offeredFilter = selectedFilter;
            offeredFilters = filters;
            selectedFilter = answerFilter;
            // An empty answerName stands for a cancelled dialog. Otherwise the name is joined to
            // the test's folder and may hold a subfolder, as in "elsewhere/b".
            return answerName.isEmpty() ? QString() : outputDir.filePath(answerName);
        });
        panel->SetMeshChoiceAsker([this](const TMeshChoice& proposed) {
            proposedMesh = proposed;
            return meshChoice;
        });
        // Each test begins with one finished Start, so the menu has a picture to save and the mesh
        // dialog has a last Start to take its proposal from.
        panel->Plocha();
        ASSERT_TRUE(messages.empty());
    }

    void Trigger(const char* action) { panel->Draw3D()->MenuAction(action)->trigger(); }

    // Hides the free function of the same name from PanelTestSupport.h. It takes a name within the
    // test's folder, and a file that cannot be opened gives empty bytes instead of a failure here,
    // which the caller's comparisons then catch.
    QByteArray FileBytes(const QString& name) {
        QFile file(outputDir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The view's picture as 8-bit RGB rows.
    QImage ViewImage() const {
        const TPicture& picture = panel->Draw3D()->Picture;
        // This QImage only wraps the picture's own buffer, with its row length in bytes passed
        // along. The conversion makes a separate copy, so the returned image stays valid and
        // unchanged when the view is painted again.
        return QImage(picture.Bytes(), picture.Width(), picture.Height(),
                      static_cast<qsizetype>(picture.BytesPerRow()), QImage::Format_BGR888)
            .convertToFormat(QImage::Format_RGB888);
    }

    QString answerName;
    QString answerFilter;
    QStringList offeredFilters;
    // What each dialog proposed: the path, and the filter chosen at first.
    QStringList offeredPaths;
    QString offeredFilter;
    // Without a value the mesh dialog counts as cancelled.
    std::optional<TMeshChoice> meshChoice;
    TMeshChoice proposedMesh;
};

TEST_F(PictureMenuTest, SavePictureAsWritesTheFormatOfTheNameOrTheFilter) {
    struct Row {
        const char* name;
        const char* filter;
        const char* file;
        const char* format;
    };
    const Row rows[] = {
        {"picture", "PNG image (*.png)", "picture.png", "png"},
        {"shot", "BMP image (*.bmp)", "shot.bmp", "bmp"},
        {"named.BMP", "PNG image (*.png)", "named.BMP", "bmp"}, // the name's suffix wins
        {"picture", "PNG image (*.png)", "picture.png", "png"}, // replaces the first
    };
    // A turned view, so that the file is the picture on screen, not the
    // last Start's.
    QTest::keyClick(panel->Draw3D(), Qt::Key_Left);
    // Finishes a redraw the key press may have left waiting, so that the saved files and
    // ViewImage() are compared on one and the same turned picture.
    panel->RedrawIfPending();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        answerName = row.name;
        answerFilter = row.filter;
        Trigger("SavePictureAction");
        EXPECT_EQ(offeredFilters, (QStringList{"PNG image (*.png)", "BMP image (*.bmp)",
                                               "SVG drawing (*.svg)", "PDF document (*.pdf)"}));
        const QString path = outputDir.filePath(row.file);
        QImageReader reader(path);
        // The reader accepts a format only if the content matches it, so a BMP written under a
        // .png name would not pass as "png".
        EXPECT_EQ(reader.format(), row.format);
        EXPECT_EQ(reader.read().convertToFormat(QImage::Format_RGB888), ViewImage());
        EXPECT_EQ(panel->StatusText(), "Picture saved to " + QFileInfo(path).absoluteFilePath());
    }
    EXPECT_TRUE(messages.empty());

    // Cancelled: nothing more is written.
    const int files = QDir(outputDir.path()).entryList(QDir::Files).size();
    answerName.clear();
    Trigger("SavePictureAction");
    EXPECT_EQ(QDir(outputDir.path()).entryList(QDir::Files).size(), files);
}

// The painted triangles of a job run aside with texts in a style, on a grid
// and list of its own: what the vector file of the same picture holds.
TPaintList PaintListOfTexts(const TFieldTexts& texts, const TStyleChoice& style) {
    // The job draws into a view of its own, so the panel's picture and the state under test stay
    // as they are.
    TView3D aside;
    aside.Picture.SetPicture(PictureWidth, PictureHeight);
    TSurfaceWorkspace workspace;
    TPaintList painted;
    // Save returns an empty failure, which the job takes as success: it ends as Saved although
    // "unused.svg" is never written. Any message the job reports fails the test.
    TJobHooks hooks{.ShowView = [] {},
                    .Repaint = [](int) { return true; },
                    .Report = [](const TJobMessage& m) { ADD_FAILURE() << m.Text; },
                    .Save = [](const TPicture&) { return TSaveFailure(); }};
    TPictureOptions options;
    options.Style = style.Style;
    options.Order = style.Order;
    // The two jobs hand out their triangles differently: the shaded one fills a list given as its
    // last argument, the other one fills the list that hooks.Painted points to. Both calls finish
    // before painted is returned, so the pointer never outlives it.
    if (style.Style == TPictureStyle::Shaded) {
        EXPECT_EQ(RunShadedJob(texts, options, aside, hooks, "unused.svg", nullptr, &painted),
                  TJobOutcome::Saved);
    } else {
        hooks.Painted = &painted;
        EXPECT_EQ(RunSurfaceJob(texts, aside, hooks, "unused.svg", nullptr, workspace, options),
                  TJobOutcome::Saved);
    }
    return painted;
}

// SVG and PDF of the picture on screen, in each style, after a turn: the SVG
// is the file of the same picture's triangles, one path each; the PDF a
// PDF.
TEST_F(PictureMenuTest, SavePictureAsWritesSvgAndPdfOfThePictureOnScreen) {
    for (const TStyleChoice& style : StyleChoices) {
        SCOPED_TRACE(style.Text);
        panel->Draw3D()->MenuAction(style.Action)->trigger();
        panel->Plocha();
        QTest::keyClick(panel->Draw3D(), Qt::Key_Left);
        panel->RedrawIfPending();
        // The field texts must be read after the turn has been drawn, because the job run aside
        // has to start from the turned view to give the same triangles.
        const TPaintList expected = PaintListOfTexts(panel->FieldTexts(), style);
        // Guards the comparisons below: two nearly empty drawings would also be equal.
        ASSERT_GT(expected.Triangles.size(), 1000u);

        // The name carries the style's action, which keeps the files of different styles apart,
        // and has no suffix, so the filter alone decides between .svg and .pdf.
        answerName = QString("picture-%1").arg(style.Action);
        answerFilter = "SVG drawing (*.svg)";
        Trigger("SavePictureAction");
        const QByteArray svg = FileBytes(answerName + ".svg");
        EXPECT_EQ(svg, VectorFileBytes(expected, TVectorFormat::Svg));
        QXmlStreamReader xml(svg);
        std::size_t paths = 0;
        // atEnd() also becomes true at an XML error, so the loop ends on malformed text too, and
        // hasError() below tells the two cases apart.
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                xml.name() == QStringLiteral("path")) {
                ++paths;
            }
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(paths, expected.Triangles.size());

        answerFilter = "PDF document (*.pdf)";
        Trigger("SavePictureAction");
        const QByteArray pdf = FileBytes(answerName + ".pdf");
        EXPECT_TRUE(pdf.startsWith("%PDF-1."));
        EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
        EXPECT_EQ(panel->StatusText(),
                  "Picture saved to " +
                      QFileInfo(outputDir.filePath(answerName + ".pdf")).absoluteFilePath());
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(PictureMenuTest, AFailedSaveSaysWhyAndKeepsWhatWasThere) {
    // A folder already holding the file's name makes the save fail without relying on file
    // permissions, which would not stop a privileged user.
    ASSERT_TRUE(QDir(outputDir.path()).mkdir("taken.png"));
    answerName = "taken.png";
    answerFilter = "PNG image (*.png)";
    Trigger("SavePictureAction");
    const QString taken = outputDir.filePath("taken.png");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, "Cannot create file " + QFileInfo(taken).absoluteFilePath() + ".");
    EXPECT_FALSE(messages[0].Informative.isEmpty()); // why: it is a folder
    EXPECT_TRUE(panel->StatusText().startsWith("Cannot create file "));
    EXPECT_TRUE(QFileInfo(taken).isDir());

    messages.clear();
    // The PNG filter is still in force, so the name without a suffix becomes missing/picture.png,
    // and the message must show that completed name.
    answerName = "missing/picture";
    Trigger("SavePictureAction");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text,
              "Cannot create file " + outputDir.filePath("missing/picture.png") + ".");

    // No finished picture on screen after a refused Start: no vector file.
    Edit("EditBeta")->setText("200");
    panel->Plocha();
    // Drops whatever the refused Start reported, so that the single message expected below is the
    // save's own.
    messages.clear();
    // The name's suffix asks for a vector file although the PNG filter is still the answer.
    answerName = "refused.svg";
    Trigger("SavePictureAction");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Informative.contains("finished picture"));
    EXPECT_FALSE(QFile::exists(outputDir.filePath("refused.svg")));
}

TEST_F(PictureMenuTest, SaveMeshAsWritesTheChosenMesh) {
    struct Row {
        const char* name;
        const char* filter;
        const char* file;
        bool closed;
    };
    const Row rows[] = {
        {"mesh", "STL mesh (*.stl)", "mesh.stl", true},
        {"mesh", "OBJ mesh (*.obj)", "mesh.obj", false},
        {"mesh.ply", "STL mesh (*.stl)", "mesh.ply", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        answerName = row.name;
        answerFilter = row.filter;
        meshChoice = TMeshChoice{12, row.closed};
        Trigger("SaveMeshAction");
        EXPECT_TRUE(messages.empty());
        // Stays 30 in the later rows too, although 12 was chosen in the row before: a mesh choice
        // does not become the next proposal.
        EXPECT_EQ(proposedMesh.NodalPoints, 30); // the last Start's
        const QString path = QFileInfo(outputDir.filePath(row.file)).absoluteFilePath();
        const QString status = panel->StatusText();
        ASSERT_TRUE(status.startsWith("Mesh: ")) << status.toStdString();
        EXPECT_TRUE(status.endsWith("; saved to " + path)) << status.toStdString();
        EXPECT_EQ(status.contains(", closed;"), row.closed);
        // Takes the second word of the status, so "Mesh: 1234 ..." gives 1234. A word that is not
        // a number gives 0, which the next line refuses.
        const long long triangles = status.section(' ', 1, 1).toLongLong();
        ASSERT_GT(triangles, 0);

        // Each file read back by its own layout.
        const QByteArray bytes = FileBytes(row.file);
        if (QString(row.file).endsWith(".stl")) {
            // A binary STL file has an 80-byte header and a 4-byte triangle count, then 50 bytes
            // for each triangle. Two triangles would make 84 + 100 = 184 bytes. The size is
            // checked first because the copy below reads bytes 80 to 83.
            ASSERT_GE(bytes.size(), 84);
            std::uint32_t count = 0;
            std::memcpy(&count, bytes.constData() + 80, 4);
            EXPECT_EQ(count, triangles);
            EXPECT_EQ(bytes.size(), 84 + 50 * triangles);
        } else if (QString(row.file).endsWith(".obj")) {
            // Each face of an OBJ file is a line beginning with "f ". The newline in the pattern
            // keeps the count to line starts.
            EXPECT_EQ(bytes.count("\nf "), triangles);
        } else {
            EXPECT_TRUE(bytes.startsWith("ply\nformat binary_little_endian 1.0\n"));
            EXPECT_TRUE(bytes.contains("element face " + QByteArray::number(triangles) + "\n"));
        }
    }

    // Cancelling the mesh dialog writes nothing.
    meshChoice.reset();
    // A usable name is set on purpose: if the cancelled mesh dialog still led on to the file
    // dialog, never.stl would appear.
    answerName = "never";
    Trigger("SaveMeshAction");
    EXPECT_FALSE(QFile::exists(outputDir.filePath("never.stl")));

    // A folder that is not there: the save says so and writes nothing.
    meshChoice = TMeshChoice{12, false};
    answerName = "missing/mesh";
    Trigger("SaveMeshAction");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text,
              "Cannot create file " + outputDir.filePath("missing/mesh.stl") + ".");
}

// The dialogs propose the surface's name with the format's suffix, in the
// folder of the Starts' file at first, then in the folder and the format of
// the last save, each kind of file its own format.
TEST_F(PictureMenuTest, TheDialogsProposeANameAndRememberFolderAndFormat) {
    const QString startFolder = QFileInfo(panel->OutputPath()).absolutePath();
    ASSERT_TRUE(QDir(outputDir.path()).mkpath("elsewhere"));
    const QString elsewhere = QFileInfo(outputDir.filePath("elsewhere")).absoluteFilePath();
    meshChoice = TMeshChoice{8, false};
    struct Row {
        const char* name;
        std::function<void()> before;
        const char* action;
        const char* answer;
        const char* answerFilter;
        QString proposed;
        const char* proposedFilter;
    };
    // The order of the rows matters, since each proposal follows from earlier saves. Saving a.svg
    // makes the second row propose .svg, and its answer b with the BMP filter makes the example
    // propose cayley.bmp. The mesh rows keep their own format, so m.obj leads to cayley.obj. An
    // empty answer only looks at the proposal and cancels.
    const Row rows[] = {
        {"the default surface, first picture", [] {}, "SavePictureAction", "elsewhere/a.svg", "",
         startFolder + "/clebsch.png", "PNG image (*.png)"},
        {"then the folder and format of that save", [] {}, "SavePictureAction", "elsewhere/b",
         "BMP image (*.bmp)", elsewhere + "/clebsch.svg", "SVG drawing (*.svg)"},
        {"a mesh has a format of its own", [] {}, "SaveMeshAction", "elsewhere/m.obj", "",
         elsewhere + "/clebsch.stl", "STL mesh (*.stl)"},
        {"an example drawn", [this] { panel->StartExample(*FindExample("cayley")); },
         "SavePictureAction", "elsewhere/c.png", "", elsewhere + "/cayley.bmp",
         "BMP image (*.bmp)"},
        {"and its mesh", [] {}, "SaveMeshAction", "", "", elsewhere + "/cayley.obj",
         "OBJ mesh (*.obj)"},
        {"a formula of one's own",
         [this] {
             panel->findChild<QLineEdit*>("EditRov")->setText("x^2+y^2+z^2-0.3");
             panel->Plocha();
         },
         "SavePictureAction", "", "", elsewhere + "/surface.png", "PNG image (*.png)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.before();
        // Cleared after before() has run, so that exactly one entry shows the action opened the
        // file dialog once.
        offeredPaths.clear();
        answerName = row.answer;
        answerFilter = row.answerFilter;
        Trigger(row.action);
        ASSERT_EQ(offeredPaths.size(), 1);
        EXPECT_EQ(offeredPaths[0], row.proposed);
        EXPECT_EQ(offeredFilter, row.proposedFilter);
    }
    EXPECT_TRUE(QFile::exists(outputDir.filePath("elsewhere/a.svg")));
    EXPECT_TRUE(messages.empty());
}

// Needs no panel: the dialog is never shown, and its boxes are found by object name and set
// directly.
TEST(MeshDialog, OffersNodalPointsUpToTheMeshLimit) {
    TMeshDialog dialog({40, true});
    auto* nodal = dialog.findChild<QSpinBox*>("NodalPointsBox");
    auto* closed = dialog.findChild<QCheckBox*>("ClosedBox");
    ASSERT_NE(nodal, nullptr);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(dialog.Choice(), (TMeshChoice{40, true}));
    EXPECT_EQ(nodal->maximum(), MaxMeshNodalPoints);
    EXPECT_EQ(nodal->minimum(), 2);
    // A spin box limits a value to its range, so asking for 1000 too many leaves the maximum, and
    // Choice() must report that limited value.
    nodal->setValue(MaxMeshNodalPoints + 1000);
    closed->setChecked(false);
    EXPECT_EQ(dialog.Choice(), (TMeshChoice{MaxMeshNodalPoints, false}));
}

TEST_F(PictureMenuTest, CopyPicturePutsThePictureOnTheClipboard) {
    Trigger("CopyPictureAction");
    EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB888),
              ViewImage());
}

TEST_F(PictureMenuTest, ShowControlPanelBringsBackAClosedPanel) {
    // Closing only hides the panel; the fixture still owns it. The view's menu therefore still
    // works and can show the same panel again.
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    Trigger("ShowPanelAction");
    EXPECT_TRUE(panel->isVisible());
}

} // namespace
} // namespace zeroset
