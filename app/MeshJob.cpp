#include "app/MeshJob.h"

#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "expr/FormulaCompiler.h"
#include "expr/FormulaError.h"
#include "surface/Mesh.h"
#include "surface/MeshStats.h"

#include <algorithm>
#include <optional>
#include <streambuf>
#include <variant>

namespace zeroset {

namespace {

TJobMessage ErrorMessage(std::string_view text) {
    return {TMessageKind::Error, std::string(text), std::nullopt, {}};
}

// About how many bytes the file will take: exact for binary STL, close for
// PLY, a fair guess for the text formats. Only the progress reads it.
double ExpectedBytes(const TMesh& mesh, TMeshFormat format) {
    const auto vertices = static_cast<double>(mesh.vertices.size());
    const auto triangles = static_cast<double>(mesh.triangles.size());
    switch (format) {
    case TMeshFormat::StlBinary:
        return 84.0 + 50.0 * triangles;
    case TMeshFormat::StlAscii:
        return 250.0 * triangles;
    case TMeshFormat::Obj:
        return 120.0 * vertices + 30.0 * triangles;
    case TMeshFormat::Ply:
        return 12.0 * vertices + 13.0 * triangles;
    }
    return 1.0;
}

// Passes every byte on to another stream buffer and reports, at most every
// ReportEvery bytes, the part of expected written so far. Holds no bytes of
// its own, so there is nothing to flush.
class TCountingBuffer : public std::streambuf {
public:
    TCountingBuffer(std::streambuf& target, double expected,
                    const std::function<void(double)>& report)
        : target_(target), expected_(std::max(expected, 1.0)), report_(report) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        Count(1);
        return target_.sputc(traits_type::to_char_type(c));
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        Count(n);
        return target_.sputn(s, n);
    }

    int sync() override { return target_.pubsync(); }

private:
    static constexpr std::streamsize ReportEvery = std::streamsize{1} << 20;

    void Count(std::streamsize n) {
        written_ += n;
        if (report_ && written_ - reported_ >= ReportEvery) {
            reported_ = written_;
            report_(std::min(1.0, static_cast<double>(written_) / expected_));
        }
    }

    std::streambuf& target_;
    double expected_;
    const std::function<void(double)>& report_;
    std::streamsize written_ = 0;
    std::streamsize reported_ = 0;
};

} // namespace

TJobMessage MeshFaultMessage(const TMeshFault& fault, std::string_view formula) {
    TJobMessage message =
        fault.error != TFormulaError::None
            ? FormulaErrorMessage(formula, fault.error,
                                  fault.error == TFormulaError::MalformedExpression
                                      ? LocateOperandFault(formula)
                                      : TFormulaPlace{})
            : FaultMessage(FaultText(*fault.arithmetic));
    message.Point = fault.point;
    return message;
}

std::string_view MeshStageText(TMeshStage stage) noexcept {
    return stage == TMeshStage::Extracting ? "sampling and extracting" : "writing";
}

namespace {

// Why a sampled box gave no triangle: F kept one sign at every node, or an
// axis has a single node, so that there is no cell.
std::string EmptyMeshText(const TMeshResult& result) {
    if (!result.samples.Empty()) {
        if (auto why = NoSurfaceText(result.samples.smallest, result.samples.largest)) {
            return *why;
        }
    }
    const char axis = result.nx < 2 ? 'x' : result.ny < 2 ? 'y' : 'z';
    if (result.nx < 2 || result.ny < 2 || result.nz < 2) {
        return std::string("No surface in this box: it has a single node along ") + axis +
               ", so no cell";
    }
    return "No surface in this box: no cell has nodes on both sides of F = 0";
}

} // namespace

TJobOutcome RunMeshJob(const TFieldTexts& texts, const TMeshJobOptions& options,
                       const TMeshJobHooks& hooks, const std::string& outputPath,
                       TMeshJobStats* stats, TFormulaCache* formula) {
    try {
        // Pass 1: the fields, with the picture job's messages.
        const auto read = ReadParams(texts);
        if (const auto* field = std::get_if<TMalformedField>(&read)) {
            hooks.Report(ErrorMessage(MalformedFieldText(*field)));
            return TJobOutcome::Failed;
        }
        const SurfaceParams& params = std::get<SurfaceParams>(read);
        // The mesh's own limits come before the formula, so that a request
        // that could never be met is refused at once.
        if (const TMeshError refusal = CheckMeshLimits(params); refusal != TMeshError::None) {
            hooks.Report(ErrorMessage(MeshErrorText(refusal)));
            return TJobOutcome::Failed;
        }

        // Pass 2: the formula.
        std::optional<TFormulaCache> ownCache;
        TFormulaCache& cache = formula != nullptr ? *formula : ownCache.emplace();
        CompileCached(params.Formula, cache);
        if (cache.Error != TFormulaError::None) {
            hooks.Report(FormulaErrorMessage(params.Formula, cache.Error, cache.Place));
            return TJobOutcome::Failed;
        }
        const TCompiledFormula& compiled = cache.Compiled;

        // Pass 3: sampling and extraction.
        TMeshOptions meshOptions;
        meshOptions.closed = options.Closed;
        // OBJ carries a normal per vertex: F's own direction is the best one.
        meshOptions.normals = options.Format == TMeshFormat::Obj;
        if (hooks.Progress) {
            meshOptions.progress = [&hooks](double part) {
                hooks.Progress(TMeshStage::Extracting, part);
            };
        }
        TMesh mesh;
        const TMeshResult result = BuildMesh(params, compiled, meshOptions, mesh);
        if (result.error == TMeshError::Fault) {
            hooks.Report(MeshFaultMessage(result.fault, params.Formula));
            return TJobOutcome::Failed;
        }
        if (result.error != TMeshError::None) {
            hooks.Report(ErrorMessage(MeshErrorText(result.error)));
            return TJobOutcome::Failed;
        }
        ThrowIfStopRequested();
        if (const auto refusal = CheckMeshScale(mesh, options.Format, options.Scale)) {
            hooks.Report(ErrorMessage(*refusal));
            return TJobOutcome::Failed;
        }

        // Pass 4: the file. A stop seen by the writer must not cross the
        // saving code: it ends the content, which leaves no file, and is
        // raised again here.
        const std::function<void(double)> writeProgress =
            hooks.Progress ? std::function<void(double)>([&hooks](double part) {
                hooks.Progress(TMeshStage::Writing, part);
            })
                           : std::function<void(double)>();
        if (writeProgress) {
            writeProgress(0.0);
        }
        bool stopped = false;
        const bool saved = hooks.Save([&](std::ostream& out) {
            TCountingBuffer counting(*out.rdbuf(), ExpectedBytes(mesh, options.Format),
                                     writeProgress);
            std::ostream counted(&counting);
            try {
                WriteMesh(mesh, options.Format, options.Scale, counted);
            } catch (const TJobStopped&) {
                stopped = true;
                return false;
            }
            counted.flush();
            return counted.good() && out.good();
        });
        if (stopped) {
            return TJobOutcome::Stopped;
        }
        if (!saved) {
            hooks.Report(FaultMessage("Cannot create file " + outputPath));
            return TJobOutcome::Failed;
        }
        if (writeProgress) {
            writeProgress(1.0);
        }
        if (mesh.triangles.empty() && hooks.Empty) {
            hooks.Empty(EmptyMeshText(result));
        }
        if (stats != nullptr) {
            const TMeshSides sides = CountMeshSides(mesh);
            *stats = {mesh.vertices.size(), mesh.triangles.size(), sides.open, sides.Closed()};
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
