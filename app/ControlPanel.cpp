#include "app/ControlPanel.h"

#include "app/PictureFile.h"
#include "app/SurfaceJob.h"
#include "app/ViewWindow.h"
#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <array>
#include <atomic>
#include <exception>
#include <string>
#include <thread>

namespace zeroset {

namespace {

// The panel is laid out in pixels for 96 dpi; these sizes are the character
// heights (em sizes) in pixels.
constexpr int SmallFontPixels = 10;
constexpr int LargeFontPixels = 15;

// The client area that the outer size 366 x 328 leaves inside a frame of
// 4 pixels with a 19-pixel caption bar, the frame the view's design assumes
// too (outer 508 x 527 around a 500 x 500 client area).
constexpr int ClientWidth = 366 - 2 * 4;
constexpr int ClientHeight = 328 - 2 * 4 - 19;
constexpr int Left = 21;
constexpr int Top = 102;

enum class TKind { Button, StaticText, LargeStaticText, Label };

// The panel's controls other than its edit fields, which Fields places.
struct TControlDesign {
    const char* Name;
    TKind Kind;
    int X;
    int Y;
    int Width;
    int Height;
    const char* Caption;
};

// Start_Button runs Plocha, Exit_Button runs Exit; StaticText1 to
// StaticText16 and Label1 are the static texts, numbered as they were first
// made. The captions that name fields are the fields' own names in messages.
constexpr std::array<TControlDesign, 15> Design{{
    {"StaticText1", TKind::StaticText, 224, 24, 16, 17, "=0"},
    {"Start_Button", TKind::Button, 268, 7, 77, 26, "Start"},
    {"Exit_Button", TKind::Button, 268, 39, 77, 26, "Exit"},
    {"StaticText2", TKind::StaticText, 24, 56, 67, 17, FieldNamed("EditDefX1").Label.Group},
    {"StaticText3", TKind::StaticText, 16, 80, 18, 17, "x ="},
    {"StaticText4", TKind::StaticText, 16, 104, 18, 17, "y ="},
    {"StaticText5", TKind::StaticText, 16, 128, 18, 17, "z ="},
    {"Label1", TKind::Label, 144, 80, 89, 13, FieldNamed("EditNodalPoints").Label.Name},
    {"StaticText10", TKind::LargeStaticText, 61, 159, 76, 20, "Perspective"},
    {"StaticText7", TKind::LargeStaticText, 13, 185, 93, 20, FieldNamed("EditAlfa").Label.Name},
    {"StaticText8", TKind::LargeStaticText, 13, 211, 86, 20, FieldNamed("EditBeta").Label.Name},
    {"StaticText9", TKind::LargeStaticText, 13, 237, 69, 20, FieldNamed("EditD").Label.Name},
    {"StaticText14", TKind::LargeStaticText, 223, 185, 63, 20, FieldNamed("EditX1").Label.Group},
    {"StaticText15", TKind::LargeStaticText, 185, 211, 20, 20, "x ="},
    {"StaticText16", TKind::LargeStaticText, 185, 237, 21, 20, "y ="},
}};

// The order in which Tab moves the focus.
constexpr std::array<const char*, 16> TabOrder{
    "Start_Button", "EditAlfa",  "EditBeta",  "EditX1",         "EditX2",    "EditY1",
    "Exit_Button",  "EditRov",   "EditD",     "EditDefX1",      "EditDefX2", "EditDefY1",
    "EditDefY2",    "EditDefZ1", "EditDefZ2", "EditNodalPoints"};

// The panel's sans-serif face at a character height in pixels. The families
// are tried in order; Liberation Sans has the proportions of the classic
// Windows dialog fonts, DejaVu Sans is there on every Debian system.
QFont PanelFont(int pixels) {
    QFont font;
    font.setFamilies(QStringList{"MS Sans Serif", "Liberation Sans", "Arial", "DejaVu Sans"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

// Static texts size themselves to their caption in the font they were
// designed with; a substitute face may run wider. Rather than overrunning the
// next control, the caption is narrowed just enough to fit its box.
void FitCaption(QLabel* label) {
    QFont font = label->font();
    const QString text = label->text();
    for (int stretch = 100; stretch >= 70; stretch -= 2) {
        font.setStretch(stretch);
        if (QFontMetrics(font).horizontalAdvance(text) <= label->width()) {
            break;
        }
    }
    label->setFont(font);
}

} // namespace

TControl_Panel::TControl_Panel(QWidget* parent)
    : QWidget(parent),
      messageSink_([this](const QString& title, const QString& text, const QString& informative) {
          QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, this);
          box.setInformativeText(informative);
          box.exec();
      }),
      outputPath_(DefaultOutputPath()) {
    setObjectName("Control_Panel");
    setWindowTitle("Control Panel");
    setFont(PanelFont(SmallFontPixels));
    resize(ClientWidth, ClientHeight);
    CreateControls();
    // The view exists, placed and visible, before the panel is complete.
    SetDraw3D();
    move(Left, Top);

    // Escape stops a running job from either window, whichever is active
    // and even with the other one closed; outside a job the key goes where
    // it always went.
    stopShortcuts_ = {new QShortcut(QKeySequence(Qt::Key_Escape), this),
                      new QShortcut(QKeySequence(Qt::Key_Escape), draw3D_.get())};
    for (QShortcut* shortcut : stopShortcuts_) {
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, &TControl_Panel::StopJob);
    }
}

TControl_Panel::~TControl_Panel() = default;

void TControl_Panel::CreateControls() {
    for (const TControlDesign& design : Design) {
        QWidget* control = nullptr;
        if (design.Kind == TKind::Button) {
            auto* button = new QPushButton(design.Caption, this);
            // A click must take the focus, so that leaving a window field for
            // a button runs SetY2 before the click is handled.
            button->setFocusPolicy(Qt::StrongFocus);
            control = button;
        } else {
            auto* label = new QLabel(design.Caption, this);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (design.Kind == TKind::LargeStaticText) {
                label->setFont(PanelFont(LargeFontPixels));
            }
            control = label;
        }
        control->setObjectName(design.Name);
        control->setGeometry(design.X, design.Y, design.Width, design.Height);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            FitCaption(label);
        }
    }
    for (const TField& field : Fields) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(field.Control);
        edit->setGeometry(field.At.X, field.At.Y, field.At.Width, field.At.Height);
    }

