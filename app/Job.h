// One job, from the panel's field texts to the saved file, in every style:
// read the fields, let the style check them and prepare, compile the formula
// through the formula cache, let the style make its picture or mesh on the
// computing seam, and save it; faults, stop requests and a lack of memory
// become the one message and outcome. Qt-free: the window, the message boxes
// and the file writers are reached through TJobHooks, so the GUI, the command
// line and the tests run the very same job. A style is one set of steps
// (JobSteps.h) registered in Job.cpp.
#pragma once

#include "app/JobMessages.h"
#include "app/Params.h"
#include "app/View3D.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"
#include "expr/FormulaPlace.h"
#include "render/PaintList.h"
#include "render/PictureOptions.h"
#include "render/Shaded.h"
#include "surface/ExtractSurface.h"
#include "surface/Mesh.h"
#include "surface/MeshWriters.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace zeroset {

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

// What a job makes.
enum class TJobStyle : std::uint8_t {
    Classic,      // the classic picture, triangles in the extraction's order
    ClassicDepth, // the classic picture, triangles painted far to near
    Shaded,       // the shaded picture of the surface's mesh
    Mesh,         // a mesh file
    Section,      // the section of the box by a plane
    Traced,       // the surface traced ray by ray
};

// The picture style that options ask for: Shaded for the shaded style,
// Section for the section, Traced for the traced one, else the classic one in the order of
// options.Order.
TJobStyle PictureJobStyle(const TPictureOptions& options) noexcept;

struct TMeshJobOptions {
    TMeshFormat Format = TMeshFormat::StlBinary;
    // Every coordinate is multiplied by it when written; finite and above 0.
    double Scale = 1.0;
    // Caps the mesh at the box faces (TMeshOptions::closed).
    bool Closed = false;
    // Which nodes are sampled (TMeshOptions::sampling); the shaded style's
    // mesh reads it too.
    TMeshSampling Sampling = TMeshSampling::Pruned;
};

// The two parts of a mesh job that take long enough to be shown.
enum class TMeshStage : std::uint8_t {
    Extracting, // sampling and extracting
    Writing,
};

// How a stage is named to the user: "sampling and extracting", "writing".
std::string_view MeshStageText(TMeshStage stage) noexcept;

// Writes the whole file into the stream it is given; false when it could not.
using TMeshContent = std::function<bool(std::ostream& out)>;

// What a save hook answers: nullopt once the file is written, else why it
// could not be (possibly an empty text, when the writer knows no more).
using TSaveFailure = std::optional<std::string>;

struct TJobHooks {
    // The view window is made visible (before the picture is cleared). Picture
    // styles only.
    std::function<void()> ShowView;
    // After every TrianglesPerRepaint-th triangle and once after the last
    // (the shaded style: once, after the whole picture), with the number of
    // triangles painted so far: the GUI repaints and lets pending events run.
    // Returning false stops the job at once, unsaved. Picture styles only.
    std::function<bool(int painted)> Repaint;
    // Shows a message; the job has ended when it is called.
    std::function<void(const TJobMessage&)> Report;
    // Writes the finished picture (picture styles).
    std::function<TSaveFailure(const TPicture&)> Save;
    // Runs one computing step of the job (compiling, sampling, extracting,
    // building a mesh) and returns once it has ended, throwing what the step
    // threw. The GUI runs the step on a worker thread and keeps processing
    // events while it waits; the step touches no window, only the view's
    // variables and the workspace. Left empty, the step runs inline.
    std::function<void(const std::function<void()>& step)> Compute = {};
    // When set, the picture is also recorded there as the triangles it is
    // painted with: the classic drawing pass records every triangle it fills,
    // at its unrounded position with its black outline, in paint order, and
    // the picture's size and background (a triangle that is not filled, a
    // corner outside the picture, is left out); the shaded one its visible
    // triangles (TShadedRenderer::Draw). What a vector file is written from.
    TPaintList* Painted = nullptr;
    // Creates the mesh file and writes content into it (the mesh style); when
    // it fails, no file may be left.
    std::function<TSaveFailure(const TMeshContent& content)> SaveMesh = {};
    // Now and then during a stage of a mesh job, with the part of it done,
    // from 0 up to 1. May be left empty.
    std::function<void(TMeshStage, double)> Progress = {};
    // During the sampling of the classic styles, after each z layer, with the
    // layers sampled and the layers in all; during the shaded style's mesh,
    // now and then with the thousandths of it built and 1000. Called on the
    // thread of the computing step. May be left empty.
    std::function<void(int layers, int total)> Sampled = {};
    // After a mesh without any triangle was saved (a valid file all the
    // same), with why it is empty: F kept one sign over the box, as the
    // status line words it, or the box has no cells. May be left empty.
    std::function<void(const std::string& why)> Empty = {};
};

enum class TJobOutcome {
    Saved,   // ran to its end and wrote the file
    Failed,  // ended with a message; no file written
    Stopped, // stopped on request (Repaint, or a step saw RequestStop); no file written
};

