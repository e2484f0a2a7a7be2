// The control panel: the fields of a surface job, Start and Exit. It creates
// the view window while it is being created, keeps EditY2 in the proportions
// of the view, and hands the job its field texts.
#pragma once

#include "app/Params.h"

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QLineEdit;
class QShortcut;

namespace zeroset {

class TArithmeticFault;
class TDraw3D;

// TControl_Panel, the control panel window (object name "Control_Panel"): the
// fields of Fields, Start_Button and Exit_Button, and their captions.
class TControl_Panel : public QWidget {
    Q_OBJECT
public:
    // Shows a message box: its title, its text and an informative line (may
    // be empty). The panel's default shows a modal box with the error icon and
    // one OK button; tests record instead.
    using TMessageSink =
        std::function<void(const QString& title, const QString& text, const QString& informative)>;

    explicit TControl_Panel(QWidget* parent = nullptr);
    ~TControl_Panel() override;

    // Draw3D, the view window, created with the panel (SetDraw3D) and living
    // as long as it.
    TDraw3D* Draw3D() const noexcept { return draw3D_.get(); }

    // The texts of the fifteen fields as they stand, and presetting them all.
    TFieldTexts FieldTexts() const;
    void SetFieldTexts(const TFieldTexts& texts);

    // SetY2, "set the top of the 2-D window": rewrites EditY2 from EditX1, EditX2, EditY1 and the
    // view's client size. A malformed text leaves EditY2 as it is, silently; a value too large for
    // a double leaves it as it is and shows the overflow fault.
    void SetY2();

    // Hides the view and ends the program: every running event loop is told
    // to quit, and ExitRequested() becomes true so that a job drawing inside
    // a nested event loop stops at its next check instead of going on; a
    // job's computing step is asked to stop, and the job ends unsaved once
    // its worker has seen the request.
    void Exit();
    bool ExitRequested() const noexcept { return exitRequested_; }

    // An arithmetic fault: the fault's text and a full stop, titled with the
    // application's name.
    void ShowFault(const TArithmeticFault& fault);

    void SetMessageSink(TMessageSink sink);

    // Where a job saves its picture (.png writes PNG, anything else BMP).
    void SetOutputPath(const QString& path);
    const QString& OutputPath() const noexcept { return outputPath_; }

    // Plocha ("surface"), the Start command: runs one whole surface job from
    // the fields to the saved picture. A Start while a job is running does
    // nothing. The job's computing steps run on a worker thread while the
    // windows keep processing events; Escape in either window stops the job
    // unsaved, silently, leaving on screen what was painted so far.
    void Plocha();
    bool JobRunning() const noexcept { return jobRunning_; }

    // Asks the running job to stop: it ends without saving and without a
    // message, and the program goes on. Does nothing without a job.
    void StopJob();

signals:
    // A click on Start_Button. By then a focus change from EditX1, EditX2 or
    // EditY1 to the button has already run SetY2.
    void StartRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    // Creates Draw3D, the view window: 500 x 500, placed and shown.
    void SetDraw3D();
    // The edit control of that name.
    QLineEdit* Edit(const char* name) const;
    // Runs a computing step of the job on a worker thread, processing events
    // until it has ended; rethrows what the step threw.
    void ComputeOffThread(const std::function<void()>& step);

    std::unique_ptr<TDraw3D> draw3D_;
    TMessageSink messageSink_;
    QString outputPath_;
    bool exitRequested_ = false;
    bool jobRunning_ = false;
    // Escape in the panel and in the view, enabled only while a job runs.
    std::array<QShortcut*, 2> stopShortcuts_{};
};

} // namespace zeroset
