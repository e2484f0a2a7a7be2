#include "surface/MeshWriters.h"

#include "common/StopRequest.h"
#include "common/Vector.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace zeroset {

namespace {

// Triangles or vertices written between two looks at the stop request.
constexpr std::size_t ItemsPerStopCheck = std::size_t{1} << 16;

// Collects the bytes in a large buffer and hands it to the stream when full.
class TByteSink {
public:
    explicit TByteSink(std::ostream& out) : out_(out) { buffer_.reserve(Capacity); }

    void Bytes(const char* data, std::size_t count) {
        if (buffer_.size() + count > Capacity) {
            Flush();
        }
        buffer_.insert(buffer_.end(), data, data + count);
    }
    void Text(std::string_view text) { Bytes(text.data(), text.size()); }
    // The shortest text that reads back as the same value (or an integer).
    template <typename T>
    void Number(T value) {
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value);
        Bytes(text, static_cast<std::size_t>(result.ptr - text));
    }
    void LittleEndian32(std::uint32_t value) {
        const char bytes[4] = {char(value & 0xff), char((value >> 8) & 0xff),
                               char((value >> 16) & 0xff), char((value >> 24) & 0xff)};
        Bytes(bytes, 4);
    }
    void Float(float value) { LittleEndian32(std::bit_cast<std::uint32_t>(value)); }
    void Flush() {
        if (!buffer_.empty()) {
            out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
            buffer_.clear();
        }
    }

private:
    static constexpr std::size_t Capacity = std::size_t{1} << 20;
    std::ostream& out_;
    std::vector<char> buffer_;
};

void CheckStop(std::size_t item) {
    if (item % ItemsPerStopCheck == 0) {
        ThrowIfStopRequested();
    }
}

TVector3 Scaled(const TVector3& p, double scale) {
    return {p.x * scale, p.y * scale, p.z * scale};
}

// (b - a) x (c - a): twice the area, along the normal.
TVector3 AreaNormal(const TVector3& a, const TVector3& b, const TVector3& c) {
    return Cross(Minus(b, a), Minus(c, a));
}

void WriteStlBinary(const TMesh& mesh, double scale, TByteSink& sink) {
    char header[80];
    std::memset(header, ' ', sizeof header);
    constexpr std::string_view Title = "zeroset mesh, binary STL";
    std::memcpy(header, Title.data(), Title.size());
    sink.Bytes(header, sizeof header);
    sink.LittleEndian32(static_cast<std::uint32_t>(mesh.triangles.size()));
    // One facet's 50 bytes are put together first and handed on at once:
    // the normal, the three corners, and an attribute count of 0.
    char facet[50] = {};
    const auto put = [&facet](std::size_t at, const TVector3& p) {
        for (const double coordinate : {p.x, p.y, p.z}) {
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(static_cast<float>(coordinate));
            for (std::size_t byte = 0; byte < 4; ++byte) {
                facet[at++] = static_cast<char>((bits >> (8 * byte)) & 0xff);
            }
        }
    };
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        CheckStop(t);
        const auto& triangle = mesh.triangles[t];
        const TVector3 a = Scaled(mesh.vertices[triangle[0]], scale);
        const TVector3 b = Scaled(mesh.vertices[triangle[1]], scale);
        const TVector3 c = Scaled(mesh.vertices[triangle[2]], scale);
        put(0, Unit(AreaNormal(a, b, c)));
        put(12, a);
        put(24, b);
        put(36, c);
        sink.Bytes(facet, sizeof facet);
    }
}

void WriteFloatTriple(const TVector3& p, TByteSink& sink) {
    sink.Number(static_cast<float>(p.x));
    sink.Text(" ");
    sink.Number(static_cast<float>(p.y));
    sink.Text(" ");
    sink.Number(static_cast<float>(p.z));
    sink.Text("\n");
}

