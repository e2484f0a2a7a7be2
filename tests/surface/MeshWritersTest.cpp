/*
 * Tests the mesh writers from three sides: exact bytes and text for one triangle, whole surfaces
 * built from formulas and read back by admesh, tinyobjloader or the small readers here, and the
 * scales that CheckMeshScale accepts or refuses. The surface tests share a fixture that builds a
 * mesh from a formula, and files it writes for outside readers stay in the temporary directory
 * until the test ends. One table of closed surfaces feeds both the admesh and the tinyobjloader
 * test. Tests that need admesh skip themselves where the command is not found, and the
 * tinyobjloader test is compiled only where its macro is defined.
 */
#include "surface/MeshWriters.h"

#include "common/StopRequest.h"
#include "tests/support/TestSupport.h"
#include "tests/surface/MeshTestSupport.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef ZEROSET_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

namespace zeroset {
namespace {

using test::Box;

// The bytes a writer would put in a file, kept in memory. A std::string holds zero bytes too, so
// the binary formats come back whole.
std::string Written(const TMesh& mesh, TMeshFormat format, double scale) {
    std::ostringstream out;
    WriteMesh(mesh, format, scale, out);
    return out.str();
}

// One triangle in the plane z = 0, counter-clockwise seen from above.
TMesh OneTriangle() {
    TMesh mesh;
    // The third corner sits at z = 0.25, so the normal has two non-zero components of different
    // size and sign, and a writer that swapped or dropped one would be noticed.
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.25}};
    mesh.triangles = {{0, 1, 2}};
    return mesh;
}

// The expected bytes are made by shifting the bit pattern, lowest byte first, so they do not
// depend on the byte order of the machine. For example 2.0f has the bits 0x40000000 and gives 00
// 00 00 40.
std::string LittleEndian(std::initializer_list<float> values) {
    std::string bytes;
    for (const float value : values) {
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        for (int b = 0; b < 4; ++b) {
            bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xff));
        }
    }
    return bytes;
}

TEST(MeshWriters, OneTriangleInEveryFormat) {
    const TMesh mesh = OneTriangle();
    // (1, 0, 0) x (0, 1, 0.25) = (0, -0.25, 1), of length sqrt(1.0625).
    const float ny = static_cast<float>(-0.25 / std::sqrt(1.0625));
    const float nz = static_cast<float>(1 / std::sqrt(1.0625));

    // The scale of 2 multiplies positions only: (0, 1, 0.25) becomes (0, 2, 0.5), while the normal
    // stays a unit vector in each format.
    const std::string stl = Written(mesh, TMeshFormat::StlBinary, 2.0);
    // A binary STL has an 80-byte header, a 4-byte facet count and 50 bytes per facet: twelve
    // floats and a 2-byte attribute. One facet makes 134 bytes.
    ASSERT_EQ(stl.size(), 84U + 50U);
    // ASCII STL files begin with this word, and readers may tell the two kinds apart by it, so a
    // binary header must not start the same way.
    EXPECT_NE(stl.substr(0, 5), "solid");
    // The length is passed explicitly because the literal contains zero bytes, at the first of
    // which the string would otherwise end.
    EXPECT_EQ(stl.substr(80, 4), std::string("\x01\0\0\0", 4));
    // The normal comes first, then the three corners in the triangle's order. These 48 bytes end
    // at 132, where the attribute starts.
    EXPECT_EQ(stl.substr(84, 48), LittleEndian({0, ny, nz, 0, 0, 0, 2, 0, 0, 0, 2, 0.5f}));
    EXPECT_EQ(stl.substr(132), std::string(2, '\0'));

    // The normal's components as the shortest texts that read back as the
    // same floats.
    EXPECT_EQ(Written(mesh, TMeshFormat::StlAscii, 2.0),
              "solid zeroset\nfacet normal 0 -0.24253562 0.9701425\nouter loop\n"
              "vertex 0 0 0\nvertex 2 0 0\nvertex 0 2 0.5\nendloop\nendfacet\n"
              "endsolid zeroset\n");
    // OneTriangle sets only vertices and triangles, yet the file has a normal per vertex, here the
    // face's own three times. OBJ counts from 1, so corner 0 appears as 1//1.
    EXPECT_EQ(Written(mesh, TMeshFormat::Obj, 2.0),
              "# zeroset mesh: 3 vertices, 1 triangles\nv 0 0 0\nv 2 0 0\nv 0 2 0.5\n"
              "vn 0 -0.24253562 0.9701425\nvn 0 -0.24253562 0.9701425\n"
              "vn 0 -0.24253562 0.9701425\nf 1//1 2//2 3//3\n");

    const std::string ply = Written(mesh, TMeshFormat::Ply, 2.0);
    const std::string header = "ply\nformat binary_little_endian 1.0\ncomment zeroset mesh\n"
                               "element vertex 3\nproperty float x\nproperty float y\n"
                               "property float z\nelement face 1\n"
                               "property list uchar int vertex_indices\nend_header\n";
    // The data follows the header without a gap: the vertices' floats, then for each face a
    // one-byte corner count and three 4-byte indices, which count from 0 here, unlike in OBJ.
    EXPECT_EQ(ply, header + LittleEndian({0, 0, 0, 2, 0, 0, 0, 2, 0.5f}) + "\x03" +
                       std::string("\0\0\0\0\x01\0\0\0\x02\0\0\0", 12));
}

