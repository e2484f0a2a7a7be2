#include "app/ControlPanel.h"

#include "app/Draw3D.h"
#include "app/FormulaSource.h"
#include "app/MeshJob.h"
#include "app/MessageText.h"
#include "app/OutputFile.h"
#include "app/PictureActions.h"
#include "app/PictureFile.h"
#include "app/ShadedJob.h"
#include "app/SurfaceJob.h"
#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "render/ViewTransform.h"
#include "surface/GridStep.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <variant>

namespace zeroset {

namespace {

// The panel is laid out in pixels for 96 dpi; these sizes are the character
// heights (em sizes) in pixels.
// A formula file's formula up to this length goes into the formula field as
// it is; of a longer one the field shows the first ShownFormulaCharacters.
constexpr std::size_t ShortFileFormula = 200;
constexpr std::size_t ShownFormulaCharacters = 40;

constexpr int SmallFontPixels = 10;
constexpr int LargeFontPixels = 15;

// The client area that the outer size 366 x 328 leaves inside a frame of
// 4 pixels with a 19-pixel caption bar, the frame the view's design assumes
// too (outer 508 x 527 around a 500 x 500 client area).
constexpr int ClientWidth = 366 - 2 * 4;
constexpr int ClientHeight = 328 - 2 * 4 - 19;
constexpr int Left = 21;
constexpr int Top = 102;

// The row under the classic controls: the gallery's button, then the five
// parameters, each a caption and a small field.
constexpr int RowY = 262;
constexpr int RowHeight = 20;
constexpr int ExamplesX = 11;
constexpr int ExamplesWidth = 72;
constexpr int ParametersX = 90;
constexpr int ParameterSlot = 52;
constexpr int ParameterLabelWidth = 17;
constexpr int ParameterEditWidth = 32;

// The status line, one line in the free strip under that row.
constexpr int StatusX = 11;
constexpr int StatusY = 284;
constexpr int StatusWidth = 339;
constexpr int StatusHeight = 17;

// A job shows its progress once it has run this long.
constexpr int ProgressAfterMs = 300;
constexpr int ProgressEveryMs = 100;

// A growing picture is shown at most this often: a display shows no more
// than about a hundred frames a second.
constexpr qint64 FrameMs = 10;

// A job's ShowView: the view comes up, and the whole picture is marked for
// repainting. The job clears the picture right after this, before it lets
// any event run, so the first pass of the event loop shows the cleared
// picture; the repaints that follow cover only what the triangles touch,
// and without this the previous surface would stay on screen around them.
void ShowViewForJob(TDraw3D& view) {
    view.show();
    view.HideHint();
    view.UpdatePicture();
}

QString DurationText(qint64 ms) {
    return ms < 1000 ? QStringLiteral("%1 ms").arg(ms)
                     : QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
}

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

std::unique_ptr<QMessageBox> MakeMessageBox(const QString& title, const QString& text,
                                            const QString& informative, QWidget* parent) {
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box->setInformativeText(informative);
    // The formula and the caret under it line up only in a fixed-width font
    // and only on lines that are not wrapped; a formula's "<" is no markup.
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel")) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    return box;
}

TControl_Panel::TControl_Panel(QWidget* parent)
    : QWidget(parent),
      messageSink_([this](const QString& title, const QString& text, const QString& informative) {
          MakeMessageBox(title, text, informative, this)->exec();
      }),
      outputPath_(DefaultOutputPath()),
      askOpenFile_([this](const QString& caption, const QString& folder) {
          return QFileDialog::getOpenFileName(this, caption, folder);
      }),
      askSection_([this](const TSectionPlane& proposed,
                         const TSectionBox& box) -> std::optional<TSectionPlane> {
          TSectionDialog dialog(proposed, box, this);
          if (dialog.exec() != QDialog::Accepted) {
              return std::nullopt;
          }
          return dialog.Choice();
      }) {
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

    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(ProgressEveryMs);
    connect(progressTimer_, &QTimer::timeout, this, &TControl_Panel::ShowProgress);

    actions_ = new TPictureActions(
        *draw3D_, session_,
        TPictureActionHooks{
            .FieldTexts = [this] { return FieldTexts(); },
            .JobRunning = [this] { return jobRunning_; },
            .RunJob =
                [this](const std::function<void()>& step) {
                    RunAsJob([&] { ComputeOffThread(step); });
                },
            .SetStatus = [this](const QString& text) { SetStatus(text); },
            .ShowMessage =
                [this](const QString& title, const QString& text, const QString& informative) {
                    messageSink_(title, text, informative);
                },
            .OutputPath = [this] { return outputPath_; },
            .FileFormula = [this](const std::string& text) { return FileFormulaFor(text); },
        },
        this);

    // The picture answers the mouse, the keys and its menu here, where the
    // fields are.
    TDraw3D* view = draw3D_.get();
    connect(view, &TDraw3D::DragStarted, this, &TControl_Panel::StartDrag);
    connect(view, &TDraw3D::DragEnded, this, &TControl_Panel::EndDrag);
    connect(view, &TDraw3D::Gesture, this, &TControl_Panel::ApplyViewGesture);
    const std::array<std::pair<const char*, void (TPictureActions::*)()>, 3> actions{{
        {"SavePictureAction", &TPictureActions::SavePictureAs},
        {"SaveMeshAction", &TPictureActions::SaveMeshAs},
        {"CopyPictureAction", &TPictureActions::CopyPicture},
    }};
    for (const auto& [name, slot] : actions) {
        connect(view->MenuAction(name), &QAction::triggered, actions_, slot);
    }
    connect(view, &TDraw3D::Resized, this, &TControl_Panel::ViewResized);
    // Y2 takes the proportions of the picture the next Start paints.
    connect(view->MenuAction("FitToWindowAction"), &QAction::toggled, this, &TControl_Panel::SetY2);
    connect(view->MenuAction("ResetViewAction"), &QAction::triggered, this,
            &TControl_Panel::HomeView);
    connect(view->MenuAction("ShowPanelAction"), &QAction::triggered, this,
            &TControl_Panel::ShowPanel);
    connect(view->MenuAction("OpenFormulaAction"), &QAction::triggered, this,
            &TControl_Panel::OpenFormula);
    for (const TStyleChoice* choice : StyleMenuChoices()) {
        QAction* action = view->MenuAction(choice->Action);
        connect(action, &QAction::triggered, this,
                [this, choice] { ChooseStyle(choice->Style, choice->Order); });
        if (choice->Style == TPictureStyle::Shaded || choice->Style == TPictureStyle::Traced) {
            action->setToolTip(SideLegend());
        }
    }
    view->StyleMenu()->setToolTipsVisible(true);
    connect(view->MenuAction("ClipSphereAction"), &QAction::toggled, this,
            &TControl_Panel::ChooseBallClip);
    connect(view->ExamplesMenu(), &QMenu::triggered, this,
            [this](QAction* action) { StartExample(Examples()[action->data().toUInt()]); });
    // Nothing to save or copy before a Start has painted a picture.
    SetHasPicture(false);
    UpdateStartToolTip();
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
        edit->setToolTip(QString::fromStdString(FieldToolTip(field)));
    }
    findChild<QPushButton*>("Exit_Button")->setToolTip(tr("Ends the program."));

