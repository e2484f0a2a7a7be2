// The control panel and the view window, driven as a user would: real
// widgets under the offscreen platform, focus moved with Tab and clicks:
// the fields, Start, its messages, stopping and the status line.
#include "app/CommandLine.h"
#include "app/Draw3D.h"
#include "app/Gallery.h"
#include "app/PictureMenu.h"
#include "app/SurfaceJob.h"
#include "common/StopRequest.h"
#include "render/Picture.h"
#include "tests/app/PanelTestSupport.h"
#include "tests/support/ReferenceData.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace zeroset {
namespace {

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
    // What the user sees of a fixed-width font: every character as wide as
    // the others, the caret and the spaces before it included. (A font's
    // fixed-pitch flag is not that: some fixed-width faces do not set it.)
    const QFontMetrics metrics(label->font());
    const int width = metrics.horizontalAdvance(QLatin1Char('W'));
    EXPECT_GT(width, 0);
    for (const char c : {'i', ' ', '^', '<', 'x', '1', '.'}) {
        EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char(c)), width) << c;
    }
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
constexpr qint64 StopWithinMs = 3000;

// Should a job not hear its stop request, it is stopped anyway after a few
// seconds, so that the test fails instead of hanging. A thread of its own:
// a job that blocked the event loop would never let a timer fire.
class TStopDeadline {
public:
    TStopDeadline()
        : thread_([this](const std::stop_token& stop) {
              std::mutex mutex;
              std::unique_lock lock(mutex);
              wake_.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; });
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
        EXPECT_TRUE(Edit(parameter.Control)->toolTip().startsWith("Parameter " + letter + ": "));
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

// A refused job's box stays open longer than a slow job waits before it
// shows its progress; once the box is closed the line tells the message
// again, never the progress of the job that has ended.
TEST_F(ControlPanelTest, StatusLineTellsTheMessageOnceItsBoxCloses) {
    struct Row {
        const char* kind;
        const char* formula; // nullptr: the default formula
        const char* nodalPoints;
        QString status;
    };
    const Row rows[] = {
        {"formula error", "sin x+y", "30", "Chybny vyraz"},
        {"evaluation fault", "ln(x)", "30",
         QString::fromUtf8("Nepřípustný argument logaritmu at x = -1, y = -1, z = -1")},
        {"arithmetic fault", nullptr, "1", "Floating point division by zero."},
        {"bad field", nullptr, "3O", "No of Nodal Points: \"3O\" is not a number."},
        {"triangle limit", nullptr, "100",
         "The surface needs more than 50,000 triangles; use fewer nodal points."},
    };
    QString whileOpen;
    panel->SetMessageSink(
        [&](const QString& title, const QString& text, const QString& informative) {
            messages.push_back({title, text, informative});
            const std::unique_ptr<QMessageBox> box =
                MakeMessageBox(title, text, informative, panel.get());
            // Long enough for three of the progress timer's ticks.
            QTimer::singleShot(700, box.get(), [&] {
                whileOpen = panel->StatusText();
                box->accept();
            });
            box->exec();
        });
    auto* line = panel->findChild<QLabel*>("StatusLine");
    ASSERT_NE(line, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        panel->SetFieldTexts(TFieldTexts{});
        if (row.formula != nullptr) {
            Edit("EditRov")->setText(row.formula);
        }
        Edit("EditNodalPoints")->setText(row.nodalPoints);
        messages.clear();
        whileOpen.clear();
        panel->Plocha();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(panel->StatusText().toStdString(), row.status.toStdString());
        EXPECT_EQ(whileOpen.toStdString(), row.status.toStdString());
        EXPECT_EQ(line->toolTip().toStdString(), row.status.toStdString());
        EXPECT_TRUE(row.status.startsWith(line->text().section(QChar(0x2026), 0, 0)))
            << line->text().toStdString();
    }
}

// A line too long for its place keeps its beginning and loses its end; the
// tooltip holds the whole text.
TEST_F(ControlPanelTest, StatusLineCutsALongTextAtItsEnd) {
    QDir dir(outputDir.path());
    const QString folder = "a-folder-with-a-name-long-enough-to-overflow-the-status-line";
    ASSERT_TRUE(dir.mkdir(folder));
    panel->SetOutputPath(dir.filePath(folder + "/obr.bmp"));
    panel->Plocha();
    ASSERT_TRUE(messages.empty());
    const QString full = panel->StatusText();
    ASSERT_TRUE(full.endsWith(folder + "/obr.bmp")) << full.toStdString();
    auto* line = panel->findChild<QLabel*>("StatusLine");
    ASSERT_NE(line, nullptr);
    const QString shown = line->text();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(full.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(QFontMetrics(line->font()).horizontalAdvance(shown), line->width());
    EXPECT_TRUE(line->toolTip().startsWith(full));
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
    EXPECT_EQ(Edit("EditRov")->toolTip().section('\n', 0, 0), Edit("EditRov")->text());
    Edit("EditRov")->setText("x^2+y^2+z^2-0.25");
    EXPECT_EQ(Edit("EditRov")->toolTip().section('\n', 0, 0), "x^2+y^2+z^2-0.25");
    // Under it, what the field is.
    EXPECT_TRUE(Edit("EditRov")->toolTip().contains("--formula TEXT"));
}

// Every control that takes input says what it is, what it accepts and how
// the command line sets it; Start says where the picture goes.
TEST_F(ControlPanelTest, StartExitAndEveryFieldExplainThemselves) {
    for (const TField& field : Fields) {
        SCOPED_TRACE(field.Control);
        const QString tip = Edit(field.Control)->toolTip();
        EXPECT_TRUE(tip.contains(QString::fromStdString(FieldLabel(field)) + ": "))
            << tip.toStdString();
        EXPECT_TRUE(tip.contains(QStringLiteral("Command line: --%1 ").arg(field.Option.Name)))
            << tip.toStdString();
    }
    for (const TParameterField& parameter : ParameterFields) {
        EXPECT_TRUE(Edit(parameter.Control)->toolTip().contains("--set"));
    }
    const QString start = Control("Start_Button")->toolTip();
    EXPECT_TRUE(start.contains(QFileInfo(panel->OutputPath()).absoluteFilePath()))
        << start.toStdString();
    EXPECT_TRUE(start.contains("--render"));
    panel->SetOutputPath(outputDir.filePath("other.png"));
    EXPECT_TRUE(Control("Start_Button")->toolTip().contains("other.png"));
    EXPECT_FALSE(Control("Exit_Button")->toolTip().isEmpty());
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
            // Listed by title; the name --example takes is in the tooltip.
            EXPECT_EQ(actions[n]->text(), Examples()[n].Title);
            EXPECT_EQ(
                actions[n]->toolTip(),
                QString("%1\n--example %2").arg(Examples()[n].Description, Examples()[n].Name));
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

} // namespace
} // namespace zeroset
