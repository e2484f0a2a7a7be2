// The control panel and the view window, driven as a user would: real
// widgets under the offscreen platform, focus moved with Tab and clicks.
#include "app/ControlPanel.h"

#include "app/CommandLine.h"
#include "app/Draw3D.h"
#include "app/Gallery.h"
#include "app/PictureMenu.h"
#include "app/ShadedJob.h"
#include "app/SurfaceJob.h"
#include "app/VectorFile.h"
#include "common/StopRequest.h"
#include "render/Picture.h"
#include "surface/MeshSimplify.h"
#include "tests/support/ReferenceData.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QXmlStreamReader>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace zeroset {
namespace {

struct TMessage {
    QString Title;
    QString Text;
    QString Informative;
};

class ControlPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        panel = std::make_unique<TControl_Panel>();
        panel->SetMessageSink(
            [this](const QString& title, const QString& text, const QString& informative) {
                messages.push_back({title, text, informative});
            });
        ASSERT_TRUE(outputDir.isValid());
        panel->SetOutputPath(outputDir.filePath("obr.bmp"));
        panel->show();
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    }

    QLineEdit* Edit(const char* name) const {
        auto* edit = panel->findChild<QLineEdit*>(name);
        EXPECT_NE(edit, nullptr) << name;
        return edit;
    }
    QWidget* Control(const char* name) const {
        auto* control = panel->findChild<QWidget*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QString Y2() const { return Edit("EditY2")->text(); }

    // Runs the application's event loop until something ends it, or gives up
    // after a few seconds with code -1.
    static int RunEventLoop(const std::function<void()>& action) {
        QTimer start;
        start.setSingleShot(true);
        QObject::connect(&start, &QTimer::timeout, action);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        start.start(0);
        watchdog.start(5000);
        return QApplication::exec();
    }

    QTemporaryDir outputDir;
    std::unique_ptr<TControl_Panel> panel;
    std::vector<TMessage> messages;
};

TEST_F(ControlPanelTest, WindowsAtStart) {
    EXPECT_EQ(panel->windowTitle(), "Control Panel");
    EXPECT_EQ(panel->pos(), QPoint(21, 102));
    EXPECT_TRUE(panel->isVisible());

    TDraw3D* view = panel->Draw3D();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), "f(x,y,z)=0  Hide of Edges");
    EXPECT_EQ(view->pos(), QPoint(400, 100));
    EXPECT_EQ(view->size(), QSize(500, 500));
    EXPECT_EQ(view->Picture.Width(), 500);
    EXPECT_EQ(view->Picture.Height(), 500);
    EXPECT_EQ(view->grab().toImage().pixelColor(250, 250), QColor(Qt::white));
}

TEST_F(ControlPanelTest, EveryControlStartsWithItsDesignText) {
    struct Row {
        const char* name;
        const char* text;
    };
    const Row rows[] = {
        {"EditRov", "81*(x^3+y^3+z^3)-189*(x^2*y+x^2*z+y^2*x+y^2*z+z^2*x+z^2*y)+54*(x*y*z)+126*("
                    "x*y+x*z+y*z)-9*(x^2+y^2+z^2)-9*(x+y+z)+1"},
        {"EditDefX1", "-1"},
        {"EditDefX2", "1"},
        {"EditDefY1", "-1"},
        {"EditDefY2", "1"},
        {"EditDefZ1", "-1"},
        {"EditDefZ2", "1"},
        {"EditNodalPoints", "30"},
        {"EditAlfa", "60"},
        {"EditBeta", "25"},
        {"EditD", "15"},
        {"EditX1", "-1.5"},
        {"EditX2", "1.5"},
        {"EditY1", "-1.5"},
        {"EditY2", "1.5"},
        {"StaticText1", "=0"},
        {"Start_Button", "Start"},
        {"Exit_Button", "Exit"},
        {"StaticText2", "Definition Set"},
        {"StaticText3", "x ="},
        {"StaticText4", "y ="},
        {"StaticText5", "z ="},
        {"Label1", "No of Nodal Points"},
        {"StaticText10", "Perspective"},
        {"StaticText7", "Horizont. angle"},
        {"StaticText8", "Vertical angle"},
        {"StaticText9", "Center Dist"},
        {"StaticText14", "2-D Scale"},
        {"StaticText15", "x ="},
        {"StaticText16", "y ="},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* control = Control(row.name);
        ASSERT_NE(control, nullptr);
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            EXPECT_EQ(edit->text(), row.text);
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            EXPECT_EQ(button->text(), row.text);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->text(), row.text);
        } else {
            ADD_FAILURE() << "unexpected kind of control";
        }
    }
    EXPECT_EQ(panel->FieldTexts(), TFieldTexts{});
}

TEST_F(ControlPanelTest, FieldTextsMapToTheirOwnControls) {
    TFieldTexts texts;
    const std::vector<std::pair<const char*, std::string*>> fields = {
        {"EditRov", &texts.EditRov},     {"EditX1", &texts.EditX1},
        {"EditX2", &texts.EditX2},       {"EditY1", &texts.EditY1},
        {"EditY2", &texts.EditY2},       {"EditDefX1", &texts.EditDefX1},
        {"EditDefX2", &texts.EditDefX2}, {"EditDefY1", &texts.EditDefY1},
        {"EditDefY2", &texts.EditDefY2}, {"EditDefZ1", &texts.EditDefZ1},
        {"EditDefZ2", &texts.EditDefZ2}, {"EditNodalPoints", &texts.EditNodalPoints},
        {"EditAlfa", &texts.EditAlfa},   {"EditBeta", &texts.EditBeta},
        {"EditD", &texts.EditD},         {"EditK", &texts.EditK},
        {"EditN", &texts.EditN},         {"EditR", &texts.EditR},
        {"EditS", &texts.EditS},         {"EditT", &texts.EditT},
    };
    for (const auto& [name, text] : fields) {
        *text = std::string("text of ") + name;
    }
    panel->SetFieldTexts(texts);
    for (const auto& [name, text] : fields) {
        EXPECT_EQ(Edit(name)->text().toStdString(), *text);
    }
    Edit("EditD")->setText("typed");
    texts.EditD = "typed";
    EXPECT_EQ(panel->FieldTexts(), texts);
}

TEST_F(ControlPanelTest, TabVisitsTheFieldsInPanelOrder) {
    const std::vector<std::string> expected = {
        "EditAlfa",  "EditBeta",  "EditX1",          "EditX2",          "EditY1",    "Exit_Button",
        "EditRov",   "EditD",     "EditDefX1",       "EditDefX2",       "EditDefY1", "EditDefY2",
        "EditDefZ1", "EditDefZ2", "EditNodalPoints", "Examples_Button", "EditK",     "EditN",
        "EditR",     "EditS",     "EditT",           "Start_Button"};
    ASSERT_EQ(QApplication::focusWidget(), Control("Start_Button"));
    std::vector<std::string> visited;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(visited, expected);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Control("EditT"));
}

