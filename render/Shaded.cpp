#include "render/Shaded.h"

#include "common/MemoryBudget.h"
#include "common/StopRequest.h"
#include "common/Vector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

namespace zeroset {

namespace {

// Corners are snapped to 1/256 of a sample before the edge functions are set
// up, so that the functions are exact integers: two triangles sharing a side
// then agree on every sample along it, and the fill rule below gives each
// such sample to exactly one of them (no cracks, no double hits).
constexpr int SubpixelBits = 8;
constexpr double SubpixelSteps = 1 << SubpixelBits;

// Snapped corners stay within this many samples of the origin, so that the
// edge functions (products of two differences of snapped coordinates) keep
// well inside 64 bits. Triangles reaching beyond are clipped to it first.
constexpr double GuardSamples = 1 << 21;

constexpr std::uint32_t EdgeBit = 1U << 31;
constexpr std::uint32_t Empty = 0xFFFFFFFFU;
// Face ids must stay clear of both.
constexpr std::size_t MaxFaces = EdgeBit - 1;

// Below these, a pass runs on the calling thread alone: starting threads
// would cost more than they save.
constexpr std::size_t MinFacesForBands = 1 << 16;
constexpr std::size_t MinSamplesForThreads = 1 << 21;

// The fewest rows of samples a thread's band of the picture gets.
constexpr int MinBandRows = 64;

// How often the drawing loop looks at the stop request.
constexpr std::size_t TrianglesPerStopCheck = 1 << 14;

// The median edge length is taken over at most about this many triangles,
// spread evenly through the mesh: plenty for a median, and bounded in time.
constexpr std::size_t MedianSamples = 1 << 16;

// The part of the eye's distance from the origin closer than which the
// surface is cut away: a point there would spread over the whole picture.
constexpr double NearFraction = 1e-3;
// The cut for an eye at the origin itself.
constexpr double MinNear = 1e-12;

std::uint32_t Packed(TColor c) noexcept {
    return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | std::uint32_t{c.b};
}

std::uint8_t Scaled(std::uint8_t channel, double factor) noexcept {
    // Rounded half up: the value is never negative.
    return static_cast<std::uint8_t>(std::clamp(channel * factor, 0.0, 255.0) + 0.5);
}

TColor ScaledColour(TColor c, double factor) noexcept {
    return {Scaled(c.r, factor), Scaled(c.g, factor), Scaled(c.b, factor)};
}

// The distance of p in front of the eye, along the view direction: the
// negated divisor of the central projection.
double DepthOf(const TViewState& view, TVector3 p) noexcept {
    const TVector3& s = view.Eye;
    const TVector3& n = view.Normal;
    return -((p.x - s.x) * n.x + (p.y - s.y) * n.y + (p.z - s.z) * n.z);
}

// From this distance of the eye on, the classic operations lose to the eye's
// large coordinates more digits of a point than the picture can spare (the
// difference p - eye keeps about 16 - log10(distance) of them).
constexpr double FarEye = 1e8;

// The column and row of p before rounding. Up to FarEye by the same
// operations in the same order as the classic picture's CentralProject,
// PlaneCoords, ColumnOf and RowOf; for a point in front of the eye, where the
// divisor is not zero. Beyond, by the same projection written about p
// itself: q = p - (n . p) / (n . (p - s)) (p - s), whose terms keep p's
// digits however far the eye.
void PictureCoords(const TViewState& view, TVector3 p, double& column, double& row) noexcept {
    const TVector3& s = view.Eye;
    const TVector3& n = view.Normal;
    const double dx = p.x - s.x;
    const double dy = p.y - s.y;
    const double dz = p.z - s.z;
    const double den = dx * n.x + dy * n.y + dz * n.z;
    TVector3 q;
    if (Dot(s, s) < FarEye * FarEye) {
        const double num = -n.x * s.x - n.y * s.y - n.z * s.z;
        const double t = num / den;
        q = {dx * t + s.x, dy * t + s.y, dz * t + s.z};
    } else {
        const double t = Dot(p, n) / den;
        q = {p.x - dx * t, p.y - dy * t, p.z - dz * t};
    }
    const TBasis& b = view.Basis;
    const double u = b.x.u * q.x + b.y.u * q.y + b.z.u * q.z;
    const double v = b.x.v * q.x + b.y.v * q.y + b.z.v * q.z;
    column = view.ScaleX * u + view.OriginX;
    row = view.OriginY - view.ScaleY * v;
}

// A pixel of the picture covers columns c - 1/2 .. c + 1/2 (the classic
// mapping rounds to the nearest column), and its k x k samples sit at the
// centres of the k x k parts of that square, numbered from the picture's
// corner: sample s lies at column (s + 1/2) / k - 1/2.
double ToSamples(double coordinate, int factor) noexcept {
    return (coordinate + 0.5) * factor - 0.5;
}

double FromSamples(double coordinate, int factor) noexcept {
    return (coordinate + 0.5) / factor - 0.5;
}

bool InsideGuard(double x, double y) noexcept {
    // Written so that NaN fails too.
    return std::abs(x) <= GuardSamples && std::abs(y) <= GuardSamples;
}

// Fill rule for a side from a to b of a triangle whose corners run so that
// its inside has non-negative edge functions (clockwise on screen, rows
// growing downward): samples exactly on a top side (level, running right)
// or a left side (running up) belong to the triangle, those on its other
// sides to the neighbour.
std::int64_t FillBias(std::int64_t dx, std::int64_t dy) noexcept {
    return dy < 0 || (dy == 0 && dx > 0) ? 0 : -1;
}

// Where no face has left a depth yet: below every key.
constexpr float NoDepth = -std::numeric_limits<float>::infinity();

// Sutherland-Hodgman against one half-plane given by the signed distance of
// each vertex (inside where it is >= 0), for small fixed-size polygons.
template <class TVertex, class TDistance, class TMix>
int ClipPolygon(const TVertex* in, int count, TVertex* out, TDistance distance, TMix mix) {
    int written = 0;
    for (int i = 0; i < count; ++i) {
        const TVertex& a = in[i];
        const TVertex& b = in[(i + 1) % count];
        const double da = distance(a);
        const double db = distance(b);
        if (da >= 0.0) {
            out[written++] = a;
        }
        if ((da >= 0.0) != (db >= 0.0)) {
            out[written++] = mix(a, b, da / (da - db));
        }
    }
    return written;
}

// Runs work(part) for every part, the first on the calling thread and each
// other on a thread of its own, and returns once all have ended. A thread
// that cannot be started leaves its part to the calling thread. work must
// not throw.
template <class TPart, class TWork>
void RunOnThreads(std::vector<TPart>& parts, const TWork& work) {
    std::vector<std::thread> threads;
    std::vector<TPart*> inline_;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        try {
            threads.emplace_back([&work, part = &parts[i]] { work(*part); });
        } catch (const std::system_error&) {
            inline_.push_back(&parts[i]);
        }
    }
    if (!parts.empty()) {
        work(parts[0]);
    }
    for (TPart* part : inline_) {
        work(*part);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Splits 0 .. count into at most parts ranges of at least minimum each (one
// range when count is smaller) and runs work(index, begin, end) for each, on
// threads as RunOnThreads does; returns how many ranges there were.
template <class TWork>
std::size_t ForRanges(std::size_t count, int parts, std::size_t minimum, const TWork& work) {
    struct TRange {
        std::size_t index;
        std::size_t begin;
        std::size_t end;
    };
    const std::size_t n = std::clamp<std::size_t>(count / std::max<std::size_t>(minimum, 1), 1,
                                                  static_cast<std::size_t>(std::max(parts, 1)));
    std::vector<TRange> ranges(n);
    for (std::size_t i = 0; i < n; ++i) {
        ranges[i] = {i, count * i / n, count * (i + 1) / n};
    }
    RunOnThreads(ranges, [&work](TRange& r) { work(r.index, r.begin, r.end); });
    return n;
}

// The fewest items a thread of a per-vertex or per-face pass gets.
constexpr std::size_t MinItemsPerThread = 1 << 14;
// The fewest picture rows a thread of the last pass gets.
constexpr std::size_t MinRowsPerThread = 32;

} // namespace

TColor FaceShade(TVector3 n, TVector3 toEye) noexcept {
    return SurfaceShade(n, n, toEye);
}

TColor SurfaceShade(TVector3 face, TVector3 normal, TVector3 toEye) noexcept {
    const double facing = Dot(normal, toEye);
    const double lengths = std::sqrt(Dot(normal, normal)) * std::sqrt(Dot(toEye, toEye));
    const double cosine = lengths > 0.0 ? std::min(1.0, std::abs(facing) / lengths) : 0.0;
    const TColor base = Dot(face, toEye) > 0.0 ? FillColor : BackSideColor;
    return ScaledColour(base, AmbientLight + (1.0 - AmbientLight) * cosine);
}

std::uint32_t TShadedRenderer::SmoothColour(std::span<const TVector3> vertices,
                                            std::span<const std::array<std::uint32_t, 3>> triangles,
                                            std::span<const TVector3> normals, std::uint32_t f,
                                            double x, double y) const noexcept {
    const std::uint32_t flat = colours_[2 * std::size_t{f}];
    const auto& t = triangles[f];
    const TScreenVertex& a = screen_[t[0]];
    const TScreenVertex& b = screen_[t[1]];
    const TScreenVertex& c = screen_[t[2]];
    // The sample's place across the face on screen, as the weights of its
    // corners; a sample the fill rule gave the face may lie a snap's width
    // outside it, so the weights are kept within 0 .. 1.
    const double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (!(std::abs(area) > 0.0) || !std::isfinite(area)) {
        return flat;
    }
    const double wb =
        std::clamp(((x - a.x) * (c.y - a.y) - (c.x - a.x) * (y - a.y)) / area, 0.0, 1.0);
    const double wc =
        std::clamp(((b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y)) / area, 0.0, 1.0);
    const double wa = std::max(0.0, 1.0 - wb - wc);
    const TVector3& na = normals[t[0]];
    const TVector3& nb = normals[t[1]];
    const TVector3& nc = normals[t[2]];
    const TVector3 normal{wa * na.x + wb * nb.x + wc * nc.x, wa * na.y + wb * nb.y + wc * nc.y,
                          wa * na.z + wb * nb.z + wc * nc.z};
    if (!(Dot(normal, normal) > 0.0) || !std::isfinite(Dot(normal, normal))) {
        return flat;
    }
    const TVector3& p0 = vertices[t[0]];
    const TVector3& p1 = vertices[t[1]];
    const TVector3& p2 = vertices[t[2]];
    const TVector3 at{wa * p0.x + wb * p1.x + wc * p2.x, wa * p0.y + wb * p1.y + wc * p2.y,
                      wa * p0.z + wb * p1.z + wc * p2.z};
    return Packed(SurfaceShade(Cross(Minus(p1, p0), Minus(p2, p0)), normal, Minus(view_.Eye, at)));
}

TShadedRenderer::TShadedRenderer(int threads)
    : threads_(threads > 0 ? threads
                           : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))) {}

void TShadedRenderer::RasteriseTriangle(const TScreenVertex& a, const TScreenVertex& b,
                                        const TScreenVertex& c, std::uint32_t id, double edgeWidth,
                                        TBand& band) {
    // Snapped corners; the second and third swap places if need be so that
    // the inside has non-negative edge functions whichever side faces us.
    std::int64_t x0 = std::llrint(a.x * SubpixelSteps);
    std::int64_t y0 = std::llrint(a.y * SubpixelSteps);
    std::int64_t x1 = std::llrint(b.x * SubpixelSteps);
    std::int64_t y1 = std::llrint(b.y * SubpixelSteps);
    std::int64_t x2 = std::llrint(c.x * SubpixelSteps);
    std::int64_t y2 = std::llrint(c.y * SubpixelSteps);
    double w0 = a.w;
    double w1 = b.w;
    double w2 = c.w;
    std::int64_t area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    if (area == 0) {
        return; // no inside: covers no sample under the fill rule
    }
    if (area < 0) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(w1, w2);
        area = -area;
    }

