// What the tests of the panel, of the view's gestures and of the picture
// menu share: the panel under test with its messages recorded, and the
// pictures of the view, of a saved file and of a job run aside.
#pragma once

#include "app/ControlPanel.h"
#include "app/Draw3D.h"
#include "app/SurfaceJob.h"
#include "render/Picture.h"
#include "tests/support/ReferenceData.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace zeroset {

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

// The bytes of a file, as they are.
inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

inline std::vector<std::uint8_t> FilePixelsTopDown(const QString& path) {
    return test::ReadBitmapRowsTopDown(path.toStdString(), PictureWidth, PictureHeight);
}

inline std::vector<std::uint8_t> ViewPixels(const TDraw3D& view) {
    return {view.Picture.Bytes(), view.Picture.Bytes() + view.Picture.ByteCount()};
}

// The picture of a job run aside with texts, on a grid and list of its own.
inline std::vector<std::uint8_t> PictureOfTexts(const TFieldTexts& texts,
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

// The picture holds at least one pixel of a triangle's fill colour.
inline bool PictureHasFill(const TPicture& picture) {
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
inline void WhenDrawing(TControl_Panel& panel, std::function<void()> action) {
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

} // namespace zeroset
