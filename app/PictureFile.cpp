#include "app/PictureFile.h"

#include "app/VectorFile.h"

#include <QDir>
#include <QIODevice>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <array>
#include <cstdint>

namespace zeroset {

namespace {

// Stores value little-endian in four bytes at out.
void PutUint32(std::uint8_t* out, std::uint32_t value) {
    for (int n = 0; n < 4; ++n) {
        out[n] = static_cast<std::uint8_t>(value >> (8 * n));
    }
}

void PutUint16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr std::uint32_t BitmapHeaderSize = 14 + 40;
// 100 pixels per inch, as Qt's own writer records it; kept so that the file
// is byte for byte the one that writer made.
constexpr std::uint32_t PixelsPerMetre = 3937;

} // namespace

QString DefaultOutputPath() {
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\obr.bmp");
#else
    return QDir::current().absoluteFilePath(QStringLiteral("obr.bmp"));
#endif
}

bool WriteBitmap(const TPicture& picture, QIODevice& device) {
    const auto width = static_cast<std::uint32_t>(picture.Width());
    const auto height = static_cast<std::uint32_t>(picture.Height());
    // Rows of a bitmap file are padded to whole 4-byte words.
    const std::uint32_t rowSize = (3 * width + 3) / 4 * 4;
    const std::uint32_t imageSize = rowSize * height;

    // Pass 1: the file header and the 40-byte info header.
    std::array<std::uint8_t, BitmapHeaderSize> header{};
    header[0] = 'B';
    header[1] = 'M';
    PutUint32(&header[2], BitmapHeaderSize + imageSize);
    PutUint32(&header[10], BitmapHeaderSize);
    PutUint32(&header[14], 40);
    PutUint32(&header[18], width);
    PutUint32(&header[22], height); // positive: the bottom row comes first
    PutUint16(&header[26], 1);      // planes
    PutUint16(&header[28], 24);     // bits per pixel, no compression
    PutUint32(&header[34], imageSize);
    PutUint32(&header[38], PixelsPerMetre);
    PutUint32(&header[42], PixelsPerMetre);
    if (device.write(reinterpret_cast<const char*>(header.data()), header.size()) !=
        static_cast<qint64>(header.size())) {
        return false;
    }

    // Pass 2: the rows bottom up; the picture already keeps blue, green, red.
    // When a row needs no padding it goes out straight from the picture;
    // otherwise through one row of room with the padding zeroed once. No
    // copy of the whole image is made (its pages would cost more than the
    // copying itself).
    const auto bytesPerRow = static_cast<qint64>(picture.BytesPerRow());
    QByteArray padded;
    if (rowSize != picture.BytesPerRow()) {
        padded = QByteArray(static_cast<qsizetype>(rowSize), '\0');
    }
    for (std::uint32_t row = 0; row < height; ++row) {
        const auto* from =
            reinterpret_cast<const char*>(picture.Row(static_cast<int>(height - 1 - row)));
        if (padded.isEmpty()) {
            if (device.write(from, bytesPerRow) != bytesPerRow) {
                return false;
            }
        } else {
            std::copy(from, from + bytesPerRow, padded.data());
            if (device.write(padded) != padded.size()) {
                return false;
            }
        }
    }
    return true;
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
    const bool png = path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive);
    const TOutputResult result = WriteOutputFile(path, [&](QIODevice& device) {
        if (!png) {
            // Our own writer: Qt's would load every image format plugin first.
            return WriteBitmap(picture, device);
        }
        // The picture's bytes are already blue, green, red from the top row
        // down: the image only looks at them.
        const QImage image(picture.Bytes(), picture.Width(), picture.Height(),
                           static_cast<qsizetype>(picture.BytesPerRow()), QImage::Format_BGR888);
        QImageWriter writer(&device, "png");
        return writer.write(image);
    });
    if (error != nullptr) {
        *error = result.Error;
    }
    return result.Written;
}

} // namespace zeroset
