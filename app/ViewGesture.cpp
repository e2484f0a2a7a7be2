#include "app/ViewGesture.h"

#include "common/ArithmeticFault.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace zeroset {

namespace {

// The view's fields and where their values go, in the order of the struct.
struct TViewField {
    const char* Control;
    double TViewValues::*Value;
};
constexpr std::array<TViewField, 7> ViewFields{{
    {"EditAlfa", &TViewValues::Alfa},
    {"EditBeta", &TViewValues::Beta},
    {"EditD", &TViewValues::D},
    {"EditX1", &TViewValues::X1},
    {"EditX2", &TViewValues::X2},
    {"EditY1", &TViewValues::Y1},
    {"EditY2", &TViewValues::Y2},
}};

// True when ViewFields names exactly the fields the field table marks as the
// view's.
constexpr bool ViewFieldsAreTheTablesView() {
    std::size_t marked = 0;
    for (const TField& field : Fields) {
        marked += field.View ? 1 : 0;
    }
    if (marked != ViewFields.size()) {
        return false;
    }
    for (const TViewField& row : ViewFields) {
        if (!FieldNamed(row.Control).View) {
            return false;
        }
    }
    return true;
}
static_assert(ViewFieldsAreTheTablesView(), "the view's fields are the table's View column");

// value in fixed notation with the given decimals, trailing zeros (and a
// lone point) left off; a value that rounds to zero is "0", without a sign.
std::string FixedText(double value, int decimals) {
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    std::string text(buffer.data(), result.ptr);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    if (text == "-0") {
        text = "0";
    }
    return text;
}

// The horizontal angle in tenths of a degree, wrapped into (0, 3600].
long long WrappedTenths(double alfa) {
    // fmod is exact, so the wrap itself adds no rounding.
    const long long tenths = std::llround(std::fmod(alfa, 360.0) * 10.0);
    const long long wrapped = ((tenths % 3600) + 3600) % 3600;
    return wrapped == 0 ? 3600 : wrapped;
}

// The vertical angle in tenths of a degree, kept inside (0, 1800).
long long ClampedTenths(double beta) {
    return std::llround(std::clamp(beta, 0.1, 179.9) * 10.0);
}

std::string TenthsText(long long tenths) {
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text += '.';
        text += static_cast<char>('0' + tenths % 10);
    }
    return text;
}

// Three significant digits.
std::string DistanceText(double d) {
    if (d == 0.0 || !std::isfinite(d)) {
        return FixedText(d, 0);
    }
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(d))));
    return FixedText(d, std::clamp(2 - magnitude, 0, 15));
}

// Decimals that resolve a tenth of the smaller pixel of the window.
int WindowDecimals(const TViewValues& v, int width, int height) {
    const double pixel = std::min(std::fabs(v.X2 - v.X1) / width, std::fabs(v.Y2 - v.Y1) / height);
    if (!(pixel > 0.0) || !std::isfinite(pixel)) {
        return 2;
    }
    return std::clamp(static_cast<int>(std::ceil(-std::log10(pixel))) + 1, 0, 15);
}

// Scales the window by factor about the plane point (u, v); a window that
// would become too small or too large to be worth drawing stays.
TViewValues ZoomAbout(TViewValues w, double u, double v, double factor) {
    constexpr double Narrowest = 1e-6;
    constexpr double Widest = 1e6;
    const double newWidth = std::fabs(w.X2 - w.X1) * factor;
    const double newHeight = std::fabs(w.Y2 - w.Y1) * factor;
    if (std::min(newWidth, newHeight) < Narrowest || std::max(newWidth, newHeight) > Widest) {
        return w;
    }
    w.X1 = u + (w.X1 - u) * factor;
    w.X2 = u + (w.X2 - u) * factor;
    w.Y1 = v + (w.Y1 - v) * factor;
    w.Y2 = v + (w.Y2 - v) * factor;
    return w;
}

} // namespace

std::optional<TViewValues> ReadViewValues(const TFieldTexts& texts) {
    TViewValues values;
    try {
        for (const TViewField& row : ViewFields) {
            const TField& field = FieldNamed(row.Control);
            const std::string& text = texts.*field.Text;
            const std::optional<double> value =
                field.Syntax == TFieldSyntax::Real48 ? ParseReal48(text) : ParseDouble(text);
            if (!value) {
                return std::nullopt;
            }
            values.*row.Value = *value;
        }
    } catch (const TArithmeticFault&) {
        return std::nullopt;
    }
    return values;
}

