#include "app/PictureFile.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

namespace zeroset {

QString DefaultOutputPath() {
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\obr.bmp");
#else
    return QDir::current().absoluteFilePath(QStringLiteral("obr.bmp"));
#endif
}

QString DisplayPath(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

bool SavePicture(const TPicture& picture, const QString& path) {
    // The picture's bytes are already blue, green, red from the top row down:
    // the image only looks at them.
    const QImage image(picture.Bytes(), picture.Width(), picture.Height(),
                       static_cast<qsizetype>(picture.BytesPerRow()), QImage::Format_BGR888);
    const char* format = path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? "PNG" : "BMP";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (!image.save(&file, format)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace zeroset