TEST(MeshWriters, FormatFollowsTheExtension) {
    struct TRow {
        const char* name;
        bool ascii;
        std::optional<TMeshFormat> format;
    };
    // The case of the extension does not matter, and the ASCII flag picks between the two STL
    // kinds. Only the text after the last dot of the file name counts, so a dot in a directory
    // name is no extension, and a bare "stl" has none.
    const TRow rows[] = {
        {"part.stl", false, TMeshFormat::StlBinary},
        {"PART.STL", true, TMeshFormat::StlAscii},
        {"a/b.c/mesh.obj", false, TMeshFormat::Obj},
        {"mesh.Ply", false, TMeshFormat::Ply},
        {"mesh.stl.bak", false, std::nullopt},
        {"stl", false, std::nullopt},
        {"mesh.", false, std::nullopt},
        {"mesh.bmp", false, std::nullopt},
    };
    for (const TRow& row : rows) {
        EXPECT_EQ(MeshFormatOf(row.name, row.ascii), row.format) << row.name;
    }
}

TEST(MeshWriters, AStopRequestEndsTheWriting) {
    TMesh mesh;
    mesh.vertices.assign(3, TVector3{});
    // 131072 triangles that all share three vertices: enough facets that a writer which looks for
    // a stop request only now and then still gets to look.
    mesh.triangles.assign(1 << 17, {0, 1, 2});
    // The request is raised before the writing starts, so the test needs no second thread and no
    // timing.
    RequestStop();
    std::ostringstream out;
    EXPECT_THROW(WriteMesh(mesh, TMeshFormat::StlBinary, 1.0, out), TJobStopped);
    // EXPECT_THROW lets the test go on after a failure, so this line is reached then too. A
    // request left standing could stop the writing in later tests of the same process.
    ClearStopRequest();
}

// The written files of real surfaces, read back by programs and libraries of
// others.
class MeshFilesTest : public ::testing::Test {
protected:
    // Meshes the formula in a cube: the same bounds and the same number of nodal points serve all
    // three axes.
    static TMesh Build(const char* formula, double lower, double upper, int nodalPoints,
                       bool closed, bool normals = false) {
        SurfaceParams params = Box(lower, upper, lower, upper, lower, upper, nodalPoints);
        params.Formula = formula;
        TCompiledFormula compiled;
        // EXPECT and not ASSERT, here and below: googletest's fatal assertions return without a
        // value, which a function that returns a mesh cannot do.
        EXPECT_EQ(CompileFormula(formula, compiled), TFormulaError::None);
        TMeshOptions options;
        options.closed = closed;
        options.normals = normals;
        TMesh mesh;
        EXPECT_EQ(BuildMesh(params, compiled, options, mesh).error, TMeshError::None);
        return mesh;
    }

    std::string WriteFile(const TMesh& mesh, TMeshFormat format, const std::string& name) {
        // The process id keeps test processes that run at the same time from writing to each
        // other's files. Within one process the same name means the same path, and a later write
        // replaces the earlier file.
        const std::string path = (std::filesystem::path(::testing::TempDir()) /
                                  ("zeroset-" + std::to_string(getpid()) + "-" + name))
                                     .string();
        // Binary mode keeps line ends and data bytes as written. The stream closes when this
        // function returns, so its buffer is flushed before the caller hands the path to a reader.
        std::ofstream out(path, std::ios::binary);
        WriteMesh(mesh, format, 1.0, out);
        EXPECT_TRUE(out.good());
        paths_.push_back(path);
        return path;
    }

