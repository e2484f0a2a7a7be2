// The 3-D view window (TDraw3D): shows the picture a surface job paints,
// unscaled, and is the program's main window (closing it ends the program).
#pragma once

#include "app/View3D.h"
#include "app/ViewGesture.h"

#include <QFrame>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

class QAction;
class QCloseEvent;
class QContextMenuEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QPaintEvent;
class QResizeEvent;
class QWheelEvent;

namespace zeroset {

// The image control ("Image"): draws the view's picture bytes as they are, at its own
// top-left corner.
class TPictureImage : public QWidget {
    Q_OBJECT
public:
    TPictureImage(const TPicture& picture, QWidget* parent);

    // Paint events so far: lets tests and benchmarks see that a repaint
    // happened.
    int Paints() const noexcept { return paints_; }

    // A text drawn over the picture on screen, never into it; empty for none.
    void SetHint(const QString& hint);
    const QString& Hint() const noexcept { return hint_; }
    // How many picture pixels make one pixel of the widget: 1 shows the
    // picture as the window system scales the widget, the screen's own ratio
    // shows one picture pixel on each device pixel.
    void SetPixelRatio(qreal ratio) noexcept { ratio_ = ratio; }
    qreal PixelRatio() const noexcept { return ratio_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TPicture& picture_;
    int paints_ = 0;
    QString hint_;
    qreal ratio_ = 1.0;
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
    // A new picture that fills the client area, one picture pixel on each
    // device pixel (ClientPixels), white like SetPicture's, from the window's
    // top left corner.
    void FitPicture();
    // The client area's size in device pixels: the picture size with "Fit
    // picture to window" on.
    QSize ClientPixels() const;
    // Whether "Fit picture to window" (FitToWindowAction) is checked.
    bool FitsToWindow() const;

    // Repaints the image control now, without waiting for the event loop.
    void RepaintPicture();

    // Marks the pixels of rect (picture coordinates) for repainting at the
    // event loop's next pass, which paints only them and never waits for the
    // display; an empty rect marks the whole picture.
    void UpdatePicture(const QRect& rect = {});

    // The picture's context menu; its actions are named (SavePictureAction,
    // SaveMeshAction, CopyPictureAction, OpenFormulaAction, FitToWindowAction,
    // ResetViewAction, ShowPanelAction, HelpAction, the Style submenu's
    // StyleChoices[].Action and ClipSphereAction, the Examples submenu's "Example_" + name) and
    // their triggers are answered by whoever owns the view. Their shortcuts
    // work while the view is the active window: Ctrl+S saves the picture,
    // Ctrl+Shift+S the mesh, Ctrl+C copies, Ctrl+O opens a formula, Ctrl+0
    // and Home reset the view, F1 opens the help (answered here).
    QMenu* ContextMenu() const noexcept { return menu_; }
    QAction* MenuAction(const char* name) const;
    // The Style submenu (object name "StyleMenu"): its styles are checkable
    // and exclusive, Classic checked at first; below them ClipSphereAction,
    // checkable, unchecked at first.
    QMenu* StyleMenu() const noexcept { return styleMenu_; }
    // The Examples submenu (object name "ExamplesMenu").
    QMenu* ExamplesMenu() const noexcept { return examplesMenu_; }

    // The hint shown over the empty picture until the first job clears it:
    // how to draw and what the mouse does.
    void HideHint();
    bool ShowsHint() const noexcept { return !image_->Hint().isEmpty(); }

    // The help window (object name "HelpWindow"): the gestures and the
    // formula language; F1 and the menu's Help open it.
    void ShowHelp();
    QWidget* HelpWindow() const noexcept { return help_; }

    // Whether a drag with the mouse is under way.
    bool Dragging() const noexcept { return dragButton_ != Qt::NoButton; }

signals:
    // A drag with the left button (Turn) or the right or middle one (Pan)
    // began; the gestures of the drag that follow count from here.
    void DragStarted();
    // That drag ended: its button was released.
    void DragEnded();
    // A gesture on the picture: a drag's movement since DragStarted, a notch
    // of the wheel, a key.
    void Gesture(const zeroset::TViewGesture& gesture);
    // The client area changed its size.
    void Resized();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A window position in picture pixels.
    QPointF PicturePoint(QPointF windowPoint) const;

    QFrame* panel_;
    TPictureImage* image_;
    QMenu* menu_;
    QMenu* styleMenu_;
    QMenu* examplesMenu_;
    QWidget* help_ = nullptr;
    // The drag under way: its kind, where it began, whether it has moved yet.
    TGestureKind dragKind_ = TGestureKind::Turn;
    Qt::MouseButton dragButton_ = Qt::NoButton;
    QPoint dragStart_;
    bool dragMoved_ = false;
};

} // namespace zeroset
