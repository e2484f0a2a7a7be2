// The control panel: the fields of a surface job, Start and Exit. It creates
// the view window while it is being created, keeps EditY2 in the proportions
// of the view, and hands the job its field texts. Its status line tells what
// the last job did; it answers the picture's gestures by rewriting the view's
// fields and redrawing what the last Start kept (TViewSession), and the
// picture's menu by saving and copying (TPictureActions), showing, choosing
// the style of the next Starts and starting an example of the gallery. The row above the status
// line holds the parameters k, n, r, s, t and the gallery's button.
#pragma once

#include "app/Gallery.h"
#include "app/Job.h"
#include "app/Params.h"
#include "app/PictureActions.h"
#include "app/PictureMenu.h"
#include "app/SurfaceJob.h"
#include "app/ViewGesture.h"
#include "app/ViewSession.h"
#include "render/PictureOptions.h"
#include "render/Shaded.h"

#include <QElapsedTimer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QMessageBox;
class QShortcut;
class QTimer;

namespace zeroset {

class TArithmeticFault;
class TDraw3D;

// A message box as the panel shows it: the error icon, title, text and one OK
// button; informative, when not empty, below the text in a fixed-width font
// and unwrapped, so that a caret under a formula points at its character.
std::unique_ptr<QMessageBox> MakeMessageBox(const QString& title, const QString& text,
                                            const QString& informative, QWidget* parent);

// TControl_Panel, the control panel window (object name "Control_Panel"): the
// fields of Fields, Start_Button and Exit_Button, and their captions; the
// fields of ParameterFields and Examples_Button in the row under them.
class TControl_Panel : public QWidget {
    Q_OBJECT
public:
    // Shows a message box: its title, its text and an informative line (may
    // be empty). The panel's default shows a modal box with the error icon and
    // one OK button; tests record instead.
    using TMessageSink =
        std::function<void(const QString& title, const QString& text, const QString& informative)>;

    // The picture menu's dialogs (TPictureActions); tests answer them.
    using TFileNameAsker = TPictureActions::TFileNameAsker;
    using TMeshChoiceAsker = TPictureActions::TMeshChoiceAsker;
    // Asks for a file to open, with the dialog's caption and the folder it
    // opens in; empty when cancelled. The default is the platform's dialog.
    using TOpenFileAsker = std::function<QString(const QString& caption, const QString& folder)>;
    // Asks for the plane of a section across box, proposing one; nullopt
    // when cancelled. The default is TSectionDialog.
    using TSectionAsker = std::function<std::optional<TSectionPlane>(const TSectionPlane& proposed,
                                                                     const TSectionBox& box)>;

    explicit TControl_Panel(QWidget* parent = nullptr);
    ~TControl_Panel() override;

    // Draw3D, the view window, created with the panel (SetDraw3D) and living
    // as long as it.
    TDraw3D* Draw3D() const noexcept { return draw3D_.get(); }

    // The texts of the fields of Fields and ParameterFields as they stand,
    // and presetting them all.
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

    // The status line under the controls: what the last job or action did,
    // or how far a long job has got. The whole text, also where the line
    // shows it shortened.
    QString StatusText() const { return statusText_; }

    // How the following Starts paint their pictures: the style and order
    // chosen in the picture's Style menu (Classic until then), at the view's
    // size with the shaded style's default edges and antialiasing. The view
    // redraws a kept surface in the style of the Start that kept it.
    const TPictureOptions& PictureOptions() const noexcept { return pictureOptions_; }
    // Chooses the style and order of the following Starts, checking the
    // matching entry of the Style menu.
    void SetStyle(TPictureStyle style, TPaintOrder order);
    // The Style menu's choice: SetStyle, and the surface the last Start kept
    // drawn at once in that style, as a Start in it with the kept fields and
    // the view of the fields paints it, without writing the file: classic
    // and depth order from the kept sample grid, to or from shaded by that
    // style's computing step, run as a job (Escape stops it). A failure
    // shows the message that Start would show. Does nothing more before a
    // Start or during a job.
    void ChooseStyle(TPictureStyle style, TPaintOrder order);
    // The traced style's clip region from "Traced inside a ball"; a traced
    // picture on screen is traced again.
    void ChooseBallClip(bool ball);