TViewValues ApplyGesture(const TViewValues& start, const TViewGesture& gesture, int width,
                         int height) {
    TViewValues v = start;
    // Plane units per pixel; negative for a mirrored window.
    const double unitsPerColumn = (start.X2 - start.X1) / width;
    const double unitsPerRow = (start.Y2 - start.Y1) / height;
    switch (gesture.Kind) {
    case TGestureKind::Turn:
        // Dragging right carries the near side of the surface to the right:
        // the eye goes the other way round. Dragging down tips the top
        // toward the eye: the eye rises.
        v.Alfa = start.Alfa - DegreesPerPixel * gesture.Dx;
        v.Beta = start.Beta + DegreesPerPixel * gesture.Dy;
        break;
    case TGestureKind::TurnBy:
        v.Alfa = start.Alfa - gesture.Dx;
        v.Beta = start.Beta + gesture.Dy;
        break;
    case TGestureKind::Pan:
        // The picture follows the pointer: the window moves against it (rows
        // grow downward, v upward).
        v.X1 = start.X1 - gesture.Dx * unitsPerColumn;
        v.X2 = start.X2 - gesture.Dx * unitsPerColumn;
        v.Y1 = start.Y1 + gesture.Dy * unitsPerRow;
        v.Y2 = start.Y2 + gesture.Dy * unitsPerRow;
        break;
    case TGestureKind::Zoom: {
        // The plane point under the pointer stays where it is.
        const double u = start.X1 + gesture.AtX * unitsPerColumn;
        const double planeV = start.Y2 - gesture.AtY * unitsPerRow;
        v = ZoomAbout(start, u, planeV, std::pow(ZoomPerStep, -gesture.Steps));
        break;
    }
    case TGestureKind::Distance:
        v.D = start.D * std::pow(DistancePerStep, -gesture.Steps);
        break;
    }
    return v;
}

void WriteViewTexts(const TViewValues& values, TGestureKind kind, int width, int height,
                    TFieldTexts& texts) {
    switch (kind) {
    case TGestureKind::Turn:
    case TGestureKind::TurnBy:
        texts.EditAlfa = TenthsText(WrappedTenths(values.Alfa));
        texts.EditBeta = TenthsText(ClampedTenths(values.Beta));
        break;
    case TGestureKind::Distance:
        texts.EditD = DistanceText(values.D);
        break;
    case TGestureKind::Pan:
    case TGestureKind::Zoom: {
        const int decimals = WindowDecimals(values, width, height);
        texts.EditX1 = FixedText(values.X1, decimals);
        texts.EditX2 = FixedText(values.X2, decimals);
        texts.EditY1 = FixedText(values.Y1, decimals);
        texts.EditY2 = FixedText(values.Y2, decimals);
        break;
    }
    }
}

std::optional<std::string> ProportionalY2Text(const TFieldTexts& texts, int width, int height) {
    const std::optional<double> y2 =
        Y2Value(texts.EditX1, texts.EditX2, texts.EditY1, width, height);
    if (!y2) {
        return std::nullopt;
    }
    // Y2Value has read all three texts, so they are numbers.
    const TViewValues window{.X1 = *ParseDouble(texts.EditX1),
                             .X2 = *ParseDouble(texts.EditX2),
                             .Y1 = *ParseDouble(texts.EditY1),
                             .Y2 = *y2};
    const int decimals = WindowDecimals(window, width, height);
    if (decimals <= 2) {
        return FormatTwoDecimals(*y2);
    }
    std::string text = FixedText(*y2, decimals);
    // At least two decimals, as the panel writes them ("1.50").
    const std::size_t point = text.find('.');
    const std::size_t shown = point == std::string::npos ? 0 : text.size() - point - 1;
    if (point == std::string::npos) {
        text += '.';
    }
    if (shown < 2) {
        text.append(2 - shown, '0');
    }
    return text;
}

void CopyViewTexts(const TFieldTexts& from, TFieldTexts& to) {
    for (const TViewField& row : ViewFields) {
        const TField& field = FieldNamed(row.Control);
        to.*field.Text = from.*field.Text;
    }
}

} // namespace zeroset