    // The samples of the bounding box: sample i sits at i * SubpixelSteps.
    const auto firstSample = [](std::int64_t low) {
        return (low + (1 << SubpixelBits) - 1) >> SubpixelBits;
    };
    const auto lastSample = [](std::int64_t high) { return high >> SubpixelBits; };
    const std::int64_t minX = std::max<std::int64_t>(0, firstSample(std::min({x0, x1, x2})));
    const std::int64_t maxX =
        std::min<std::int64_t>(width_ - 1, lastSample(std::max({x0, x1, x2})));
    const std::int64_t minY =
        std::max<std::int64_t>(band.firstRow, firstSample(std::min({y0, y1, y2})));
    const std::int64_t maxY =
        std::min<std::int64_t>(band.lastRow, lastSample(std::max({y0, y1, y2})));
    if (minX > maxX || minY > maxY) {
        return;
    }
    band.touched.minX = std::min(band.touched.minX, minX);
    band.touched.maxX = std::max(band.touched.maxX, maxX);
    band.touched.minY = std::min(band.touched.minY, minY);
    band.touched.maxY = std::max(band.touched.maxY, maxY);

    // Edge function of the side from (xa, ya) to (xb, yb) at the first
    // sample of the box, with its fill bias, and its steps per sample.
    const std::int64_t px = minX << SubpixelBits;
    const std::int64_t py = minY << SubpixelBits;
    const auto edgeAt = [&](std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb) {
        return (xb - xa) * (py - ya) - (yb - ya) * (px - xa) + FillBias(xb - xa, yb - ya);
    };
    std::int64_t e0Row = edgeAt(x1, y1, x2, y2); // opposite corner 0
    std::int64_t e1Row = edgeAt(x2, y2, x0, y0);
    std::int64_t e2Row = edgeAt(x0, y0, x1, y1);
    const std::int64_t e0StepX = -(y2 - y1) << SubpixelBits;
    const std::int64_t e1StepX = -(y0 - y2) << SubpixelBits;
    const std::int64_t e2StepX = -(y1 - y0) << SubpixelBits;
    const std::int64_t e0StepY = (x2 - x1) << SubpixelBits;
    const std::int64_t e1StepY = (x0 - x2) << SubpixelBits;
    const std::int64_t e2StepY = (x1 - x0) << SubpixelBits;

