// One mesh job, from the panel's field texts to the written mesh file: read
// the parameters, compile the formula, sample and extract the mesh, write it.
// Qt-free: the file, the messages and the progress are reached through
// TMeshJobHooks, so the command line and the tests run the very same job.
#pragma once

#include "app/Params.h"
#include "app/SurfaceJob.h"
#include "surface/MeshWriters.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace zeroset {

struct TMeshJobOptions {
    TMeshFormat Format = TMeshFormat::StlBinary;
    // Every coordinate is multiplied by it when written; finite and above 0.
    double Scale = 1.0;
    // Caps the mesh at the box faces (TMeshOptions::closed).
    bool Closed = false;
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

struct TMeshJobHooks {
    // Shows a message; the job has ended when it is called.
    std::function<void(const TJobMessage&)> Report;
    // Now and then during a stage, with the part of it done, from 0 up to 1.
    // May be left empty.
    std::function<void(TMeshStage, double)> Progress;
    // Creates the file and writes content into it; false when the file could
    // not be created or written, in which case no file may be left.
    std::function<bool(const TMeshContent& content)> Save;
    // After a mesh without any triangle was saved (a valid file all the
    // same), with why it is empty: F kept one sign over the box, as the
    // status line words it, or the box has no cells. May be left empty.
    std::function<void(const std::string& why)> Empty;
};

// Figures of a mesh job that ran to its end.
struct TMeshJobStats {
    std::uint64_t Vertices = 0;
    std::uint64_t Triangles = 0;
    // Triangle sides with no matching side in the other direction.
    std::uint64_t OpenEdges = 0;
    // Every side matched by its reverse: the mesh bounds a solid.
    bool Closed = false;
};

// The message for the first node where F failed while a mesh was sampled,
// with its point: the formula's error text (and where the formula went wrong,
// for missing operands) or the arithmetic fault's, as the picture job words
// them.
TJobMessage MeshFaultMessage(const TMeshFault& fault, std::string_view formula);

// Runs one whole mesh job. outputPath only names the file in the message of
// a failed save; hooks.Save writes it. The fields are read as the picture job
// reads them and give the same messages; the nodal points may go up to the
// mesh's own limit. Every message goes to hooks.Report; nothing is thrown. A
// stop request (common/StopRequest.h) seen while sampling or writing ends the
// job as Stopped, silently and with nothing written. stats, when given, is
// filled after a saved job (counting the sides costs about 14 bytes a
// triangle, so it is only done when asked for).
// formula, when given, keeps the compiled formula from one job to the next
// (TFormulaCache).
TJobOutcome RunMeshJob(const TFieldTexts& texts, const TMeshJobOptions& options,
                       const TMeshJobHooks& hooks, const std::string& outputPath,
                       TMeshJobStats* stats = nullptr, TFormulaCache* formula = nullptr);

} // namespace zeroset