    SetFieldTexts(TFieldTexts{});

    // EditY2 is written only by SetY2: it neither takes typing nor focus.
    QLineEdit* y2 = Edit("EditY2");
    y2->setEnabled(false);
    y2->setFocusPolicy(Qt::NoFocus);

    for (std::size_t i = 1; i < TabOrder.size(); ++i) {
        setTabOrder(findChild<QWidget*>(TabOrder[i - 1]), findChild<QWidget*>(TabOrder[i]));
    }
    findChild<QWidget*>(TabOrder.front())->setFocus();

    for (const char* name : {"EditX1", "EditX2", "EditY1"}) {
        Edit(name)->installEventFilter(this);
    }
    connect(findChild<QPushButton*>("Start_Button"), &QPushButton::clicked, this,
            &TControl_Panel::StartRequested);
    connect(this, &TControl_Panel::StartRequested, this, &TControl_Panel::Plocha);
    connect(findChild<QPushButton*>("Exit_Button"), &QPushButton::clicked, this,
            &TControl_Panel::Exit);
}

void TControl_Panel::SetDraw3D() {
    draw3D_ = std::make_unique<TDraw3D>();
    draw3D_->resize(500, 500);
    draw3D_->SetPicture(500, 500);
    draw3D_->move(400, 100);
    draw3D_->setWindowTitle("f(x,y,z)=0  Hide of Edges");
    draw3D_->show();
}

QLineEdit* TControl_Panel::Edit(const char* name) const {
    return findChild<QLineEdit*>(name);
}

TFieldTexts TControl_Panel::FieldTexts() const {
    TFieldTexts texts;
    for (const TField& field : Fields) {
        texts.*field.Text = Edit(field.Control)->text().toStdString();
    }
    return texts;
}

void TControl_Panel::SetFieldTexts(const TFieldTexts& texts) {
    for (const TField& field : Fields) {
        QLineEdit* edit = Edit(field.Control);
        edit->setText(QString::fromStdString(texts.*field.Text));
        // Show the beginning of a long text (the formula), not its end.
        edit->setCursorPosition(0);
    }
}