    CreateParameterRow();
    SetFieldTexts(TFieldTexts{});

    // EditY2 is written only by SetY2: it neither takes typing nor focus.
    QLineEdit* y2 = Edit("EditY2");
    y2->setEnabled(false);
    y2->setFocusPolicy(Qt::NoFocus);

    for (std::size_t i = 1; i < TabOrder.size(); ++i) {
        setTabOrder(findChild<QWidget*>(TabOrder[i - 1]), findChild<QWidget*>(TabOrder[i]));
    }
    // The row under them comes last, before Tab returns to Start.
    QWidget* last = findChild<QWidget*>(TabOrder.back());
    setTabOrder(last, findChild<QWidget*>("Examples_Button"));
    last = findChild<QWidget*>("Examples_Button");
    for (const TParameterField& parameter : ParameterFields) {
        QWidget* next = Edit(parameter.Control);
        setTabOrder(last, next);
        last = next;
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

    // Enter in a field is a click on Start; leaving a window field for the
    // button would have run SetY2 first, so Enter does too.
    for (const TField& field : Fields) {
        QLineEdit* edit = Edit(field.Control);
        const bool setsY2 = edit->objectName() == "EditX1" || edit->objectName() == "EditX2" ||
                            edit->objectName() == "EditY1";
        connect(edit, &QLineEdit::returnPressed, this, [this, setsY2] {
            if (setsY2) {
                SetY2();
            }
            emit StartRequested();
        });
    }
    for (const TParameterField& parameter : ParameterFields) {
        connect(Edit(parameter.Control), &QLineEdit::returnPressed, this,
                &TControl_Panel::StartRequested);
    }
    // The formula rarely fits its field: the whole of it shows on hovering,
    // above what the field is.
    QLineEdit* formula = Edit("EditRov");
    const QString formulaTip = QString::fromStdString(FieldToolTip(FieldNamed("EditRov")));
    const auto showFormula = [formula, formulaTip](const QString& text) {
        formula->setToolTip(text + QStringLiteral("\n\n") + formulaTip);
    };
    showFormula(formula->text());
    connect(formula, &QLineEdit::textChanged, formula, showFormula);

    status_ = new QLabel(this);
    status_->setObjectName("StatusLine");
    status_->setGeometry(StatusX, StatusY, StatusWidth, StatusHeight);
    status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_->setTextFormat(Qt::PlainText);
}

void TControl_Panel::CreateParameterRow() {
    auto* examples = new QToolButton(this);
    examples->setObjectName("Examples_Button");
    examples->setText(tr("Examples"));
    examples->setToolTip(tr("Fill every field with a well-known surface and draw it"));
    examples->setGeometry(ExamplesX, RowY, ExamplesWidth, RowHeight);
    examples->setPopupMode(QToolButton::InstantPopup);
    examples->setFocusPolicy(Qt::StrongFocus);
    auto* menu = new QMenu(examples);
    menu->setObjectName("ExamplesButtonMenu");
    AddExampleActions(menu);
    examples->setMenu(menu);
    connect(menu, &QMenu::triggered, this,
            [this](QAction* action) { StartExample(Examples()[action->data().toUInt()]); });

    int x = ParametersX;
    for (const TParameterField& parameter : ParameterFields) {
        auto* label = new QLabel(QStringLiteral("%1 =").arg(QChar(parameter.Name)), this);
        label->setObjectName(QStringLiteral("Label") + QChar(parameter.Name).toUpper());
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setGeometry(x, RowY, ParameterLabelWidth, RowHeight);
        FitCaption(label);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(parameter.Control);
        edit->setGeometry(x + ParameterLabelWidth + 1, RowY, ParameterEditWidth, RowHeight);
        edit->setToolTip(QString::fromStdString(ParameterToolTip(parameter)));
        x += ParameterSlot;
    }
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
    for (const TParameterField& parameter : ParameterFields) {
        texts.*parameter.Text = Edit(parameter.Control)->text().toStdString();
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
    for (const TParameterField& parameter : ParameterFields) {
        QLineEdit* edit = Edit(parameter.Control);
        edit->setText(QString::fromStdString(texts.*parameter.Text));
        edit->setCursorPosition(0);
    }
}

void TControl_Panel::SetY2() {
    try {
        // A picture that fits the window has the client area's proportions
        // in device pixels, and Y2 as many decimals as keep them at that
        // size, as the command line derives it for --size.
        const QSize fit = draw3D_->ClientPixels();
        const std::optional<std::string> text =
            draw3D_->FitsToWindow()
                ? ProportionalY2Text(FieldTexts(), fit.width(), fit.height())
                : Y2Text(Edit("EditX1")->text().toStdString(), Edit("EditX2")->text().toStdString(),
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
    UpdateStartToolTip();
}

void TControl_Panel::UpdateStartToolTip() {
    findChild<QPushButton*>("Start_Button")
        ->setToolTip(tr("Draws F(x,y,z) = 0 from the fields and saves the picture to %1.\n"
                        "Enter in any field does the same; Escape stops a running job.\n"
                        "Command line: --render, one picture without any window.")
                         .arg(DisplayPath(outputPath_)));
}

void TControl_Panel::SetHasPicture(bool picture) {
    // Once a Start has painted a picture there is always one on screen: a
    // later Start that fails or is stopped leaves what it cleared or what
    // was there.
    hasPicture_ = picture;
    for (const char* name : {"SavePictureAction", "SaveMeshAction", "CopyPictureAction"}) {
        draw3D_->MenuAction(name)->setEnabled(picture);
    }
}

void TControl_Panel::Plocha() {
    // The grid, the triangle list and the picture serve one job at a time; a
    // click that arrives while the job lets events run is dropped.
    if (jobRunning_) {
        return;
    }
    // A picture that fits the window takes its size now, and Y2 the
    // proportions of that size, as --size gives them on the command line.
    if (draw3D_->FitsToWindow()) {
        draw3D_->FitPicture();
        SetY2();
    } else if (draw3D_->Picture.Width() != PictureWidth ||
               draw3D_->Picture.Height() != PictureHeight) {
        // Back from a picture that fitted the window.
        draw3D_->SetPicture(PictureWidth, PictureHeight);
    }
    // The fields as they stand at the click: what is typed while the job
    // runs belongs to the next one.
    const TFieldTexts texts = FieldTexts();
    if (pictureOptions_.Style == TPictureStyle::Shaded) {
        RunAsJob([this, &texts] { RunShadedStart(texts); });
    } else if (DrawsWholePicture(pictureOptions_.Style)) {
        RunAsJob([this, &texts] { RunPictureStart(texts, true); });
    } else {
        RunAsJob([this, &texts] { RunClassicStart(texts); });
    }
}

TPictureOptions TControl_Panel::StartOptions() const {
    TPictureOptions options = pictureOptions_;
    options.Width = draw3D_->Picture.Width();
    options.Height = draw3D_->Picture.Height();
    return options;
}

void TControl_Panel::SetStyle(TPictureStyle style, TPaintOrder order) {
    pictureOptions_.Style = style;
    pictureOptions_.Order = order;
    for (const TStyleChoice* choice : StyleMenuChoices()) {
        // Only the classic style has a painting order of its own.
        if (choice->Style == style && (style != TPictureStyle::Classic || choice->Order == order)) {
            draw3D_->MenuAction(choice->Action)->setChecked(true);
        }
    }
}

void TControl_Panel::ChooseStyle(TPictureStyle style, TPaintOrder order) {
    if (style == TPictureStyle::Section) {
        if (jobRunning_) {
            SetStyle(pictureOptions_.Style, pictureOptions_.Order);
            return;
        }
        // Along the box of the fields; a bound that does not read keeps the
        // box of every program start on that axis.
        const TFieldTexts texts = FieldTexts();
        const TFieldTexts home;
        const auto bound = [](const std::string& text, const std::string& fallback) {
            return ParseDouble(text).value_or(*ParseDouble(fallback));
        };
        const TSectionBox box{
            {{bound(texts.EditDefX1, home.EditDefX1), bound(texts.EditDefX2, home.EditDefX2)},
             {bound(texts.EditDefY1, home.EditDefY1), bound(texts.EditDefY2, home.EditDefY2)},
             {bound(texts.EditDefZ1, home.EditDefZ1), bound(texts.EditDefZ2, home.EditDefZ2)}}};
        const std::optional<TSectionPlane> plane = askSection_(pictureOptions_.Section, box);
        if (!plane || jobRunning_) {
            SetStyle(pictureOptions_.Style, pictureOptions_.Order);
            return;
        }
        pictureOptions_.Section = *plane;
        SetStyle(style, order);
        RunAsJob([this, &texts] { RunPictureStart(texts, false); });
        return;
    }
    SetStyle(style, order);
    if (jobRunning_) {
        return;
    }
    const TPictureOptions options = StartOptions();
    switch (session_.RestyleWay(options)) {
    case TRestyle::Nothing:
        return;
    case TRestyle::FromGrid: {
        // A gesture's redraw waiting now would draw in the old order.
        redrawPending_ = false;
        ++redraws_;
        const TRedrawResult result = session_.Restyle(FieldTexts(), options.Order, *draw3D_);
        if (result.Drawn) {
            draw3D_->UpdatePicture();
        }
        if (!result.Trouble) {
            // What the line said of the Start's file no longer describes the
            // picture on screen.
            const auto choice =
                std::find_if(StyleChoices.begin(), StyleChoices.end(), [&](const TStyleChoice& c) {
                    return c.Style == style && c.Order == order;
                });
            SetStatus(tr("%1, drawn again from the kept samples; shown, not saved (Start saves "
                         "it to %2)")
                          .arg(tr(choice->Text), DisplayPath(outputPath_)));
            jobStatus_ = statusText_;
        }
        ShowRedrawResult(result);
        return;
    }
    case TRestyle::Job: {
        const TFieldTexts texts = *session_.RestyleTexts(FieldTexts());
        const TFieldTexts home = session_.Kept()->Texts;
        if (options.Style == TPictureStyle::Shaded) {
            RunAsJob([this, &texts, &home] { RunShadedStart(texts, &home); });
        } else if (options.Style == TPictureStyle::Traced) {
            RunAsJob([this, &texts, &home] { RunPictureStart(texts, false, &home); });
        } else {
            RunAsJob([this, &texts, &home] { RunClassicStart(texts, &home); });
        }
        return;
    }
    }
}

void TControl_Panel::ChooseBallClip(bool ball) {
    pictureOptions_.Clip = ball ? TClipRegion::Sphere : TClipRegion::Box;
    // A traced picture on screen is traced again inside the new region, as
    // a change of style draws it again.
    const TKeptSurface* kept = session_.Kept();
    if (jobRunning_ || kept == nullptr || kept->Options.Style != TPictureStyle::Traced ||
        pictureOptions_.Style != TPictureStyle::Traced ||
        kept->Options.Clip == pictureOptions_.Clip) {
        return;
    }
    const TFieldTexts texts = *session_.RestyleTexts(FieldTexts());
    const TFieldTexts home = kept->Texts;
    RunAsJob([this, &texts, &home] { RunPictureStart(texts, false, &home); });
}

void TControl_Panel::StartExample(const TExample& example) {
    if (jobRunning_) {
        return;
    }
    SetFieldTexts(ExampleFieldTexts(example));
    // Y2 for the view as it is, as leaving a window field would set it.
    SetY2();
    Plocha();
}

void TControl_Panel::ShowJobMessage(const TJobMessage& message) {
    draw3D_->RepaintPicture();
    // The job has ended with this message: its progress must not go on
    // counting under the box, and once the box is closed the line tells the
    // message, whatever ran meanwhile.
    progressTimer_->stop();
    draw3D_->setWindowTitle(viewTitle_);
    const QString status = MessageText(message);
    SetStatus(status);
    messageSink_(MessageTitle(message), QString::fromStdString(message.Text),
                 InformativeText(message));
    SetStatus(status);
}

void TControl_Panel::RunAsJob(const std::function<void()>& work) {
    jobRunning_ = true;
    ClearStopRequest();
    for (QShortcut* shortcut : stopShortcuts_) {
        shortcut->setEnabled(true);
    }
    painted_ = 0;
    triangles_ = 0;
    sampledPermille_.store(-1, std::memory_order_relaxed);
    jobClock_.start();
    progressTimer_->start();
    viewTitle_ = draw3D_->windowTitle();
    work();
    progressTimer_->stop();
    draw3D_->setWindowTitle(viewTitle_);
    for (QShortcut* shortcut : stopShortcuts_) {
        shortcut->setEnabled(false);
    }
    jobRunning_ = false;
}

void TControl_Panel::ShowStartOutcome(
    TJobOutcome outcome, bool reported, bool restyled, const TStartFigures& figures,
    const QString& style, const std::function<std::optional<std::string>()>& noSurface) {
    const qint64 elapsed = jobClock_.elapsed();
    if (outcome == TJobOutcome::Stopped) {
        // What was painted before the stop stays on screen.
        draw3D_->UpdatePicture();
        SetStatus(tr("Stopped; nothing was saved."));
    } else if (outcome == TJobOutcome::Saved) {
        const QString path = DisplayPath(outputPath_);
        const QString where = SavedWhere(restyled);
        if (const std::optional<std::string> none =
                figures.Triangles == 0 ? noSurface() : std::nullopt) {
            SetStatus(QString::fromStdString(*none),
                      restyled ? QString() : tr("The empty picture was saved to %1.").arg(path));
        } else {
            SetStatus(tr("%1 triangles, %2 x %3 x %4 nodes%5, %6; %7")
                          .arg(figures.Triangles)
                          .arg(figures.Nx)
                          .arg(figures.Ny)
                          .arg(figures.Nz)
                          .arg(style, DurationText(elapsed), where));
        }
    } else if (!reported) {
        SetStatus(tr("The job failed."));
    }
    jobStatus_ = statusText_;
    jobDetail_.clear();
}

QString TControl_Panel::SavedWhere(bool restyled) const {
    const QString path = DisplayPath(outputPath_);
    // A picture drawn again in another style is only shown: the file stays
    // the last Start's.
    return restyled ? tr("shown, not saved (Start saves it to %1)").arg(path)
                    : tr("saved to %1").arg(path);
}

TJobHooks TControl_Panel::WholePictureHooks(bool& drawn, bool& reported, bool save) {
    return {
        .ShowView = [this] { ShowViewForJob(*draw3D_); },
        .Repaint =
            [this, &drawn](int) {
                drawn = true;
                draw3D_->UpdatePicture();
                QCoreApplication::processEvents();
                return !exitRequested_ && !StopRequested();
            },
        .Report =
            [this, &reported](const TJobMessage& message) {
                reported = true;
                ShowJobMessage(message);
            },
        .Save =
            [this, save](const TPicture& picture) {
                return save ? SaveStartPicture(picture) : TSaveFailure();
            },
        .Compute = [this](const std::function<void()>& step) { ComputeOffThread(step); },
    };
}

void TControl_Panel::RunPictureStart(const TFieldTexts& texts, bool save,
                                     const TFieldTexts* restyleHome) {
    // What was kept for the picture on screen goes with it.
    session_.Forget();
    redrawPending_ = false;
    bool drawn = false;
    bool reported = false;
    const TJobHooks hooks = WholePictureHooks(drawn, reported, save);
    const TPictureOptions options = StartOptions();
    TJobRequest request = StartRequest(options, texts);
    auto formula = std::make_shared<TCompiledFormula>();
    if (options.Style == TPictureStyle::Traced) {
        request.KeptFormula = formula.get();
    }
    TJobResult result;
    const TJobOutcome outcome =
        StopRequested() ? TJobOutcome::Stopped : RunJob(texts, request, hooks, result);
    if (outcome != TJobOutcome::Saved) {
        ShowStartOutcome(outcome, reported, !save, {}, QString(),
                         [] { return std::optional<std::string>(); });
        return;
    }
    if (options.Style == TPictureStyle::Traced && result.Params) {
        session_.Keep(TKeptSurface{restyleHome != nullptr ? *restyleHome : texts, *result.Params,
                                   options, 0.0, nullptr, nullptr, nullptr, std::move(formula)});
    }
    const QString took = DurationText(jobClock_.elapsed());
    if (options.Style == TPictureStyle::Traced) {
        const TTracedJobStats& stats = result.Traced;
        SetStatus(tr("Traced: %1 of %2 pixels on the surface, %3 sampled finer, %4 undefined, "
                     "%5; %6")
                      .arg(stats.HitPixels)
                      .arg(static_cast<qint64>(options.Width) * options.Height)
                      .arg(stats.SupersampledPixels)
                      .arg(stats.UndefinedPixels)
                      .arg(took, SavedWhere(!save)),
                  SideLegend());
        jobDetail_ = SideLegend();
    } else {
        const TSectionPlane& plane = options.Section;
        const std::array<const char*, 3> axes{"x", "y", "z"};
        const TSectionJobStats& stats = result.Section;
        SetStatus(
            tr("Section %1 = %2: %3 pixels inside (F \u2264 0), %4 outside, %5 undefined, %6; %7")
                .arg(QString::fromLatin1(axes[static_cast<std::size_t>(plane.Axis)]))
                .arg(plane.Value)
                .arg(stats.Inside)
                .arg(stats.Outside)
                .arg(stats.Undefined)
                .arg(took, SavedWhere(!save)));
        jobDetail_.clear();
    }
    jobStatus_ = statusText_;
    SetHasPicture(true);
}

void TControl_Panel::OpenFormula() {
    if (jobRunning_) {
        return;
    }
    const QString path = askOpenFile_(tr("Open formula"), formulaFolder_);
    if (path.isEmpty()) {
        return;
    }
    formulaFolder_ = QFileInfo(path).absolutePath();
    std::variant<TFormulaFromFile, QString> read = ReadFormulaFile(path);
    if (const QString* why = std::get_if<QString>(&read)) {
        ShowJobMessage(FormulaFileMessage(why->toStdString()));
        return;
    }
    TFormulaFromFile& formula = std::get<TFormulaFromFile>(read);
    QLineEdit* field = Edit("EditRov");
    // A formula that the field shows whole stays an ordinary formula of the
    // field, to be read and edited there.
    if (!formula.Tape && formula.Length <= ShortFileFormula) {
        fileFormula_.reset();
        field->setText(QString::fromStdString(formula.Text));
    } else {
        const QString name = QFileInfo(path).fileName();
        const QString shown =
            QString::fromStdString(formula.Text.substr(0, ShownFormulaCharacters)) +
            (formula.Tape ? tr("\u2026 (%1 instructions from %2)")
                          : tr("\u2026 (%1 characters from %2)"))
                .arg(formula.Length)
                .arg(name);
        fileFormula_ = FormulaFileCache(std::move(formula), shown.toStdString());
        field->setText(shown);
    }
    field->setCursorPosition(0);
    SetStatus(tr("Formula read from %1").arg(DisplayPath(path)));
}

TFormulaCache* TControl_Panel::FileFormulaFor(const std::string& formulaText) {
    return fileFormula_ && fileFormula_->Formula == formulaText ? &*fileFormula_ : nullptr;
}

void TControl_Panel::RunShadedStart(const TFieldTexts& texts, const TFieldTexts* restyleHome) {
    session_.Forget();
    redrawPending_ = false;
    auto mesh = std::make_shared<TMesh>();
    bool drawn = false;
    bool reported = false;
    TJobHooks hooks = WholePictureHooks(drawn, reported, restyleHome == nullptr);
    hooks.Sampled = SampledProgress();
    const TPictureOptions options = StartOptions();
    TJobRequest request = StartRequest(options, texts);
    request.KeptMesh = mesh.get();
    TJobResult result;
    // A stop heard meanwhile ends the job before it has touched anything.
    const TJobOutcome outcome =
        StopRequested() ? TJobOutcome::Stopped : RunJob(texts, request, hooks, result);
    const TShadedJobStats& stats = result.Shaded;
    ShowStartOutcome(outcome, reported, restyleHome != nullptr,
                     {stats.Nx, stats.Ny, stats.Nz, static_cast<int>(stats.Triangles)},
                     tr(", shaded"), [&stats] { return NoSurfaceText(stats); });
    // A picture with triangles shows the two sides; an empty one keeps the
    // line's note on where it was saved.
    if (outcome == TJobOutcome::Saved && stats.Triangles > 0) {
        SetStatus(statusText_, SideLegend());
        jobDetail_ = SideLegend();
    }
    const bool finished = drawn && result.Params && outcome != TJobOutcome::Stopped;
    if (finished) {
        // The redraws keep this Start's edges, whatever the zoom.
        session_.Keep(TKeptSurface{restyleHome != nullptr ? *restyleHome : texts, *result.Params,
                                   KeptOptions(options, stats.Picture.Edges), 0.0, std::move(mesh),
                                   nullptr, nullptr, nullptr});
        SetHasPicture(true);
    }
}

void TControl_Panel::RunClassicStart(const TFieldTexts& texts, const TFieldTexts* restyleHome) {
    // The picture on screen is about to be replaced: what was kept for it goes.
    session_.Forget();
    redrawPending_ = false;
    // The parameters as the job reads them, for finding what its triangles
    // cover, filled by the job as it goes.
    TJobResult result;
    bool drawn = false;
    std::optional<QString> reported;
    // The part of the picture painted since the view last showed it.
    QRect unshown;
    QElapsedTimer sinceShown;
    sinceShown.start();
    const TJobHooks hooks{
        .ShowView = [this] { ShowViewForJob(*draw3D_); },
        .Repaint =
            [this, &result, &drawn, &unshown, &sinceShown](int painted) {
                triangles_ = workspace_->List.Count();
                const QRect whole(0, 0, draw3D_->Picture.Width(), draw3D_->Picture.Height());
                unshown |= result.Params
                               ? PaintedArea(*result.Params, result.GridStep, painted_, painted)
                               : whole;
                painted_ = painted;
                drawn = painted == triangles_;
                // The view is told which rows the last triangles touched, at
                // most once a frame and always at the end, and paints only
                // those at the event pass below, which never waits for the
                // display. The pass itself comes every time: Exit, Escape
                // and the other windows are heard between every hundred
                // triangles.
                if (drawn || sinceShown.elapsed() >= FrameMs) {
                    draw3D_->UpdatePicture(unshown);
                    unshown = QRect();
                    sinceShown.restart();
                }
                QCoreApplication::processEvents();
                return !exitRequested_ && !StopRequested();
            },
        .Report =
            [this, &reported](const TJobMessage& message) {
                reported = MessageText(message);
                ShowJobMessage(message);
            },
        .Save =
            [this, restyleHome](const TPicture& picture) {
                return restyleHome != nullptr ? TSaveFailure() : SaveStartPicture(picture);
            },
        .Compute = [this](const std::function<void()>& step) { ComputeOffThread(step); },
        .Sampled = SampledProgress(),
    };
    // A workspace still kept for the picture on screen is left to it; a new
    // one is some megabytes to allocate and clear, which happens on the
    // worker.
    if (!workspace_ || workspace_.use_count() > 1) {
        ComputeOffThread([this] { workspace_ = std::make_shared<TSurfaceWorkspace>(); });
    }
    const TPictureOptions options = StartOptions();
    TJobRequest request = StartRequest(options, texts);
    request.Workspace = workspace_.get();
    // A stop heard meanwhile ends the job before it has touched anything.
    const TJobOutcome outcome =
        StopRequested() ? TJobOutcome::Stopped : RunJob(texts, request, hooks, result);
    const TJobStats& stats = result.Classic;
    ShowStartOutcome(outcome, reported.has_value(), restyleHome != nullptr,
                     {stats.Nx, stats.Ny, stats.Nz, stats.Triangles}, QString(),
                     [this] { return NoSurfaceText(workspace_->Grid); });
    // A picture painted to its end can be turned and zoomed from its list,
    // whether or not the file could be written.
    const bool finished = drawn && result.Params && outcome != TJobOutcome::Stopped;
    if (finished) {
        session_.Keep(TKeptSurface{restyleHome != nullptr ? *restyleHome : texts, *result.Params,
                                   options, result.GridStep, nullptr, nullptr, workspace_,
                                   nullptr});
        SetHasPicture(true);
    }
}

std::function<void(int, int)> TControl_Panel::SampledProgress() {
    return [this](int done, int total) {
        // On the worker: only the figure, which the progress timer reads.
        sampledPermille_.store(total > 0 ? static_cast<int>(1000LL * done / total) : 0,
                               std::memory_order_relaxed);
    };
}

TJobRequest TControl_Panel::StartRequest(const TPictureOptions& options, const TFieldTexts& texts) {
    TJobRequest request =
        PictureJobRequest(options, *draw3D_, DisplayPath(outputPath_).toStdString());
    request.Formula = FileFormulaFor(texts.EditRov);
    return request;
}

TSaveFailure TControl_Panel::SaveStartPicture(const TPicture& picture) const {
    if (SavePicture(picture, outputPath_)) {
        return std::nullopt;
    }
    return std::string();
}

QRect TControl_Panel::PaintedArea(const SurfaceParams& params, double h, int from, int to) const {
    const TTriangleList& list = workspace_->List;
    const TViewState& viewState = draw3D_->View;
    int left = draw3D_->Picture.Width();
    int top = draw3D_->Picture.Height();
    int right = -1;
    int bottom = -1;
    for (int k = from; k < to && k < list.Count(); ++k) {
        const TTriangle& triangle = list[k];
        std::array<TPixel, 3> pixels;
        if (!TryTrianglePixels(
                viewState, GridToSpace(triangle.P1, params, h), GridToSpace(triangle.P2, params, h),
                GridToSpace(triangle.P3, params, h), pixels[0], pixels[1], pixels[2])) {
            return QRect(0, 0, draw3D_->Picture.Width(), draw3D_->Picture.Height());
        }
        // Every pixel a triangle paints lies between its corners' pixels.
        for (const TPixel& pixel : pixels) {
            left = std::min(left, pixel.x);
            right = std::max(right, pixel.x);
            top = std::min(top, pixel.y);
            bottom = std::max(bottom, pixel.y);
        }
    }
    const QRect picture(0, 0, draw3D_->Picture.Width(), draw3D_->Picture.Height());
    const QRect area = QRect(QPoint(left, top), QPoint(right, bottom)) & picture;
    // Nothing of these triangles on the picture: a one-pixel area still
    // gives the display its turn.
    return area.isEmpty() ? QRect(0, 0, 1, 1) : area;
}

void TControl_Panel::SetStatus(const QString& text, const QString& detail) {
    statusText_ = text;
    // A text too long for the line loses its end: its beginning says what
    // happened, and the tooltip holds all of it.
    status_->setText(
        QFontMetrics(status_->font()).elidedText(text, Qt::ElideRight, status_->width()));
    status_->setToolTip(detail.isEmpty() ? text : text + '\n' + detail);
}

void TControl_Panel::ShowProgress() {
    const qint64 elapsed = jobClock_.elapsed();
    if (elapsed < ProgressAfterMs) {
        return;
    }
    if (const auto mesh = actions_->MeshProgress()) {
        SetStatus(tr("Mesh, %1: %2% (Escape stops)")
                      .arg(QString::fromUtf8(MeshStageText(mesh->first)))
                      .arg(mesh->second / 10));
    } else if (painted_ > 0 && triangles_ > 0) {
        const int percent = static_cast<int>(100LL * painted_ / triangles_);
        SetStatus(tr("Drawing: %1% (%2 of %3 triangles, Escape stops)")
                      .arg(percent)
                      .arg(painted_)
                      .arg(triangles_));
        ShowPercentInTitle(percent);
    } else if (const int permille = sampledPermille_.load(std::memory_order_relaxed);
               permille >= 0) {
        const int percent = permille / 10;
        SetStatus(
            tr("Working: %1% sampled, %2 (Escape stops)").arg(percent).arg(DurationText(elapsed)));
        ShowPercentInTitle(percent);
    } else {
        SetStatus(tr("Working: %1 (Escape stops)").arg(DurationText(elapsed)));
    }
}

void TControl_Panel::ShowPercentInTitle(int percent) {
    // The title is what a task bar shows of a window out of sight: the
    // percentage first, so that a short button still shows it.
    draw3D_->setWindowTitle(tr("%1% \u2014 %2").arg(QString::number(percent), viewTitle_));
}

void TControl_Panel::WriteViewFields(const TFieldTexts& texts) {
    const TFieldTexts current = FieldTexts();
    for (const TField& field : Fields) {
        if (current.*field.Text != texts.*field.Text) {
            QLineEdit* edit = Edit(field.Control);
            edit->setText(QString::fromStdString(texts.*field.Text));
            edit->setCursorPosition(0);
        }
    }
}

void TControl_Panel::StartDrag() {
    if (jobRunning_) {
        session_.DropDrag();
    } else {
        session_.StartDrag(FieldTexts());
    }
}

void TControl_Panel::EndDrag() {
    // The drag's last view in full, in place of its preview.
    if (session_.ShowsPreview()) {
        ScheduleRedraw();
    }
}

void TControl_Panel::ApplyViewGesture(const TViewGesture& gesture) {
    if (jobRunning_) {
        return;
    }
    const TGestureResult result = session_.ApplyGesture(
        FieldTexts(), gesture, draw3D_->Picture.Width(), draw3D_->Picture.Height());
    if (result.Outcome == TGestureOutcome::NotNumbers) {
        SetStatus(tr("The view fields must hold numbers to turn or zoom the view."));
    }
    if (result.Outcome != TGestureOutcome::Applied) {
        return;
    }
    WriteViewFields(result.Texts);
    ScheduleRedraw();
}

void TControl_Panel::HomeView() {
    if (jobRunning_) {
        return;
    }
    if (const std::optional<TFieldTexts> home = session_.HomeTexts(FieldTexts())) {
        WriteViewFields(*home);
        ScheduleRedraw();
    }
}

void TControl_Panel::ScheduleRedraw() {
    if (redrawPending_) {
        return;
    }
    redrawPending_ = true;
    QMetaObject::invokeMethod(this, &TControl_Panel::RedrawIfPending, Qt::QueuedConnection);
}

bool TControl_Panel::RedrawIfPending() {
    if (!redrawPending_) {
        return false;
    }
    redrawPending_ = false;
    if (jobRunning_ || !session_.HasKept()) {
        return true;
    }
    ++redraws_;
    const TRedrawResult result = session_.Redraw(FieldTexts(), draw3D_->Dragging(), *draw3D_);
    if (result.Drawn) {
        draw3D_->UpdatePicture();
    }
    ShowRedrawResult(result);
    return true;
}

void TControl_Panel::ShowRedrawResult(const TRedrawResult& result) {
    if (result.Trouble) {
        SetStatus(MessageText(*result.Trouble));
    } else if (statusText_ != jobStatus_) {
        SetStatus(jobStatus_, jobDetail_);
    }
}

QString TControl_Panel::SideLegend() {
    return tr("blue: F > 0 side, orange: F < 0 side");
}

void TControl_Panel::ViewResized() {
    // A picture that fits the window is drawn at the new size by the next
    // Start: the kept surface was sampled for the old proportions, and
    // stretching it would not be the picture a Start saves.
    if (jobRunning_ || !draw3D_->FitsToWindow()) {
        return;
    }
    const QSize pixels = draw3D_->ClientPixels();
    if (pixels != QSize(draw3D_->Picture.Width(), draw3D_->Picture.Height())) {
        SetStatus(tr("The window is now %1 x %2 pixels; Start draws the picture at that size.")
                      .arg(pixels.width())
                      .arg(pixels.height()));
    }
}

void TControl_Panel::SetFileNameAsker(TFileNameAsker asker) {
    actions_->SetFileNameAsker(std::move(asker));
}

void TControl_Panel::SetMeshChoiceAsker(TMeshChoiceAsker asker) {
    actions_->SetMeshChoiceAsker(std::move(asker));
}

void TControl_Panel::ShowPanel() {
    show();
    raise();
    activateWindow();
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
