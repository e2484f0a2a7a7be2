// Writing a picture as vector graphics, SVG or PDF, from its paint list: the
// background, then every painted triangle as a filled polygon (with its black
// outline when it has one) in paint order, at its unrounded position. Knows
// nothing of how the list was made, so every picture style writes through it.
#pragma once

#include "render/PaintList.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace zeroset {

enum class TVectorFormat { Svg, Pdf };

// The vector format a file name asks for by its extension, in any case:
// .svg or .pdf; nullopt for any other name.
std::optional<TVectorFormat> VectorFormatOf(const QString& path);

// The whole file in format. One unit of the page is one pixel of the
// picture (a point in PDF), pixel (x, y) covering [x, x + 1] x [y, y + 1],
// so a corner at column c lies at c + 0.5; outlines are one unit wide.
QByteArray VectorFileBytes(const TPaintList& paint, TVectorFormat format);

// Writes paint to path in the format its extension names, through
// WriteOutputFile (complete or not at all, "-" for standard output). Returns
// false when it could not; error, when given, then receives the writer's
// sentence (often empty). A path without a vector extension is not written.
bool SaveVectorFile(const TPaintList& paint, const QString& path, QString* error = nullptr);

} // namespace zeroset
