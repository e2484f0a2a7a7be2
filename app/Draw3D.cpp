#include "app/Draw3D.h"

#include "app/PictureMenu.h"
#include "expr/Operations.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace zeroset {

namespace {

QString HintText() {
    return QObject::tr("Press Start (or Enter in a field) to draw F(x,y,z) = 0 \u00b7 then drag to "
                       "turn, wheel to zoom, right-click for more");
}

// The functions a formula may call, from the table the compiler reads, so
// that the help never lists one it does not know: those of one argument, and
// those of an argument list.
QString FunctionNames(int arity) {
    QStringList names;
    for (const TOperationInfo& info : OperationInfos) {
        if (!info.name.empty() && info.arity == arity) {
            names << QString::fromLatin1(info.name.data(), static_cast<qsizetype>(info.name.size()))
                         .toLower();
        }
    }
    return names.join(' ');
}

QString HelpHtml() {
    return QObject::tr(
               "<h3>Drawing</h3>"
               "<p>Type the left side F of F(x,y,z) = 0 into the control panel, the box it is "
               "sampled in, the nodal points, the eye and the 2-D window, then press Start (or "
               "Enter in a field). Escape stops a running job.</p>"
               "<h3>On the picture</h3><table>"
               "<tr><td>drag with the left button</td><td>turns the eye</td></tr>"
               "<tr><td>drag with the right or middle button</td><td>moves the picture</td></tr>"
               "<tr><td>wheel</td><td>zooms about the pointer</td></tr>"
               "<tr><td>Shift + wheel</td><td>brings the eye nearer or farther</td></tr>"
               "<tr><td>arrow keys, +, -</td><td>turn by 5 degrees, zoom in, zoom out</td></tr>"
               "<tr><td>Home, Ctrl+0</td><td>back to the view of the last Start</td></tr>"
               "<tr><td>right click</td><td>the menu: save, copy, style, examples</td></tr>"
               "<tr><td>Ctrl+S, Ctrl+Shift+S, Ctrl+C</td><td>save the picture, save the mesh, "
               "copy the picture</td></tr></table>"
               "<h3>The formula</h3>"
               "<p>Numbers (a decimal comma is accepted), the variables x, y, z, the parameters "
               "k, n, r, s, t (0 unless set), pi, the operators + - * / ^ (^ is "
               "left-associative), a leading minus at the start or after (.</p>"
               "<p>Functions of one argument, written directly before its parentheses: "
               "%1.</p>"
               "<p>Functions of two or more arguments separated by %2: %3, as in "
               "max(abs(x)%2abs(y)%2abs(z))-0.5.</p>"
               "<p>Case does not matter; blanks are not allowed.</p>")
        .arg(FunctionNames(1), QString(QChar(ArgumentSeparator)), FunctionNames(2));
}

} // namespace

TPictureImage::TPictureImage(const TPicture& picture, QWidget* parent)
    : QWidget(parent), picture_(picture) {
    setObjectName("Image");
    // Every pixel is painted from the picture, so nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPictureImage::paintEvent(QPaintEvent* event) {
    ++paints_;
    // The picture already keeps blue, green, red rows from the top; the image
    // only wraps those bytes, it copies nothing. Only the pixels asked for are
    // drawn: a job repaints the few rows its last triangles touched.
    const QImage image(picture_.Bytes(), picture_.Width(), picture_.Height(),
                       static_cast<qsizetype>(picture_.BytesPerRow()), QImage::Format_BGR888);
    QPainter painter(this);
    if (ratio_ == 1.0) {
        const QRect area = event->rect() & QRect(0, 0, picture_.Width(), picture_.Height());
        if (!area.isEmpty()) {
            painter.drawImage(area.topLeft(), image, area);
        }
    } else {
        // One picture pixel on each device pixel: the widget's coordinates
        // are the picture's divided by the ratio.
        const QRectF area = QRectF(event->rect()) &
                            QRectF(0, 0, picture_.Width() / ratio_, picture_.Height() / ratio_);
        if (!area.isEmpty()) {
            painter.drawImage(area, image, QRectF(area.topLeft() * ratio_, area.size() * ratio_));
        }
    }
    if (!hint_.isEmpty()) {
        // Over the picture on screen only: the picture's bytes stay blank.
        painter.setPen(palette().color(QPalette::PlaceholderText));
        const QRectF shown(0.0, 0.0, picture_.Width() / ratio_, picture_.Height() / ratio_);
        const qreal margin = shown.width() / 10.0;
        painter.drawText(shown.adjusted(margin, margin, -margin, -margin),
                         Qt::AlignCenter | Qt::TextWordWrap, hint_);
    }
}