    // 1 / depth is affine across the screen: its plane through the corners,
    // in samples.
    const double fx0 = static_cast<double>(x0) / SubpixelSteps;
    const double fy0 = static_cast<double>(y0) / SubpixelSteps;
    const double fx1 = static_cast<double>(x1) / SubpixelSteps - fx0;
    const double fy1 = static_cast<double>(y1) / SubpixelSteps - fy0;
    const double fx2 = static_cast<double>(x2) / SubpixelSteps - fx0;
    const double fy2 = static_cast<double>(y2) / SubpixelSteps - fy0;
    const double inverseArea = 1.0 / (fx1 * fy2 - fy1 * fx2);
    const double wStepX = ((w1 - w0) * fy2 - (w2 - w0) * fy1) * inverseArea;
    const double wStepY = ((w2 - w0) * fx1 - (w1 - w0) * fx2) * inverseArea;
    double wRow = w0 + wStepX * (static_cast<double>(minX) - fx0) +
                  wStepY * (static_cast<double>(minY) - fy0);

    // An edge function divided by its side's length (in snapped units) and
    // the snapping scale is the distance from that side in samples.
    const bool edges = edgeWidth > 0.0;
    const auto inverseLength = [](std::int64_t dx, std::int64_t dy) {
        return 1.0 / (std::hypot(static_cast<double>(dx), static_cast<double>(dy)) * SubpixelSteps);
    };
    const double d0 = edges ? inverseLength(x2 - x1, y2 - y1) : 0.0;
    const double d1 = edges ? inverseLength(x0 - x2, y0 - y2) : 0.0;
    const double d2 = edges ? inverseLength(x1 - x0, y1 - y0) : 0.0;

