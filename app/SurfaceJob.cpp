#include "app/SurfaceJob.h"

#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"
#include "render/Draw3D.h"
#include "render/ViewTransform.h"
#include "surface/ExtractSurface.h"
#include "surface/GridStep.h"
#include "surface/SurfaceError.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <utility>
#include <variant>

namespace zeroset {

namespace {

std::string ShortestText(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

TJobMessage ErrorMessage(std::string_view text) {
    return {TMessageKind::Error, std::string(text), std::nullopt, {}};
}

// Appends the triangle p1, p2, p3 to painted when the raster fill painted it,
// that is when all three corners round to pixels inside the picture.
void RecordFilledTriangle(const TView3D& view, TVector3 p1, TVector3 p2, TVector3 p3,
                          TPaintList& painted) {
    const std::array<TPicturePoint, 3> corners{PicturePointOf(view.View, p1),
                                               PicturePointOf(view.View, p2),
                                               PicturePointOf(view.View, p3)};
    for (const TPicturePoint& corner : corners) {
        if (!RoundsIntoPicture(corner, view.Picture.Width(), view.Picture.Height())) {
            return;
        }
    }
    painted.Triangles.push_back({corners, FillColor, true});
}

// A computing step through hooks.Compute, or inline without it.
template <typename TStep>
void Compute(const TJobHooks& hooks, TStep&& step) {
    if (hooks.Compute) {
        hooks.Compute(std::function<void()>(std::forward<TStep>(step)));
    } else {
        step();
    }
}

} // namespace

TVector3 GridToSpace(const TVector3& g, const SurfaceParams& params, double h) {
    return {h * g.x + params.DefX1, h * g.y + params.DefY1, h * g.z + params.DefZ1};
}

std::optional<std::string> NoSurfaceText(const TSampleGrid& grid) {
    if (grid.Nx <= 0 || grid.Ny <= 0 || grid.Nz <= 0) {
        return std::nullopt;
    }
    // The extraction counts a node as outside where F > 0, inside otherwise.
    double smallest = grid.G(0, 0, 0);
    double largest = smallest;
    for (int k = 0; k < grid.Nz; ++k) {
        for (int i = 0; i < grid.Nx; ++i) {
            const double* row = grid.Data() + TSampleGrid::Index(i, 0, k);
            for (int j = 0; j < grid.Ny; ++j) {
                smallest = std::min(smallest, row[j]);
                largest = std::max(largest, row[j]);
            }
        }
    }
    return NoSurfaceText(smallest, largest);
}

std::optional<std::string> NoSurfaceText(double smallest, double largest) {
    if (smallest > 0.0) {
        return "No surface in this box: F > 0 at every node (smallest value " +
               ShortestText(smallest) + ")";
    }
    if (largest <= 0.0) {
        // A largest value of -0 (F = -(x^2) at 0, say) reads as 0.
        return "No surface in this box: F \u2264 0 at every node (largest value " +
               ShortestText(largest == 0.0 ? 0.0 : largest) + ")";
    }
    return std::nullopt;
}

std::string FormulaErrorDetail(std::string_view formula, TFormulaError error,
                               const TFormulaPlace& place) {
    std::string detail;
    if (place.Character > 0) {
        // Control characters would break the caret's column: each is shown
        // as a blank. Every character before the one at fault is printable
        // ASCII, as the scanner refuses anything else where it meets it.
        std::string shown(formula);
        for (char& c : shown) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                c = ' ';
            }
        }
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
        // operator+ chains on temporary strings.
        detail.append("at character ").append(std::to_string(place.Character));
        detail.append(" of \"").append(shown).append("\": ").append(place.Explanation);
        detail.append("\n").append(shown).append("\n");
        detail.append(static_cast<std::size_t>(place.Character - 1), ' ').append("^\n");
    }
    if (!ErrorGloss(error).empty()) {
        detail.append("\"").append(ErrorText(error)).append("\" means \"");
        detail.append(ErrorGloss(error)).append("\".");
    }
    while (!detail.empty() && detail.back() == '\n') {
        detail.pop_back();
    }
    return detail;
}