    // Runs after the test body even if an ASSERT left it early. A path that was written several
    // times is listed several times; removing it again fails, and that result is ignored.
    void TearDown() override {
        for (const std::string& path : paths_) {
            std::remove(path.c_str());
        }
    }

    std::vector<std::string> paths_;
};

// One surface to mesh. The bounds and the number of nodal points hold for each axis, as Build
// takes them.
struct TFileCase {
    const char* name;
    const char* formula;
    double lower;
    double upper;
    int nodalPoints;
    bool closed;
    // Zero leaves the number unchecked.
    int parts; // connected pieces
};

// Each of these must enclose a volume. The first two do so by themselves: the sphere's radius is
// 0.7, and the torus reaches 0.5 + 0.2 = 0.7 from its axis, both inside the box. The others run
// into the box and need the closed option to cap them; the last sphere has radius 1.2 in a box
// that ends at 1.
const TFileCase ClosedMeshes[] = {
    {"sphere", "x^2+y^2+z^2-0.49", -1, 1, 30, false, 1},
    {"torus", "(x^2+y^2+z^2+0.25-0.04)^2-(x^2+y^2)", -1, 1, 41, false, 1},
    {"default formula, closed", test::DefaultFormula, -1, 1, 30, true, 0},
    {"gyroid, closed", "sin(x)*cos(y)+sin(y)*cos(z)+sin(z)*cos(x)", -3.1416, 3.1416, 40, true, 0},
    {"Cayley cubic, closed", "4*(x^2+y^2+z^2)+16*x*y*z-1", -1.5, 1.5, 61, true, 0},
    {"cone, closed", "x^2+y^2-z^2", -1, 1, 21, true, 0},
    {"sphere leaving the box, closed", "x^2+y^2+z^2-1.44", -1, 1, 25, true, 1},
};

// admesh's report: the numbers after "label :" on the first line that has
// that label (at its start, or after a gap for the right-hand column).
std::vector<double> ReportNumbers(const std::string& report, const std::string& label) {
    // Reading numbers stops at the first text that is none, which keeps the columns apart. From
    // "Number of parts : 1  Volume : 1.43" the label "Number of parts" gives {1}, as reading ends
    // at the V, and "Volume" gives {1.43}.
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(label);
        if (at == 0 || (at != std::string::npos && line.compare(at - 2, 2, "  ") == 0)) {
            std::istringstream rest(line.substr(line.find(':', at + label.size()) + 1));
            std::vector<double> numbers;
            double number = 0;
            while (rest >> number) {
                numbers.push_back(number);
            }
            return numbers;
        }
    }
    // A label that is not found fails the test without ending it. The empty result also differs
    // from the {0} that callers compare with, so it cannot pass for a count of zero.
    ADD_FAILURE() << "no line " << label;
    return {};
}

// Returns what the command prints to standard output; callers add 2>&1 to get its error messages
// as well. The exit status is dropped, so a test has to judge by the text. If the pipe cannot be
// opened, the result is empty, as for a command that prints nothing.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* const pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t read = 0;
    // fread returns 0 at the end of the output or on an error. The count is passed to append
    // because the buffer has no terminating zero.
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, read);
    }
    pclose(pipe);
    return output;
}

// The shell's "command -v" succeeds just when it can find the name, and the redirections keep its
// answer out of the test's output.
bool HaveAdmesh() {
    return std::system("command -v admesh >/dev/null 2>&1") == 0;
}

