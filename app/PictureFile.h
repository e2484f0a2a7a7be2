// Writing the finished picture to a file, through Qt's image writers.
#pragma once

#include "render/Picture.h"

#include <QString>

namespace zeroset {

// "obr.bmp" in the current working directory.
QString DefaultOutputPath();

// The path as the user should see it in a message: absolute, with the
// platform's separators.
QString DisplayPath(const QString& path);

// Writes picture to path, replacing any earlier file only once the new one is
// complete: a name ending in .png (any case) gives a PNG file, anything else
// an uncompressed 24-bit BMP. Returns false when the file could not be
// written; an earlier file of that name is then left as it was.
bool SavePicture(const TPicture& picture, const QString& path);

} // namespace zeroset
