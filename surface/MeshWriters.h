// The mesh file formats: binary and ASCII STL, OBJ and binary PLY, written
// as bytes into a stream. Opening, replacing and removing files is the
// caller's business.
#pragma once

#include "surface/Mesh.h"

#include <optional>
#include <ostream>
#include <string>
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
//    it), then the faces' own normals where a corner needs one ("vn" after
//    those), and "f a//na b//nb c//nc" 1-based: na is a unless the face lies
//    in a face of the vertices' box (a cap of a closed mesh) or the vertex's normal does
//    not point to the face's side (at a singular point), where the corner
//    takes the face's unit normal.
//  - PLY: binary little-endian, vertices as three floats, faces as a uchar
//    count and int indices.
// Failures to write show in out's state. Looks at the stop request now and
// then and throws TJobStopped when it is set.
void WriteMesh(const TMesh& mesh, TMeshFormat format, double scale, std::ostream& out);

// Whether scale (finite, > 0) keeps mesh whole in format's numbers (single
// precision for STL and PLY, double for OBJ): nothing when it does; else the
// refusal for the user, naming --scale and the usable bound, when a scaled
// coordinate would go beyond the format's range (it would be written as
// infinity) or a side of the mesh's bounding box that has a length would
// shrink below the format's smallest normal number (its triangles would
// collapse to nothing). Vertices that are not finite are not looked at.
std::optional<std::string> CheckMeshScale(const TMesh& mesh, TMeshFormat format, double scale);

} // namespace zeroset