TJobMessage FormulaErrorMessage(std::string_view formula, TFormulaError error,
                                const TFormulaPlace& place) {
    TJobMessage message = ErrorMessage(ErrorText(error));
    message.Detail = FormulaErrorDetail(formula, error, place);
    return message;
}

TJobMessage FaultMessage(std::string_view text) {
    return {TMessageKind::Fault, std::string(text) + '.', std::nullopt, {}};
}

std::string MalformedFieldText(const TMalformedField& field) {
    return field.Label + ": \"" + field.Text + "\" is not a number.";
}

std::string PointText(TVector3 point) {
    return "at x = " + ShortestText(point.x) + ", y = " + ShortestText(point.y) +
           ", z = " + ShortestText(point.z);
}

TViewAngleError PrepareView(TView3D& view, const SurfaceParams& params) {
    ClearPicture(view.Picture, BackgroundColor);
    SetWindow(view.View, view.Picture.Width(), view.Picture.Height(), params.X1, params.X2,
              params.Y1, params.Y2);
    if (const TViewAngleError angles = CheckViewAngles(params.Alfa, params.Beta);
        angles != TViewAngleError::None) {
        return angles;
    }
    SetPerspective(view.View, params.Alfa, params.Beta, params.D);
    return TViewAngleError::None;
}

std::optional<TJobMessage> RedrawSurface(TView3D& view, const SurfaceParams& params, double h,
                                         const TTriangleList& list) {
    try {
        if (const TViewAngleError angles = PrepareView(view, params);
            angles != TViewAngleError::None) {
            return ErrorMessage(ViewAngleErrorText(angles));
        }
        TJobHooks hooks;
        hooks.Repaint = [](int) { return true; };
        DrawSurface(view, params, h, list, hooks);
        return std::nullopt;
    } catch (const TArithmeticFault& fault) {
        return FaultMessage(fault.what());
    }
}

bool DrawSurface(TView3D& view, const SurfaceParams& params, double h, const TTriangleList& list,
                 const TJobHooks& hooks) {
    const int count = list.Count();
    TPaintList* const painted = hooks.Painted;
    if (painted != nullptr) {
        painted->Width = view.Picture.Width();
        painted->Height = view.Picture.Height();
        painted->Background = BackgroundColor;
        painted->Triangles.clear();
        // Made once here, so that the pass allocates nothing per triangle.
        painted->Triangles.reserve(static_cast<std::size_t>(count));
    }
    for (int k = 1; k <= count; ++k) {
        const TTriangle& triangle = list[k - 1];
        const TVector3 p1 = GridToSpace(triangle.P1, params, h);
        const TVector3 p2 = GridToSpace(triangle.P2, params, h);
        const TVector3 p3 = GridToSpace(triangle.P3, params, h);
        // The fill and then the edges, as DrawTriangle3D and
        // DrawTriangleEdges3D paint them, with each corner projected once.
        DrawSurfaceTriangle3D(view.Picture, view.View, p1, p2, p3, FillColor, EdgeColor);
        if (painted != nullptr) {
            RecordFilledTriangle(view, p1, p2, p3, *painted);
        }
        if (k % TrianglesPerRepaint == 0 && !hooks.Repaint(k)) {
            return false;
        }
    }
    return hooks.Repaint(count);
}

const TFormulaCache& CompileCached(const std::string& formula, TFormulaCache& cache) {
    if (cache.Filled && cache.Formula == formula) {
        return cache;
    }
    cache.Filled = false;
    cache.Place = {};
    cache.Error = CompileFormula(formula, cache.Compiled, &cache.Place);
    cache.Formula = formula;
    cache.Filled = true;
    ++cache.Compilations;
    return cache;
}