// admesh finds every edge of each facet matched by exactly one other facet
// in the opposite direction, fixes nothing, reverses nothing, and computes
// the volume we do.
TEST_F(MeshFilesTest, AdmeshFindsClosedOrientedStl) {
    if (!HaveAdmesh()) {
        GTEST_SKIP() << "admesh is not installed (scripts/install-deps.sh installs it)";
    }
    for (const TFileCase& file : ClosedMeshes) {
        for (const TMeshFormat format : {TMeshFormat::StlBinary, TMeshFormat::StlAscii}) {
            const bool binary = format == TMeshFormat::StlBinary;
            SCOPED_TRACE(std::string(file.name) + (binary ? ", binary" : ", ASCII"));
            const TMesh mesh =
                Build(file.formula, file.lower, file.upper, file.nodalPoints, file.closed);
            // Without options admesh runs all its checks and repairs, so the report tells what it
            // had to change. The quotes keep a temporary path with spaces in one piece.
            const std::string report = RunCommand(
                "admesh '" + WriteFile(mesh, format, binary ? "b.stl" : "a.stl") + "' 2>&1");
            EXPECT_NE(report.find(binary ? "Binary STL file" : "ASCII STL file"), std::string::npos)
                << report;
            // The two numbers are the counts before and after admesh's processing, so both must
            // equal the number of triangles written. The same two columns give the {0, 0} below.
            EXPECT_EQ(ReportNumbers(report, "Number of facets"),
                      std::vector<double>(2, double(mesh.triangles.size())));
            for (const char* label :
                 {"Facets with 1 disconnected edge", "Facets with 2 disconnected edges",
                  "Facets with 3 disconnected edges", "Total disconnected facets"}) {
                EXPECT_EQ(ReportNumbers(report, label), std::vector<double>({0, 0})) << label;
            }
            // These rows have a single number, the repairs admesh made or the faults it met. Zero
            // throughout means the file needed no mending.
            for (const char* label :
                 {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added",
                  "Facets reversed", "Backwards edges", "Normals fixed"}) {
                EXPECT_EQ(ReportNumbers(report, label), std::vector<double>({0})) << label;
            }
            if (file.parts > 0) {
                EXPECT_EQ(ReportNumbers(report, "Number of parts").front(), file.parts);
            }
            // The tolerance is relative, one part in 10000, which leaves room for the rounding of
            // coordinates to single precision. If the triangles faced inward, the volume and with
            // it the tolerance would be negative, and the check would fail.
            const double volume = test::SignedVolume(mesh);
            EXPECT_NEAR(ReportNumbers(report, "Volume").front(), volume, 1e-4 * volume);
        }
    }
}

// An open surface: admesh's facets with disconnected edges count exactly the
// sides our census finds open.
TEST_F(MeshFilesTest, AdmeshCountsTheOpenSidesOfAnOpenSurface) {
    if (!HaveAdmesh()) {
        GTEST_SKIP() << "admesh is not installed (scripts/install-deps.sh installs it)";
    }
    const TMesh mesh = Build("x^2+y^2-z^2", -1, 1, 21, false);
    const std::size_t open = test::CountEdges(mesh).open.size();
    // Without an open side the comparison below could hold as 0 = 0 and show nothing.
    ASSERT_GT(open, 0U);
    // With --exact admesh only matches edges that agree exactly and does not go on to close gaps,
    // which would hide the open sides this test counts.
    const std::string report = RunCommand(
        "admesh --exact '" + WriteFile(mesh, TMeshFormat::StlBinary, "open.stl") + "' 2>&1");
    const double one = ReportNumbers(report, "Facets with 1 disconnected edge").front();
    const double two = ReportNumbers(report, "Facets with 2 disconnected edges").front();
    const double three = ReportNumbers(report, "Facets with 3 disconnected edges").front();
    // A facet in the second row adds two open sides and one in the third adds three: 10, 2 and 0
    // facets would make 10 + 4 = 14 sides.
    EXPECT_EQ(one + 2 * two + 3 * three, double(open)) << report;
    EXPECT_EQ(ReportNumbers(report, "Backwards edges"), std::vector<double>({0}));
}