TEST_F(ControlPanelTest, EditY2TakesNeitherTypingNorFocus) {
    QLineEdit* y2 = Edit("EditY2");
    EXPECT_FALSE(y2->isEnabled());
    EXPECT_EQ(y2->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(y2, Qt::LeftButton);
    QTest::keyClicks(QApplication::focusWidget(), "9");
    EXPECT_NE(QApplication::focusWidget(), y2);
    EXPECT_EQ(y2->text(), "1.5");
}

TEST_F(ControlPanelTest, CaptionsFitTheirControls) {
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width());
    }
}

// Leaving EditX1, EditX2 or EditY1 rewrites EditY2 for the view's client
// size; entering a field does not.
TEST_F(ControlPanelTest, LeavingAWindowFieldRunsSetY2) {
    struct Row {
        const char* x1;
        const char* x2;
        const char* y1;
        QSize client;
        const char* left; // the field the focus leaves with Tab
        const char* y2;
    };
    const Row rows[] = {
        {"-1.5", "1.5", "-1.5", {500, 500}, "EditX1", "1.50"},
        {"-2", "2", "-1", {500, 500}, "EditX2", "3.00"},
        {"-1.5", "1.5", "-1.5", {400, 500}, "EditY1", "2.25"},
        {"1", "-1", "-1.5", {500, 500}, "EditX1", "-3.50"},
        {"0", "1.125", "0", {500, 500}, "EditX2", "1.13"},
        {"0", "-1.125", "0", {500, 500}, "EditY1", "-1.13"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.y2);
        TControl_Panel fresh;
        fresh.show();
        fresh.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fresh));
        fresh.Draw3D()->resize(row.client);
        fresh.findChild<QLineEdit*>("EditX1")->setText(row.x1);
        fresh.findChild<QLineEdit*>("EditX2")->setText(row.x2);
        fresh.findChild<QLineEdit*>("EditY1")->setText(row.y1);
        auto* left = fresh.findChild<QLineEdit*>(row.left);
        left->setFocus(Qt::MouseFocusReason);
        auto* y2 = fresh.findChild<QLineEdit*>("EditY2");
        EXPECT_EQ(y2->text(), "1.5");
        QTest::keyClick(left, Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), left);
        EXPECT_EQ(y2->text(), row.y2);
    }
}

TEST_F(ControlPanelTest, ClickingStartFromAWindowFieldRunsSetY2First) {
    Edit("EditX1")->setText("-2");
    Edit("EditX2")->setText("2");
    Edit("EditY1")->setText("-1");
    QString y2AtStart;
    int starts = 0;
    QObject::connect(panel.get(), &TControl_Panel::StartRequested, [&] {
        ++starts;
        y2AtStart = QString::fromStdString(panel->FieldTexts().EditY2);
    });
    QTest::mouseClick(Edit("EditX2"), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), Edit("EditX2"));
    QTest::mouseClick(Control("Start_Button"), Qt::LeftButton);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(y2AtStart, "3.00");
}

TEST_F(ControlPanelTest, SetY2KeepsEditY2OnBadInput) {
    Edit("EditY2")->setText("7.00");

    // Malformed: nothing changes and nothing is said.
    Edit("EditX1")->setText("1,5");
    Edit("EditX1")->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(Edit("EditX1"), Qt::Key_Tab);
    QApplication::processEvents();
    EXPECT_EQ(Y2(), "7.00");
    EXPECT_TRUE(messages.empty());

    // Typed and computed values beyond the double range: the overflow fault.
    for (const auto& [x1, x2] : {std::pair{"1e999", "1.5"}, std::pair{"-1e308", "1e308"}}) {
        // Entering EditX1 leaves EditX2, which already runs SetY2 once.
        Edit("EditX1")->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        messages.clear();
        Edit("EditX1")->setText(x1);
        Edit("EditX2")->setText(x2);
        QTest::keyClick(Edit("EditX1"), Qt::Key_Tab);
        QApplication::processEvents();
        EXPECT_EQ(Y2(), "7.00");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Title, QApplication::applicationDisplayName());
        EXPECT_EQ(messages[0].Text, "Floating point overflow.");
    }
}

TEST_F(ControlPanelTest, SwitchingWindowsDoesNotLeaveTheField) {
    Edit("EditX1")->setFocus(Qt::MouseFocusReason);
    Edit("EditX1")->setText("-2");
    panel->Draw3D()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel->Draw3D()));
    EXPECT_EQ(Y2(), "1.5");
}

TEST_F(ControlPanelTest, ViewShowsThePictureUnscaledAtOneOne) {
    TDraw3D* view = panel->Draw3D();
    ClearPicture(view->Picture, 255, 255, 230);
    // One pixel of a colour whose channels all differ, to catch a swap.
    std::uint8_t* pixel = view->Picture.Row(20) + 3 * 10;
    pixel[0] = 50;  // blue
    pixel[1] = 100; // green
    pixel[2] = 200; // red
    view->RepaintPicture();

    const QImage shown = view->grab().toImage();
    EXPECT_EQ(shown.pixelColor(11, 21), QColor(200, 100, 50));
    EXPECT_EQ(shown.pixelColor(1, 1), QColor(255, 255, 230));
    EXPECT_EQ(shown.pixelColor(499, 499), QColor(255, 255, 230));
    EXPECT_NE(shown.pixelColor(0, 0), QColor(255, 255, 230)); // the panel's edge
    EXPECT_NE(shown.pixelColor(10, 20), QColor(200, 100, 50));
}

TEST_F(ControlPanelTest, ClosingThePanelOnlyHidesIt) {
    TDraw3D* view = panel->Draw3D();
    const int code = RunEventLoop([&] {
        panel->close();
        QTimer::singleShot(100, [] { QCoreApplication::exit(42); });
    });
    EXPECT_EQ(code, 42); // still running after the panel closed
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(view->isVisible());
}

TEST_F(ControlPanelTest, ClosingTheViewEndsTheProgram) {
    const int code = RunEventLoop([&] { panel->Draw3D()->close(); });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(panel->ExitRequested());
}

TEST_F(ControlPanelTest, ExitHidesTheViewAndEndsTheProgram) {
    const int code =
        RunEventLoop([&] { QTest::mouseClick(Control("Exit_Button"), Qt::LeftButton); });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(panel->ExitRequested());
    EXPECT_FALSE(panel->Draw3D()->isVisible());
}

// The Start command in the real windows: the job's picture, file and
// messages as a user meets them.

std::vector<std::uint8_t> FilePixelsTopDown(const QString& path) {
    return test::ReadBitmapRowsTopDown(path.toStdString(), PictureWidth, PictureHeight);
}

std::vector<std::uint8_t> ViewPixels(const TDraw3D& view) {
    return {view.Picture.Bytes(), view.Picture.Bytes() + view.Picture.ByteCount()};
}

// The picture of a job run aside with texts, on a grid and list of its own.
std::vector<std::uint8_t> PictureOfTexts(const TFieldTexts& texts,
                                         TPaintOrder order = TPaintOrder::Classic) {
    TView3D aside;
    aside.Picture.SetPicture(PictureWidth, PictureHeight);
    TSurfaceWorkspace workspace;
    const TJobHooks hooks{.ShowView = [] {},
                          .Repaint = [](int) { return true; },
                          .Report = [](const TJobMessage& m) { ADD_FAILURE() << m.Text; },
                          .Save = [](const TPicture&) { return TSaveFailure(); }};
    EXPECT_EQ(RunSurfaceJob(texts, aside, hooks, "unused.bmp", nullptr, workspace,
                            TPictureOptions{.Order = order}),
              TJobOutcome::Saved);
    return {aside.Picture.Bytes(), aside.Picture.Bytes() + aside.Picture.ByteCount()};
}

