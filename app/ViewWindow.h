// The 3-D view window (TDraw3D): shows the picture a surface job paints,
// unscaled, and is the program's main window (closing it ends the program).
#pragma once

#include "app/View3D.h"

#include <QFrame>
#include <QWidget>

class QCloseEvent;
class QPaintEvent;

namespace zeroset {

// The image control ("Image"): draws the view's picture bytes as they are, at its own
// top-left corner.
class TPictureImage : public QWidget {
    Q_OBJECT
public:
    TPictureImage(const TPicture& picture, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TPicture& picture_;
};

// TDraw3D, the window that draws in 3-D (object name "Draw3D"): the Qt window
// around a TView3D, showing its picture.
class TDraw3D : public QWidget, public TView3D {
    Q_OBJECT
public:
    explicit TDraw3D(QWidget* parent = nullptr);

    // A new picture of width x height pixels, white until a job clears it to
    // its background; the panel and the image take its size and stay at the
    // top left of the client area.
    void SetPicture(int width, int height);

    // Repaints the image control now, without waiting for the event loop; a
    // running job calls this, then lets the toolkit process pending events.
    void RepaintPicture();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QFrame* panel_;
    TPictureImage* image_;
};

} // namespace zeroset