#ifdef ZEROSET_HAVE_TINYOBJLOADER
TEST_F(MeshFilesTest, TinyObjLoaderReadsTheSharedVerticesAndNormals) {
    for (const TFileCase& file : ClosedMeshes) {
        SCOPED_TRACE(file.name);
        // The gradient's normals, as the mesh job writes them to OBJ.
        const TMesh mesh =
            Build(file.formula, file.lower, file.upper, file.nodalPoints, file.closed, true);
        tinyobj::ObjReader reader;
        ASSERT_TRUE(reader.ParseFromFile(WriteFile(mesh, TMeshFormat::Obj, "m.obj")))
            << reader.Error();
        const tinyobj::attrib_t& attrib = reader.GetAttrib();
        // The loader keeps coordinates in one flat array, so vertex v starts at 3 * v. Equal sizes
        // show that a vertex shared by several triangles is written once, not once per corner.
        ASSERT_EQ(attrib.vertices.size(), 3 * mesh.vertices.size());
        // A normal per vertex, then the faces' own where a corner needs one.
        ASSERT_GE(attrib.normals.size(), 3 * mesh.vertices.size());
        for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
            const TVector3& p = mesh.vertices[v];
            // The bound is only a few times the rounding step of a double, about 2.2e-16, so both
            // the text in the file and the loader's numbers must keep double precision.
            ASSERT_NEAR(attrib.vertices[3 * v], p.x, 1e-15 * (1 + std::abs(p.x)));
            ASSERT_NEAR(attrib.vertices[3 * v + 1], p.y, 1e-15 * (1 + std::abs(p.y)));
            ASSERT_NEAR(attrib.vertices[3 * v + 2], p.z, 1e-15 * (1 + std::abs(p.z)));
        }
        ASSERT_EQ(reader.GetShapes().size(), 1U);
        const tinyobj::mesh_t& faces = reader.GetShapes()[0].mesh;
        // The loader must neither split nor drop a face, since the loop below pairs face t with
        // triangle t by position.
        ASSERT_EQ(faces.num_face_vertices.size(), mesh.triangles.size());
        ASSERT_EQ(faces.indices.size(), 3 * mesh.triangles.size());
        // A cap's corners, on its rim as well, carry the cap's normal: cap
        // triangles have all corners in one box face.
        const TMeshAxes axes = MeshAxes(Box(file.lower, file.upper, file.lower, file.upper,
                                            file.lower, file.upper, file.nodalPoints));
        // Compares exactly, without a tolerance: a triangle counts as lying in a face only if one
        // coordinate of all three corners equals the first or last position of that axis. The axes
        // come from the same box arguments that Build uses.
        const auto inOneFace = [&](const std::array<std::uint32_t, 3>& triangle) {
            for (int axis = 0; axis < 3; ++axis) {
                const std::vector<double>& positions = axis == 0   ? axes.x
                                                       : axis == 1 ? axes.y
                                                                   : axes.z;
                for (const double bound : {positions.front(), positions.back()}) {
                    bool all = true;
                    for (const std::uint32_t v : triangle) {
                        const TVector3& p = mesh.vertices[v];
                        all = all && (axis == 0 ? p.x : axis == 1 ? p.y : p.z) == bound;
                    }
                    if (all) {
                        return true;
                    }
                }
            }
            return false;
        };
        // Takes a 0-based index, as the loader gives it, into the flat array of three numbers per
        // normal.
        const auto normalAt = [&](int index) {
            const std::size_t at = 3 * std::size_t(index);
            return TVector3{attrib.normals[at], attrib.normals[at + 1], attrib.normals[at + 2]};
        };
        for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
            EXPECT_EQ(faces.num_face_vertices[t], 3);
            const auto& triangle = mesh.triangles[t];
            TVector3 n =
                test::Cross(test::Minus(mesh.vertices[triangle[1]], mesh.vertices[triangle[0]]),
                            test::Minus(mesh.vertices[triangle[2]], mesh.vertices[triangle[0]]));
            // The length of the cross product, which is twice the triangle's area. A triangle of
            // length zero has no direction to compare with, and dividing by it would give NaN, so
            // it is passed over.
            const double area = std::sqrt(test::Dot(n, n));
            if (area == 0.0) {
                continue;
            }
            n = {n.x / area, n.y / area, n.z / area};
            // An open mesh has no caps, so a triangle of it that happens to lie in a box face is
            // held only to the weaker rule.
            const bool cap = file.closed && inOneFace(triangle);
            for (std::size_t c = 0; c < 3; ++c) {
                const tinyobj::index_t index = faces.indices[3 * t + c];
                ASSERT_EQ(index.vertex_index, int(triangle[c]));
                // Every corner's normal leans the way of its own triangle;
                // on a cap it is the cap's (to single precision).
                const double agreement = test::Dot(n, normalAt(index.normal_index));
                // For unit vectors this is the cosine of the angle between them. The bound for a
                // cap allows about 0.0014 radians; elsewhere any angle below 90 degrees will do.
                ASSERT_GT(agreement, cap ? 1.0 - 1e-6 : 0.0) << "triangle " << t;
                // The vertex's own normal where that leans the right way.
                if (!cap && test::Dot(n, normalAt(int(triangle[c]))) > 1e-4) {
                    // The file lists the vertices' normals first and in their order, so a vertex's
                    // index is also that of its own normal. The margin of 1e-4 leaves out corners
                    // so close to perpendicular that rounding could decide the choice.
                    EXPECT_EQ(index.normal_index, int(triangle[c]));
                }
            }
        }
        // Every normal is a unit vector, the face normals standing in where
        // the gradient vanishes.
        for (std::size_t v = 0; 3 * v < attrib.normals.size(); ++v) {
            const TVector3 n{attrib.normals[3 * v], attrib.normals[3 * v + 1],
                             attrib.normals[3 * v + 2]};
            ASSERT_NEAR(test::Dot(n, n), 1.0, 1e-6);
        }
    }
}
#endif