void WriteStlAscii(const TMesh& mesh, double scale, TByteSink& sink) {
    sink.Text("solid zeroset\n");
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        CheckStop(t);
        const auto& triangle = mesh.triangles[t];
        const TVector3 a = Scaled(mesh.vertices[triangle[0]], scale);
        const TVector3 b = Scaled(mesh.vertices[triangle[1]], scale);
        const TVector3 c = Scaled(mesh.vertices[triangle[2]], scale);
        sink.Text("facet normal ");
        WriteFloatTriple(Unit(AreaNormal(a, b, c)), sink);
        sink.Text("outer loop\n");
        for (const TVector3& p : {a, b, c}) {
            sink.Text("vertex ");
            WriteFloatTriple(p, sink);
        }
        sink.Text("endloop\nendfacet\n");
    }
    sink.Text("endsolid zeroset\n");
}

// Per vertex, the mesh's own normal (from F's gradient) where it has one.
// Elsewhere the sum of the area normals of its triangles: weighted by area,
// so small slivers barely turn it; where that sum vanishes too (sheets
// meeting at a point from opposite sides) one triangle's normal stands in.
std::vector<TVector3> VertexNormals(const TMesh& mesh) {
    const bool given = mesh.normals.size() == mesh.vertices.size();
    if (given &&
        std::find(mesh.normals.begin(), mesh.normals.end(), TVector3{}) == mesh.normals.end()) {
        return mesh.normals;
    }
    std::vector<TVector3> sums(mesh.vertices.size());
    for (const auto& triangle : mesh.triangles) {
        const TVector3 n = AreaNormal(mesh.vertices[triangle[0]], mesh.vertices[triangle[1]],
                                      mesh.vertices[triangle[2]]);
        for (const std::uint32_t v : triangle) {
            sums[v] = {sums[v].x + n.x, sums[v].y + n.y, sums[v].z + n.z};
        }
    }
    for (const auto& triangle : mesh.triangles) {
        for (const std::uint32_t v : triangle) {
            if (sums[v] == TVector3{}) {
                sums[v] = AreaNormal(mesh.vertices[triangle[0]], mesh.vertices[triangle[1]],
                                     mesh.vertices[triangle[2]]);
            }
        }
    }
    for (std::size_t v = 0; v < sums.size(); ++v) {
        sums[v] = given && mesh.normals[v] != TVector3{} ? mesh.normals[v] : Unit(sums[v]);
    }
    return sums;
}

// The box of the mesh's vertices: for a closed mesh, the box its caps lie in.
struct TBounds {
    TVector3 low;
    TVector3 high;
};

TBounds BoundsOf(const TMesh& mesh) {
    TBounds bounds{
        {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
         std::numeric_limits<double>::infinity()},
        {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
         -std::numeric_limits<double>::infinity()}};
    for (const TVector3& v : mesh.vertices) {
        bounds.low = {std::min(bounds.low.x, v.x), std::min(bounds.low.y, v.y),
                      std::min(bounds.low.z, v.z)};
        bounds.high = {std::max(bounds.high.x, v.x), std::max(bounds.high.y, v.y),
                       std::max(bounds.high.z, v.z)};
    }
    return bounds;
}

// Whether the triangle lies in a face of the box: its corners share one
// coordinate, and that is the box's bound, as a cap's corners do.
bool InABoxFace(const TBounds& box, const TVector3& a, const TVector3& b, const TVector3& c) {
    const auto in = [](double p, double q, double r, double low, double high) {
        return p == q && q == r && (p == low || p == high);
    };
    return in(a.x, b.x, c.x, box.low.x, box.high.x) || in(a.y, b.y, c.y, box.low.y, box.high.y) ||
           in(a.z, b.z, c.z, box.low.z, box.high.z);
}

// The normals of the corners of an OBJ file: vertex v's normal is number v,
// and the extra normals after them stand in at corners where the vertex's
// own would be wrong for the face.
struct TCornerNormals {
    std::vector<TVector3> extra;
    std::vector<std::array<std::uint64_t, 3>> corners; // per triangle, 0-based
};

// Per corner, the vertex's normal, or the face's own unit normal:
//  - on a face in a face of the mesh's box (a closed mesh's cap), whose
//    corners on its rim are vertices of the surface as well and carry its
//    normal;
//  - where the vertex's normal does not point to the face's side: at a
//    singular point (a cone's tip, where sheets cross) the gradient of the
//    samples says little about the faces around it.
// A face without area keeps its vertices' normals. Equal stand-ins are
// written once.
// How far a vertex's unit normal must lean to a face's side (the cosine of
// the angle between them) to stand for it: a little more than the rounding
// of the single-precision text can take away.
constexpr double MinLean = 1e-6;

