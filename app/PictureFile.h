// Writing the finished picture to a file: BMP by our own writer, PNG through
// Qt's.
#pragma once

#include "app/OutputFile.h"
#include "render/Picture.h"

#include <QString>

class QIODevice;

namespace zeroset {

// "obr.bmp" in the current working directory.
QString DefaultOutputPath();

// Writes picture to device as an uncompressed 24-bit BMP file, bottom row
// first, with the header Qt's BMP writer gives it (100 pixels per inch).
// False when the device took less than all of it.
bool WriteBitmap(const TPicture& picture, QIODevice& device);

// Writes picture to path through WriteOutputFile (so "-" is standard output,
// a regular file is replaced only once the new one is complete, a device or
// FIFO is written into): a name ending in .png (any case) gives a PNG file,
// anything else an uncompressed 24-bit BMP; a name ending in .svg or .pdf is
// refused (SaveVectorFile writes those). Returns false when the picture
// could not be written; an earlier file of that name is then left as it was,
// and error, when given, receives WriteOutputFile's sentence (often empty).
bool SavePicture(const TPicture& picture, const QString& path, QString* error = nullptr);

} // namespace zeroset