// A reader of the binary PLY we write, from its header on: element counts,
// property types and little-endian data.
TEST_F(MeshFilesTest, PlyReadsBackWithItsHeader) {
    const TMesh mesh = Build("(x^2+y^2+z^2+0.25-0.04)^2-(x^2+y^2)", -1, 1, 41, false);
    std::ostringstream out;
    // A scale other than 1, so that a writer which ignored it would fail the comparison of
    // coordinates.
    WriteMesh(mesh, TMeshFormat::Ply, 25.4, out);
    std::istringstream in(out.str());
    std::string line;
    std::map<std::string, std::size_t> counts;
    std::vector<std::string> properties;
    // Reading the line "end_header" also takes its newline, which leaves the stream at the first
    // byte of the data for the reads further down.
    while (std::getline(in, line) && line != "end_header") {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "element") {
            std::string name;
            std::size_t count = 0;
            words >> name >> count;
            counts[name] = count;
        } else if (keyword == "property") {
            properties.push_back(line);
        }
    }
    // A missing element makes the map return 0, which fails here, since neither count is expected
    // to be 0.
    ASSERT_EQ(counts["vertex"], mesh.vertices.size());
    ASSERT_EQ(counts["face"], mesh.triangles.size());
    // The order matters as much as the names: it tells a reader how the bytes of each vertex and
    // face are laid out.
    ASSERT_EQ(properties,
              (std::vector<std::string>{"property float x", "property float y", "property float z",
                                        "property list uchar int vertex_indices"}));
    // Puts the value together from single bytes, lowest first, so it works in any host byte order.
    // The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
    const auto readU32 = [&in]() {
        unsigned char bytes[4];
        in.read(reinterpret_cast<char*>(bytes), 4);
        return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
               std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    };
    for (const TVector3& p : mesh.vertices) {
        for (const double coordinate : {p.x, p.y, p.z}) {
            // Exact equality fixes the order of the arithmetic: multiply in double, then round
            // once to float. Rounding before the multiplication could change the last bit.
            ASSERT_EQ(std::bit_cast<float>(readU32()), static_cast<float>(coordinate * 25.4));
        }
    }
    for (const auto& triangle : mesh.triangles) {
        ASSERT_EQ(in.get(), 3);
        for (const std::uint32_t v : triangle) {
            ASSERT_EQ(readU32(), v);
        }
    }
    // This has to come before the peek, which sets the end-of-file bit. Together they show that
    // the data was neither too short nor followed by further bytes.
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());
}

// The floats of a binary STL after its header and count: normals and corners.
std::vector<float> StlFloats(const std::string& bytes) {
    std::vector<float> floats;
    // Only complete facets are read. Each gives twelve floats, the normal at 0 to 2 and the
    // corners at 3, 6 and 9; the 2-byte attribute is stepped over.
    for (std::size_t facet = 84; facet + 50 <= bytes.size(); facet += 50) {
        for (std::size_t at = facet; at < facet + 48; at += 4) {
            float value = 0.0F;
            // A facet's floats need not be aligned, the second facet starting at byte 134, so they
            // are copied instead of read through a pointer. The copy keeps the host's byte order,
            // so the values are right on a little-endian machine.
            std::memcpy(&value, bytes.data() + at, 4);
            floats.push_back(value);
        }
    }
    return floats;
}