    // Whether a Start has painted a picture to its end: the menu's save and
    // copy actions are offered from then on.
    bool HasPicture() const noexcept { return hasPicture_; }

    // Fills every field from an example of the gallery, the window's Y2 as
    // SetY2 derives it, and runs Start. Does nothing during a job.
    void StartExample(const TExample& example);

    // Shaded meshes with more triangles than this are redrawn coarser while
    // a drag is under way (their preview mesh, KeptPreviewMesh, made at the
    // first such redraw, without edges or antialiasing), and in full once
    // its button is released.
    void SetPreviewTriangles(std::size_t triangles) { session_.SetPreviewTriangles(triangles); }

    // What the two colours of the shaded style mean, for the status line's
    // tooltip and the Style menu.
    static QString SideLegend();

    // Whether the last Start left a surface that the view can turn and zoom
    // without sampling again.
    bool HasKeptSurface() const noexcept { return session_.HasKept(); }

    // Turns, zooms or moves the view: writes the new view into the fields
    // and redraws what the last Start kept, at the next pass of the event
    // loop; gestures that come in before then only change the fields, so a
    // redraw never waits behind another. Does nothing during a job or before
    // a Start has kept a surface.
    void ApplyViewGesture(const TViewGesture& gesture);
    // Home and "Reset view": the view fields of the last Start, redrawn.
    void HomeView();
    // Redraws now if a redraw is waiting; returns whether one was.
    bool RedrawIfPending();
    // Whether the picture on screen is a coarser preview of a shaded mesh
    // during a drag.
    bool ShowsPreview() const noexcept { return session_.ShowsPreview(); }
    // Redraws so far.
    int Redraws() const noexcept { return redraws_; }

    // The picture menu's "Show control panel".
    void ShowPanel();

    void SetFileNameAsker(TFileNameAsker asker);
    void SetMeshChoiceAsker(TMeshChoiceAsker asker);
    void SetOpenFileAsker(TOpenFileAsker asker) { askOpenFile_ = std::move(asker); }
    void SetSectionAsker(TSectionAsker asker) { askSection_ = std::move(asker); }

    // "Open formula…": reads the formula from a file chosen (a formula file
    // as --formula-file reads it). A short formula in the formula language
    // goes into the formula field as it is; a longer one, or a tape, is
    // compiled once and the field shows its first characters, its length and
    // the file's name: Starts whose formula field reads so take the file's
    // formula. A file that cannot be read or compiled shows why (the line at
    // fault) and changes nothing. Does nothing during a job.
    void OpenFormula();
    // The compiled formula of the file opened last, when the formula field
    // text is what stands for it; else null.
    TFormulaCache* FileFormulaFor(const std::string& formulaText);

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
    // Runs the picture job and what the panel adds around it: the status
    // line, the cheap repaints, what the view keeps for turning.
    // With restyleHome, the kept surface drawn in the classic style: the
    // file is not written and the kept Start's fields stay *restyleHome.
    void RunClassicStart(const TFieldTexts& texts, const TFieldTexts* restyleHome = nullptr);
    // The pixels that triangles from .. to - 1 of the job's list cover.
    QRect PaintedArea(const SurfaceParams& params, double h, int from, int to) const;
    // A Start's job in the style of options, into the view, saving to the
    // output path (StartRequest), and its save (SaveStartPicture).
    // The file's compiled formula goes with it when texts' formula is the
    // field text that stands for it.
    TJobRequest StartRequest(const TPictureOptions& options, const TFieldTexts& texts);
    TSaveFailure SaveStartPicture(const TPicture& picture) const;
    void SetStatus(const QString& text, const QString& detail = {});
    void ShowProgress();
    // The view's title with a job's percentage in front.
    void ShowPercentInTitle(int percent);
    void StartDrag();
    void EndDrag();
    void CreateParameterRow();
    // Runs a Start in the shaded style: the picture job and what the view
    // keeps for turning.
    void RunShadedStart(const TFieldTexts& texts, const TFieldTexts* restyleHome = nullptr);
    // The hooks of a Start whose picture is shown once, whole (the shaded
    // and section styles): drawn and reported say whether it was painted and
    // whether a message was shown; with save false the picture is only shown.
    TJobHooks WholePictureHooks(bool& drawn, bool& reported, bool save);
    // Runs a Start in a style whose picture is drawn whole in one step
    // (DrawsWholePicture): the section, the traced picture. With save false
    // the picture is only shown (the Style menu's choice), and the file stays
    // the last Start's. A traced picture is kept for the view to turn, under
    // the fields restyleHome, when given, or texts.
    void RunPictureStart(const TFieldTexts& texts, bool save,
                         const TFieldTexts* restyleHome = nullptr);
    static bool DrawsWholePicture(TPictureStyle style) noexcept {
        return style == TPictureStyle::Section || style == TPictureStyle::Traced;
    }
    // Where the status line says the picture went: saved to the output path,
    // or shown only.
    QString SavedWhere(bool restyled) const;
    // The figures of a Start that the status line shows.
    struct TStartFigures {
        int Nx = 0;
        int Ny = 0;
        int Nz = 0;
        int Triangles = 0;
    };
    // The status line after a Start: stopped, saved (its figures, the style
    // after the nodes, or from noSurface why there is no triangle), or failed
    // without a message of its own (reported: the job showed one). A
    // restyled picture is not saved, and the line says so.
    void ShowStartOutcome(TJobOutcome outcome, bool reported, bool restyled,
                          const TStartFigures& figures, const QString& style,
                          const std::function<std::optional<std::string>()>& noSurface);
    void WriteViewFields(const TFieldTexts& texts);
    // The status line after a redraw: its trouble, else what the last job said.
    void ShowRedrawResult(const TRedrawResult& result);
    // Offers the menu's save and copy actions when picture is true.
    void SetHasPicture(bool picture);
    // Start's tooltip, which names where the picture goes.
    void UpdateStartToolTip();
    void ScheduleRedraw();
    // Runs work as a job: Escape stops it and Start waits.
    void RunAsJob(const std::function<void()>& work);