    for (std::int64_t y = minY; y <= maxY; ++y) {
        std::int64_t e0 = e0Row;
        std::int64_t e1 = e1Row;
        std::int64_t e2 = e2Row;
        double w = wRow;
        const std::size_t rowStart = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        bool entered = false;
        for (std::int64_t x = minX; x <= maxX; ++x) {
            if ((e0 | e1 | e2) >= 0) {
                entered = true;
                const std::size_t at = rowStart + static_cast<std::size_t>(x);
                const auto depth = static_cast<float>(w);
                if (depth > depth_[at]) {
                    depth_[at] = depth;
                    std::uint32_t sample = id;
                    if (edges &&
                        std::min({static_cast<double>(e0) * d0, static_cast<double>(e1) * d1,
                                  static_cast<double>(e2) * d2}) < edgeWidth) {
                        sample |= EdgeBit;
                    }
                    ids_[at] = sample;
                }
            } else if (entered) {
                break; // a convex shape: nothing more in this row
            }
            e0 += e0StepX;
            e1 += e1StepX;
            e2 += e2StepX;
            w += wStepX;
        }
        e0Row += e0StepY;
        e1Row += e1StepY;
        e2Row += e2StepY;
        wRow += wStepY;
    }
}

double TShadedRenderer::DepthKey(TVector3 p) const noexcept {
    // p's depth less the reference, from p's own coordinates: the eye's
    // large coordinates would take p's digits away at a great distance.
    const double r = keyOffset_ - Dot(p, view_.Normal);
    // reference / depth - 1: affine on the screen as 1 / depth is, larger
    // nearer, and as precise as r however far the eye.
    return -r / (keyReference_ + r);
}

