// What the job fuzz targets share: the input read as the panel's field texts
// and a steering line, and the tests of a message against the texts the
// program can show.
#pragma once

#include "app/JobMessages.h"
#include "app/Params.h"
#include "common/ArithmeticFault.h"
#include "expr/FormulaError.h"
#include "render/ViewTransform.h"
#include "surface/Mesh.h"
#include "surface/SurfaceError.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace zeroset::fuzz {

inline void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// The input: the field texts separated by '\n', in the order the job reads
// them (EditRov, EditX1, EditX2, EditY1, EditY2, EditDefX1 .. EditDefZ2,
// EditNodalPoints, EditAlfa, EditBeta, EditD); a field left out keeps the
// text the panel shows at start. An optional sixteenth line steers the target
// (what it means is the target's own).
struct TFuzzInput {
    TFieldTexts Texts;
    std::string_view Steering;
};

inline TFuzzInput ReadFuzzInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TFuzzInput result;
    std::size_t start = 0;
    for (std::size_t f = 0; start <= input.size() && f <= Fields.size(); ++f) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const std::string_view line = input.substr(start, end - start);
        if (f < Fields.size()) {
            result.Texts.*Fields[f].Text = std::string(line);
        } else {
            result.Steering = line;
        }
        start = end + 1;
    }
    return result;
}

// Folds a count of nodal points in (most, limit] into 2 .. most, so that one
// input stays fast; the refusals outside 2 .. limit are kept as typed.
inline void FoldNodalPoints(TFieldTexts& texts, std::int32_t most, std::int32_t limit) {
    if (const std::optional<std::int32_t> n = ParseWhole(texts.EditNodalPoints);
        n && *n > most && *n <= limit) {
        texts.EditNodalPoints = std::to_string(2 + (*n - 2) % (most - 1));
    }
}

// The leading digits of line (at most six) as a number; 0 when there are none.
inline int LeadingNumber(std::string_view line) {
    int number = 0;
    for (std::size_t i = 0; i < line.size() && line[i] >= '0' && line[i] <= '9' && i < 6; ++i) {
        number = number * 10 + (line[i] - '0');
    }
    return number;
}

// Control name and panel label of each number field, learnt from ReadParams
// itself by making one field malformed at a time; the formula field has no
// malformed form and stays unnamed.
struct TFieldName {
    std::string Control;
    std::string Label;
};

inline const std::array<std::optional<TFieldName>, Fields.size()>& FieldNames() {
    static const auto names = [] {
        std::array<std::optional<TFieldName>, Fields.size()> result;
        for (std::size_t f = 0; f < Fields.size(); ++f) {
            TFieldTexts texts;
            texts.*Fields[f].Text = "?";
            const auto read = ReadParams(texts);
            if (const auto* field = std::get_if<TMalformedField>(&read)) {
                Require(field->Text == "?");
                result[f] = TFieldName{field->Control, field->Label};
            }
        }
        return result;
    }();
    return names;
}

// A formula error's text: of an evaluation error (met at a node), or of a
// compile error.
inline bool IsFormulaErrorText(std::string_view text, bool evaluation) {
    for (int e = static_cast<int>(TFormulaError::MalformedFormula);
         e <= static_cast<int>(TFormulaError::MalformedExpression); ++e) {
        const auto error = static_cast<TFormulaError>(e);
        if (text == ErrorText(error) && IsCompileError(error) != evaluation) {
            return true;
        }
    }
    return false;
}

// A refusal of the classic picture job.
inline bool IsRefusalText(std::string_view text) {
    for (int e = static_cast<int>(TSurfaceError::NodalPointsOutOfRange);
         e <= static_cast<int>(TSurfaceError::TooManyTriangles); ++e) {
        if (text == SurfaceErrorText(static_cast<TSurfaceError>(e))) {
            return true;
        }
    }
    return text == ViewAngleErrorText(TViewAngleError::Horizontal) ||
           text == ViewAngleErrorText(TViewAngleError::Vertical);
}

// A refusal of a mesh's limits, as the mesh job or the shaded job words it.
inline bool IsMeshRefusalText(std::string_view text, bool shaded) {
    for (const TMeshError error : {TMeshError::NodalPointsOutOfRange,
                                   TMeshError::EmptyDefinitionSet, TMeshError::TooLarge}) {
        if (text ==
            (shaded ? ShadedRefusalMessage(error).Text : std::string(MeshErrorText(error)))) {
            return true;
        }
    }
    return false;
}

// An arithmetic fault's text with its full stop.
inline bool IsFaultText(std::string_view text) {
    for (const TFaultKind kind :
         {TFaultKind::DivisionByZero, TFaultKind::Overflow, TFaultKind::InvalidOperation}) {
        if (text.size() == FaultText(kind).size() + 1 && text.starts_with(FaultText(kind)) &&
            text.back() == '.') {
            return true;
        }
    }
    return false;
}

// `Label: "text" is not a number.` for a number field whose text it quotes.
inline bool IsMalformedFieldText(std::string_view text, const TFieldTexts& texts) {
    for (std::size_t f = 0; f < Fields.size(); ++f) {
        if (const auto& name = FieldNames()[f];
            name && text == name->Label + ": \"" + texts.*Fields[f].Text + "\" is not a number.") {
            return true;
        }
    }
    return false;
}

// Requires message to be one the program shows for a job of a style that
// samples a mesh (the mesh and shaded jobs), with these fields, saving to
// outputPath: a point only beside a formula's or an arithmetic fault's text;
// a fault's text or a failed save; else an error that the shared checks or
// styleRefusal (the style's own refusals) know.
template <typename TRefusal>
void RequireMeshJobMessage(const TJobMessage& message, const TFieldTexts& texts,
                           std::string_view outputPath, TRefusal&& styleRefusal) {
    const std::string_view text = message.Text;
    if (message.Point) {
        // Only sampling reports a point: F failed at a node.
        Require(IsFormulaErrorText(text, true) ||
                (message.Kind == TMessageKind::Fault && IsFaultText(text)));
        return;
    }
    if (message.Kind == TMessageKind::Fault) {
        Require(IsFaultText(text) || text == CannotCreateMessage(outputPath).Text);
        return;
    }
    Require(message.Kind == TMessageKind::Error);
    Require(IsFormulaErrorText(text, false) || IsMalformedFieldText(text, texts) ||
            text == OutOfMemoryMessage().Text || styleRefusal(text));
}

} // namespace zeroset::fuzz