TEST_F(ControlPanelTest, StartWithTheDefaultsPaintsAndSavesTheReferencePicture) {
    QTest::mouseClick(Control("Start_Button"), Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(panel->JobRunning());
    const auto reference = test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp",
                                                       PictureWidth, PictureHeight);
    EXPECT_EQ(ViewPixels(*panel->Draw3D()), reference);
    EXPECT_EQ(FilePixelsTopDown(panel->OutputPath()), reference);
}

TEST_F(ControlPanelTest, StartShowsAnEvaluationErrorWithItsPoint) {
    Edit("EditRov")->setText("ln(x)");
    QTest::mouseClick(Control("Start_Button"), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Title, "Error");
    EXPECT_EQ(messages[0].Text, QString::fromUtf8("Nepřípustný argument logaritmu"));
    // The point first, then what the Czech text means.
    const QStringList lines = messages[0].Informative.split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "at x = -1, y = -1, z = -1");
    EXPECT_TRUE(
        lines[1].startsWith(QString::fromUtf8("\"Nepřípustný argument logaritmu\" means \"")))
        << lines[1].toStdString();
    EXPECT_FALSE(QFile::exists(panel->OutputPath()));
}

// The message box of a formula that does not compile: its text as ever, and
// beside it what the job says about the place, exactly, caret line included.
TEST_F(ControlPanelTest, AFormulaErrorShowsWhereInTheBoxsInformativeText) {
    const TFieldTexts texts = [] {
        TFieldTexts t;
        t.EditRov = "sin x+y";
        return t;
    }();
    std::optional<TJobMessage> job;
    {
        TView3D aside;
        aside.Picture.SetPicture(PictureWidth, PictureHeight);
        TSurfaceWorkspace workspace;
        const TJobHooks hooks{.ShowView = [] {},
                              .Repaint = [](int) { return true; },
                              .Report = [&](const TJobMessage& message) { job = message; },
                              .Save = [](const TPicture&) { return TSaveFailure(); }};
        RunSurfaceJob(texts, aside, hooks, "unused.bmp", nullptr, workspace);
    }
    ASSERT_TRUE(job.has_value());
    ASSERT_FALSE(job->Detail.empty());
    panel->SetFieldTexts(texts);
    panel->Plocha();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Title, "Error");
    EXPECT_EQ(messages[0].Text, "Chybny vyraz");
    EXPECT_EQ(messages[0].Informative, QString::fromStdString(job->Detail));
    // The formula on a line of its own and a caret under it.
    const QStringList lines = messages[0].Informative.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1], "sin x+y");
    EXPECT_EQ(lines[2].trimmed(), "^");
    EXPECT_EQ(panel->StatusText(), "Chybny vyraz");
}

// The box itself: the informative part in a fixed-width font, unwrapped and
// as plain text, so that the caret stands under its character.
TEST(MessageBox, ShowsItsInformativeTextInAFixedWidthFont) {
    const QString informative = "at character 5 of \"sin x<y\": why\nsin x<y\n    ^";
    const std::unique_ptr<QMessageBox> box =
        MakeMessageBox("Error", "Chybny vyraz", informative, nullptr);
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_EQ(box->text(), "Chybny vyraz");
    EXPECT_EQ(box->informativeText(), informative);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    const auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(label, nullptr);
    // What the caret needs: a narrow and a wide letter take the same room.
    // (Whether the font calls itself fixed-pitch varies with the machine's
    // fonts; the widths are what the reader sees.)
    const QFontMetricsF metrics(label->font());
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
              metrics.horizontalAdvance(QLatin1Char('W')));
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char(' ')),
              metrics.horizontalAdvance(QLatin1Char('^')));
    EXPECT_FALSE(label->wordWrap());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(ControlPanelTest, StartShowsAnArithmeticFaultUnderTheProgramsName) {
    Edit("EditNodalPoints")->setText("1");
    QTest::mouseClick(Control("Start_Button"), Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Title, QApplication::applicationDisplayName());
    EXPECT_EQ(messages[0].Text, "Floating point division by zero.");
    EXPECT_FALSE(QFile::exists(panel->OutputPath()));
}

TEST_F(ControlPanelTest, StartDuringAJobIsIgnored) {
    // The timer fires while the drawing pass lets events run. Were the second
    // click to start a job, its formula would fail at once with a message.
    bool runningAtSecondClick = false;
    QTimer::singleShot(0, [&] {
        runningAtSecondClick = panel->JobRunning();
        Edit("EditRov")->setText("ln(x)");
        QTest::mouseClick(Control("Start_Button"), Qt::LeftButton);
    });
    QTest::mouseClick(Control("Start_Button"), Qt::LeftButton);
    EXPECT_TRUE(runningAtSecondClick);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(FilePixelsTopDown(panel->OutputPath()),
              test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp", PictureWidth,
                                          PictureHeight));
}

// The picture holds at least one pixel of a triangle's fill colour.
bool PictureHasFill(const TPicture& picture) {
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < picture.Width(); ++x) {
            if (row[3 * x] == FillColor.b && row[3 * x + 1] == FillColor.g &&
                row[3 * x + 2] == FillColor.r) {
                return true;
            }
        }
    }
    return false;
}

// Runs action once, at the first moment the job lets events run after it has
// painted a triangle: inside the drawing pass, not in a computing step.
void WhenDrawing(TControl_Panel& panel, std::function<void()> action) {
    auto* poll = new QTimer(&panel);
    QObject::connect(poll, &QTimer::timeout, [poll, &panel, action = std::move(action)] {
        if (PictureHasFill(panel.Draw3D()->Picture)) {
            poll->stop();
            poll->deleteLater();
            action();
        }
    });
    poll->start(0);
}