void TControl_Panel::SetY2() {
    try {
        const std::optional<std::string> text =
            Y2Text(Edit("EditX1")->text().toStdString(), Edit("EditX2")->text().toStdString(),
                   Edit("EditY1")->text().toStdString(), draw3D_->width(), draw3D_->height());
        if (text) {
            Edit("EditY2")->setText(QString::fromStdString(*text));
            Edit("EditY2")->setCursorPosition(0);
        }
    } catch (const TArithmeticFault& fault) {
        // Shown once the focus change that ran SetY2 is complete, so that the
        // modal box does not interleave with it.
        QMetaObject::invokeMethod(
            this, [this, fault] { ShowFault(fault); }, Qt::QueuedConnection);
    }
}

void TControl_Panel::Exit() {
    draw3D_->hide();
    exitRequested_ = true;
    // A job in a computing step ends at its worker's next look at the request.
    RequestStop();
    QCoreApplication::exit(0);
}

void TControl_Panel::StopJob() {
    if (jobRunning_) {
        RequestStop();
    }
}

void TControl_Panel::ComputeOffThread(const std::function<void()>& step) {
    // The worker touches no widget: only the view's variables, the grid and
    // the triangle list, which nothing on this thread reads until it ends.
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
    std::atomic<bool> done{false};
    std::exception_ptr thrown;
    std::thread worker([&] {
        try {
            step();
        } catch (...) {
            thrown = std::current_exception();
        }
        done.store(true, std::memory_order_release);
        // Ends the wait below, which may be blocked for want of events.
        dispatcher->wakeUp();
    });
    // The windows repaint, timers fire and Escape and Exit are heard
    // meanwhile. Exit tells the event loops to quit, which does not end this
    // wait: the worker stops soon after, and the job returns as stopped.
    while (!done.load(std::memory_order_acquire)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    worker.join();
    if (thrown) {
        std::rethrow_exception(thrown);
    }
}

void TControl_Panel::ShowFault(const TArithmeticFault& fault) {
    messageSink_(QApplication::applicationDisplayName(), QString::fromUtf8(fault.what()) + '.', {});
}

void TControl_Panel::SetMessageSink(TMessageSink sink) {
    messageSink_ = std::move(sink);
}

void TControl_Panel::SetOutputPath(const QString& path) {
    outputPath_ = path;
}

void TControl_Panel::Plocha() {
    // The grid, the triangle list and the picture serve one job at a time; a
    // click that arrives while the job lets events run is dropped.
    if (jobRunning_) {
        return;
    }
    jobRunning_ = true;
    // The fields as they stand at the click: what is typed while the job
    // runs belongs to the next one.
    const TFieldTexts texts = FieldTexts();
    ClearStopRequest();
    for (QShortcut* shortcut : stopShortcuts_) {
        shortcut->setEnabled(true);
    }
    const TJobHooks hooks{
        .ShowView = [this] { draw3D_->show(); },
        .Repaint =
            [this](int) {
                draw3D_->RepaintPicture();
                QCoreApplication::processEvents();
                return !exitRequested_ && !StopRequested();
            },
        .Report =
            [this](const TJobMessage& message) {
                draw3D_->RepaintPicture();
                const QString title = message.Kind == TMessageKind::Error
                                          ? QStringLiteral("Error")
                                          : QApplication::applicationDisplayName();
                const QString point =
                    message.Point ? QString::fromStdString(PointText(*message.Point)) : QString();
                messageSink_(title, QString::fromStdString(message.Text), point);
            },
        .Save = [this](const TPicture& picture) { return SavePicture(picture, outputPath_); },
        .Compute = [this](const std::function<void()>& step) { ComputeOffThread(step); },
    };
    // The first job makes the program's sample grid and triangle list, some
    // megabytes to allocate and clear: that too happens on the worker.
    ComputeOffThread([] {
        SampleGrid();
        TriangleList();
    });
    // A stop heard meanwhile ends the job before it has touched anything.
    const TJobOutcome outcome =
        StopRequested()
            ? TJobOutcome::Stopped
            : RunSurfaceJob(texts, *draw3D_, hooks, DisplayPath(outputPath_).toStdString());
    for (QShortcut* shortcut : stopShortcuts_) {
        shortcut->setEnabled(false);
    }
    if (outcome == TJobOutcome::Stopped) {
        // What was painted before the stop stays on screen.
        draw3D_->RepaintPicture();
    }
    jobRunning_ = false;
}

bool TControl_Panel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Only a move of the focus inside the panel counts as leaving the
        // field; switching to another window or opening a context menu does
        // not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            SetY2();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zeroset
