/*
 * Builds the messages a job shows from error codes, faults and numbers. ErrorMessage and
 * FaultMessage set the two kinds, and the more specific builders start from one of them, then fill
 * in Detail or Point. Formula errors gain a drawing with a caret, made by FormulaErrorDetail,
 * while the two NoSurfaceText overloads reduce a grid to its extremes and word the result. Nothing
 * is kept between calls, so their order is free.
 */
#include "app/JobMessages.h"

#include "common/ArithmeticFault.h"
#include "expr/FormulaCompiler.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>

namespace zeroset {

namespace {

// Without a precision, to_chars writes the fewest digits that read back as the same double,
// whatever the locale. The longest such text has 24 characters, so the buffer cannot run out. No
// terminator is written, hence the length taken from result.ptr.
std::string ShortestText(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

} // namespace

// The result may be a view of applicationName itself, so the caller's text must outlive it.
std::string_view MessageTitle(TMessageKind kind, std::string_view applicationName) noexcept {
    return kind == TMessageKind::Error ? std::string_view("Error") : applicationName;
}

TJobMessage ErrorMessage(std::string_view text) {
    return {TMessageKind::Error, std::string(text), std::nullopt, {}};
}

TJobMessage CannotCreateMessage(std::string_view path, std::string_view reason) {
    // FaultMessage adds the full stop, so the path goes in bare: "out.stl" gives "Cannot create
    // file out.stl."
    TJobMessage message = FaultMessage(std::string("Cannot create file ").append(path));
    message.Detail = std::string(reason);
    return message;
}

TJobMessage FormulaFileMessage(std::string_view why) {
    TJobMessage message = ErrorMessage("Cannot read the formula file.");
    message.Detail = std::string(why);
    return message;
}

TJobMessage MeshFaultMessage(const TMeshFault& fault, std::string_view formula) {
    // A formula error takes precedence; with None, fault.arithmetic must hold a value, as it is
    // dereferenced unchecked. Only a malformed expression is searched for its place, the other
    // errors get a default one.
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

TJobMessage ShadedRefusalMessage(TMeshError refusal) {
    switch (refusal) {
    case TMeshError::NodalPointsOutOfRange:
        return ErrorMessage("For a shaded picture, No of Nodal Points must be between 2 and " +
                            std::to_string(MaxMeshNodalPoints) + ".");
    case TMeshError::TooLarge:
        return ErrorMessage("The shaded picture would not fit in memory; use fewer nodal points.");
    default:
        return ErrorMessage(MeshErrorText(refusal));
    }
}

TJobMessage OutOfMemoryMessage() {
    return ErrorMessage("Not enough memory for this job.");
}

std::optional<std::string> NoSurfaceText(const TSampleGrid& grid) {
    // This must come before the first read: without a node there is no G(0, 0, 0) to start the
    // extremes from.
    if (grid.Nx <= 0 || grid.Ny <= 0 || grid.Nz <= 0) {
        return std::nullopt;
    }
    // The extraction counts a node as outside where F > 0, inside otherwise.
    double smallest = grid.G(0, 0, 0);
    double largest = smallest;
    for (int k = 0; k < grid.Nz; ++k) {
        for (int i = 0; i < grid.Nx; ++i) {
            // Nodes along j lie next to each other, so the index is worked out once per row.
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
    // Zero counts as inside, which makes the two tests uneven. Extremes 0.25 and 3 give the first
    // text, -2 and 0 the second, and 0 and 3 give nullopt, because the node at zero is already on
    // the other side.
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
    // Characters are counted from 1, and 0 means that no place is known.
    if (place.Character > 0) {
        // Control characters would break the caret's column: each is shown
        // as a blank. Every character before the one at fault is printable
        // ASCII, as the scanner refuses anything else where it meets it.
        std::string shown(formula);
        for (char& c : shown) {
            // The cast matters where char is signed: bytes of 0x80 and above would be negative
            // there, and would be blanked as control characters.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                c = ' ';
            }
        }
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
        // operator+ chains on temporary strings.
        detail.append("at character ").append(std::to_string(place.Character));
        detail.append(" of \"").append(shown).append("\": ").append(place.Explanation);
        detail.append("\n").append(shown).append("\n");
        // For character 4 of "sin x", three blanks put the caret under the fourth column.
        detail.append(static_cast<std::size_t>(place.Character - 1), ' ').append("^\n");
    }
    if (!ErrorGloss(error).empty()) {
        detail.append("\"").append(ErrorText(error)).append("\" means \"");
        detail.append(ErrorGloss(error)).append("\".");
    }
    // Without a gloss the text would end in the caret's newline. With neither a place nor a gloss,
    // detail is empty here and stays so.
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

// The text must come without its full stop, or the message would end in two.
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

} // namespace zeroset
