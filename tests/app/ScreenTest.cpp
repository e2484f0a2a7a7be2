// What the screen shows, read back from a real X server: after each Start,
// redraw or failed job the view's client area holds, pixel for pixel, the
// picture that was saved. The widget tests compare the picture object; these
// grab the X server's own pixels of the view window, so a repaint that never
// reached the screen shows here.
//
// The program starts its own Xvfb on a display the server picks itself
// (-displayfd), so that parallel test runs never meet on one display, and
// drives the windows through the xcb platform.
#include "app/ControlPanel.h"
#include "app/Draw3D.h"
#include "app/PictureMenu.h"
#include "tests/support/ReferenceData.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zeroset {
namespace {

constexpr int ViewSide = 500;

// The bytes of a picture region as blue, green, red rows from the top.
struct TPixels {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Bytes;
};

// Where a grabbed view and a saved picture differ: how many pixels, and the
// first of them in window coordinates.
struct TDifference {
    int Pixels = 0;
    QPoint First;
};

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(outputDir.isValid());
        panel = std::make_unique<TControl_Panel>();
        panel->SetMessageSink([this](const QString&, const QString& text, const QString&) {
            messages.push_back(text);
        });
        panel->SetFileNameAsker([this](const QString&, const QString&, const QStringList&,
                                       QString&) { return outputDir.filePath("shown.bmp"); });
        panel->SetOutputPath(outputDir.filePath("obr.bmp"));
        panel->show();
        view = panel->Draw3D();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }

    QLineEdit* Edit(const char* name) const {
        auto* edit = panel->findChild<QLineEdit*>(name);
        EXPECT_NE(edit, nullptr) << name;
        return edit;
    }

    // The view window's client area as the X server holds it, not as Qt's
    // backing store does: the xcb platform reads the window's pixels back
    // from the server.
    QImage GrabScreen() const {
        QScreen* screen = view->screen();
        return screen->grabWindow(view->winId()).toImage().convertToFormat(QImage::Format_BGR888);
    }

    // Compares the grabbed client area with a saved 24-bit bitmap over the
    // part of the window the picture covers: the image sits at its own
    // place in the window, and the window may clip its far edges.
    TDifference Compare(const QImage& screen, const std::string& bitmap) const {
        const std::vector<std::uint8_t> saved =
            test::ReadBitmapRowsTopDown(bitmap, view->Picture.Width(), view->Picture.Height());
        const auto* image = view->findChild<QWidget*>("Image");
        const QPoint origin = image->mapTo(view, QPoint(0, 0));
        const QRect shown =
            QRect(origin, QSize(view->Picture.Width(), view->Picture.Height())) & view->rect();
        TDifference difference;
        const auto stride = static_cast<std::size_t>(view->Picture.Width()) * 3;
        if (saved.size() != stride * static_cast<std::size_t>(view->Picture.Height()) ||
            screen.width() < shown.right() + 1 || screen.height() < shown.bottom() + 1) {
            difference.Pixels = -1;
            return difference;
        }
        for (int y = shown.top(); y <= shown.bottom(); ++y) {
            const std::uint8_t* onScreen = screen.constScanLine(y);
            const std::uint8_t* inFile =
                saved.data() + static_cast<std::size_t>(y - origin.y()) * stride;
            for (int x = shown.left(); x <= shown.right(); ++x) {
                const std::uint8_t* a = onScreen + 3 * x;
                const std::uint8_t* b = inFile + 3 * (x - origin.x());
                if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
                    if (difference.Pixels++ == 0) {
                        difference.First = QPoint(x, y);
                    }
                }
            }
        }
        return difference;
    }

    // Lets the repaints that are due reach the X server and compares what
    // it shows with the bitmap, again for a short while if they differ: a
    // flush may still be on its way, but a picture never shown stays wrong.
    TDifference ScreenAgainst(const std::string& bitmap) {
        QElapsedTimer clock;
        clock.start();
        TDifference difference;
        do {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            difference = Compare(GrabScreen(), bitmap);
            if (difference.Pixels == 0) {
                break;
            }
            QTest::qWait(25);
        } while (clock.elapsed() < 5000);
        return difference;
    }

    // A drag with the left button across the picture, as the mouse makes it.
    void Drag(QPoint from, QPoint to) {
        const auto* image = view->findChild<QWidget*>("Image");
        const QPoint a = image->mapTo(view, from);
        const QPoint b = image->mapTo(view, to);
        QWindow* window = view->windowHandle();
        const int redraws = panel->Redraws();
        QTest::mousePress(window, Qt::LeftButton, {}, a);
        QTest::mouseMove(window, (a + b) / 2);
        QTest::mouseMove(window, b);
        QTest::mouseRelease(window, Qt::LeftButton, {}, b);
        panel->RedrawIfPending();
        // A drag that turned nothing would leave the last Start's picture,
        // which the screen already showed.
        EXPECT_GT(panel->Redraws(), redraws);
    }

    QTemporaryDir outputDir;
    std::unique_ptr<TControl_Panel> panel;
    TDraw3D* view = nullptr;
    std::vector<QString> messages;
};