// What a job works on and with, besides its fields.
struct TJobRequest {
    TJobStyle Style = TJobStyle::Classic;
    // The picture's size, edges and antialiasing for the shaded style (the
    // classic styles paint the view's picture at the size it has).
    TPictureOptions Picture;
    TMeshJobOptions Mesh;
    // Names the file in the message of a failed save; the save hooks write it.
    std::string OutputPath;
    // The picture styles paint into it.
    TView3D* View = nullptr;
    // The classic styles sample and extract into it; it keeps the samples and
    // the triangles after the job.
    TSurfaceWorkspace* Workspace = nullptr;
    // When given, keeps the compiled formula from one job to the next; a job
    // without one compiles into a cache of its own.
    TFormulaCache* Formula = nullptr;
    // The shaded style moves its mesh there once the picture is drawn from
    // it, so that the view can draw it again from another side.
    TMesh* KeptMesh = nullptr;
    // The traced style copies its compiled formula there once the picture is
    // traced, for the same reason.
    TCompiledFormula* KeptFormula = nullptr;
    // The mesh style counts the mesh's sides for its figures (about 14 bytes
    // a triangle, so only when asked).
    bool MeshFigures = false;
};

// Figures of a classic job that ran to its end.
struct TJobStats {
    int Nx = 0;
    int Ny = 0;
    int Nz = 0;
    int Cells = 0;
    int Triangles = 0;
    double GridStep = 0.0;
};

// Figures of a shaded job that ran to its end.
struct TShadedJobStats {
    int Nx = 0; // samples along each axis
    int Ny = 0;
    int Nz = 0;
    std::size_t Vertices = 0;
    std::size_t Triangles = 0;
    TShadedStats Picture;
    // The smallest and largest value of F at the nodes.
    TSampleRange Samples;
};

// Figures of a mesh job that ran to its end.
struct TMeshJobStats {
    std::uint64_t Vertices = 0;
    std::uint64_t Triangles = 0;
    // Triangle sides with no matching side in the other direction.
    std::uint64_t OpenEdges = 0;
    // Every side matched by its reverse: the mesh bounds a solid.
    bool Closed = false;
    // The nodes whose F was evaluated and the blocks of cells skipped
    // (TMeshResult).
    std::uint64_t EvaluatedNodes = 0;
    std::uint64_t SkippedBlocks = 0;
};

// Figures of a section job that ran to its end: its pixels by what they show.
struct TSectionJobStats {
    std::size_t Inside = 0;    // F <= 0
    std::size_t Outside = 0;   // F > 0
    std::size_t Undefined = 0; // F faults
};

// Figures of a traced job that ran to its end (render/Traced.h).
struct TTracedJobStats {
    std::size_t Rays = 0;
    std::size_t HitPixels = 0;
    std::size_t SupersampledPixels = 0;
    std::size_t UndefinedPixels = 0;
    std::size_t Evaluations = 0;
};

// What a job read and made, filled as it goes, so that its caller (and the
// caller's hooks, while the job runs) never read the fields again.
struct TJobResult {
    // The parameters, once the fields have been read.
    std::optional<SurfaceParams> Params;
    // The grid step of a classic job, once it is known (0 before and in the
    // other styles).
    double GridStep = 0.0;
    // The figures of the job's style, whole once it has saved its file.
    TJobStats Classic;
    TShadedJobStats Shaded;
    TMeshJobStats Mesh;
    TSectionJobStats Section;
    TTracedJobStats Traced;
};

// A picture job's request: the style options ask for (PictureJobStyle), with
// those options, into view, saving to outputPath.
TJobRequest PictureJobRequest(const TPictureOptions& options, TView3D& view,
                              std::string outputPath);

// Runs one whole job of request.Style with the fields texts. Every message
// goes to hooks.Report; nothing is thrown. A stop request
// (common/StopRequest.h) seen by a step, or still standing when the picture
// or mesh is finished, ends the job as Stopped, silently and without saving;
// the caller clears the request before the job. The styles:
//   Classic, ClassicDepth: over request.Workspace, into request.View's
//     picture at the size it has; the order of the cells is the
//     extraction's own, or far to near from the eye (ExtractSurfaceFarToNear
//     with GridEye);
//   Shaded: into request.View's picture made request.Picture.Width x Height,
//     with request.Picture's edges and antialiasing; the mesh's own limits
//     apply, with the mesh job's refusals;
//   Mesh: writes the mesh through hooks.SaveMesh in request.Mesh's format;
//   Section: into request.View's picture made request.Picture.Width x
//     Height, the section of the box by request.Picture.Section, on every
//     core (render/Section.h); hooks.Repaint is called once, after it;
//   Traced: into request.View's picture made request.Picture.Width x
//     Height, the surface traced inside request.Picture.Clip with
//     request.Picture.Antialias, on every core (render/Traced.h);
//     hooks.Repaint is called once, after it.
TJobOutcome RunJob(const TFieldTexts& texts, const TJobRequest& request, const TJobHooks& hooks,
                   TJobResult& result);

} // namespace zeroset
