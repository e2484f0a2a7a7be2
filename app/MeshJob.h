// The mesh file's steps of a job (Job.h): sample and extract the mesh, write
// it in the format asked for.
#pragma once

#include "app/Job.h"
#include "app/Params.h"

#include <string>

namespace zeroset {

// Runs one mesh job (RunJob) in options' format. outputPath only names the
// file in the message of a failed save; hooks.SaveMesh writes it, and
// hooks.Progress, when set, hears of the stages. The fields are read as the
// picture job reads them and give the same messages; the nodal points may go
// up to the mesh's own limit. stats, when given, is filled after a saved job
// (counting the sides costs about 14 bytes a triangle, so it is only done
// when asked for). formula, when given, keeps the compiled formula from one
// job to the next (TFormulaCache).
TJobOutcome RunMeshJob(const TFieldTexts& texts, const TMeshJobOptions& options,
                       const TJobHooks& hooks, const std::string& outputPath,
                       TMeshJobStats* stats = nullptr, TFormulaCache* formula = nullptr);

} // namespace zeroset