// The bound a refusal names: the number after "is ".
double NamedBound(const std::string& refusal) {
    // Takes the last "is " in the text, and strtod stops where the number ends. Without a match
    // the result is 0, which the callers' checks for a positive bound reject.
    const std::size_t at = refusal.rfind("is ");
    return at == std::string::npos ? 0.0 : std::strtod(refusal.c_str() + at + 3, nullptr);
}

// A scale is refused where it would write infinities or collapse the mesh in
// the file's numbers; the bound the refusal names is usable, and a little
// beyond it is refused again.
TEST(MeshScale, RefusesWhatTheFileCannotHoldAndNamesTheUsableBound) {
    TMesh big = OneTriangle();
    big.vertices[1].x = 4.0; // the largest coordinate
    struct TRow {
        const char* name;
        TMeshFormat format;
        double scale;
        const char* bound; // "largest", "smallest" or "" for a usable scale
    };
    // The coordinate 4 makes 1e38 too large for a float, whose limit is about 3.4e38, and 1e308
    // too large for a double, whose limit is about 1.8e308. OBJ is held to the limits of double,
    // STL and PLY to those of float.
    const TRow rows[] = {
        {"a plain scale", TMeshFormat::StlBinary, 1000.0, ""},
        {"beyond single precision", TMeshFormat::StlBinary, 1e300, "largest"},
        {"just beyond single precision", TMeshFormat::Ply, 1e38, "largest"},
        {"within double precision", TMeshFormat::Obj, 1e300, ""},
        {"beyond double precision", TMeshFormat::Obj, 1e308, "largest"},
        {"below single precision", TMeshFormat::StlAscii, 1e-300, "smallest"},
        {"within double precision, small", TMeshFormat::Obj, 1e-300, ""},
        {"below double precision", TMeshFormat::Obj, 1e-308, "smallest"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<std::string> refusal = CheckMeshScale(big, row.format, row.scale);
        if (*row.bound == '\0') {
            EXPECT_FALSE(refusal.has_value()) << *refusal;
            continue;
        }
        ASSERT_TRUE(refusal.has_value());
        EXPECT_NE(refusal->find("--scale"), std::string::npos) << *refusal;
        EXPECT_NE(refusal->find(row.bound), std::string::npos) << *refusal;
        const double bound = NamedBound(*refusal);
        ASSERT_GT(bound, 0.0) << *refusal;
        // The bound is read back from the message, so the printed digits themselves must be
        // usable; rounding them to the wrong side would fail here.
        EXPECT_FALSE(CheckMeshScale(big, row.format, bound).has_value()) << *refusal;
        // Ten percent further out must be refused, which shows that the bound is close to the real
        // limit and not merely on the usable side of it.
        const double beyond = std::string(row.bound) == "largest" ? bound * 1.1 : bound / 1.1;
        EXPECT_TRUE(CheckMeshScale(big, row.format, beyond).has_value()) << *refusal;
    }
}

// At the largest usable scale every float of a binary STL is finite, and the
// triangle keeps its area.
TEST(MeshScale, TheLargestUsableScaleWritesOnlyFiniteNumbers) {
    const TMesh mesh = OneTriangle();
    // 1e39 is past the range of float for a coordinate of 1, so a refusal that names the largest
    // scale is certain to be due.
    const std::optional<std::string> refusal = CheckMeshScale(mesh, TMeshFormat::StlBinary, 1e39);
    ASSERT_TRUE(refusal.has_value());
    const double largest = NamedBound(*refusal);
    ASSERT_GT(largest, 1e37);
    const std::vector<float> floats = StlFloats(Written(mesh, TMeshFormat::StlBinary, largest));
    ASSERT_EQ(floats.size(), 12U);
    // The normal is among these floats. Worked out in single precision from the scaled edges it
    // would overflow, as 1e37 squared is far beyond the largest float.
    for (const float value : floats) {
        EXPECT_TRUE(std::isfinite(value));
    }
    // The corner (1, 0, 0), scaled.
    EXPECT_GT(floats[6], 1e37F);
    // A mesh with no vertices has nothing to refuse.
    EXPECT_FALSE(CheckMeshScale(TMesh{}, TMeshFormat::StlBinary, 1e300).has_value());
}

// An OBJ file as we write it, read back: the vertices, the normals, and per
// corner of each face its vertex and normal (0-based).
struct TObjFile {
    std::vector<TVector3> vertices;
    std::vector<TVector3> normals;
    std::vector<std::array<std::array<std::size_t, 2>, 3>> faces;
};

// Reads only the kinds of line the tests need and skips others, such as the comment at the top.
// Corners must have the form vertex//normal.
TObjFile ReadObj(const std::string& text) {
    TObjFile file;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "v" || kind == "vn") {
            TVector3 p;
            fields >> p.x >> p.y >> p.z;
            (kind == "v" ? file.vertices : file.normals).push_back(p);
        } else if (kind == "f") {
            std::array<std::array<std::size_t, 2>, 3> face{};
            for (auto& corner : face) {
                std::string item;
                fields >> item;
                // OBJ counts from 1 and the result from 0: "3//5" becomes vertex 2 and normal 4.
                const std::size_t slashes = item.find("//");
                corner = {std::stoul(item.substr(0, slashes)) - 1,
                          std::stoul(item.substr(slashes + 2)) - 1};
            }
            file.faces.push_back(face);
        }
    }
    return file;
}

