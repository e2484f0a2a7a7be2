// The wording of every message a job shows, in one place: the jobs, the
// panel, the command line and the tests build their texts here and nowhere
// else.
#pragma once

#include "app/Params.h"
#include "common/Types.h"
#include "expr/FormulaError.h"
#include "expr/FormulaPlace.h"
#include "surface/Mesh.h"
#include "surface/SampleGrid.h"

#include <optional>
#include <string>
#include <string_view>

namespace zeroset {

// How a message is shown: an error box titled "Error" for the formula, the
// evaluation and the job's refusals; a box titled with the application's name
// for arithmetic faults and a failed save.
enum class TMessageKind { Error, Fault };

struct TJobMessage {
    TMessageKind Kind = TMessageKind::Error;
    // The box's text exactly as the user sees it (a fault's text ends with a
    // full stop).
    std::string Text;
    // Where F failed, for a fault met while sampling.
    std::optional<TVector3> Point;
    // More about the message, in English, one or more lines: for a formula's
    // error, where the formula went wrong (the formula with a caret under the
    // character) and what the Czech text means (FormulaErrorDetail); for a
    // failed save, why the file could not be written, when that is known.
    // Empty for other messages. The command line prints it after the text and
    // the point; the GUI's message box shows it as its informative text.
    std::string Detail;
};

// The title of the box that shows a message of kind: "Error", or the
// application's name for a fault.
std::string_view MessageTitle(TMessageKind kind, std::string_view applicationName) noexcept;

// A refusal or an error, shown in a box titled "Error": the text as it is.
TJobMessage ErrorMessage(std::string_view text);

// The detail of a formula error: when place names a character, the line
// 'at character 4 of "sin x": ...why...', the formula and a caret under that
// character; then the line '"Chybny vyraz" means "malformed expression".'.
std::string FormulaErrorDetail(std::string_view formula, TFormulaError error,
                               const TFormulaPlace& place);

// The message of a formula's error: its text exactly as ever, with the
// detail beside it.
TJobMessage FormulaErrorMessage(std::string_view formula, TFormulaError error,
                                const TFormulaPlace& place = {});

// "at x = -1, y = -1, z = -1": the point of a message, each coordinate the
// shortest text that reads back as the same double.
std::string PointText(TVector3 point);

// The message of an arithmetic fault: the text with its full stop.
TJobMessage FaultMessage(std::string_view text);

// The message for the first node where F failed while a mesh was sampled,
// with its point: the formula's error text (and where the formula went wrong,
// for missing operands) or the arithmetic fault's, as the picture job words
// them.
TJobMessage MeshFaultMessage(const TMeshFault& fault, std::string_view formula);

// The message for a refusal of the shaded style's mesh (CheckMeshLimits,
// or TMeshError::TooLarge while it is built), worded for the picture the user
// asked for: "For a shaded picture, No of Nodal Points must be between 2 and
// 16001.", "The shaded picture would not fit in memory; use fewer nodal
// points."; an empty box keeps the picture's own text. Not for None or Fault.
TJobMessage ShadedRefusalMessage(TMeshError refusal);

// "Cannot create file PATH.": the message of a save that failed, with reason
// (what the writer knows of why, possibly nothing) as its detail.
TJobMessage CannotCreateMessage(std::string_view path, std::string_view reason = {});

// "Cannot read the formula file.": the message of a formula file that could
// not be read or compiled, with why (naming the file and the line) as its
// detail.
TJobMessage FormulaFileMessage(std::string_view why);

// "Not enough memory for this job.": a job that could not get the memory it
// needed; nothing was written.
TJobMessage OutOfMemoryMessage();

// "Center Dist: \"1,5\" is not a number.": the message for a field that
// does not hold a number in its syntax.
std::string MalformedFieldText(const TMalformedField& field);

// Why a sampling made no triangle, when F has one sign at all the nodes of
// grid (its last complete sampling): "No surface in this box: F > 0 at every
// node (smallest value 0.25)", or "F ≤ 0" with the largest value. nullopt
// when both signs occur.
std::optional<std::string> NoSurfaceText(const TSampleGrid& grid);

// The same text from the smallest and largest value of F over the nodes, for
// a job that keeps those instead of the grid (the shaded one).
std::optional<std::string> NoSurfaceText(double smallest, double largest);

} // namespace zeroset