// One session as a user has it: each step leaves a picture on screen, and
// the file it is compared with is the one the step saved (a Start) or the
// one "Save picture as" writes of the picture on screen (a drag, a style
// chosen in the menu, a failed Start, a window shown again).
TEST_F(ScreenTest, TheScreenShowsThePictureAfterEveryStep) {
    struct Step {
        const char* name;
        std::function<void()> act;
        bool started; // the step is a Start that saves the picture
        bool fails;   // the step ends with a message
    };
    const auto start = [this] { panel->Plocha(); };
    const Step steps[] = {
        {"the first Start with the defaults", start, true, false},
        {"a drag of the classic picture",
         [this] {
             Drag({250, 250}, {300, 280});
         },
         false, false},
        {"a smaller surface, Enter in the formula",
         [this] {
             QLineEdit* formula = Edit("EditRov");
             formula->setText("x^2+y^2+z^2-0.1");
             formula->setFocus(Qt::MouseFocusReason);
             QTest::keyClick(formula, Qt::Key_Return);
         },
         true, false},
        {"a Start in depth order",
         [this] {
             Edit("EditRov")->setText("x^2+y^2-z^2-0.2");
             panel->SetStyle(TPictureStyle::Classic, TPaintOrder::Depth);
             panel->Plocha();
         },
         true, false},
        {"a drag of the depth-ordered picture",
         [this] {
             Drag({250, 250}, {200, 300});
         },
         false, false},
        {"a shaded Start",
         [this] {
             panel->SetStyle(TPictureStyle::Shaded, TPaintOrder::Classic);
             panel->Plocha();
         },
         true, false},
        {"a drag of the shaded picture",
         [this] {
             Drag({250, 250}, {320, 200});
         },
         false, false},
        {"depth order chosen in the menu: the shaded surface sampled again",
         [this] { view->MenuAction("StyleDepthAction")->trigger(); }, false, false},
        {"classic chosen in the menu: the kept grid in its own order",
         [this] { view->MenuAction("StyleClassicAction")->trigger(); }, false, false},
        {"a classic Start of a smaller box",
         [this] {
             panel->SetStyle(TPictureStyle::Classic, TPaintOrder::Classic);
             panel->SetFieldTexts(TFieldTexts{});
             Edit("EditNodalPoints")->setText("12");
             Edit("EditX1")->setText("-3");
             Edit("EditX2")->setText("3");
             panel->SetY2();
             panel->Plocha();
         },
         true, false},
        {"a Start stopped before it touches the picture",
         [this] {
             panel->SetFieldTexts(TFieldTexts{});
             QTimer::singleShot(0, panel.get(), [this] { panel->StopJob(); });
             panel->Plocha();
         },
         false, false},
        {"a failed Start",
         [this] {
             Edit("EditRov")->setText("sin x+y");
             panel->Plocha();
         },
         false, true},
        {"a section chosen in the menu",
         [this] {
             panel->SetFieldTexts(TFieldTexts{});
             panel->SetSectionAsker([](const TSectionPlane&, const TSectionBox&) {
                 return std::optional<TSectionPlane>(TSectionPlane{TSectionAxis::X, 0.3});
             });
             view->MenuAction("StyleSectionAction")->trigger();
             EXPECT_TRUE(panel->StatusText().startsWith("Section x = 0.3: "));
         },
         false, false},
        {"a section Start",
         [this] {
             panel->Plocha();
             EXPECT_TRUE(panel->StatusText().startsWith("Section x = 0.3: "));
         },
         true, false},
        {"a classic Start after the section",
         [this] {
             panel->SetStyle(TPictureStyle::Classic, TPaintOrder::Classic);
             panel->Plocha();
         },
         true, false},
        {"a traced Start",
         [this] {
             view->MenuAction("StyleTracedAction")->trigger();
             panel->Plocha();
         },
         true, false},
        {"a drag of the traced picture, traced in full on release",
         [this] {
             Drag({250, 250}, {290, 230});
         },
         false, false},
        {"the traced picture inside a ball, chosen in the menu",
         [this] { view->MenuAction("ClipSphereAction")->trigger(); }, false, false},
        {"classic chosen in the menu after the traced picture",
         [this] { view->MenuAction("StyleClassicAction")->trigger(); }, false, false},
        {"the view covered and uncovered",
         [this] {
             QWidget cover;
             cover.setGeometry(view->geometry());
             cover.show();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
             cover.hide();
             QCoreApplication::processEvents();
         },
         false, false},
        {"the view hidden and shown again",
         [this] {
             view->hide();
             QCoreApplication::processEvents();
             view->show();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
         },
         false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        messages.clear();
        QFile::remove(panel->OutputPath());
        QFile::remove(outputDir.filePath("shown.bmp"));
        step.act();
        ASSERT_EQ(messages.empty(), !step.fails);
        std::string saved = panel->OutputPath().toStdString();
        if (step.started) {
            ASSERT_TRUE(QFile::exists(panel->OutputPath()));
        } else {
            ASSERT_FALSE(QFile::exists(panel->OutputPath()));
            panel->Draw3D()->MenuAction("SavePictureAction")->trigger();
            saved = outputDir.filePath("shown.bmp").toStdString();
            ASSERT_TRUE(QFile::exists(QString::fromStdString(saved)));
        }
        const TDifference difference = ScreenAgainst(saved);
        EXPECT_EQ(difference.Pixels, 0)
            << "first at " << difference.First.x() << ", " << difference.First.y();
    }
}

// The grab reads what the screen shows over the view, not the view's own
// copy of its picture: a window laid over the view shows in the grab, and
// leaves no trace once it is gone.
TEST_F(ScreenTest, TheGrabReadsTheScreenOverTheView) {
    panel->Plocha();
    ASSERT_TRUE(messages.empty());
    const std::string saved = panel->OutputPath().toStdString();
    ASSERT_EQ(GrabScreen().size(), QSize(ViewSide, ViewSide));
    {
        QWidget cover(nullptr, Qt::FramelessWindowHint);
        QPalette red = cover.palette();
        red.setColor(QPalette::Window, QColor(255, 0, 0));
        cover.setPalette(red);
        cover.setAutoFillBackground(true);
        cover.setGeometry(view->geometry());
        cover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
        QElapsedTimer clock;
        clock.start();
        QImage covered;
        do {
            QTest::qWait(25);
            covered = GrabScreen();
        } while (covered.pixelColor(250, 250) != QColor(255, 0, 0) && clock.elapsed() < 5000);
        EXPECT_EQ(covered.pixelColor(250, 250), QColor(255, 0, 0));
        EXPECT_GT(Compare(covered, saved).Pixels, 0);
    }
    EXPECT_EQ(ScreenAgainst(saved).Pixels, 0);
}

} // namespace
} // namespace zeroset

// Starts Xvfb on a display of its own choosing and returns that display's
// name, or an empty string when the server did not come up.
QString StartXServer(QProcess& server) {
    server.setProgram(QStringLiteral("Xvfb"));
    // 24-bit colour so that every byte of the picture reaches the screen as
    // it is; 96 dpi so that the platform scales nothing.
    server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1280x1024x24"), QStringLiteral("-dpi"),
                         QStringLiteral("96"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    if (!server.waitForStarted(5000)) {
        return {};
    }
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(10000)) {
        number += server.readAllStandardOutput();
    }
    number = number.trimmed();
    return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QProcess server;
    const QString display = StartXServer(server);
    if (display.isEmpty()) {
        std::fprintf(stderr, "ScreenTest: Xvfb did not start (scripts/install-deps.sh installs "
                             "it)\n");
        return 1;
    }
    qputenv("DISPLAY", display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    server.terminate();
    server.waitForFinished(5000);
    return result;
}