TEST_F(ControlPanelTest, ExitDuringTheDrawingPassEndsWithoutSaving) {
    const int code = RunEventLoop([&] {
        WhenDrawing(*panel, [&] { QTest::mouseClick(Control("Exit_Button"), Qt::LeftButton); });
        QTest::mouseClick(Control("Start_Button"), Qt::LeftButton);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(panel->ExitRequested());
    EXPECT_FALSE(QFile::exists(panel->OutputPath()));
}

TEST_F(ControlPanelTest, ClosingTheViewDuringTheDrawingPassStillSaves) {
    const int code = RunEventLoop([&] {
        WhenDrawing(*panel, [&] { panel->Draw3D()->close(); });
        QTest::mouseClick(Control("Start_Button"), Qt::LeftButton);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QFile::exists(panel->OutputPath()));
}

// A job whose sampling takes hours: about 2^31 dependent products for every
// node, since no base 1 + x/10^7 at a node of the box is 1.
constexpr const char* SlowFormula = "(1+x/10000000)^2000000000";
constexpr qint64 StopWithinMs = 1000;

// Should a job not hear its stop request, it is stopped anyway after a few
// seconds, so that the test fails instead of hanging. A thread of its own:
// a job that blocked the event loop would never let a timer fire.
class TStopDeadline {
public:
    TStopDeadline()
        : thread_([this](const std::stop_token& stop) {
              std::mutex mutex;
              std::unique_lock lock(mutex);
              wake_.wait_for(lock, stop, std::chrono::seconds(5), [] { return false; });
              if (!stop.stop_requested()) {
                  expired_ = true;
                  RequestStop();
              }
          }) {}
    bool Expired() const { return expired_; }

private:
    std::condition_variable_any wake_;
    std::atomic<bool> expired_{false};
    std::jthread thread_; // last: stopped and joined before the rest goes
};

bool OutputDirIsEmpty(const QTemporaryDir& dir) {
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .isEmpty();
}

// Escape in either window stops a job in its sampling step: the windows kept
// processing events all along, nothing is written or said, the program goes
// on, and the next Start runs to its end.
TEST_F(ControlPanelTest, EscapeStopsASlowJobWhileTheWindowsRespond) {
    for (const bool inView : {false, true}) {
        SCOPED_TRACE(inView ? "Escape in the view" : "Escape in the panel");
        QWidget* target = inView ? static_cast<QWidget*>(panel->Draw3D()) : panel.get();
        target->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(target));
        Edit("EditRov")->setText(SlowFormula);

        QElapsedTimer clock;
        clock.start();
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(10);
        qint64 stopAt = -1;
        int ticksAtStop = 0;
        bool runningAtStop = false;
        QTimer::singleShot(300, [&] {
            runningAtStop = panel->JobRunning();
            ticksAtStop = ticks;
            // A field with the focus does not keep Escape to itself.
            Edit("EditD")->setFocus(Qt::OtherFocusReason);
            target->activateWindow();
            stopAt = clock.elapsed();
            // Where the user's key goes: the window's focus widget, if any.
            QWidget* focus = target->focusWidget();
            QTest::keyClick(focus != nullptr ? focus : target, Qt::Key_Escape);
        });
        const TStopDeadline deadline;
        QTest::mouseClick(Control("Start_Button"), Qt::LeftButton);
        const qint64 endedAt = clock.elapsed();

        EXPECT_FALSE(deadline.Expired());
        EXPECT_TRUE(runningAtStop);
        EXPECT_GE(ticksAtStop, 2);
        ASSERT_GE(stopAt, 0);
        EXPECT_LT(endedAt - stopAt, StopWithinMs);
        EXPECT_FALSE(panel->JobRunning());
        EXPECT_FALSE(panel->ExitRequested());
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(OutputDirIsEmpty(outputDir));
        // Stopped while sampling: the cleared picture, nothing painted.
        EXPECT_FALSE(PictureHasFill(panel->Draw3D()->Picture));
        EXPECT_TRUE(panel->Draw3D()->isVisible());
    }

    // The request of the stopped job does not carry over.
    panel->SetFieldTexts(TFieldTexts{});
    QTest::mouseClick(Control("Start_Button"), Qt::LeftButton);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(FilePixelsTopDown(panel->OutputPath()),
              test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp", PictureWidth,
                                          PictureHeight));
}

TEST_F(ControlPanelTest, EscapeDuringTheDrawingPassKeepsWhatWasPainted) {
    WhenDrawing(*panel, [&] { QTest::keyClick(panel->focusWidget(), Qt::Key_Escape); });
    QTest::mouseClick(Control("Start_Button"), Qt::LeftButton);
    EXPECT_FALSE(panel->JobRunning());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(OutputDirIsEmpty(outputDir));
    const auto reference = test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp",
                                                       PictureWidth, PictureHeight);
    // Some triangles, but not all of them.
    EXPECT_TRUE(PictureHasFill(panel->Draw3D()->Picture));
    EXPECT_NE(ViewPixels(*panel->Draw3D()), reference);
}

