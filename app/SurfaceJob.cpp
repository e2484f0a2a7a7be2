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

// A grid point in space: the product first, then the sum, as doubles.
TVector3 ToSpace(const TVector3& g, const SurfaceParams& params, double h) {
    return {h * g.x + params.DefX1, h * g.y + params.DefY1, h * g.z + params.DefZ1};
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

bool DrawSurface(TView3D& view, const SurfaceParams& params, double h, const TTriangleList& list,
                 const TJobHooks& hooks) {
    const int count = list.Count();
    for (int k = 1; k <= count; ++k) {
        const TTriangle& triangle = list[k - 1];
        const TVector3 p1 = ToSpace(triangle.P1, params, h);
        const TVector3 p2 = ToSpace(triangle.P2, params, h);
        const TVector3 p3 = ToSpace(triangle.P3, params, h);
        // The fill and then the edges, as DrawTriangle3D and
        // DrawTriangleEdges3D paint them, with each corner projected once.
        DrawSurfaceTriangle3D(view.Picture, view.View, p1, p2, p3, FillColor, EdgeColor);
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
                          TTriangleList& list, TFormulaCache* formula) {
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
        ClearPicture(view.Picture, BackgroundColor);
        SetWindow(view.View, view.Picture.Width(), view.Picture.Height(), params.X1, params.X2,
                  params.Y1, params.Y2);
        if (const TViewAngleError angles = CheckViewAngles(params.Alfa, params.Beta);
            angles != TViewAngleError::None) {
            hooks.Report(ErrorMessage(ViewAngleErrorText(angles)));
            return TJobOutcome::Failed;
        }
        SetPerspective(view.View, params.Alfa, params.Beta, params.D);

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
        Compute(hooks, [&] { refusal = ExtractSurface(grid, list); });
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
