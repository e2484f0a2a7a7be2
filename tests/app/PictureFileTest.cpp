// Our bitmap writer against Qt's: the same bytes, header and padding included,
// so that the picture file stays exactly what it always was.
#include "app/PictureFile.h"

#include "render/Picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>

namespace zeroset {
namespace {

// A picture whose every byte differs from its neighbours, so that a swapped
// channel, a row out of order or a shifted padding shows.
TPicture PatternPicture(int width, int height) {
    TPicture picture;
    picture.SetPicture(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.Row(y);
        for (std::size_t n = 0; n < picture.BytesPerRow(); ++n) {
            row[n] = static_cast<std::uint8_t>(n * 7 + static_cast<std::size_t>(y) * 31 + 1);
        }
    }
    return picture;
}

QByteArray QtBitmap(const TPicture& picture) {
    const QImage image(picture.Bytes(), picture.Width(), picture.Height(),
                       static_cast<qsizetype>(picture.BytesPerRow()), QImage::Format_BGR888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "BMP"));
    return bytes;
}

QByteArray OurBitmap(const TPicture& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(WriteBitmap(picture, buffer));
    return bytes;
}

TEST(PictureFileTest, BitmapBytesAreQtsForEveryRowPadding) {
    // Widths 500 and 4 need no padding; 1, 2 and 7 need 1, 2 and 3 bytes a row.
    for (const auto& [width, height] :
         std::initializer_list<std::pair<int, int>>{{500, 500}, {1, 1}, {2, 3}, {7, 5}, {4, 9}}) {
        const TPicture picture = PatternPicture(width, height);
        EXPECT_EQ(OurBitmap(picture), QtBitmap(picture)) << width << " x " << height;
    }
}

TEST(PictureFileTest, AFullDeviceFailsTheWrite) {
    // A read-only buffer takes no bytes at all.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_FALSE(WriteBitmap(PatternPicture(3, 3), buffer));
}

} // namespace
} // namespace zeroset
