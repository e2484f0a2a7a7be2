// The picture's options and vector files: --order, --size and -o FILE.svg or
// FILE.pdf as the program takes them, the paint list a job records, the SVG
// and PDF written from it read back, and the SVG rasterised by rsvg-convert
// against the raster picture of the same job.
#include "app/SurfaceJob.h"
#include "app/VectorFile.h"
#include "common/Types.h"
#include "render/PaintList.h"
#include "tests/support/ProgramTestSupport.h"
#include "tests/support/ReferenceData.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zeroset {
namespace {

struct TRun {
    int ExitCode = -1;
    QString Err;
};

class PictureOutputTest : public ::testing::Test {
protected:
    TRun Run(const QStringList& arguments) {
        QProcess process;
        test::StartHeadless(process, dir.path(), ZEROSET_PROGRAM, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    }

    QByteArray Read(const QString& name) const {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }

    QImage Image(const QString& name) const {
        QImage image(dir.filePath(name));
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        return image.convertToFormat(QImage::Format_RGB888);
    }

    QTemporaryDir dir;
};

// The pixels of a bitmap file (rows from the top), as a picture holds them.
std::vector<std::uint8_t> BitmapPixels(const QByteArray& file, int width, int height) {
    std::vector<std::uint8_t> pixels;
    const int stride = (3 * width + 3) / 4 * 4;
    for (int y = height - 1; y >= 0; --y) {
        const char* row = file.constData() + 54 + static_cast<std::ptrdiff_t>(y) * stride;
        pixels.insert(pixels.end(), row, row + 3 * width);
    }
    return pixels;
}

TEST_F(PictureOutputTest, DepthOrderAndTheDefaultSizeKeepTheClassicPicture) {
    const std::vector<std::uint8_t> reference = test::ReadBitmapRowsTopDown(
        test::ReferenceDir + "/default.bmp", PictureWidth, PictureHeight);
    for (const QStringList& options :
         {QStringList{}, QStringList{"--order", "depth"}, QStringList{"--size", "500x500"},
          QStringList{"--order", "classic", "--size", "500X500"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const TRun run = Run(QStringList{"--render", "-o", "p.bmp"} + options);
        ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
        EXPECT_TRUE(BitmapPixels(Read("p.bmp"), PictureWidth, PictureHeight) == reference);
    }
}

TEST_F(PictureOutputTest, SizeSetsThePictureAndTheDerivedUpperEndOfTheWindow) {
    // 400 wide and 500 high: Y2 = 500 * (1.5 - -1.5) / 400 + -1.5 = 2.25, as
    // the panel derives it for a view of that client size.
    ASSERT_EQ(Run({"--render", "--size", "400x500", "-o", "derived.png"}).ExitCode, 0);
    ASSERT_EQ(
        Run({"--render", "--size", "400x500", "--window=-1.5,1.5,-1.5", "-o", "left.png"}).ExitCode,
        0);
    ASSERT_EQ(
        Run({"--render", "--size", "400x500", "--window=-1.5,1.5,-1.5,2.25", "-o", "given.png"})
            .ExitCode,
        0);
    const QImage derived = Image("derived.png");
    EXPECT_EQ(derived.width(), 400);
    EXPECT_EQ(derived.height(), 500);
    EXPECT_TRUE(derived == Image("given.png"));
    EXPECT_TRUE(derived == Image("left.png"));
    // A Y2 given with --size stays as given.
    ASSERT_EQ(
        Run({"--render", "--size", "400x500", "--window=-1.5,1.5,-1.5,1.5", "-o", "square.png"})
            .ExitCode,
        0);
    EXPECT_FALSE(derived == Image("square.png"));
    // A wide picture.
    ASSERT_EQ(Run({"--render", "--size", "7x3", "-o", "small.png"}).ExitCode, 0);
    EXPECT_EQ(Image("small.png").size(), QSize(7, 3));
}

TEST_F(PictureOutputTest, MalformedOptionsAreRefusedWithTheirUsage) {
    struct TCase {
        QStringList Arguments;
        const char* Message;
    };
    const std::vector<TCase> cases{
        {{"--size", "0x5"},
         "--size takes WxH, each side a whole number from 1 to 10000, not '0x5'"},
        {{"--size", "10001x5"}, "not '10001x5'"},
        {{"--size", "5x100000"}, "not '5x100000'"},
        {{"--size", "5"}, "not '5'"},
        {{"--size", "5x"}, "not '5x'"},
        {{"--size", "-5x5"}, "not '-5x5'"},
        {{"--size", "+5x5"}, "not '+5x5'"},
        {{"--size", " 5x5"}, "not ' 5x5'"},
        {{"--size", "5x5x5"}, "not '5x5x5'"},
        {{"--size", "5.0x5"}, "not '5.0x5'"},
        {{"--order", "Depth"}, "--order takes classic or depth, not 'Depth'"},
        {{"--order", ""}, "--order takes classic or depth, not ''"},
        {{"-o", "x.svg"}, "-o 'x.svg': SVG and PDF files are written with --render"},
        {{"-o", "x.PDF"}, "SVG and PDF files are written with --render"},
    };
    for (const TCase& c : cases) {
        const QStringList arguments = c.Arguments.contains("-o")
                                          ? c.Arguments
                                          : QStringList{"--render", "-o", "p.bmp"} + c.Arguments;
        const TRun run = Run(arguments);
        EXPECT_EQ(run.ExitCode, 2) << c.Arguments.join(' ').toStdString();
        EXPECT_TRUE(run.Err.contains(c.Message)) << run.Err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("p.bmp")));
    EXPECT_FALSE(QFile::exists(dir.filePath("x.svg")));
}

// The covered area of a picture: every pixel not in the background colour,
// allowing for the blend of an anti-aliased edge.
std::vector<bool> Covered(const QImage& image) {
    std::vector<bool> covered;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const auto far = [](int a, int b) { return std::abs(a - b) > 24; };
            covered.push_back(far(qRed(p), BackgroundColor.r) ||
                              far(qGreen(p), BackgroundColor.g) ||
                              far(qBlue(p), BackgroundColor.b));
        }
    }
    return covered;
}

// The pixels of a that lie farther than radius (along rows and columns
// together, a square) from every pixel of b.
int OutsideOf(const std::vector<bool>& a, const std::vector<bool>& b, int width, int height,
              int radius) {
    int outside = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!a[static_cast<std::size_t>(y * width + x)]) {
                continue;
            }
            bool near = false;
            for (int dy = -radius; dy <= radius && !near; ++dy) {
                for (int dx = -radius; dx <= radius && !near; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    near = nx >= 0 && nx < width && ny >= 0 && ny < height &&
                           b[static_cast<std::size_t>(ny * width + nx)];
                }
            }
            outside += near ? 0 : 1;
        }
    }
    return outside;
}

