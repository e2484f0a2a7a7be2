// One surface job, from the panel's field texts to the saved picture: read the
// parameters, clear the picture, set the window and the viewpoint, derive the
// grid step, compile the formula, sample it, extract the triangles, paint them
// and save the picture. Qt-free: the window, the message boxes and the file
// writer are reached through TJobHooks, so the GUI, the command line and the
// tests run the very same job.
#pragma once

#include "app/Params.h"
#include "app/View3D.h"
#include "common/Types.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"
#include "expr/FormulaPlace.h"
#include "render/PaintList.h"
#include "render/PictureOptions.h"
#include "render/ViewTransform.h"
#include "surface/SampleGrid.h"
#include "surface/TriangleList.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zeroset {

// How a message is shown: an error box titled "Error" for the formula, the
// evaluation and the job's refusals; a box titled with the application's name
// for arithmetic faults and a failed save.
enum class TMessageKind { Error, Fault };

struct TJobMessage {
    TMessageKind Kind = TMessageKind::Error;
    // The box's text exactly as the user sees it (a fault's text ends with a
    // full stop).
    std::string Text;
    // Where F failed, for a fault met while sampling.
    std::optional<TVector3> Point;
    // More about a formula's error, in English, one or more lines: where the
    // formula went wrong (the formula with a caret under the character) and
    // what the Czech text means (FormulaErrorDetail). Empty for other
    // messages. The command line prints it after the text and the point; the
    // GUI's message box shows it as its informative text.
    std::string Detail;
};

// The detail of a formula error: when place names a character, the line
// 'at character 4 of "sin x": ...why...', the formula and a caret under that
// character; then the line '"Chybny vyraz" means "malformed expression".'.
std::string FormulaErrorDetail(std::string_view formula, TFormulaError error,
                               const TFormulaPlace& place);

// The message of a formula's error: its text exactly as ever, with the
// detail beside it.
TJobMessage FormulaErrorMessage(std::string_view formula, TFormulaError error,
                                const TFormulaPlace& place = {});

// "at x = -1, y = -1, z = -1": the point of a message, each coordinate the
// shortest text that reads back as the same double.
std::string PointText(TVector3 point);

// The message of an arithmetic fault or a failed save: the text with its
// full stop.
TJobMessage FaultMessage(std::string_view text);

// "Center Dist: \"1,5\" is not a number.": the message for a field that
// does not hold a number in its syntax.
std::string MalformedFieldText(const TMalformedField& field);

// A formula compiled once for the jobs that follow with the same text: a
// sequence of frames compiles its formula once. A job given a cache compiles
// only when the cache does not hold its formula yet, and then fills it.
struct TFormulaCache {
    std::string Formula;
    bool Filled = false;
    TFormulaError Error = TFormulaError::None;
    TFormulaPlace Place; // where a formula that did not compile went wrong
    TCompiledFormula Compiled;
    int Compilations = 0; // how often the cache was filled
};

// The compiled form of formula: from cache when it holds that formula,
// else compiled into it. Throws what CompileFormula throws (the cache then
// stays empty).
const TFormulaCache& CompileCached(const std::string& formula, TFormulaCache& cache);

// Every 100th triangle, then once after the last.
inline constexpr int TrianglesPerRepaint = 100;

struct TJobHooks {
    // The view window is made visible (before the picture is cleared).
    std::function<void()> ShowView;
    // After every TrianglesPerRepaint-th triangle and once after the last,
    // with the number of triangles painted so far: the GUI repaints and lets
    // pending events run. Returning false stops the job at once, unsaved.
    std::function<bool(int painted)> Repaint;
    // Shows a message; the job has ended when it is called.
    std::function<void(const TJobMessage&)> Report;
    // Writes the finished picture; false when the file could not be created.
    std::function<bool(const TPicture&)> Save;
    // Runs one computing step of the job (compiling, sampling, extracting)
    // and returns once it has ended, throwing what the step threw. The GUI
    // runs the step on a worker thread and keeps processing events while it
    // waits; the step touches no window, only the view's variables, the grid
    // and the list. Left empty, the step runs inline.
    std::function<void(const std::function<void()>& step)> Compute = {};
    // When set, the drawing pass also records there every triangle it fills,
    // at its unrounded position with its black outline, in paint order, and
    // the picture's size and background: what a vector file is written from.
    // A triangle that is not filled (a corner outside the picture) is left
    // out, with whatever parts of its edges the picture shows.
    TPaintList* Painted = nullptr;
};

