#include "app/VectorFile.h"

#include "app/OutputFile.h"

#include <QBuffer>
#include <QColor>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <array>

namespace zeroset {

namespace {

// Where the generator writes the <svg> element's attributes.
constexpr qsizetype HeadLength = 512;

QColor ToQColor(TColor color) {
    return QColor(color.r, color.g, color.b);
}

// Paints the list on painter, whose units are the picture's pixels.
void PaintTriangles(QPainter& painter, const TPaintList& paint) {
    painter.fillRect(QRectF(0.0, 0.0, paint.Width, paint.Height), ToQColor(paint.Background));
    // Round joins: a mitred corner of a sliver triangle would reach far
    // beyond the one-pixel lines of the raster picture.
    QPen outline(Qt::black, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (const TPaintedTriangle& triangle : paint.Triangles) {
        std::array<QPointF, 3> corners;
        for (std::size_t n = 0; n < corners.size(); ++n) {
            // A pixel's centre lies half a unit in from its corner.
            corners[n] = QPointF(triangle.Corners[n].Column + 0.5, triangle.Corners[n].Row + 0.5);
        }
        painter.setBrush(ToQColor(triangle.Fill));
        if (triangle.Outline) {
            painter.setPen(outline);
        } else {
            painter.setPen(Qt::NoPen);
        }
        painter.drawPolygon(corners.data(), static_cast<int>(corners.size()));
    }
}

QByteArray SvgBytes(const TPaintList& paint) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(QSize(paint.Width, paint.Height));
    generator.setViewBox(QRectF(0.0, 0.0, paint.Width, paint.Height));
    generator.setTitle(QStringLiteral("zeroset"));
    {
        QPainter painter(&generator);
        PaintTriangles(painter, paint);
    }
    // The generator gives the drawing's size in millimetres at its
    // resolution; in pixels (user units) a viewer shows it at the picture's
    // own size whatever resolution it assumes.
    QByteArray bytes = buffer.data();
    static const QRegularExpression millimetres(
        QStringLiteral(R"(width="[0-9.]+mm" height="[0-9.]+mm")"));
    const QString head = QString::fromLatin1(bytes.left(HeadLength));
    const QRegularExpressionMatch match = millimetres.match(head);
    if (match.hasMatch()) {
        bytes.replace(match.capturedStart(), match.capturedLength(),
                      QStringLiteral(R"(width="%1" height="%2")")
                          .arg(paint.Width)
                          .arg(paint.Height)
                          .toLatin1());
    }
    return bytes;
}

QByteArray PdfBytes(const TPaintList& paint) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // 72 units an inch: one pixel of the picture is one point of the page.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(paint.Width, paint.Height), QPageSize::Point, QString(),
                                     QPageSize::ExactMatch));
        writer.setPageMargins(QMarginsF(0.0, 0.0, 0.0, 0.0));
        writer.setCreator(QStringLiteral("zeroset"));
        QPainter painter(&writer);
        PaintTriangles(painter, paint);
    }
    return buffer.data();
}

} // namespace

std::optional<TVectorFormat> VectorFormatOf(const QString& path) {
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        return TVectorFormat::Svg;
    }
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        return TVectorFormat::Pdf;
    }
    return std::nullopt;
}

QByteArray VectorFileBytes(const TPaintList& paint, TVectorFormat format) {
    return format == TVectorFormat::Svg ? SvgBytes(paint) : PdfBytes(paint);
}

bool SaveVectorFile(const TPaintList& paint, const QString& path, QString* error) {
    const std::optional<TVectorFormat> format = VectorFormatOf(path);
    if (!format) {
        if (error != nullptr) {
            error->clear();
        }
        return false;
    }
    const TOutputResult result = WriteOutputFile(path, VectorFileBytes(paint, *format));
    if (error != nullptr) {
        *error = result.Error;
    }
    return result.Written;
}

} // namespace zeroset
