#include "app/ShadedJob.h"

#include "app/MeshJob.h"
#include "common/ArithmeticFault.h"
#include "common/MemoryBudget.h"
#include "common/StopRequest.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"
#include "render/ViewTransform.h"
#include "surface/Mesh.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

namespace zeroset {

namespace {

TJobMessage ErrorMessage(std::string_view text) {
    return {TMessageKind::Error, std::string(text), std::nullopt, {}};
}

} // namespace

std::optional<std::string> NoSurfaceText(const TShadedJobStats& stats) {
    if (stats.Samples.Empty()) {
        return std::nullopt;
    }
    return NoSurfaceText(stats.Samples.smallest, stats.Samples.largest);
}

TJobOutcome RunShadedJob(const TFieldTexts& texts, const TPictureOptions& options, TView3D& view,
                         const TJobHooks& hooks, const std::string& outputPath,
                         TShadedJobStats* stats, TPaintList* paintList, TMesh* keptMesh) {
    try {
        // Pass 1: the fields, with the classic job's messages.
        const auto read = ReadParams(texts);
        if (const auto* field = std::get_if<TMalformedField>(&read)) {
            hooks.Report(ErrorMessage(MalformedFieldText(*field)));
            return TJobOutcome::Failed;
        }
        const SurfaceParams& params = std::get<SurfaceParams>(read);
        const std::uint64_t budget = MemoryBudget(ReadMemoryLimits());
        const std::uint64_t pictureBytes =
            ShadedPictureBytes(options.Width, options.Height, options.Antialias);
        if (const auto refusal = CheckShadedMemory(pictureBytes, budget)) {
            hooks.Report(ErrorMessage(*refusal));
            return TJobOutcome::Failed;
        }

        // Pass 2: the picture and the view, in the classic job's order, so
        // that the same fields fail with the same message.
        hooks.ShowView();
        if (view.Picture.Width() != options.Width || view.Picture.Height() != options.Height) {
            view.Picture.SetPicture(options.Width, options.Height);
        }
        if (const TViewAngleError angles = PrepareView(view, params);
            angles != TViewAngleError::None) {
            hooks.Report(ErrorMessage(ViewAngleErrorText(angles)));
            return TJobOutcome::Failed;
        }
        if (const TMeshError refusal = CheckMeshLimits(params); refusal != TMeshError::None) {
            hooks.Report(ErrorMessage(MeshErrorText(refusal)));
            return TJobOutcome::Failed;
        }

        // Pass 3: the formula and the mesh, as computing steps.
        TCompiledFormula compiled;
        TFormulaError compileError = TFormulaError::None;
        const auto compute = [&hooks](const std::function<void()>& step) {
            if (hooks.Compute) {
                hooks.Compute(step);
            } else {
                step();
            }
        };
        TFormulaPlace place;
        compute([&] { compileError = CompileFormula(params.Formula, compiled, &place); });
        if (compileError != TFormulaError::None) {
            hooks.Report(FormulaErrorMessage(params.Formula, compileError, place));
            return TJobOutcome::Failed;
        }
        TMesh mesh;
        TMeshResult built;
        TMeshOptions meshOptions;
        // The picture's own grid, so that the surface covers what the
        // classic picture covers.
        meshOptions.axisEnd = TAxisEnd::Accumulated;
        // The mesh has what the picture leaves.
        meshOptions.memoryBudget = std::max<std::uint64_t>(budget - pictureBytes, 1);
        compute([&] { built = BuildMesh(params, compiled, meshOptions, mesh); });
        if (built.error == TMeshError::Fault) {
            hooks.Report(MeshFaultMessage(built.fault, params.Formula));
            return TJobOutcome::Failed;
        }
        if (built.error != TMeshError::None) {
            hooks.Report(ErrorMessage(MeshErrorText(built.error)));
            return TJobOutcome::Failed;
        }

        // Pass 4: the drawing, shown once it is whole.
        TShadedRenderer renderer;
        const TShadedStats drawn = renderer.Draw(mesh.vertices, mesh.triangles, view.View, options,
                                                 view.Picture, paintList);
        const auto count = static_cast<int>(
            std::min<std::size_t>(mesh.triangles.size(), std::numeric_limits<int>::max()));
        const std::size_t vertexCount = mesh.vertices.size();
        const std::size_t triangleCount = mesh.triangles.size();
        if (keptMesh != nullptr) {
            *keptMesh = std::move(mesh);
        }
        if (!hooks.Repaint(count)) {
            return TJobOutcome::Stopped;
        }
        ThrowIfStopRequested();

        // Pass 5: the file.
        if (!hooks.Save(view.Picture)) {
            hooks.Report(FaultMessage("Cannot create file " + outputPath));
            return TJobOutcome::Failed;
        }
        if (stats != nullptr) {
            *stats = {built.nx,      built.ny, built.nz,     vertexCount,
                      triangleCount, drawn,    built.samples};
        }
        return TJobOutcome::Saved;
    } catch (const TArithmeticFault& fault) {
        hooks.Report(FaultMessage(fault.what()));
        return TJobOutcome::Failed;
    } catch (const TJobStopped&) {
        // Asked for by the user: nothing to report, nothing saved.
        return TJobOutcome::Stopped;
    }
}

} // namespace zeroset