enum class TJobOutcome {
    Saved,   // ran to its end and wrote the file
    Failed,  // ended with a message; no file written
    Stopped, // stopped on request (Repaint, or a step saw RequestStop); no file written
};

// Figures of a job that ran to its end.
struct TJobStats {
    int Nx = 0;
    int Ny = 0;
    int Nz = 0;
    int Cells = 0;
    int Triangles = 0;
    double GridStep = 0.0;
};

// Runs one whole job over the program's sample grid and triangle list, into
// the view's picture at the size it has (options.Width and Height are for the
// caller to make it so; the window mapping follows the picture's size).
// options.Order chooses the order of the cells: the extraction's own, or far
// to near as seen from the eye (ExtractSurfaceFarToNear, with the eye in grid
// coordinates (Eye - (DefX1, DefY1, DefZ1)) / h); everything else is the
// classic job's. The style is not read here: this job paints the classic
// picture.
// outputPath only names the file in the message of a failed save; hooks.Save
// writes it. Every message goes to hooks.Report; nothing is thrown. A stop
// request (common/StopRequest.h) seen by a computing step or still standing
// when the picture is finished ends the job as Stopped, silently and without
// saving; the caller clears the request before the job. formula, when given,
// keeps the compiled formula from one job to the next (TFormulaCache).
TJobOutcome RunSurfaceJob(const TFieldTexts& texts, TView3D& view, const TJobHooks& hooks,
                          const std::string& outputPath, TJobStats* stats = nullptr,
                          TSampleGrid& grid = SampleGrid(), TTriangleList& list = TriangleList(),
                          const TPictureOptions& options = {}, TFormulaCache* formula = nullptr);

// A corner of a job's triangle, given in grid coordinates, as a point of
// space: x = h gx + DefX1 and so on, the product first, then the sum.
TVector3 GridToSpace(const TVector3& g, const SurfaceParams& params, double h);

// Why a sampling made no triangle, when F has one sign at all the nodes of
// grid (its last complete sampling): "No surface in this box: F > 0 at every
// node (smallest value 0.25)", or "F ≤ 0" with the largest value. nullopt
// when both signs occur.
std::optional<std::string> NoSurfaceText(const TSampleGrid& grid);

// The same text from the smallest and largest value of F over the nodes, for
// a job that keeps those instead of the grid (the shaded one).
std::optional<std::string> NoSurfaceText(double smallest, double largest);

// The view steps of a job, after the parameters are read: clears the picture
// to the background, sets the 2-D window and, when the angles allow, the
// viewpoint. Returns the refusal of the angles (the picture then cleared and
// the window set, the viewpoint as it was); arithmetic faults propagate.
TViewAngleError PrepareView(TView3D& view, const SurfaceParams& params);

// Paints list once more as the job with params painted it, for another
// window or viewpoint: PrepareView, then the drawing pass without repaints.
// params holds the box of the job that made list, h its grid step. Nothing is
// sampled or extracted. Returns the message a job would have shown for a
// refusal or a fault, nullopt once the picture is painted.
std::optional<TJobMessage> RedrawSurface(TView3D& view, const SurfaceParams& params, double h,
                                         const TTriangleList& list);

// The drawing pass: converts each triangle of list from grid coordinates to
// space (x = h gx + DefX1, and so on), fills it and draws its edges over the
// fill, calling hooks.Repaint after every TrianglesPerRepaint-th triangle and
// once after the last, and recording into hooks.Painted when it is set.
// Returns false when Repaint asked to stop. Arithmetic
// faults of the projection propagate; what was painted stays.
bool DrawSurface(TView3D& view, const SurfaceParams& params, double h, const TTriangleList& list,
                 const TJobHooks& hooks);

} // namespace zeroset
