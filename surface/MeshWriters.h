// The mesh file formats: binary and ASCII STL, OBJ and binary PLY, written
// as bytes into a stream. Opening, replacing and removing files is the
// caller's business.
#pragma once

#include "surface/Mesh.h"

#include <optional>
#include <ostream>
#include <string_view>

namespace zeroset {

enum class TMeshFormat : std::uint8_t {
    StlBinary,
    StlAscii,
    Obj,
    Ply,
};

// The format a file name asks for by its extension, in any case: .stl
// (StlAscii when ascii is set), .obj, .ply; nothing for any other name.
std::optional<TMeshFormat> MeshFormatOf(std::string_view fileName, bool ascii);

// Writes mesh in format to out, every coordinate multiplied by scale (> 0)
// first. Every format keeps the triangles' order and orientation:
//  - STL: one facet per triangle with its unit normal, single precision,
//    little-endian in the binary form; the binary header says "zeroset".
//  - OBJ: the shared vertices ("v", shortest text that reads back as the same
//    double), one normal per vertex ("vn": mesh.normals where given and not
//    zero, else the area-weighted mean of the normals of the triangles around
//    it), and "f a//a b//b c//c" 1-based.
//  - PLY: binary little-endian, vertices as three floats, faces as a uchar
//    count and int indices.
// Failures to write show in out's state. Looks at the stop request now and
// then and throws TJobStopped when it is set.
void WriteMesh(const TMesh& mesh, TMeshFormat format, double scale, std::ostream& out);

} // namespace zeroset
