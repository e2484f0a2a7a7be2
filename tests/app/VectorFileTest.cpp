// The vector files written from a paint list: the SVG read back element by
// element (size, background, every triangle's corners, fill and outline in
// paint order), the PDF's page, the names that choose a format, and saving
// through the output file's rules.
#include "app/VectorFile.h"

#include "render/PaintList.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace zeroset {
namespace {

// A picture that is not square, so that a swapped width and height shows,
// with corners off the pixel grid and two triangles that differ in fill and
// outline, so that their order and their own attributes show.
TPaintList TwoTriangles() {
    TPaintList paint;
    paint.Width = 300;
    paint.Height = 200;
    paint.Background = TColor{1, 2, 3};
    paint.Triangles.push_back(
        {{{{10.0, 20.0}, {99.75, 30.0}, {50.0, 150.25}}}, {10, 20, 30}, true});
    paint.Triangles.push_back({{{{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}}}, {200, 100, 50}, false});
    return paint;
}

// What the SVG shows of one filled shape: the fill and stroke of the group
// it is drawn in and, for a path, its corners.
struct TSvgShape {
    QString element;
    QString fill;
    QString stroke;
    QString width; // of the rect
    QString height;
    std::vector<TPicturePoint> corners; // of the path, without the closing repeat
};

struct TSvgFile {
    QString width, height, viewBox;
    std::vector<TSvgShape> shapes; // rects and paths in document order
    QString error;
};

// The corners of an outline path "Mx,y Lx,y Lx,y Lx,y".
std::vector<TPicturePoint> PathCorners(const QString& d) {
    std::vector<TPicturePoint> corners;
    for (QString step : d.split(' ', Qt::SkipEmptyParts)) {
        step.remove(0, 1);
        const QStringList xy = step.split(',');
        corners.push_back({xy.value(0).toDouble(), xy.value(1).toDouble()});
    }
    if (corners.size() > 1 && corners.front().Column == corners.back().Column &&
        corners.front().Row == corners.back().Row) {
        corners.pop_back();
    }
    return corners;
}

TSvgFile ReadSvg(const QByteArray& bytes) {
    TSvgFile file;
    QXmlStreamReader xml(bytes);
    // The fill and stroke of the groups the reader is in, innermost last.
    std::vector<std::pair<QString, QString>> groups;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QStringLiteral("g")) {
            groups.pop_back();
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QStringLiteral("svg")) {
            file.width = a.value("width").toString();
            file.height = a.value("height").toString();
            file.viewBox = a.value("viewBox").toString();
        } else if (xml.name() == QStringLiteral("g")) {
            groups.emplace_back(a.value("fill").toString(), a.value("stroke").toString());
        } else if (xml.name() == QStringLiteral("rect") || xml.name() == QStringLiteral("path")) {
            TSvgShape shape;
            shape.element = xml.name().toString();
            if (!groups.empty()) {
                shape.fill = groups.back().first;
                shape.stroke = groups.back().second;
            }
            shape.width = a.value("width").toString();
            shape.height = a.value("height").toString();
            shape.corners = PathCorners(a.value("d").toString());
            file.shapes.push_back(shape);
        }
    }
    if (xml.hasError()) {
        file.error = xml.errorString();
    }
    return file;
}