void TShadedRenderer::RasteriseClipped(std::span<const TVector3> corners,
                                       std::span<const double> depths, std::uint32_t id,
                                       double edgeWidth, TBand& band) {
    // Pass 1: cut away what lies closer to the eye than near_, in space.
    struct TSpacePoint {
        TVector3 p;
        double depth;
    };
    std::array<TSpacePoint, 4> triangle{};
    std::array<TSpacePoint, 8> cut{};
    for (std::size_t i = 0; i < 3; ++i) {
        triangle[i] = {corners[i], depths[i]};
    }
    const int cutCount = ClipPolygon(
        triangle.data(), 3, cut.data(), [&](const TSpacePoint& s) { return s.depth - near_; },
        [&](const TSpacePoint& a, const TSpacePoint& b, double t) {
            const TVector3 p{a.p.x + (b.p.x - a.p.x) * t, a.p.y + (b.p.y - a.p.y) * t,
                             a.p.z + (b.p.z - a.p.z) * t};
            return TSpacePoint{p, std::max(near_, DepthOf(view_, p))};
        });
    if (cutCount < 3) {
        return;
    }

    // Pass 2: onto the screen, then cut to the guard band there; the depth
    // key is affine on the screen, so it is cut along with x and y.
    std::array<TScreenVertex, 16> polygon{};
    std::array<TScreenVertex, 16> other{};
    for (int i = 0; i < cutCount; ++i) {
        const TSpacePoint& s = cut[static_cast<std::size_t>(i)];
        double column = 0.0;
        double row = 0.0;
        PictureCoords(view_, s.p, column, row);
        if (!std::isfinite(column) || !std::isfinite(row)) {
            return;
        }
        polygon[static_cast<std::size_t>(i)] = {ToSamples(column, factor_), ToSamples(row, factor_),
                                                DepthKey(s.p)};
    }
    int count = cutCount;
    const auto mix = [](const TScreenVertex& a, const TScreenVertex& b, double t) {
        return TScreenVertex{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.w + (b.w - a.w) * t};
    };
    const std::array<double TScreenVertex::*, 2> axes{&TScreenVertex::x, &TScreenVertex::y};
    for (const auto axis : axes) {
        for (const double sign : {1.0, -1.0}) {
            count = ClipPolygon(
                polygon.data(), count, other.data(),
                [&](const TScreenVertex& v) { return GuardSamples - sign * (v.*axis); }, mix);
            std::swap(polygon, other);
            if (count < 3) {
                return;
            }
        }
    }

    // Pass 3: the polygon as a fan.
    for (int i = 1; i + 1 < count; ++i) {
        RasteriseTriangle(polygon[0], polygon[static_cast<std::size_t>(i)],
                          polygon[static_cast<std::size_t>(i + 1)], id, edgeWidth, band);
    }
}