TEST_F(ControlPanelTest, ExitDuringASlowStepEndsTheProgramWithoutSaving) {
    Edit("EditRov")->setText(SlowFormula);
    QElapsedTimer clock;
    qint64 exitAt = -1;
    qint64 endedAt = -1;
    const TStopDeadline deadline;
    const int code = RunEventLoop([&] {
        QTimer::singleShot(300, [&] {
            exitAt = clock.elapsed();
            QTest::mouseClick(Control("Exit_Button"), Qt::LeftButton);
        });
        clock.start();
        QTest::mouseClick(Control("Start_Button"), Qt::LeftButton);
        endedAt = clock.elapsed();
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(deadline.Expired());
    ASSERT_GE(exitAt, 0);
    EXPECT_LT(endedAt - exitAt, StopWithinMs);
    EXPECT_TRUE(panel->ExitRequested());
    EXPECT_FALSE(panel->JobRunning());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(OutputDirIsEmpty(outputDir));
}

// Turning and zooming what the last Start kept, as a user does it on the
// picture; after every step the view shows exactly what a Start with the
// fields' new texts paints.

// The view's seven fields: alfa, beta, d, x1, x2, y1, y2.
using TViewFieldTexts = std::array<std::string, 7>;

TViewFieldTexts ViewFieldTexts(const TControl_Panel& panel) {
    const TFieldTexts texts = panel.FieldTexts();
    return {texts.EditAlfa, texts.EditBeta, texts.EditD, texts.EditX1,
            texts.EditX2,   texts.EditY1,   texts.EditY2};
}

class ViewInteractionTest : public ControlPanelTest {
protected:
    void SetUp() override {
        ControlPanelTest::SetUp();
        view = panel->Draw3D();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    }

    // The window position of a picture pixel: the image sits at (1, 1).
    static QPoint At(QPoint pixel) { return pixel + QPoint(1, 1); }

    void Drag(Qt::MouseButton button, QPoint from, QPoint to) {
        QWindow* window = view->windowHandle();
        QTest::mousePress(window, button, {}, At(from));
        // Through a point on the way, as a real drag goes.
        QTest::mouseMove(window, At((from + to) / 2));
        QTest::mouseMove(window, At(to));
        QTest::mouseRelease(window, button, {}, At(to));
    }

    // A wheel event made by the test is not passed on from the image to its
    // window, as the platform's are: it goes to the window itself.
    void Wheel(QPoint pixel, int delta, Qt::KeyboardModifiers modifiers = {}) {
        QWheelEvent event(At(pixel), view->mapToGlobal(QPointF(At(pixel))), QPoint(),
                          QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
        QApplication::processEvents();
    }

    // The view's picture after the redraw the last gesture asked for.
    std::vector<std::uint8_t> Shown() {
        panel->RedrawIfPending();
        return ViewPixels(*view);
    }

    // A Start with the fields as they stand, and its picture.
    std::vector<std::uint8_t> PictureOfAStart() {
        panel->Plocha();
        EXPECT_TRUE(messages.empty());
        return ViewPixels(*view);
    }

    TDraw3D* view = nullptr;
};

TEST_F(ViewInteractionTest, GesturesWriteTheFieldsAndPaintWhatAStartPaints) {
    struct Row {
        const char* name;
        std::function<void()> act;
        TViewFieldTexts expected;
    };
    const Row rows[] = {
        {"left drag turns",
         [this] {
             Drag(Qt::LeftButton, {250, 250}, {290, 230});
         },
         {"40", "15", "15", "-1.5", "1.5", "-1.5", "1.5"}},
        {"right drag pans",
         [this] {
             Drag(Qt::RightButton, {250, 250}, {300, 150});
         },
         {"40", "15", "15", "-1.8", "1.2", "-2.1", "0.9"}},
        {"middle drag pans back",
         [this] {
             Drag(Qt::MiddleButton, {300, 150}, {250, 250});
         },
         {"40", "15", "15", "-1.5", "1.5", "-1.5", "1.5"}},
        {"wheel zooms about the pointer",
         [this] {
             Wheel({100, 400}, 120);
         },
         {"40", "15", "15", "-1.38", "1.02", "-1.38", "1.02"}},
        {"shift wheel brings the eye nearer",
         [this] {
             Wheel({100, 400}, 120, Qt::ShiftModifier);
         },
         {"40", "15", "13.6", "-1.38", "1.02", "-1.38", "1.02"}},
        {"left arrow",
         [this] { QTest::keyClick(view, Qt::Key_Left); },
         {"45", "15", "13.6", "-1.38", "1.02", "-1.38", "1.02"}},
        {"down arrow",
         [this] { QTest::keyClick(view, Qt::Key_Down); },
         {"45", "20", "13.6", "-1.38", "1.02", "-1.38", "1.02"}},
        {"plus zooms about the centre",
         [this] { QTest::keyClick(view, Qt::Key_Plus); },
         {"45", "20", "13.6", "-1.14", "0.78", "-1.14", "0.78"}},
        {"minus zooms out",
         [this] { QTest::keyClick(view, Qt::Key_Minus); },
         {"45", "20", "13.6", "-1.38", "1.02", "-1.38", "1.02"}},
    };
    // In each style the same steps from the same start.
    for (const TStyleChoice& style : StyleChoices) {
        SCOPED_TRACE(style.Text);
        panel->SetFieldTexts(TFieldTexts{});
        view->MenuAction(style.Action)->trigger();
        ASSERT_EQ(panel->PictureOptions().Style, style.Style);
        ASSERT_EQ(panel->PictureOptions().Order, style.Order);
        std::vector<std::uint8_t> before = PictureOfAStart();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            row.act();
            EXPECT_EQ(ViewFieldTexts(*panel), row.expected);
            const std::vector<std::uint8_t> shown = Shown();
            EXPECT_NE(shown, before);
            before = PictureOfAStart();
            EXPECT_EQ(shown, before);
        }
        // The file of the last Start is that same picture.
        if (style.Style == TPictureStyle::Classic) {
            EXPECT_EQ(FilePixelsTopDown(panel->OutputPath()), before);
        }
    }
}

// In depth order the triangles are sorted again for the new eye: turned half
// round, the kept order would paint the near side first.
TEST_F(ViewInteractionTest, ADepthOrderRedrawSortsForTheNewEye) {
    view->MenuAction("StyleDepthAction")->trigger();
    PictureOfAStart();
    panel->ApplyViewGesture({.Kind = TGestureKind::TurnBy, .Dx = 180});
    EXPECT_EQ(panel->FieldTexts().EditAlfa, "240");
    const std::vector<std::uint8_t> shown = Shown();
    EXPECT_EQ(shown, PictureOfTexts(panel->FieldTexts(), TPaintOrder::Depth));
    // From there the depth order paints another picture than the classic one.
    EXPECT_NE(shown, PictureOfTexts(panel->FieldTexts(), TPaintOrder::Classic));
    EXPECT_EQ(shown, PictureOfAStart());
}

// The Style submenu: Classic at every start, one style checked at a time,
// each Start painting in the style chosen last.
TEST_F(ViewInteractionTest, StyleMenuChoosesTheStyleOfTheFollowingStarts) {
    QMenu* styles = view->StyleMenu();
    ASSERT_NE(styles, nullptr);
    QStringList texts;
    for (QAction* action : styles->actions()) {
        texts << action->text();
        EXPECT_TRUE(action->isCheckable());
    }
    EXPECT_EQ(texts, (QStringList{"Classic", "Classic in depth order", "Shaded"}));
    EXPECT_EQ(panel->PictureOptions().Style, TPictureStyle::Classic);
    EXPECT_EQ(panel->PictureOptions().Order, TPaintOrder::Classic);
    EXPECT_TRUE(view->MenuAction("StyleClassicAction")->isChecked());

    view->MenuAction("StyleShadedAction")->trigger();
    EXPECT_TRUE(view->MenuAction("StyleShadedAction")->isChecked());
    EXPECT_FALSE(view->MenuAction("StyleClassicAction")->isChecked());
    const std::vector<std::uint8_t> shaded = PictureOfAStart();
    // The shaded job's own picture of these fields, at the view's size.
    TView3D aside;
    const TJobHooks hooks{.ShowView = [] {},
                          .Repaint = [](int) { return true; },
                          .Report = [](const TJobMessage& m) { ADD_FAILURE() << m.Text; },
                          .Save = [](const TPicture&) { return TSaveFailure(); }};
    ASSERT_EQ(RunShadedJob(panel->FieldTexts(), TPictureOptions{}, aside, hooks, "unused.bmp"),
              TJobOutcome::Saved);
    EXPECT_EQ(shaded, std::vector<std::uint8_t>(aside.Picture.Bytes(),
                                                aside.Picture.Bytes() + aside.Picture.ByteCount()));
    // It stays the style of every Start after.
    EXPECT_EQ(PictureOfAStart(), shaded);
    EXPECT_TRUE(panel->StatusText().contains(" nodes, shaded, "))
        << panel->StatusText().toStdString();

    view->MenuAction("StyleClassicAction")->trigger();
    EXPECT_FALSE(view->MenuAction("StyleShadedAction")->isChecked());
    EXPECT_EQ(PictureOfAStart(), test::ReadBitmapRowsTopDown(test::ReferenceDir + "/default.bmp",
                                                             PictureWidth, PictureHeight));
}

// A big shaded mesh follows a drag coarser, and its release draws the full
// picture, the one a Start paints.
TEST_F(ViewInteractionTest, AShadedDragPreviewsAndItsReleaseDrawsWhatAStartPaints) {
    view->MenuAction("StyleShadedAction")->trigger();
    PictureOfAStart();
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big" : "small");
        // Every mesh counts as big once the limit is 0.
        panel->SetPreviewTriangles(big ? 0 : 1000000);
        QWindow* window = view->windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, At({250, 250}));
        QTest::mouseMove(window, At({270, 260}));
        QTest::mouseMove(window, At({290, 270}));
        panel->RedrawIfPending();
        EXPECT_EQ(panel->ShowsPreview(), big);
        const std::vector<std::uint8_t> during = ViewPixels(*view);
        const int redraws = panel->Redraws();
        QTest::mouseRelease(window, Qt::LeftButton, {}, At({290, 270}));
        panel->RedrawIfPending();
        // Only a preview is drawn again on release.
        EXPECT_EQ(panel->Redraws() - redraws, big ? 1 : 0);
        EXPECT_FALSE(panel->ShowsPreview());
        const std::vector<std::uint8_t> released = ViewPixels(*view);
        EXPECT_EQ(during != released, big);
        EXPECT_EQ(released, PictureOfAStart());
    }
}