TEST_F(PictureOutputTest, TheSvgRasterisedCoversWhatTheRasterPictureCovers) {
    const QString rsvg = QStandardPaths::findExecutable("rsvg-convert");
    ASSERT_FALSE(rsvg.isEmpty()) << "rsvg-convert (Debian librsvg2-bin) is needed";
    for (const QStringList& options :
         {QStringList{},
          QStringList{"--order", "depth", "--horizontal-angle", "240", "--size", "400x300",
                      "--window=-2,2,-1.5"},
          QStringList{"--style", "shaded", "--horizontal-angle", "240"},
          QStringList{"--style", "shaded", "--antialias", "1", "--size", "300x400"}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        ASSERT_EQ(Run(QStringList{"--render", "-o", "p.png"} + options).ExitCode, 0);
        ASSERT_EQ(Run(QStringList{"--render", "-o", "p.svg"} + options).ExitCode, 0);
        QProcess convert;
        convert.start(rsvg, {dir.filePath("p.svg"), "-o", dir.filePath("svg.png")});
        ASSERT_TRUE(convert.waitForFinished(60000));
        ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
        const QImage raster = Image("p.png");
        const QImage vector = Image("svg.png");
        ASSERT_EQ(vector.size(), raster.size());
        const std::vector<bool> a = Covered(raster);
        const std::vector<bool> b = Covered(vector);
        const int w = raster.width();
        const int h = raster.height();
        int coveredPixels = 0;
        for (const bool c : a) {
            coveredPixels += c ? 1 : 0;
        }
        EXPECT_GT(coveredPixels, 20000);
        // Along the outlines the two differ by up to a pixel (the raster's
        // lines are rounded to whole pixels, the vector's are not); apart
        // from that they must cover the same area.
        EXPECT_EQ(OutsideOf(a, b, w, h, 1), 0);
        EXPECT_EQ(OutsideOf(b, a, w, h, 1), 0);
        // Without that pixel of slack they do differ, so the check has teeth.
        EXPECT_GT(OutsideOf(a, b, w, h, 0) + OutsideOf(b, a, w, h, 0), 0);
    }
}

TEST_F(PictureOutputTest, VectorFilesOfAJobHoldEveryFilledTriangleInPaintOrder) {
    TView3D view;
    view.Picture.SetPicture(PictureWidth, PictureHeight);
    TPaintList painted;
    int saves = 0;
    const TJobHooks hooks{
        .ShowView = [] {},
        .Repaint = [](int) { return true; },
        .Report = [](const TJobMessage& message) { ADD_FAILURE() << message.Text; },
        .Save =
            [&](const TPicture&) {
                ++saves;
                return TSaveFailure();
            },
        .Painted = &painted,
    };
    TSurfaceWorkspace workspace;
    TTriangleList& list = workspace.List;
    // The default surface, all inside the picture; then a window that cuts
    // off its upper part, whose triangles are not filled and not listed.
    TFieldTexts cut;
    cut.EditY2 = "0.5";
    for (const TFieldTexts& texts : {TFieldTexts{}, cut}) {
        ASSERT_EQ(RunSurfaceJob(texts, view, hooks, "/out/x.svg", nullptr, workspace),
                  TJobOutcome::Saved);
        EXPECT_EQ(painted.Width, PictureWidth);
        EXPECT_EQ(painted.Height, PictureHeight);
        EXPECT_EQ(painted.Background, BackgroundColor);
        ASSERT_GT(painted.Triangles.size(), 1000u);
        EXPECT_LE(painted.Triangles.size(), static_cast<std::size_t>(list.Count()));
        for (const TPaintedTriangle& t : painted.Triangles) {
            ASSERT_EQ(t.Fill, FillColor);
            ASSERT_TRUE(t.Outline);
        }

        // SVG: well-formed, the picture's size, one path for each triangle,
        // in paint order.
        const QByteArray svg = VectorFileBytes(painted, TVectorFormat::Svg);
        QXmlStreamReader xml(svg);
        int paths = 0;
        bool sized = false;
        bool firstInOrder = false;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) {
                continue;
            }
            if (xml.name() == QStringLiteral("svg")) {
                sized = xml.attributes().value("width") == QStringLiteral("500") &&
                        xml.attributes().value("height") == QStringLiteral("500") &&
                        xml.attributes().value("viewBox") == QStringLiteral("0 0 500 500");
            } else if (xml.name() == QStringLiteral("path")) {
                if (paths == 0) {
                    // The first corner of the first triangle, half a pixel in.
                    const QString d = xml.attributes().value("d").toString();
                    const QStringList start = d.mid(1, d.indexOf(' ') - 1).split(',');
                    const TPicturePoint& c = painted.Triangles.front().Corners[0];
                    firstInOrder = start.size() == 2 &&
                                   std::abs(start[0].toDouble() - (c.Column + 0.5)) < 1e-3 &&
                                   std::abs(start[1].toDouble() - (c.Row + 0.5)) < 1e-3;
                }
                ++paths;
            }
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_TRUE(svg.startsWith("<?xml"));
        EXPECT_TRUE(sized);
        EXPECT_TRUE(firstInOrder);
        EXPECT_EQ(paths, static_cast<int>(painted.Triangles.size()));

        // PDF: header, one page of the picture's size, trailer.
        const QByteArray pdf = VectorFileBytes(painted, TVectorFormat::Pdf);
        EXPECT_TRUE(pdf.startsWith("%PDF-1."));
        EXPECT_TRUE(pdf.trimmed().endsWith("%%EOF"));
        EXPECT_TRUE(pdf.contains("/MediaBox [0 0 500.000000 500.000000]"));
        EXPECT_EQ(pdf.count("/Type /Page\n"), 1);
        EXPECT_GT(pdf.size(), 10000);
    }
    EXPECT_EQ(saves, 2);
}

// The names themselves, and saving a paint list, are VectorFileTest's; here
// the program writes under the name given, whatever its case.
TEST_F(PictureOutputTest, ProgramWritesVectorFilesUnderTheNameGivenInAnyCase) {
    ASSERT_EQ(Run({"--render", "-o", "P.SVG"}).ExitCode, 0);
    ASSERT_EQ(Run({"--render", "-o", "p.pdf", "--size", "300x200"}).ExitCode, 0);
    EXPECT_TRUE(Read("P.SVG").contains("<svg width=\"500\" height=\"500\""));
    const QByteArray pdf = Read("p.pdf");
    EXPECT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.contains("/MediaBox [0 0 300.000000 200.000000]"));
}

} // namespace
} // namespace zeroset
