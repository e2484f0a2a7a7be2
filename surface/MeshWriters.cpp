#include "surface/MeshWriters.h"

#include "common/StopRequest.h"
#include "common/Vector.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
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
    for (std::size_t v = 0; v < normals.size(); ++v) {
        CheckStop(v);
        sink.Text("vn ");
        WriteFloatTriple(normals[v], sink);
    }
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        CheckStop(t);
        sink.Text("f");
        for (const std::uint32_t v : mesh.triangles[t]) {
            const std::uint64_t index = std::uint64_t{v} + 1;
            sink.Text(" ");
            sink.Number(index);
            sink.Text("//");
            sink.Number(index);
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

} // namespace zeroset
