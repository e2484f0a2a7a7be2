#include "app/ViewWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

namespace zeroset {

TPictureImage::TPictureImage(const TPicture& picture, QWidget* parent)
    : QWidget(parent), picture_(picture) {
    setObjectName("Image");
    // Every pixel is painted from the picture, so nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPictureImage::paintEvent(QPaintEvent* /*event*/) {
    if (picture_.Width() <= 0 || picture_.Height() <= 0) {
        return;
    }
    // The picture already keeps blue, green, red rows from the top; the image
    // only wraps those bytes, it copies nothing.
    const QImage image(picture_.Bytes(), picture_.Width(), picture_.Height(),
                       static_cast<qsizetype>(picture_.BytesPerRow()), QImage::Format_BGR888);
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

TDraw3D::TDraw3D(QWidget* parent) : QWidget(parent) {
    setObjectName("Draw3D");
    setWindowTitle("3-D View Window ");
    // The window's own colour shows wherever the user enlarges it beyond the
    // picture.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    resize(500, 500);

    // A raised panel under the image: only its top and left highlight stay
    // visible, since the image covers the rest from (1, 1) on.
    panel_ = new QFrame(this);
    panel_->setObjectName("Panel");
    panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel_->setLineWidth(1);
    panel_->setGeometry(0, 0, 500, 500);

    image_ = new TPictureImage(Picture, panel_);
    image_->setGeometry(1, 1, 498, 498);
}

void TDraw3D::SetPicture(int width, int height) {
    panel_->resize(width, height);
    Picture.SetPicture(width, height);
    // Until the first job clears it, the picture shows white, the window's
    // own colour, rather than whatever a fresh bitmap holds.
    ClearPicture(Picture, 255, 255, 255);
    image_->setGeometry(1, 1, Picture.Width(), Picture.Height());
    image_->show();
}

void TDraw3D::RepaintPicture() {
    image_->repaint();
}

void TDraw3D::closeEvent(QCloseEvent* event) {
    // The view is the main window: closing it ends the program, whether or
    // not the control panel is still open. Inside a job the request only
    // takes effect once the job returns to the event loop.
    event->accept();
    QCoreApplication::exit(0);
}

} // namespace zeroset