// At singular points (a cone's tip, nodes where sheets cross) the samples'
// gradient says little about the faces around: no corner's normal points
// against its face, with the gradient's normals and without, open or closed.
TEST_F(MeshFilesTest, NoCornerNormalPointsAgainstItsFace) {
    const TFileCase cases[] = {
        {"double cone, tip on a node", "x^2+y^2-z^2", -1, 1, 21, false, 0},
        {"double cone, closed", "x^2+y^2-z^2", -1, 1, 31, true, 0},
        {"Cayley cubic on its nodes", "4*(x^2+y^2+z^2)+16*x*y*z-1", -1.5, 1.5, 61, false, 0},
        {"Chmutov octic",
         "x^8+y^8+z^8-2*x^6-2*y^6-2*z^6+1.25*x^4+1.25*y^4+1.25*z^4-0.25*x^2-0.25*y^2-0.25*z^2+"
         "0.03125",
         -1.2, 1.2, 41, false, 0},
        {"Barth sextic",
         "4*((3+sqrt(5))/2*x^2-y^2)*((3+sqrt(5))/2*y^2-z^2)*((3+sqrt(5))/2*z^2-x^2)-(2+sqrt(5))*"
         "(x^2+y^2+z^2-1)^2",
         -1.8, 1.8, 41, true, 0},
    };
    for (const TFileCase& file : cases) {
        // The second round builds the mesh without the gradient's normals, so the writer has to
        // find them from the faces alone.
        for (const bool gradient : {true, false}) {
            SCOPED_TRACE(std::string(file.name) + (gradient ? "" : ", face normals only"));
            const TMesh mesh = Build(file.formula, file.lower, file.upper, file.nodalPoints,
                                     file.closed, gradient);
            // An empty mesh would pass the loops below without a single check.
            ASSERT_FALSE(mesh.triangles.empty());
            const TObjFile obj = ReadObj(Written(mesh, TMeshFormat::Obj, 1.0));
            ASSERT_EQ(obj.vertices.size(), mesh.vertices.size());
            ASSERT_EQ(obj.faces.size(), mesh.triangles.size());
            for (std::size_t t = 0; t < obj.faces.size(); ++t) {
                const auto& face = obj.faces[t];
                // The face's direction is computed from the positions in the file, so the normals
                // are judged against what a reader of that file sees.
                const TVector3 n =
                    test::Cross(test::Minus(obj.vertices[face[1][0]], obj.vertices[face[0][0]]),
                                test::Minus(obj.vertices[face[2][0]], obj.vertices[face[0][0]]));
                // A triangle without area has no side for a normal to point to.
                if (test::Dot(n, n) == 0.0) {
                    continue;
                }
                for (const auto& corner : face) {
                    // Must stop the test when it fails, because the next line uses this index.
                    ASSERT_LT(corner[1], obj.normals.size());
                    // Only the sign counts, so the face's normal need not be brought to unit
                    // length.
                    EXPECT_GT(test::Dot(n, obj.normals[corner[1]]), 0.0)
                        << "triangle " << t << ", vertex " << corner[0];
                }
            }
        }
    }
}

} // namespace
} // namespace zeroset
