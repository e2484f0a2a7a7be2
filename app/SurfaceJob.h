// The classic picture's steps of a job (Job.h): set the window and the
// viewpoint, derive the grid step, sample the formula, extract the triangles
// and paint them; and the drawing pass that paints a kept list again.
#pragma once

#include "app/Job.h"
#include "app/JobMessages.h"
#include "app/Params.h"
#include "app/View3D.h"
#include "common/Types.h"
#include "render/PictureOptions.h"
#include "render/ViewTransform.h"
#include "surface/ExtractSurface.h"
#include "surface/TriangleList.h"

#include <string>

namespace zeroset {

// Runs one classic job (RunJob) over workspace, into the view's picture at
// the size it has (options.Width and Height are for the caller to make it
// so; the window mapping follows the picture's size). options.Order chooses
// the order of the cells; the style is not read here: this job paints the
// classic picture. outputPath only names the file in the message of a failed
// save. stats, when given, receives the figures of a saved job; formula, when
// given, keeps the compiled formula from one job to the next.
TJobOutcome RunSurfaceJob(const TFieldTexts& texts, TView3D& view, const TJobHooks& hooks,
                          const std::string& outputPath, TJobStats* stats,
                          TSurfaceWorkspace& workspace, const TPictureOptions& options = {},
                          TFormulaCache* formula = nullptr);

// A corner of a job's triangle, given in grid coordinates, as a point of
// space: x = h gx + DefX1 and so on, the product first, then the sum.
TVector3 GridToSpace(const TVector3& g, const SurfaceParams& params, double h);

// The eye of view in grid coordinates, as the grid places its nodes:
// (Eye - (DefX1, DefY1, DefZ1)) / h. Only an order is taken from it, so no
// value of it can fault.
TVector3 GridEye(const TViewState& view, const SurfaceParams& params, double h);

// The view steps of a job, after the parameters are read: clears the picture
// to the background, sets the 2-D window and, when the angles allow, the
// viewpoint. Returns the refusal of the angles (the picture then cleared and
// the window set, the viewpoint as it was); arithmetic faults propagate.
TViewAngleError PrepareView(TView3D& view, const SurfaceParams& params);

// The drawing pass: converts each triangle of list from grid coordinates to
// space (x = h gx + DefX1, and so on), fills it and draws its edges over the
// fill, calling hooks.Repaint after every TrianglesPerRepaint-th triangle and
// once after the last, and recording into hooks.Painted when it is set.
// Returns false when Repaint asked to stop. Arithmetic
// faults of the projection propagate; what was painted stays.
bool DrawSurface(TView3D& view, const SurfaceParams& params, double h, const TTriangleList& list,
                 const TJobHooks& hooks);

} // namespace zeroset
