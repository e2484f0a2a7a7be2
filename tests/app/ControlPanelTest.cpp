// The control panel and the view window, driven as a user would: real
// widgets under the offscreen platform, focus moved with Tab and clicks.
#include "app/ControlPanel.h"

#include "app/ViewWindow.h"
#include "common/StopRequest.h"
#include "render/Picture.h"
#include "tests/support/ReferenceData.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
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
        {"EditD", &texts.EditD},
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
        "EditAlfa",  "EditBeta",  "EditX1",          "EditX2",      "EditY1",    "Exit_Button",
        "EditRov",   "EditD",     "EditDefX1",       "EditDefX2",   "EditDefY1", "EditDefY2",
        "EditDefZ1", "EditDefZ2", "EditNodalPoints", "Start_Button"};
    ASSERT_EQ(QApplication::focusWidget(), Control("Start_Button"));
    std::vector<std::string> visited;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    EXPECT_EQ(visited, expected);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Control("EditNodalPoints"));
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
    EXPECT_EQ(messages[0].Informative, "at x = -1, y = -1, z = -1");
    EXPECT_FALSE(QFile::exists(panel->OutputPath()));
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