    // With "Fit picture to window" on, tells that the next Start draws at
    // the view's new size.
    void ViewResized();

    // The Sampled hook of a Start: the part sampled, for the progress timer.
    std::function<void(int, int)> SampledProgress();
    // The options of a Start in the chosen style, at the view's size.
    TPictureOptions StartOptions() const;
    // The job's message as the box shows it, and its status line.
    void ShowJobMessage(const TJobMessage& message);

    std::unique_ptr<TDraw3D> draw3D_;
    TMessageSink messageSink_;
    QString outputPath_;
    bool exitRequested_ = false;
    bool jobRunning_ = false;
    // Escape in the panel and in the view, enabled only while a job runs.
    std::array<QShortcut*, 2> stopShortcuts_{};

    TPictureOptions pictureOptions_;
    // What the last Start kept, the gestures on it and its redraws.
    TViewSession session_;
    // Where classic Starts sample and extract; shared with the kept surface
    // once a Start has finished its picture, and replaced at the next Start
    // while it is.
    std::shared_ptr<TSurfaceWorkspace> workspace_;
    bool redrawPending_ = false;
    int redraws_ = 0;
    bool hasPicture_ = false;

    QLabel* status_ = nullptr;
    QString statusText_;
    // What the last job said, shown again once a redraw's trouble is over,
    // and what its tooltip adds.
    QString jobStatus_;
    QString jobDetail_;
    // The view's title outside a job, while the job's progress shows there.
    QString viewTitle_;
    // A long job's progress: since when it runs, triangles painted of all.
    QTimer* progressTimer_ = nullptr;
    QElapsedTimer jobClock_;
    int painted_ = 0;
    int triangles_ = 0;
    // Thousandths of the classic sampling's layers done, written by the
    // worker; -1 before the sampling has finished one.
    std::atomic<int> sampledPermille_{-1};
    // The picture menu's saving and copying, owned by the panel.
    TPictureActions* actions_ = nullptr;
    TOpenFileAsker askOpenFile_;
    TSectionAsker askSection_;
    // The formula of the file opened last, tied to the text the formula
    // field shows for it; and the folder it was opened from.
    std::optional<TFormulaCache> fileFormula_;
    QString formulaFolder_;
};

} // namespace zeroset