// Above the limit the drag shows a coarser mesh made from the kept one, the
// clusters SimplifyMeshTo makes, without edges or antialiasing; not the kept
// mesh drawn cheaper. The release draws the kept mesh in full again.
TEST_F(ViewInteractionTest, ABigShadedMeshFollowsADragAsItsSimplifiedMesh) {
    view->MenuAction("StyleShadedAction")->trigger();
    TFieldTexts texts = panel->FieldTexts();
    texts.EditRov = "x^2+y^2+z^2-0.25";
    texts.EditNodalPoints = "221";
    panel->SetFieldTexts(texts);
    const std::vector<std::uint8_t> started = PictureOfAStart();

    // The mesh the Start kept, made again aside, and its preview.
    TView3D aside;
    TMesh mesh;
    const TJobHooks hooks{.ShowView = [] {},
                          .Repaint = [](int) { return true; },
                          .Report = [](const TJobMessage& m) { ADD_FAILURE() << m.Text; },
                          .Save = [](const TPicture&) { return TSaveFailure(); }};
    ASSERT_EQ(RunShadedJob(panel->FieldTexts(), TPictureOptions{}, aside, hooks, "unused.bmp",
                           nullptr, nullptr, &mesh),
              TJobOutcome::Saved);
    ASSERT_GT(mesh.triangles.size(), 100000U); // above the panel's limit
    auto preview = std::make_shared<const TMesh>(SimplifyMeshTo(mesh, PreviewMeshTriangles));
    EXPECT_LE(preview->triangles.size(), PreviewMeshTriangles);
    EXPECT_GT(preview->triangles.size(), PreviewMeshTriangles / 3);

    QWindow* window = view->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, At({250, 250}));
    QTest::mouseMove(window, At({270, 260}));
    QTest::mouseMove(window, At({290, 270}));
    panel->RedrawIfPending();
    ASSERT_TRUE(panel->ShowsPreview());
    const std::vector<std::uint8_t> during = ViewPixels(*view);

    // Both meshes drawn directly from the dragged fields in the preview's
    // options.
    const auto read = ReadParams(panel->FieldTexts());
    ASSERT_TRUE(std::holds_alternative<SurfaceParams>(read));
    const SurfaceParams params = std::get<SurfaceParams>(read);
    TPictureOptions options;
    options.Style = TPictureStyle::Shaded;
    options.Antialias = 1;
    options.Edges = TEdgeMode::Off;
    TShadedRenderer renderer;
    const auto drawn = [&](std::shared_ptr<const TMesh> drawnMesh) {
        const TKeptSurface kept{texts,   params, options, 0.0, std::move(drawnMesh),
                                nullptr, nullptr};
        EXPECT_FALSE(RedrawKept(kept, aside, params, options, renderer));
        return std::vector<std::uint8_t>(aside.Picture.Bytes(),
                                         aside.Picture.Bytes() + aside.Picture.ByteCount());
    };
    EXPECT_EQ(during, drawn(preview));
    EXPECT_NE(during, drawn(std::make_shared<const TMesh>(mesh)));

    QTest::mouseRelease(window, Qt::LeftButton, {}, At({290, 270}));
    panel->RedrawIfPending();
    EXPECT_FALSE(panel->ShowsPreview());
    const std::vector<std::uint8_t> released = ViewPixels(*view);
    EXPECT_NE(released, started); // the eye has turned
    EXPECT_EQ(released, PictureOfAStart());
}

TEST_F(ViewInteractionTest, GesturesBeforeAStartOrDuringAJobLeaveTheFields) {
    const TViewFieldTexts defaults = ViewFieldTexts(*panel);
    Drag(Qt::LeftButton, {250, 250}, {290, 230});
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_FALSE(panel->HasKeptSurface());
    EXPECT_EQ(ViewFieldTexts(*panel), defaults);

    bool tried = false;
    WhenDrawing(*panel, [&] {
        tried = true;
        QTest::keyClick(view, Qt::Key_Left);
    });
    panel->Plocha();
    EXPECT_TRUE(tried);
    EXPECT_EQ(ViewFieldTexts(*panel), defaults);
    EXPECT_EQ(panel->Redraws(), 0);
}

TEST_F(ViewInteractionTest, GesturesThatComeTogetherMakeOneRedraw) {
    PictureOfAStart();
    const int redraws = panel->Redraws();
    for (int i = 0; i < 5; ++i) {
        panel->ApplyViewGesture({.Kind = TGestureKind::Turn, .Dx = 0, .Dy = 0});
        panel->ApplyViewGesture({.Kind = TGestureKind::TurnBy, .Dx = 5});
    }
    QApplication::processEvents();
    EXPECT_EQ(panel->Redraws(), redraws + 1);
    EXPECT_FALSE(panel->RedrawIfPending());
    EXPECT_EQ(ViewFieldTexts(*panel)[0], "35");
    const std::vector<std::uint8_t> shown = Shown();
    EXPECT_EQ(shown, PictureOfAStart());
}

TEST_F(ViewInteractionTest, HomeAndResetViewGoBackToTheLastStart) {
    Edit("EditAlfa")->setText("123.4");
    const std::vector<std::uint8_t> started = PictureOfAStart();
    const TViewFieldTexts startedTexts = ViewFieldTexts(*panel);
    const std::vector<std::function<void()>> backs = {
        [&] { QTest::keyClick(view, Qt::Key_Home); },
        [&] { view->MenuAction("ResetViewAction")->trigger(); },
    };
    for (const auto& back : backs) {
        Drag(Qt::LeftButton, {10, 10}, {200, 300});
        Wheel({30, 40}, -240);
        Wheel({30, 40}, 120, Qt::ShiftModifier);
        ASSERT_NE(ViewFieldTexts(*panel), startedTexts);
        EXPECT_NE(Shown(), started);
        back();
        EXPECT_EQ(ViewFieldTexts(*panel), startedTexts);
        EXPECT_EQ(Shown(), started);
    }
}

// A right click that does not move opens the menu; a right drag does not.
TEST_F(ViewInteractionTest, RightClickOpensTheMenuAndRightDragPans) {
    PictureOfAStart();
    Drag(Qt::RightButton, {100, 100}, {140, 100});
    EXPECT_FALSE(view->ContextMenu()->isVisible());
    QTest::mouseClick(view->windowHandle(), Qt::RightButton, {}, At({100, 100}));
    EXPECT_TRUE(view->ContextMenu()->isVisible());
    view->ContextMenu()->hide();
}

