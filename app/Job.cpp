#include "app/Job.h"

#include "app/JobSteps.h"
#include "app/SurfaceJob.h"
#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"

#include <new>
#include <utility>
#include <variant>

namespace zeroset {

namespace {

// The steps of a style; adding a style is adding its row here.
const TJobSteps& StepsOf(TJobStyle style) noexcept {
    switch (style) {
    case TJobStyle::Classic:
    case TJobStyle::ClassicDepth:
        return ClassicSteps;
    case TJobStyle::Shaded:
        return ShadedSteps;
    case TJobStyle::Mesh:
        return MeshSteps;
    case TJobStyle::Section:
        return SectionSteps;
    case TJobStyle::Traced:
        return TracedSteps;
    }
    return ClassicSteps;
}

// Reports the message of a step that ended the job, and returns its outcome.
TJobOutcome End(const TJobHooks& hooks, const TStepEnd& end) {
    if (end.Message) {
        hooks.Report(*end.Message);
    }
    return *end.Outcome;
}

} // namespace

void TJobRun::Compute(const std::function<void()>& step) const {
    if (Hooks.Compute) {
        Hooks.Compute(step);
    } else {
        step();
    }
}

TSaveEnd SaveViewPicture(TJobRun& run) {
    return {run.Hooks.Save(run.Request.View->Picture), false};
}

void ShowViewAtSize(TJobRun& run) {
    TView3D& view = *run.Request.View;
    const TPictureOptions& options = run.Request.Picture;
    run.Hooks.ShowView();
    if (view.Picture.Width() != options.Width || view.Picture.Height() != options.Height) {
        view.Picture.SetPicture(options.Width, options.Height);
    }
}

TStepEnd ShowViewFromEye(TJobRun& run) {
    ShowViewAtSize(run);
    TView3D& view = *run.Request.View;
    if (const TViewAngleError angles = PrepareView(view, run.Params);
        angles != TViewAngleError::None) {
        return TStepEnd::Fail(ErrorMessage(ViewAngleErrorText(angles)));
    }
    return TStepEnd::Next();
}

TJobStyle PictureJobStyle(const TPictureOptions& options) noexcept {
    if (options.Style == TPictureStyle::Shaded) {
        return TJobStyle::Shaded;
    }
    if (options.Style == TPictureStyle::Section) {
        return TJobStyle::Section;
    }
    if (options.Style == TPictureStyle::Traced) {
        return TJobStyle::Traced;
    }
    return options.Order == TPaintOrder::Depth ? TJobStyle::ClassicDepth : TJobStyle::Classic;
}

TJobRequest PictureJobRequest(const TPictureOptions& options, TView3D& view,
                              std::string outputPath) {
    TJobRequest request;
    request.Style = PictureJobStyle(options);
    request.Picture = options;
    request.OutputPath = std::move(outputPath);
    request.View = &view;
    return request;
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

TJobOutcome RunJob(const TFieldTexts& texts, const TJobRequest& request, const TJobHooks& hooks,
                   TJobResult& result) {
    const TJobSteps& steps = StepsOf(request.Style);
    // While sampling, the view's variables hold the node being evaluated:
    // the point a fault there is reported at.
    bool sampling = false;
    try {
        // Pass 1: the fields, with one wording for every style.
        const auto read = ReadParams(texts);
        if (const auto* field = std::get_if<TMalformedField>(&read)) {
            hooks.Report(ErrorMessage(MalformedFieldText(*field)));
            return TJobOutcome::Failed;
        }
        const SurfaceParams& params = result.Params.emplace(std::get<SurfaceParams>(read));
        TJobRun run{request, hooks, result, params, sampling, nullptr, {}, {}};

        // Pass 2: the style shows and sets its view and checks its limits.
        if (const TStepEnd end = steps.Prepare(run); end.Outcome) {
            return End(hooks, end);
        }

        // Pass 3: the formula, through the cache, as a computing step.
        std::optional<TFormulaCache> ownCache;
        TFormulaCache& cache = request.Formula != nullptr ? *request.Formula : ownCache.emplace();
        run.Compute([&] { CompileCached(params.Formula, cache); });
        if (cache.Error != TFormulaError::None) {
            hooks.Report(FormulaErrorMessage(params.Formula, cache.Error, cache.Place));
            return TJobOutcome::Failed;
        }
        run.Compiled = &cache.Compiled;

        // Pass 4: the style makes its picture or mesh.
        if (const TStepEnd end = steps.Make(run); end.Outcome) {
            return End(hooks, end);
        }
        // A request that came in while the last of it was made still keeps
        // the file from being written.
        ThrowIfStopRequested();

        // Pass 5: the file.
        const TSaveEnd saved = steps.Save(run);
        if (saved.Stopped) {
            return TJobOutcome::Stopped;
        }
        if (saved.Failure) {
            hooks.Report(CannotCreateMessage(request.OutputPath, *saved.Failure));
            return TJobOutcome::Failed;
        }
        return TJobOutcome::Saved;
    } catch (const TArithmeticFault& fault) {
        TJobMessage message = FaultMessage(fault.what());
        if (sampling) {
            const TFormulaVariables& at = request.View->Variables;
            message.Point = TVector3{at.X, at.Y, at.Z};
        }
        hooks.Report(message);
        return TJobOutcome::Failed;
    } catch (const TJobStopped&) {
        // Asked for by the user: nothing to report, nothing saved.
        return TJobOutcome::Stopped;
    } catch (const std::bad_alloc&) {
        hooks.Report(OutOfMemoryMessage());
        return TJobOutcome::Failed;
    }
}

} // namespace zeroset