TEST(VectorFileBytes, SvgHoldsTheBackgroundAndEveryTriangleInPaintOrderHalfAPixelIn) {
    const TPaintList paint = TwoTriangles();
    const TSvgFile svg = ReadSvg(VectorFileBytes(paint, TVectorFormat::Svg));
    ASSERT_TRUE(svg.error.isEmpty()) << svg.error.toStdString();
    // In pixels, not the generator's millimetres.
    EXPECT_EQ(svg.width, "300");
    EXPECT_EQ(svg.height, "200");
    EXPECT_EQ(svg.viewBox, "0 0 300 200");

    ASSERT_EQ(svg.shapes.size(), 3u);
    const TSvgShape& background = svg.shapes[0];
    EXPECT_EQ(background.element, "rect");
    EXPECT_EQ(background.fill, "#010203");
    EXPECT_EQ(background.width, "300");
    EXPECT_EQ(background.height, "200");

    const struct {
        QString fill;
        QString stroke;
    } expected[] = {{"#0a141e", "#000000"}, {"#c86432", "none"}};
    for (std::size_t t = 0; t < paint.Triangles.size(); ++t) {
        const TSvgShape& shape = svg.shapes[t + 1];
        EXPECT_EQ(shape.element, "path") << t;
        EXPECT_EQ(shape.fill, expected[t].fill) << t;
        EXPECT_EQ(shape.stroke, expected[t].stroke) << t;
        ASSERT_EQ(shape.corners.size(), 3u) << t;
        for (std::size_t n = 0; n < 3; ++n) {
            // Pixel (c, r) covers [c, c + 1]: its centre is half a unit in.
            const TPicturePoint& corner = paint.Triangles[t].Corners[n];
            EXPECT_DOUBLE_EQ(shape.corners[n].Column, corner.Column + 0.5) << t << ", " << n;
            EXPECT_DOUBLE_EQ(shape.corners[n].Row, corner.Row + 0.5) << t << ", " << n;
        }
    }
}

TEST(VectorFileBytes, PdfIsOnePageOfThePicturesSizeInPoints) {
    for (const TPaintList& paint : {TwoTriangles(), TPaintList{}}) {
        const QByteArray pdf = VectorFileBytes(paint, TVectorFormat::Pdf);
        const QByteArray box = QStringLiteral("/MediaBox [0 0 %1.000000 %2.000000]")
                                   .arg(paint.Width)
                                   .arg(paint.Height)
                                   .toLatin1();
        EXPECT_TRUE(pdf.startsWith("%PDF-1."));
        EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
        EXPECT_TRUE(pdf.contains(box)) << box.toStdString();
        EXPECT_EQ(pdf.count("/Type /Page\n"), 1);
    }
}

TEST(VectorFormatOf, KnowsTheTwoExtensionsInAnyCaseAndNothingElse) {
    const struct {
        const char* path;
        std::optional<TVectorFormat> format;
    } rows[] = {
        {"a.svg", TVectorFormat::Svg}, {"/x/A.SVG", TVectorFormat::Svg},
        {"b.Pdf", TVectorFormat::Pdf}, {"dir.svg/c.pdf", TVectorFormat::Pdf},
        {"c.svg.png", std::nullopt},   {"svg", std::nullopt},
        {"pdf", std::nullopt},         {"-", std::nullopt},
        {"picture.bmp", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(VectorFormatOf(QString::fromUtf8(row.path)), row.format) << row.path;
    }
}

class SaveVectorFileTest : public ::testing::Test {
protected:
    QByteArray Read(const QString& name) const {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }

    QTemporaryDir dir;
};

TEST_F(SaveVectorFileTest, WritesTheFormatItsNameAsksFor) {
    const TPaintList paint = TwoTriangles();
    QString error = "stale";
    ASSERT_TRUE(SaveVectorFile(paint, dir.filePath("p.SVG"), &error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(Read("p.SVG"), VectorFileBytes(paint, TVectorFormat::Svg));

    ASSERT_TRUE(SaveVectorFile(paint, dir.filePath("p.pdf")));
    const QByteArray pdf = Read("p.pdf");
    EXPECT_TRUE(pdf.startsWith("%PDF-1."));
    EXPECT_TRUE(pdf.contains("/MediaBox [0 0 300.000000 200.000000]"));
}

TEST_F(SaveVectorFileTest, WritesNothingUnderOtherNamesOrWhereItCannot) {
    const TPaintList paint = TwoTriangles();
    // Not a vector name: not written as anything else, and no reason given.
    QString error = "stale";
    EXPECT_FALSE(SaveVectorFile(paint, dir.filePath("q.bmp"), &error));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // A folder that does not exist: the writer's reason comes back.
    EXPECT_FALSE(SaveVectorFile(paint, dir.filePath("missing/q.svg"), &error));
    EXPECT_FALSE(error.isEmpty());
    // A folder where the file should be.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.pdf"));
    EXPECT_FALSE(SaveVectorFile(paint, dir.filePath("taken.pdf"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"taken.pdf"});
}

} // namespace
} // namespace zeroset
