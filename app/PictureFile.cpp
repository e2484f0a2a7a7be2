#include "app/PictureFile.h"

#include "app/VectorFile.h"

#include <QDir>
#include <QImage>

namespace zeroset {

QString DefaultOutputPath() {
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\obr.bmp");
#else
    return QDir::current().absoluteFilePath(QStringLiteral("obr.bmp"));
#endif
}

bool SavePicture(const TPicture& picture, const QString& path, QString* error) {
    // A raster under a vector file's name would mislead every program that
    // opens it; vector files are written from the paint list instead.
    if (VectorFormatOf(path)) {
        if (error != nullptr) {
            *error = QStringLiteral("A raster picture is not written as SVG or PDF.");
        }
        return false;
    }
    // The picture's bytes are already blue, green, red from the top row down:
    // the image only looks at them.
    const QImage image(picture.Bytes(), picture.Width(), picture.Height(),
                       static_cast<qsizetype>(picture.BytesPerRow()), QImage::Format_BGR888);
    const char* format = path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? "PNG" : "BMP";
    const TOutputResult result =
        WriteOutputFile(path, [&](QIODevice& device) { return image.save(&device, format); });
    if (error != nullptr) {
        *error = result.Error;
    }
    return result.Written;
}

} // namespace zeroset