TCornerNormals CornerNormals(const TMesh& mesh, const std::vector<TVector3>& normals) {
    TCornerNormals out;
    out.corners.reserve(mesh.triangles.size());
    std::map<std::array<std::uint64_t, 3>, std::uint64_t> written;
    const TBounds box = BoundsOf(mesh);
    for (const auto& triangle : mesh.triangles) {
        const TVector3& a = mesh.vertices[triangle[0]];
        const TVector3& b = mesh.vertices[triangle[1]];
        const TVector3& c = mesh.vertices[triangle[2]];
        const TVector3 face = Unit(AreaNormal(a, b, c));
        const bool cap = face != TVector3{} && InABoxFace(box, a, b, c);
        std::array<std::uint64_t, 3> corner{triangle[0], triangle[1], triangle[2]};
        for (std::size_t i = 0; i < 3; ++i) {
            const TVector3& own = normals[triangle[i]];
            if (face == TVector3{} || own == face || (!cap && Dot(own, face) > MinLean)) {
                continue;
            }
            const std::array<std::uint64_t, 3> key{std::bit_cast<std::uint64_t>(face.x),
                                                   std::bit_cast<std::uint64_t>(face.y),
                                                   std::bit_cast<std::uint64_t>(face.z)};
            const auto [at, added] = written.try_emplace(key, normals.size() + out.extra.size());
            if (added) {
                out.extra.push_back(face);
            }
            corner[i] = at->second;
        }
        out.corners.push_back(corner);
    }
    return out;
}

void WriteObj(const TMesh& mesh, double scale, TByteSink& sink) {
    sink.Text("# zeroset mesh: ");
    sink.Number(mesh.vertices.size());
    sink.Text(" vertices, ");
    sink.Number(mesh.triangles.size());
    sink.Text(" triangles\n");
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        CheckStop(v);
        const TVector3 p = Scaled(mesh.vertices[v], scale);
        sink.Text("v ");
        sink.Number(p.x);
        sink.Text(" ");
        sink.Number(p.y);
        sink.Text(" ");
        sink.Number(p.z);
        sink.Text("\n");
    }
    const std::vector<TVector3> normals = VertexNormals(mesh);
    const TCornerNormals corners = CornerNormals(mesh, normals);
    for (const std::vector<TVector3>* list : {&normals, &corners.extra}) {
        for (std::size_t v = 0; v < list->size(); ++v) {
            CheckStop(v);
            sink.Text("vn ");
            WriteFloatTriple((*list)[v], sink);
        }
    }
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        CheckStop(t);
        sink.Text("f");
        for (std::size_t i = 0; i < 3; ++i) {
            sink.Text(" ");
            sink.Number(std::uint64_t{mesh.triangles[t][i]} + 1);
            sink.Text("//");
            sink.Number(corners.corners[t][i] + 1);
        }
        sink.Text("\n");
    }
}

void WritePly(const TMesh& mesh, double scale, TByteSink& sink) {
    // Readers take "int" indices most widely; only a mesh beyond its range
    // needs "uint", and the bytes are the same either way.
    const bool intIndices =
        mesh.vertices.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    sink.Text("ply\nformat binary_little_endian 1.0\ncomment zeroset mesh\nelement vertex ");
    sink.Number(mesh.vertices.size());
    sink.Text("\nproperty float x\nproperty float y\nproperty float z\nelement face ");
    sink.Number(mesh.triangles.size());
    sink.Text(intIndices ? "\nproperty list uchar int vertex_indices\nend_header\n"
                         : "\nproperty list uchar uint vertex_indices\nend_header\n");
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        CheckStop(v);
        const TVector3 p = Scaled(mesh.vertices[v], scale);
        sink.Float(static_cast<float>(p.x));
        sink.Float(static_cast<float>(p.y));
        sink.Float(static_cast<float>(p.z));
    }
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        CheckStop(t);
        const char count = 3;
        sink.Bytes(&count, 1);
        for (const std::uint32_t v : mesh.triangles[t]) {
            sink.LittleEndian32(v);
        }
    }
}

} // namespace