void TPictureImage::SetHint(const QString& hint) {
    if (hint_ != hint) {
        hint_ = hint;
        update();
    }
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

    // Arrow keys, + and - reach the window itself, and the shortcuts of its
    // actions work while it is active.
    setFocusPolicy(Qt::StrongFocus);

    menu_ = new QMenu(this);
    menu_->setObjectName("PictureMenu");
    // The actions belong to the window too, so that their shortcuts work
    // while the menu is closed.
    const auto add = [this](const char* name, const QString& text,
                            const QList<QKeySequence>& keys = {}) {
        QAction* action = menu_->addAction(text);
        action->setObjectName(name);
        action->setShortcuts(keys);
        addAction(action);
    };
    add("SavePictureAction", tr("Save picture as\u2026"), {QKeySequence(Qt::CTRL | Qt::Key_S)});
    add("SaveMeshAction", tr("Save mesh as\u2026"),
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
    add("CopyPictureAction", tr("Copy picture"), {QKeySequence(Qt::CTRL | Qt::Key_C)});
    menu_->addSeparator();
    styleMenu_ = menu_->addMenu(tr("Style"));
    styleMenu_->setObjectName("StyleMenu");
    auto* styles = new QActionGroup(styleMenu_);
    styles->setExclusive(true);
    for (const TStyleChoice* choice : StyleMenuChoices()) {
        QAction* action = styleMenu_->addAction(tr(choice->Text));
        action->setObjectName(choice->Action);
        action->setCheckable(true);
        action->setChecked(choice == &StyleChoices.front());
        styles->addAction(action);
    }
    styleMenu_->addSeparator();
    QAction* ball = styleMenu_->addAction(tr("Traced inside a ball"));
    ball->setObjectName("ClipSphereAction");
    ball->setCheckable(true);
    ball->setToolTip(tr("The traced style shows the surface inside the ball about the box's "
                        "centre, as wide as the box's shortest side, instead of the whole box "
                        "(as --clip sphere)"));
    examplesMenu_ = menu_->addMenu(tr("Examples"));
    examplesMenu_->setObjectName("ExamplesMenu");
    AddExampleActions(examplesMenu_);
    add("OpenFormulaAction", tr("Open formula\u2026"), {QKeySequence(Qt::CTRL | Qt::Key_O)});
    MenuAction("OpenFormulaAction")
        ->setToolTip(tr("Read the formula from a file: the formula language over several lines, "
                        "or a tape of one instruction a line (as --formula-file)"));
    menu_->addSeparator();
    add("FitToWindowAction", tr("Fit picture to window"));
    QAction* fit = MenuAction("FitToWindowAction");
    fit->setCheckable(true);
    fit->setToolTip(tr("Start draws a picture as large as the window, pixel for pixel"));
    add("ResetViewAction", tr("Reset view"),
        {QKeySequence(Qt::CTRL | Qt::Key_0), QKeySequence(Qt::Key_Home)});
    add("ShowPanelAction", tr("Show control panel"));
    add("HelpAction", tr("Help"), {QKeySequence(Qt::Key_F1)});
    connect(MenuAction("HelpAction"), &QAction::triggered, this, &TDraw3D::ShowHelp);
    image_->SetHint(HintText());
}

void TDraw3D::HideHint() {
    image_->SetHint({});
}

void TDraw3D::ShowHelp() {
    if (help_ == nullptr) {
        auto* help = new QDialog(this);
        help->setObjectName("HelpWindow");
        help->setWindowTitle(tr("zeroset help"));
        auto* text = new QLabel(HelpHtml(), help);
        text->setObjectName("HelpText");
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, help);
        connect(buttons, &QDialogButtonBox::rejected, help, &QDialog::close);
        auto* layout = new QVBoxLayout(help);
        layout->addWidget(text);
        layout->addWidget(buttons);
        help->resize(460, help->sizeHint().height());
        help_ = help;
    }
    help_->show();
    help_->raise();
    help_->activateWindow();
}

QAction* TDraw3D::MenuAction(const char* name) const {
    return menu_->findChild<QAction*>(name);
}

QPointF TDraw3D::PicturePoint(QPointF windowPoint) const {
    return image_->mapFrom(this, windowPoint) * image_->PixelRatio();
}

void TDraw3D::mousePressEvent(QMouseEvent* event) {
    const Qt::MouseButton button = event->button();
    if (dragButton_ != Qt::NoButton ||
        (button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton)) {
        event->ignore();
        return;
    }
    dragButton_ = button;
    dragKind_ = button == Qt::LeftButton ? TGestureKind::Turn : TGestureKind::Pan;
    dragStart_ = event->position().toPoint();
    dragMoved_ = false;
    emit DragStarted();
    event->accept();
}