// The status line under the controls, and the row of the gallery and the
// parameters between them: the classic controls keep all above it.
TEST_F(ControlPanelTest, StatusLineAndParameterRowSitUnderTheControls) {
    QWidget* status = Control("StatusLine");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->geometry(), QRect(11, 284, 339, 17));
    std::vector<QWidget*> row = {Control("Examples_Button")};
    for (const TParameterField& parameter : ParameterFields) {
        const QString letter = QString(QChar(parameter.Name));
        auto* label = panel->findChild<QLabel*>("Label" + letter.toUpper());
        ASSERT_NE(label, nullptr) << parameter.Control;
        EXPECT_EQ(label->text(), letter + " =");
        EXPECT_EQ(Edit(parameter.Control)->toolTip(), "Parameter " + letter);
        row.push_back(label);
        row.push_back(Edit(parameter.Control));
    }
    for (std::size_t n = 0; n < row.size(); ++n) {
        SCOPED_TRACE(row[n]->objectName().toStdString());
        EXPECT_TRUE(row[n]->isVisible());
        EXPECT_GE(row[n]->geometry().top(), 262);
        EXPECT_LT(row[n]->geometry().bottom(), status->geometry().top());
        EXPECT_LE(row[n]->geometry().right(), status->geometry().right());
        // Left to right, each clear of the one before.
        if (n > 0) {
            EXPECT_GT(row[n]->geometry().left(), row[n - 1]->geometry().right());
        }
    }
    for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control != status && control->isVisible() &&
            std::find(row.begin(), row.end(), control) == row.end()) {
            SCOPED_TRACE(control->objectName().toStdString());
            EXPECT_LE(control->geometry().bottom(), 261);
        }
    }
}

TEST_F(ControlPanelTest, StatusLineTellsWhatAJobDid) {
    struct Row {
        const char* formula;
        const char* nodalPoints;
        const char* beta;
        QString status; // empty: the saved-picture line
        bool saved;
    };
    const Row rows[] = {
        {nullptr, "30", "25", {}, true},
        {"x^2+y^2+z^2+1", "3", "25",
         "No surface in this box: F > 0 at every node (smallest value 1)", true},
        {"-(x^2+y^2+z^2)-0.5", "3", "25",
         QString::fromUtf8("No surface in this box: F \u2264 0 at every node (largest value -0.5)"),
         true},
        {nullptr, "0", "25", "", false},
        {nullptr, "30", "200", "", false},
        {"ln(x)", "30", "25",
         QString::fromUtf8("Nepřípustný argument logaritmu at x = -1, y = -1, z = -1"), false},
    };
    const QString path = QFileInfo(panel->OutputPath()).absoluteFilePath();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.formula != nullptr ? row.formula : row.nodalPoints);
        panel->SetFieldTexts(TFieldTexts{});
        if (row.formula != nullptr) {
            Edit("EditRov")->setText(row.formula);
        }
        Edit("EditNodalPoints")->setText(row.nodalPoints);
        Edit("EditBeta")->setText(row.beta);
        QFile::remove(panel->OutputPath());
        messages.clear();
        panel->Plocha();
        EXPECT_EQ(QFile::exists(panel->OutputPath()), row.saved);
        const QString status = panel->StatusText();
        if (!row.saved) {
            // A refused job: its message, as the box shows it, with the
            // point where F failed.
            ASSERT_EQ(messages.size(), 1u);
            const QString point = messages[0].Informative.startsWith("at x = ")
                                      ? messages[0].Informative.section('\n', 0, 0)
                                      : QString();
            const QString shown =
                point.isEmpty() ? messages[0].Text : messages[0].Text + ' ' + point;
            EXPECT_EQ(status, shown);
            if (!row.status.isEmpty()) {
                EXPECT_EQ(status, row.status);
            }
        } else if (row.status.isEmpty()) {
            EXPECT_TRUE(status.startsWith("6130 triangles, 29 x 29 x 29 nodes, "))
                << status.toStdString();
            EXPECT_TRUE(status.endsWith(" ms; saved to " + path)) << status.toStdString();
        } else {
            EXPECT_EQ(status, row.status);
            EXPECT_TRUE(Control("StatusLine")->toolTip().contains(path));
        }
    }
}

TEST_F(ControlPanelTest, StatusLineShowsTheProgressOfALongJob) {
    Edit("EditRov")->setText(SlowFormula);
    QString during;
    QTimer::singleShot(700, [&] {
        during = panel->StatusText();
        QTest::keyClick(panel->focusWidget(), Qt::Key_Escape);
    });
    const TStopDeadline deadline;
    panel->Plocha();
    EXPECT_TRUE(during.startsWith("Working: ")) << during.toStdString();
    EXPECT_TRUE(during.endsWith(" (Escape stops)")) << during.toStdString();
    EXPECT_EQ(panel->StatusText(), "Stopped; nothing was saved.");
}

TEST_F(ControlPanelTest, EnterInAFieldStarts) {
    for (const char* name : {"EditRov", "EditD", "EditNodalPoints", "EditT"}) {
        SCOPED_TRACE(name);
        QFile::remove(panel->OutputPath());
        Edit(name)->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(Edit(name), Qt::Key_Return);
        EXPECT_TRUE(QFile::exists(panel->OutputPath()));
        EXPECT_TRUE(panel->HasKeptSurface());
    }
    // From a window field, as a click on Start would, SetY2 runs first.
    Edit("EditX1")->setText("-2");
    Edit("EditX2")->setText("2");
    Edit("EditY1")->setText("-1");
    QString y2AtStart;
    QObject::connect(panel.get(), &TControl_Panel::StartRequested,
                     [&] { y2AtStart = QString::fromStdString(panel->FieldTexts().EditY2); });
    Edit("EditX2")->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(Edit("EditX2"), Qt::Key_Enter);
    EXPECT_EQ(y2AtStart, "3.00");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ControlPanelTest, EscapeStopsAJobStartedWithEnter) {
    // Saved once, so that a stopped job must leave this file as it is.
    panel->Plocha();
    QFile file(panel->OutputPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray earlier = file.readAll();
    file.close();

    Edit("EditRov")->setText(SlowFormula);
    Edit("EditRov")->setFocus(Qt::MouseFocusReason);
    QTimer::singleShot(300, [&] { QTest::keyClick(Edit("EditRov"), Qt::Key_Escape); });
    const TStopDeadline deadline;
    QTest::keyClick(Edit("EditRov"), Qt::Key_Return);
    EXPECT_FALSE(deadline.Expired());
    EXPECT_FALSE(panel->JobRunning());
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier);
    EXPECT_EQ(QDir(outputDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_FALSE(panel->HasKeptSurface());
}

TEST_F(ControlPanelTest, TheFormulaShowsWhollyAsItsTooltip) {
    EXPECT_EQ(Edit("EditRov")->toolTip(), Edit("EditRov")->text());
    Edit("EditRov")->setText("x^2+y^2+z^2-0.25");
    EXPECT_EQ(Edit("EditRov")->toolTip(), "x^2+y^2+z^2-0.25");
}

// The parameters' fields are read with the others: t typed in its field draws
// what the same number written into the formula draws.
TEST_F(ControlPanelTest, AParameterFieldIsReadByTheStart) {
    Edit("EditRov")->setText("x^2+y^2+z^2-0.25");
    panel->Plocha();
    const std::vector<std::uint8_t> constant = ViewPixels(*panel->Draw3D());
    Edit("EditRov")->setText("x^2+y^2+z^2-t");
    Edit("EditT")->setText("0.25");
    panel->Plocha();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(ViewPixels(*panel->Draw3D()), constant);
    Edit("EditT")->setText("0");
    panel->Plocha();
    EXPECT_NE(ViewPixels(*panel->Draw3D()), constant);
    // A malformed parameter is named like any field.
    Edit("EditT")->setText("1,5");
    panel->Plocha();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text, "Parameter t: \"1,5\" is not a number.");
}

// What the command line presets reaches every field of the panel, the
// parameters of --example and --set included.
TEST_F(ControlPanelTest, TheCommandLinePresetsTheParametersToo) {
    int exitCode = -1;
    const std::optional<TCommandLine> line = ParseCommandLine(
        {"zeroset", "--example", "torus", "--set", "t=0.2", "--set", "K=3"}, exitCode);
    ASSERT_TRUE(line.has_value());
    panel->SetFieldTexts(line->Fields);
    TFieldTexts expected = ExampleFieldTexts(*FindExample("torus"));
    expected.EditT = "0.2";
    expected.EditK = "3";
    EXPECT_EQ(panel->FieldTexts(), expected);
    EXPECT_EQ(Edit("EditR")->text(), "0.65");
}

// The gallery from the panel's button and from the picture's menu: every
// example listed with its description, and choosing one fills every field
// and draws it.
TEST_F(ControlPanelTest, ExamplesFillEveryFieldAndStart) {
    auto* button = panel->findChild<QToolButton*>("Examples_Button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Examples");
    const std::vector<QMenu*> menus = {button->menu(), panel->Draw3D()->ExamplesMenu()};
    for (QMenu* menu : menus) {
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(Examples().size()));
        for (std::size_t n = 0; n < Examples().size(); ++n) {
            EXPECT_EQ(actions[n]->text(), Examples()[n].Name);
            EXPECT_EQ(actions[n]->toolTip(), Examples()[n].Description);
        }
    }
    struct Row {
        QMenu* menu;
        const char* example;
    };
    const Row rows[] = {{menus[0], "torus"}, {menus[1], "cayley"}, {menus[0], "sphere"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.example);
        panel->SetFieldTexts(TFieldTexts{});
        QFile::remove(panel->OutputPath());
        auto* action = row.menu->findChild<QAction*>(QString("Example_") + row.example);
        ASSERT_NE(action, nullptr);
        action->trigger();
        const TFieldTexts texts = ExampleFieldTexts(*FindExample(row.example));
        EXPECT_EQ(panel->FieldTexts(), texts);
        EXPECT_TRUE(QFile::exists(panel->OutputPath()));
        EXPECT_TRUE(panel->HasKeptSurface());
        EXPECT_EQ(ViewPixels(*panel->Draw3D()), PictureOfTexts(texts));
    }
    EXPECT_TRUE(messages.empty());
}