std::optional<TMeshFormat> MeshFormatOf(std::string_view fileName, bool ascii) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) {
        return std::nullopt;
    }
    std::string extension(fileName.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "stl") {
        return ascii ? TMeshFormat::StlAscii : TMeshFormat::StlBinary;
    }
    if (extension == "obj") {
        return TMeshFormat::Obj;
    }
    if (extension == "ply") {
        return TMeshFormat::Ply;
    }
    return std::nullopt;
}

void WriteMesh(const TMesh& mesh, TMeshFormat format, double scale, std::ostream& out) {
    TByteSink sink(out);
    switch (format) {
    case TMeshFormat::StlBinary:
        WriteStlBinary(mesh, scale, sink);
        break;
    case TMeshFormat::StlAscii:
        WriteStlAscii(mesh, scale, sink);
        break;
    case TMeshFormat::Obj:
        WriteObj(mesh, scale, sink);
        break;
    case TMeshFormat::Ply:
        WritePly(mesh, scale, sink);
        break;
    }
    sink.Flush();
}

namespace {

// value rounded to two significant digits, down or up, as text such as
// "1.7e+38": the bound a user can type and have it hold.
std::string TwoDigits(double value, bool up) {
    int exponent = static_cast<int>(std::floor(std::log10(value)));
    double digits = value / std::pow(10.0, exponent - 1);
    // log10 and pow may land a step off: keep digits within 10 .. 99.
    if (digits >= 100.0) {
        digits /= 10.0;
        ++exponent;
    } else if (digits < 10.0) {
        digits *= 10.0;
        --exponent;
    }
    int whole = static_cast<int>(up ? std::ceil(digits) : std::floor(digits));
    if (whole >= 100) {
        whole = 10;
        ++exponent;
    }
    // Integers only: their text does not depend on the locale.
    std::array<char, 32> text{};
    const int length = std::snprintf(text.data(), text.size(), "%d.%de%c%02d", whole / 10,
                                     whole % 10, exponent < 0 ? '-' : '+', std::abs(exponent));
    return std::string(static_cast<const char*>(text.data()),
                       static_cast<std::size_t>(std::clamp(length, 0, 31)));
}

std::string ShortestText(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

} // namespace

std::optional<std::string> CheckMeshScale(const TMesh& mesh, TMeshFormat format, double scale) {
    const bool singles = format != TMeshFormat::Obj;
    const double largest =
        singles ? double(std::numeric_limits<float>::max()) : std::numeric_limits<double>::max();
    const double smallest =
        singles ? double(std::numeric_limits<float>::min()) : std::numeric_limits<double>::min();
    double magnitude = 0.0;
    TVector3 low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity()};
    TVector3 high{-low.x, -low.y, -low.z};
    for (const TVector3& v : mesh.vertices) {
        if (!(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))) {
            continue;
        }
        magnitude = std::max({magnitude, std::abs(v.x), std::abs(v.y), std::abs(v.z)});
        low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
        high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
    }
    std::string refusal = "--scale ";
    refusal.append(ShortestText(scale));
    // Beyond the range when the scaled coordinate rounds to infinity in the
    // format: from 2^128 - 2^103 up in single precision (halfway past the
    // largest float), beyond the double range in double.
    constexpr double SingleOverflow = 0x1.ffffffp+127;
    const double scaled = magnitude * scale;
    const bool beyond = singles ? !(scaled < SingleOverflow) : std::isinf(scaled);
    if (beyond) {
        refusal.append(" would take the mesh's coordinates beyond the range of the file's "
                       "numbers; the largest usable --scale for this mesh is ");
        refusal.append(TwoDigits(largest / magnitude, false));
        refusal.append(".");
        return refusal;
    }
    // The shortest side of the box that has a length at all.
    double shortest = std::numeric_limits<double>::infinity();
    for (const double side : {high.x - low.x, high.y - low.y, high.z - low.z}) {
        if (side > 0.0) {
            shortest = std::min(shortest, side);
        }
    }
    if (std::isfinite(shortest) && shortest * scale < smallest) {
        refusal.append(" would shrink the mesh below the smallest numbers of the file; the "
                       "smallest usable --scale for this mesh is ");
        refusal.append(TwoDigits(smallest / shortest, true));
        refusal.append(".");
        return refusal;
    }
    return std::nullopt;
}

} // namespace zeroset
