#include "app/MeshJob.h"

#include "app/JobSteps.h"
#include "common/StopRequest.h"
#include "surface/Mesh.h"
#include "surface/MeshStats.h"
#include "surface/MeshWriters.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <streambuf>

namespace zeroset {

namespace {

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

// The mesh's own limits come before the formula, so that a request that
// could never be met is refused at once.
TStepEnd PrepareMesh(TJobRun& run) {
    if (const TMeshError refusal = CheckMeshLimits(run.Params); refusal != TMeshError::None) {
        return TStepEnd::Fail(ErrorMessage(MeshErrorText(refusal)));
    }
    return TStepEnd::Next();
}

// Samples and extracts the mesh as a computing step, with its progress.
TStepEnd MakeMesh(TJobRun& run) {
    const TJobHooks& hooks = run.Hooks;
    TMeshOptions meshOptions;
    meshOptions.closed = run.Request.Mesh.Closed;
    meshOptions.sampling = run.Request.Mesh.Sampling;
    // OBJ carries a normal per vertex: F's own direction is the best one.
    meshOptions.normals = run.Request.Mesh.Format == TMeshFormat::Obj;
    if (hooks.Progress) {
        meshOptions.progress = [&hooks](double part) {
            hooks.Progress(TMeshStage::Extracting, part);
        };
    }
    TMeshResult& built = run.Built;
    run.Compute([&] { built = BuildMesh(run.Params, *run.Compiled, meshOptions, run.Mesh); });
    if (built.error == TMeshError::Fault) {
        return TStepEnd::Fail(MeshFaultMessage(built.fault, run.Params.Formula));
    }
    if (built.error != TMeshError::None) {
        return TStepEnd::Fail(ErrorMessage(MeshErrorText(built.error)));
    }
    ThrowIfStopRequested();
    if (const auto refusal =
            CheckMeshScale(run.Mesh, run.Request.Mesh.Format, run.Request.Mesh.Scale)) {
        return TStepEnd::Fail(ErrorMessage(*refusal));
    }
    return TStepEnd::Next();
}

// Writes the mesh through hooks.SaveMesh, with its progress, and counts its
// sides for the figures when asked. A stop seen by the writer must not cross
// the saving code: it ends the content, which leaves no file, and the job
// ends stopped.
TSaveEnd SaveMesh(TJobRun& run) {
    const TJobHooks& hooks = run.Hooks;
    const TMesh& mesh = run.Mesh;
    const TMeshJobOptions& options = run.Request.Mesh;
    const std::function<void(double)> writeProgress =
        hooks.Progress ? std::function<void(double)>(
                             [&hooks](double part) { hooks.Progress(TMeshStage::Writing, part); })
                       : std::function<void(double)>();
    if (writeProgress) {
        writeProgress(0.0);
    }
    bool stopped = false;
    TSaveEnd end;
    end.Failure = hooks.SaveMesh([&](std::ostream& out) {
        TCountingBuffer counting(*out.rdbuf(), ExpectedBytes(mesh, options.Format), writeProgress);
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
        return {std::nullopt, true};
    }
    if (end.Failure) {
        return end;
    }
    if (writeProgress) {
        writeProgress(1.0);
    }
    if (mesh.triangles.empty() && hooks.Empty) {
        hooks.Empty(EmptyMeshText(run.Built));
    }
    if (run.Request.MeshFigures) {
        const TMeshSides sides = CountMeshSides(mesh);
        run.Result.Mesh = {mesh.vertices.size(), mesh.triangles.size(),    sides.open,
                           sides.Closed(),       run.Built.evaluatedNodes, run.Built.skippedBlocks};
    }
    return end;
}

} // namespace

const TJobSteps MeshSteps{PrepareMesh, MakeMesh, SaveMesh};

std::string_view MeshStageText(TMeshStage stage) noexcept {
    return stage == TMeshStage::Extracting ? "sampling and extracting" : "writing";
}

TJobOutcome RunMeshJob(const TFieldTexts& texts, const TMeshJobOptions& options,
                       const TJobHooks& hooks, const std::string& outputPath, TMeshJobStats* stats,
                       TFormulaCache* formula) {
    TJobRequest request;
    request.Style = TJobStyle::Mesh;
    request.Mesh = options;
    request.OutputPath = outputPath;
    request.Formula = formula;
    request.MeshFigures = stats != nullptr;
    TJobResult result;
    const TJobOutcome outcome = RunJob(texts, request, hooks, result);
    if (stats != nullptr && outcome == TJobOutcome::Saved) {
        *stats = result.Mesh;
    }
    return outcome;
}

} // namespace zeroset