// The context menu's actions, with the dialogs answered by the test.
class PictureMenuTest : public ControlPanelTest {
protected:
    void SetUp() override {
        ControlPanelTest::SetUp();
        panel->SetFileNameAsker(
            [this](const QString&, const QStringList& filters, QString& selectedFilter) {
                offeredFilters = filters;
                selectedFilter = answerFilter;
                return answerName.isEmpty() ? QString() : outputDir.filePath(answerName);
            });
        panel->SetMeshChoiceAsker([this](const TMeshChoice& proposed) {
            proposedMesh = proposed;
            return meshChoice;
        });
        panel->Plocha();
        ASSERT_TRUE(messages.empty());
    }

    void Trigger(const char* action) { panel->Draw3D()->MenuAction(action)->trigger(); }

    QByteArray FileBytes(const QString& name) {
        QFile file(outputDir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The view's picture as 8-bit RGB rows.
    QImage ViewImage() const {
        const TPicture& picture = panel->Draw3D()->Picture;
        return QImage(picture.Bytes(), picture.Width(), picture.Height(),
                      static_cast<qsizetype>(picture.BytesPerRow()), QImage::Format_BGR888)
            .convertToFormat(QImage::Format_RGB888);
    }

    QString answerName;
    QString answerFilter;
    QStringList offeredFilters;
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
    TView3D aside;
    aside.Picture.SetPicture(PictureWidth, PictureHeight);
    TSurfaceWorkspace workspace;
    TPaintList painted;
    TJobHooks hooks{.ShowView = [] {},
                    .Repaint = [](int) { return true; },
                    .Report = [](const TJobMessage& m) { ADD_FAILURE() << m.Text; },
                    .Save = [](const TPicture&) { return TSaveFailure(); }};
    TPictureOptions options;
    options.Style = style.Style;
    options.Order = style.Order;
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
        const TPaintList expected = PaintListOfTexts(panel->FieldTexts(), style);
        ASSERT_GT(expected.Triangles.size(), 1000u);

        answerName = QString("picture-%1").arg(style.Action);
        answerFilter = "SVG drawing (*.svg)";
        Trigger("SavePictureAction");
        const QByteArray svg = FileBytes(answerName + ".svg");
        EXPECT_EQ(svg, VectorFileBytes(expected, TVectorFormat::Svg));
        QXmlStreamReader xml(svg);
        std::size_t paths = 0;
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
    answerName = "missing/picture";
    Trigger("SavePictureAction");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text,
              "Cannot create file " + outputDir.filePath("missing/picture.png") + ".");

    // No finished picture on screen after a refused Start: no vector file.
    Edit("EditBeta")->setText("200");
    panel->Plocha();
    messages.clear();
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
        EXPECT_EQ(proposedMesh.NodalPoints, 30); // the last Start's
        const QString path = QFileInfo(outputDir.filePath(row.file)).absoluteFilePath();
        const QString status = panel->StatusText();
        ASSERT_TRUE(status.startsWith("Mesh: ")) << status.toStdString();
        EXPECT_TRUE(status.endsWith("; saved to " + path)) << status.toStdString();
        EXPECT_EQ(status.contains(", closed;"), row.closed);
        const long long triangles = status.section(' ', 1, 1).toLongLong();
        ASSERT_GT(triangles, 0);

        // Each file read back by its own layout.
        const QByteArray bytes = FileBytes(row.file);
        if (QString(row.file).endsWith(".stl")) {
            ASSERT_GE(bytes.size(), 84);
            std::uint32_t count = 0;
            std::memcpy(&count, bytes.constData() + 80, 4);
            EXPECT_EQ(count, triangles);
            EXPECT_EQ(bytes.size(), 84 + 50 * triangles);
        } else if (QString(row.file).endsWith(".obj")) {
            EXPECT_EQ(bytes.count("\nf "), triangles);
        } else {
            EXPECT_TRUE(bytes.startsWith("ply\nformat binary_little_endian 1.0\n"));
            EXPECT_TRUE(bytes.contains("element face " + QByteArray::number(triangles) + "\n"));
        }
    }

    // Cancelling the mesh dialog writes nothing.
    meshChoice.reset();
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

TEST(MeshDialog, OffersNodalPointsUpToTheMeshLimit) {
    TMeshDialog dialog({40, true});
    auto* nodal = dialog.findChild<QSpinBox*>("NodalPointsBox");
    auto* closed = dialog.findChild<QCheckBox*>("ClosedBox");
    ASSERT_NE(nodal, nullptr);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(dialog.Choice(), (TMeshChoice{40, true}));
    EXPECT_EQ(nodal->maximum(), MaxMeshNodalPoints);
    EXPECT_EQ(nodal->minimum(), 2);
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
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    Trigger("ShowPanelAction");
    EXPECT_TRUE(panel->isVisible());
}

} // namespace
} // namespace zeroset

int main(int argc, char** argv) {
    // Always headless, also when CTest lists the tests without the test
    // environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