TShadedStats TShadedRenderer::Draw(std::span<const TVector3> vertices,
                                   std::span<const std::array<std::uint32_t, 3>> triangles,
                                   const TViewState& view, const TPictureOptions& options,
                                   TPicture& picture, TPaintList* paintList,
                                   std::span<const TVector3> normals) {
    const bool smooth = options.Shading == TShading::Smooth && normals.size() == vertices.size();
    TShadedStats stats;
    view_ = view;
    factor_ = std::clamp(options.Antialias, 1, MaxAntialias);
    width_ = picture.Width() * factor_;
    height_ = picture.Height() * factor_;
    near_ = std::max(MinNear, NearFraction * std::sqrt(Dot(view.Eye, view.Eye)));
    // The depth keys are taken about the depth of the origin's plane (or the
    // cut, when the origin is nearer than that).
    const double originDepth = Dot(view.Eye, view.Normal);
    keyReference_ = std::max(originDepth, near_);
    keyOffset_ = originDepth - keyReference_;
    const std::size_t faces = std::min(triangles.size(), MaxFaces);
    const std::size_t samples =
        static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);

    // Pass 1: the buffers, sized for this picture and cleared: only where
    // the last picture drew, when it had the same size.
    if (depth_.size() == samples && ids_.size() == samples && clearedWidth_ == width_) {
        for (std::int64_t y = touched_.minY; y <= touched_.maxY; ++y) {
            const auto from = static_cast<std::ptrdiff_t>(y * width_ + touched_.minX);
            const auto to = static_cast<std::ptrdiff_t>(y * width_ + touched_.maxX + 1);
            std::fill(depth_.begin() + from, depth_.begin() + to, NoDepth);
            std::fill(ids_.begin() + from, ids_.begin() + to, Empty);
        }
    } else {
        depth_.assign(samples, NoDepth);
        ids_.assign(samples, Empty);
        clearedWidth_ = width_;
    }
    touched_ = TSampleBox{};
    screen_.resize(vertices.size());
    depths_.resize(vertices.size());
    colours_.resize(2 * faces);
    lengths_.clear();

    // Pass 2: every vertex onto the supersampled grid, once.
    ForRanges(vertices.size(), threads_, MinItemsPerThread,
              [&](std::size_t, std::size_t begin, std::size_t end) {
                  for (std::size_t i = begin; i < end; ++i) {
                      const TVector3& p = vertices[i];
                      // A corner that is not finite makes the depth NaN, which keeps its
                      // triangles out below.
                      const double depth =
                          std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)
                              ? DepthOf(view, p)
                              : std::numeric_limits<double>::quiet_NaN();
                      depths_[i] = depth;
                      TScreenVertex& s = screen_[i];
                      if (depth >= near_) {
                          double column = 0.0;
                          double row = 0.0;
                          PictureCoords(view, vertices[i], column, row);
                          s = {ToSamples(column, factor_), ToSamples(row, factor_), DepthKey(p)};
                      } else {
                          // Marks the vertex for the clipping path: outside the guard.
                          s = {std::numeric_limits<double>::infinity(), 0.0, 0.0};
                      }
                  }
              });
    const auto valid = [&](const std::array<std::uint32_t, 3>& t) {
        return t[0] < vertices.size() && t[1] < vertices.size() && t[2] < vertices.size();
    };

    // Pass 3: whether to draw edges. The median of the first sides' lengths
    // on screen, over an even spread of the triangles in front of the eye.
    const std::size_t stride = std::max<std::size_t>(1, faces / MedianSamples);
    for (std::size_t f = 0; f < faces; f += stride) {
        const auto& t = triangles[f];
        if (!valid(t) || depths_[t[0]] < near_ || depths_[t[1]] < near_) {
            continue;
        }
        const TScreenVertex& a = screen_[t[0]];
        const TScreenVertex& b = screen_[t[1]];
        const double length = std::hypot(a.x - b.x, a.y - b.y) / factor_;
        if (std::isfinite(length)) {
            lengths_.push_back(static_cast<float>(length));
        }
    }
    if (!lengths_.empty()) {
        const auto middle = lengths_.begin() + static_cast<std::ptrdiff_t>(lengths_.size() / 2);
        std::nth_element(lengths_.begin(), middle, lengths_.end());
        stats.MedianEdgeLength = static_cast<double>(*middle);
    }
    stats.Edges = options.Edges == TEdgeMode::On ||
                  (options.Edges == TEdgeMode::Auto && stats.MedianEdgeLength >= AutoEdgeMinLength);
    const double edgeWidth = stats.Edges ? EdgeHalfWidth * factor_ : 0.0;

    // Pass 4: every face rasterised against the depth buffer, on several
    // threads, each over a band of rows of its own and every face in mesh
    // order: a sample sees the same faces in the same order whatever the
    // number of bands, so the picture does not depend on it. Both sides are
    // drawn; which one faces the eye only picks the colour (pass 5).
    const auto rasteriseBand = [&](TBand& band) {
        // A face reaching beyond these rows, by a sample to spare, has
        // nothing in the band (a corner cut at the eye or beyond the guard
        // band is not known here: such faces go through the clipping).
        const auto low = static_cast<double>(band.firstRow) - 1.0;
        const auto high = static_cast<double>(band.lastRow) + 1.0;
        for (std::size_t f = 0; f < faces; ++f) {
            if (f % TrianglesPerStopCheck == 0 && StopRequested()) {
                return;
            }
            const auto& t = triangles[f];
            if (!valid(t)) {
                continue;
            }
            const double d0 = depths_[t[0]];
            const double d1 = depths_[t[1]];
            const double d2 = depths_[t[2]];
            if (std::isnan(d0) || std::isnan(d1) || std::isnan(d2) ||
                (d0 < near_ && d1 < near_ && d2 < near_)) {
                continue; // a corner not finite, or wholly behind the cut
            }
            ++band.rasterised;
            const auto id = static_cast<std::uint32_t>(f);
            const TScreenVertex& a = screen_[t[0]];
            const TScreenVertex& b = screen_[t[1]];
            const TScreenVertex& c = screen_[t[2]];
            if (std::min({d0, d1, d2}) >= near_ && InsideGuard(a.x, a.y) && InsideGuard(b.x, b.y) &&
                InsideGuard(c.x, c.y)) [[likely]] {
                if (std::max({a.y, b.y, c.y}) < low || std::min({a.y, b.y, c.y}) > high) {
                    continue;
                }
                RasteriseTriangle(a, b, c, id, edgeWidth, band);
            } else {
                const std::array<TVector3, 3> corners{vertices[t[0]], vertices[t[1]],
                                                      vertices[t[2]]};
                const std::array<double, 3> cornerDepths{d0, d1, d2};
                RasteriseClipped(corners, cornerDepths, id, edgeWidth, band);
            }
        }
    };
    // Bands of at least MinBandRows rows, so that a small picture is not
    // split into slivers, and only for a mesh large enough to pay for the
    // threads.
    const int bandCount =
        faces < MinFacesForBands
            ? 1
            : std::max(1, std::min(threads_, static_cast<int>(height_ / MinBandRows)));
    std::vector<TBand>& bands = bands_;
    bands.assign(static_cast<std::size_t>(bandCount), TBand{});
    for (int i = 0; i < bandCount; ++i) {
        bands[static_cast<std::size_t>(i)].firstRow =
            static_cast<std::int64_t>(height_) * i / bandCount;
        bands[static_cast<std::size_t>(i)].lastRow =
            static_cast<std::int64_t>(height_) * (i + 1) / bandCount - 1;
    }
    RunOnThreads(bands, rasteriseBand);
    // What the bands reached, before a stop may end the picture: the next
    // one must clear it.
    for (const TBand& band : bands) {
        touched_.minX = std::min(touched_.minX, band.touched.minX);
        touched_.maxX = std::max(touched_.maxX, band.touched.maxX);
        touched_.minY = std::min(touched_.minY, band.touched.minY);
        touched_.maxY = std::max(touched_.maxY, band.touched.maxY);
    }
    ThrowIfStopRequested();
    stats.Rasterised = bands[0].rasterised;

    // Pass 5: the faces that left a sample, and only those, shaded.
    visible_.assign(faces, 0);
    for (std::int64_t y = touched_.minY; y <= touched_.maxY; ++y) {
        const std::uint32_t* row = ids_.data() + static_cast<std::size_t>(y * width_);
        for (std::int64_t x = touched_.minX; x <= touched_.maxX; ++x) {
            const std::uint32_t id = row[x];
            if (id != Empty && visible_[id & ~EdgeBit] == 0) {
                visible_[id & ~EdgeBit] = 1;
                ++stats.Visible;
            }
        }
    }
    ForRanges(faces, threads_, MinItemsPerThread,
              [&](std::size_t, std::size_t begin, std::size_t end) {
                  for (std::size_t f = begin; f < end; ++f) {
                      if (visible_[f] == 0) {
                          continue;
                      }
                      const auto& t = triangles[f];
                      const TVector3& p0 = vertices[t[0]];
                      const TVector3& p1 = vertices[t[1]];
                      const TVector3& p2 = vertices[t[2]];
                      const TVector3 centre{(p0.x + p1.x + p2.x) / 3.0, (p0.y + p1.y + p2.y) / 3.0,
                                            (p0.z + p1.z + p2.z) / 3.0};
                      const TColor shade =
                          FaceShade(Cross(Minus(p1, p0), Minus(p2, p0)), Minus(view.Eye, centre));
                      colours_[2 * f] = Packed(shade);
                      if (stats.Edges) {
                          colours_[2 * f + 1] = Packed(ScaledColour(shade, EdgeShade));
                      }
                  }
              });

    // Pass 6: each pixel the mean of its samples, written row by row, in
    // bands of rows on threads; away from everything drawn, the background
    // at once. The picture is told of the one colour that matters to it,
    // the marker, once the bands are done.
    const std::uint32_t background = Packed(BackgroundColor);
    const auto perPixel = static_cast<std::uint32_t>(factor_ * factor_);
    const std::size_t rowSamples = static_cast<std::size_t>(width_);
    const auto k = static_cast<std::size_t>(factor_);
    const std::int64_t firstX = touched_.minX / factor_;
    const std::int64_t lastX = touched_.maxX / factor_;
    std::array<bool, 64> leftMarker{};
    const std::size_t resolveParts = ForRanges(
        static_cast<std::size_t>(picture.Height()),
        samples < MinSamplesForThreads ? 1 : std::min(threads_, 64), MinRowsPerThread,
        [&](std::size_t part, std::size_t begin, std::size_t end) {
            for (int y = static_cast<int>(begin); y < static_cast<int>(end); ++y) {
                std::uint8_t* row = picture.RowToDraw(y);
                const std::size_t firstRow = static_cast<std::size_t>(y) * k;
                const bool drawnRow = y >= touched_.minY / factor_ && y <= touched_.maxY / factor_;
                for (int x = 0; x < picture.Width(); ++x) {
                    if (!drawnRow || x < firstX || x > lastX) {
                        PutPixel(row, x, BackgroundColor);
                        continue;
                    }
                    std::uint32_t red = 0;
                    std::uint32_t green = 0;
                    std::uint32_t blue = 0;
                    const std::size_t firstColumn = static_cast<std::size_t>(x) * k;
                    for (std::size_t sy = 0; sy < k; ++sy) {
                        const std::uint32_t* sample =
                            ids_.data() + (firstRow + sy) * rowSamples + firstColumn;
                        for (std::size_t sx = 0; sx < k; ++sx) {
                            const std::uint32_t id = sample[sx];
                            std::uint32_t colour =
                                id == Empty ? background
                                            : colours_[2 * std::size_t{id & ~EdgeBit} + (id >> 31)];
                            if (smooth && id != Empty && (id & EdgeBit) == 0) {
                                colour = SmoothColour(vertices, triangles, normals, id,
                                                      static_cast<double>(firstColumn + sx),
                                                      static_cast<double>(firstRow + sy));
                            }
                            red += colour >> 16;
                            green += (colour >> 8) & 0xFFU;
                            blue += colour & 0xFFU;
                        }
                    }
                    // Rounded to the nearest level.
                    const TColor mean{static_cast<std::uint8_t>((red + perPixel / 2) / perPixel),
                                      static_cast<std::uint8_t>((green + perPixel / 2) / perPixel),
                                      static_cast<std::uint8_t>((blue + perPixel / 2) / perPixel)};
                    PutPixel(row, x, mean);
                    leftMarker[part] = leftMarker[part] || mean == MarkerColor;
                }
            }
        });
    for (std::size_t part = 0; part < resolveParts; ++part) {
        if (leftMarker[part]) {
            picture.Drew(MarkerColor);
        }
    }
    picture.Drew(BackgroundColor);
    // Pass 7: the visible faces for the vector files, farthest first.
    if (paintList != nullptr) {
        paintList->Width = picture.Width();
        paintList->Height = picture.Height();
        paintList->Background = BackgroundColor;
        paintList->Triangles.clear();
        struct TOrdered {
            double depth;
            std::uint32_t face;
        };
        std::vector<TOrdered> order;
        for (std::size_t f = 0; f < faces; ++f) {
            if (visible_[f] == 0) {
                continue;
            }
            const auto& t = triangles[f];
            if (std::min({depths_[t[0]], depths_[t[1]], depths_[t[2]]}) < near_) {
                continue;
            }
            order.push_back(
                {depths_[t[0]] + depths_[t[1]] + depths_[t[2]], static_cast<std::uint32_t>(f)});
        }
        std::sort(order.begin(), order.end(), [](const TOrdered& a, const TOrdered& b) {
            return a.depth != b.depth ? a.depth > b.depth : a.face < b.face;
        });
        paintList->Triangles.reserve(order.size());
        for (const TOrdered& o : order) {
            const auto& t = triangles[o.face];
            TPaintedTriangle painted;
            for (std::size_t i = 0; i < 3; ++i) {
                const TScreenVertex& s = screen_[t[i]];
                painted.Corners[i] = {FromSamples(s.x, factor_), FromSamples(s.y, factor_)};
            }
            const std::uint32_t c = colours_[2 * std::size_t{o.face}];
            painted.Fill = {static_cast<std::uint8_t>(c >> 16),
                            static_cast<std::uint8_t>((c >> 8) & 0xFFU),
                            static_cast<std::uint8_t>(c & 0xFFU)};
            painted.Outline = stats.Edges;
            paintList->Triangles.push_back(painted);
        }
    }
    return stats;
}

std::uint64_t ShadedPictureBytes(int width, int height, int antialias) noexcept {
    const auto factor = static_cast<std::uint64_t>(std::clamp(antialias, 1, MaxAntialias));
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(width, 0)) *
                                 static_cast<std::uint64_t>(std::max(height, 0));
    // The picture's three bytes a pixel; a depth and a face id a sample.
    return 3 * pixels + pixels * factor * factor * (sizeof(float) + sizeof(std::uint32_t));
}

std::optional<std::string> CheckShadedMemory(std::uint64_t bytes, std::uint64_t budget) {
    return MemoryRefusal("shaded picture", bytes, budget, "use a smaller size or antialias");
}

} // namespace zeroset
