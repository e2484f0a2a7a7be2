// The steps a style plugs into the job (Job.h): what RunJob hands them and
// what they hand back. A new style is one TJobSteps, registered in Job.cpp.
#pragma once

#include "app/Job.h"

#include <functional>
#include <optional>

namespace zeroset {

// One job while it runs: what it was asked, its hooks, what it has read and
// made so far.
struct TJobRun {
    const TJobRequest& Request;
    const TJobHooks& Hooks;
    TJobResult& Result;
    const SurfaceParams& Params;
    // While set, the view's variables hold the node being sampled: the point
    // an arithmetic fault is reported at.
    bool& Sampling;
    // The compiled formula, from the step after Prepare on.
    const TCompiledFormula* Compiled = nullptr;
    // The mesh the styles that build one make, from Make to Save, and what
    // its sampling found.
    TMesh Mesh;
    TMeshResult Built;

    // Runs step through the hooks' computing seam, or inline without one.
    void Compute(const std::function<void()>& step) const;
};

// How a step ended: on to the next step, or the job's end with its outcome
// and, for a failure, its message.
struct TStepEnd {
    std::optional<TJobOutcome> Outcome;
    std::optional<TJobMessage> Message;

    static TStepEnd Next() { return {}; }
    static TStepEnd Fail(TJobMessage message) { return {TJobOutcome::Failed, std::move(message)}; }
    static TStepEnd Stop() { return {TJobOutcome::Stopped, std::nullopt}; }
};

// How a save ended: written, not written for a reason (possibly empty), or
// stopped while it wrote (nothing left behind).
struct TSaveEnd {
    TSaveFailure Failure;
    bool Stopped = false;
};

// A style's part of the job, in the order RunJob calls them.
struct TJobSteps {
    // After the fields are read, before the formula is compiled: shows and
    // sets the view, checks the limits.
    TStepEnd (*Prepare)(TJobRun& run);
    // With the formula compiled: samples, extracts, draws or builds, and
    // leaves the style's figures in run.Result.
    TStepEnd (*Make)(TJobRun& run);
    // Writes what Make made.
    TSaveEnd (*Save)(TJobRun& run);
};

// The picture styles' save: the view's picture through hooks.Save.
TSaveEnd SaveViewPicture(TJobRun& run);

// Shows the view and makes its picture the size the options ask for.
void ShowViewAtSize(TJobRun& run);
// Shows the view, makes its picture the size the options ask for and sets the
// eye from the parameters, in the classic job's order, so that the same
// fields fail with the same message: the first part of the Prepare step of
// the styles that draw a whole picture from the eye (shaded, traced).
TStepEnd ShowViewFromEye(TJobRun& run);

// The steps of each style.
extern const TJobSteps ClassicSteps;
extern const TJobSteps ShadedSteps;
extern const TJobSteps MeshSteps;
extern const TJobSteps SectionSteps;
extern const TJobSteps TracedSteps;

} // namespace zeroset