TJobOutcome RunSurfaceJob(const TFieldTexts& texts, TView3D& view, const TJobHooks& hooks,
                          const std::string& outputPath, TJobStats* stats, TSampleGrid& grid,
                          TTriangleList& list, const TPictureOptions& options,
                          TFormulaCache* formula) {
    // While sampling, the variables hold the node being evaluated: the point a
    // fault there is reported at.
    bool sampling = false;
    try {
        const auto read = ReadParams(texts);
        if (const auto* field = std::get_if<TMalformedField>(&read)) {
            hooks.Report(ErrorMessage(MalformedFieldText(*field)));
            return TJobOutcome::Failed;
        }
        const SurfaceParams& params = std::get<SurfaceParams>(read);

        hooks.ShowView();
        if (const TViewAngleError angles = PrepareView(view, params);
            angles != TViewAngleError::None) {
            hooks.Report(ErrorMessage(ViewAngleErrorText(angles)));
            return TJobOutcome::Failed;
        }

        const double h = GridStep(params);
        if (const TSurfaceError refusal = CheckSamplingLimits(params);
            refusal != TSurfaceError::None) {
            hooks.Report(ErrorMessage(SurfaceErrorText(refusal)));
            return TJobOutcome::Failed;
        }

        // The computing steps go through hooks.Compute; their results are
        // read only once a step has ended.
        // A job on its own compiles into a cache of its own.
        std::optional<TFormulaCache> ownCache;
        TFormulaCache& cache = formula != nullptr ? *formula : ownCache.emplace();
        Compute(hooks, [&] { CompileCached(params.Formula, cache); });
        if (cache.Error != TFormulaError::None) {
            hooks.Report(FormulaErrorMessage(params.Formula, cache.Error, cache.Place));
            return TJobOutcome::Failed;
        }
        const TCompiledFormula& compiled = cache.Compiled;

        // K..T hold the job's parameters for the whole sampling.
        SetParameterVariables(view.Variables, params);
        sampling = true;
        TFormulaError sampleError = TFormulaError::None;
        Compute(hooks,
                [&] { sampleError = FillSampleGrid(params, h, compiled, view.Variables, grid); });
        if (sampleError != TFormulaError::None) {
            // Operands missing or left over are a matter of the formula's
            // shape alone, so their place is found on the formula.
            TJobMessage message =
                FormulaErrorMessage(params.Formula, sampleError,
                                    sampleError == TFormulaError::MalformedExpression
                                        ? LocateOperandFault(params.Formula)
                                        : TFormulaPlace{});
            message.Point = TVector3{view.Variables.X, view.Variables.Y, view.Variables.Z};
            hooks.Report(message);
            return TJobOutcome::Failed;
        }
        sampling = false;

        TSurfaceError refusal = TSurfaceError::None;
        if (options.Order == TPaintOrder::Depth) {
            // The eye in grid coordinates, as the grid places its nodes; only
            // an order is taken from it, so no value of it can fault.
            const TVector3 eye{(view.View.Eye.x - params.DefX1) / h,
                               (view.View.Eye.y - params.DefY1) / h,
                               (view.View.Eye.z - params.DefZ1) / h};
            Compute(hooks, [&] { refusal = ExtractSurfaceFarToNear(grid, list, eye); });
        } else {
            Compute(hooks, [&] { refusal = ExtractSurface(grid, list); });
        }
        if (refusal != TSurfaceError::None) {
            hooks.Report(ErrorMessage(SurfaceErrorText(refusal)));
            return TJobOutcome::Failed;
        }

        if (!DrawSurface(view, params, h, list, hooks)) {
            return TJobOutcome::Stopped;
        }
        // A request that came in while the last triangles were painted still
        // keeps the file from being written.
        ThrowIfStopRequested();
        if (!hooks.Save(view.Picture)) {
            hooks.Report(FaultMessage("Cannot create file " + outputPath));
            return TJobOutcome::Failed;
        }
        if (stats != nullptr) {
            *stats = {grid.Nx,      grid.Ny, grid.Nz, (grid.Nx - 1) * (grid.Ny - 1) * (grid.Nz - 1),
                      list.Count(), h};
        }
        return TJobOutcome::Saved;
    } catch (const TArithmeticFault& fault) {
        TJobMessage message = FaultMessage(fault.what());
        if (sampling) {
            message.Point = TVector3{view.Variables.X, view.Variables.Y, view.Variables.Z};
        }
        hooks.Report(message);
        return TJobOutcome::Failed;
    } catch (const TJobStopped&) {
        // Asked for by the user: nothing to report, nothing saved.
        return TJobOutcome::Stopped;
    }
}

} // namespace zeroset