void TDraw3D::mouseMoveEvent(QMouseEvent* event) {
    if (dragButton_ == Qt::NoButton || !(event->buttons() & dragButton_)) {
        event->ignore();
        return;
    }
    const QPoint moved = event->position().toPoint() - dragStart_;
    // A right click that barely moves opens the menu instead of panning.
    if (!dragMoved_ && moved.manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    dragMoved_ = true;
    emit Gesture({.Kind = dragKind_, .Dx = double(moved.x()), .Dy = double(moved.y())});
}

void TDraw3D::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != dragButton_) {
        event->ignore();
        return;
    }
    const bool click = !dragMoved_;
    dragButton_ = Qt::NoButton;
    emit DragEnded();
    if (click && event->button() == Qt::RightButton) {
        menu_->popup(event->globalPosition().toPoint());
    }
}

void TDraw3D::contextMenuEvent(QContextMenuEvent* event) {
    // The right button pans when dragged and opens the menu when released in
    // place; the menu key opens it at once.
    if (event->reason() != QContextMenuEvent::Mouse) {
        menu_->popup(event->globalPos());
    }
    event->accept();
}

void TDraw3D::wheelEvent(QWheelEvent* event) {
    const QPoint angle = event->angleDelta();
    // Some systems turn a vertical wheel into a horizontal one while Shift is
    // held.
    const double steps = (angle.y() != 0 ? angle.y() : angle.x()) / 120.0;
    if (steps == 0.0) {
        event->ignore();
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        emit Gesture({.Kind = TGestureKind::Distance, .Steps = steps});
    } else {
        const QPointF at = PicturePoint(event->position());
        emit Gesture({.Kind = TGestureKind::Zoom, .Steps = steps, .AtX = at.x(), .AtY = at.y()});
    }
    event->accept();
}

void TDraw3D::keyPressEvent(QKeyEvent* event) {
    // The keys do what a drag in their direction does.
    const TViewGesture zoom{
        .Kind = TGestureKind::Zoom, .AtX = Picture.Width() / 2.0, .AtY = Picture.Height() / 2.0};
    switch (event->key()) {
    case Qt::Key_Left:
        emit Gesture({.Kind = TGestureKind::TurnBy, .Dx = -DegreesPerKey});
        break;
    case Qt::Key_Right:
        emit Gesture({.Kind = TGestureKind::TurnBy, .Dx = DegreesPerKey});
        break;
    case Qt::Key_Up:
        emit Gesture({.Kind = TGestureKind::TurnBy, .Dy = -DegreesPerKey});
        break;
    case Qt::Key_Down:
        emit Gesture({.Kind = TGestureKind::TurnBy, .Dy = DegreesPerKey});
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: {
        TViewGesture in = zoom;
        in.Steps = 1.0;
        emit Gesture(in);
        break;
    }
    case Qt::Key_Minus: {
        TViewGesture out = zoom;
        out.Steps = -1.0;
        emit Gesture(out);
        break;
    }
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TDraw3D::SetPicture(int width, int height) {
    panel_->resize(width, height);
    Picture.SetPicture(width, height);
    // Until the first job clears it, the picture shows white, the window's
    // own colour, rather than whatever a fresh bitmap holds.
    ClearPicture(Picture, 255, 255, 255);
    image_->SetPixelRatio(1.0);
    image_->setGeometry(1, 1, Picture.Width(), Picture.Height());
    image_->show();
}

QSize TDraw3D::ClientPixels() const {
    const qreal ratio = devicePixelRatioF();
    return {qRound(width() * ratio), qRound(height() * ratio)};
}

bool TDraw3D::FitsToWindow() const {
    return MenuAction("FitToWindowAction")->isChecked();
}

void TDraw3D::FitPicture() {
    const QSize pixels = ClientPixels();
    const qreal ratio = devicePixelRatioF();
    panel_->resize(size());
    Picture.SetPicture(pixels.width(), pixels.height());
    ClearPicture(Picture, 255, 255, 255);
    // The whole client area is picture: no panel edge shows around it.
    image_->SetPixelRatio(ratio);
    image_->setGeometry(0, 0, width(), height());
    image_->show();
}

void TDraw3D::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit Resized();
}

void TDraw3D::RepaintPicture() {
    image_->repaint();
}

void TDraw3D::UpdatePicture(const QRect& rect) {
    const qreal ratio = image_->PixelRatio();
    if (rect.isEmpty()) {
        image_->update();
    } else if (ratio == 1.0) {
        image_->update(rect);
    } else {
        // Every widget pixel that shows some of the rect's picture pixels.
        const QRectF scaled(QPointF(rect.topLeft()) / ratio, QSizeF(rect.size()) / ratio);
        image_->update(scaled.toAlignedRect());
    }
}

void TDraw3D::closeEvent(QCloseEvent* event) {
    // The view is the main window: closing it ends the program, whether or
    // not the control panel is still open. Inside a job the request only
    // takes effect once the job returns to the event loop.
    event->accept();
    QCoreApplication::exit(0);
}

} // namespace zeroset
