// An indexed triangle mesh of the zero set, for export: watertight, oriented,
// at any resolution, sampled and extracted layer by layer on several threads.
#pragma once

#include "common/Types.h"
#include "expr/FormulaCompiler.h"
#include "surface/MeshSampling.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace zeroset {

// Vertices in the box's own units; each triangle is three indices into
// vertices, counter-clockwise seen from the side where F > 0.
struct TMesh {
    std::vector<TVector3> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    // Empty, or one per vertex (TMeshOptions::normals): the unit direction in
    // which F grows there, or the zero vector where its samples give none (a
    // zero of the gradient) or F is not what the surface follows (the inner
    // corners of a closed mesh's caps).
    std::vector<TVector3> normals;
};

// Why a mesh job gave no mesh: one kind per message the user can see.
enum class TMeshError : std::uint8_t {
    None,                  // ""
    NodalPointsOutOfRange, // "For a mesh, No of Nodal Points must be between 2 and 16001."
    EmptyDefinitionSet,    // the picture's text for an empty box
    TooLarge,              // "The mesh would not fit in memory; use fewer nodal points."
    Fault,                 // the formula failed at a node: TMeshResult::fault tells how
};

// The exact text for a refusal; empty for None and for Fault, whose text is
// the formula error's or the arithmetic fault's.
std::string_view MeshErrorText(TMeshError error) noexcept;

// Which nodes a mesh job samples. Both give the same mesh, bit for bit.
enum class TMeshSampling : std::uint8_t {
    // Only blocks of cells where F may change sign or fault, found over
    // intervals (TPrunedSampler): the cost follows the surface.
    Pruned,
    // Every node of the box.
    Dense,
};

// The most nodal points at which a pruned mesh job that found no surface
// samples the box densely again, so that it can name F's smallest or largest
// value as the dense job does; beyond it the job only says that no cell
// crosses.
inline constexpr int DenseRangeNodalPoints = 2001;

struct TMeshOptions {
    TMeshSampling sampling = TMeshSampling::Pruned;
    // Caps the surface at the faces of the sampled box, so that the mesh
    // encloses the part of the box where F <= 0: a solid for a slicer.
    bool closed = false;
    // Worker threads; 0 takes one per core. The mesh is the same, bit for
    // bit, whatever the number.
    int threads = 0;
    // The fewest cell layers a slab takes when several threads share the
    // grid; 0 takes 8. Thinner slabs balance the threads better but sample
    // more layers twice; tests cut the grid into many thin ones with 1.
    int minSlabLayers = 0;
    // Where the nodes end on each axis: at the box's upper bound, or where
    // the picture's grid ends (for a picture drawn from the mesh, which must
    // cover what the classic picture covers).
    TAxisEnd axisEnd = TAxisEnd::UpperBound;
    // Gives each vertex a normal from the gradient of the samples: central
    // differences at the two nodes of its edge, mixed as the vertex divides
    // the edge. Costs two more working layers and MeshNormalBytesPerTriangle.
    bool normals = false;
    // The memory the job may use, for its working layers and the mesh at
    // MeshBytesPerTriangle (and MeshNormalBytesPerTriangle with normals); 0
    // takes the process's MemoryBudget (MemoryBudget.h) as it is then.
    std::uint64_t memoryBudget = 0;
    // Called on the calling thread every tenth of a second or so with the
    // part of the work done, from 0 up, and with 1 once the mesh is whole.
    std::function<void(double)> progress;
};

// What a triangle of the mesh costs in memory while it is built and handed
// over: its three indices and, on average, half a vertex, both held twice
// while the per-thread pieces are joined, with room to spare.
inline constexpr std::uint64_t MeshBytesPerTriangle = 64;
// What the normals add: half a vertex's normal, held twice as well.
inline constexpr std::uint64_t MeshNormalBytesPerTriangle = 24;

struct TMeshResult {
    TMeshError error = TMeshError::None;
    TMeshFault fault; // for TMeshError::Fault
    // The samples along each axis.
    int nx = 0;
    int ny = 0;
    int nz = 0;
    // The smallest and largest sample, when every node was sampled without a
    // fault; empty when the job ended before that or had no cells to sample
    // (a box one node thin). A mesh without triangles
    // tells from it why: F kept one sign over the box. A pruned job's range
    // holds the nodes it evaluated, and for a mesh without triangles the
    // range of all nodes (up to DenseRangeNodalPoints), or nothing.
    TSampleRange samples;
    // The nodes whose F was evaluated, each once (a layer that two threads
    // sample counts once), and the blocks of cells the pruned sampling
    // skipped.
    std::uint64_t evaluatedNodes = 0;
    std::uint64_t skippedBlocks = 0;
    // The bytes the job counted for its working layers, all threads
    // together, in the estimate it was refused or run by: whole layers, or
    // for a pruned job whose sampled nodes are a small part of each layer,
    // the pages those nodes fall on.
    std::uint64_t workingBytes = 0;
};

// Reads NodalPoints and the box. Refuses before any work what a mesh job
// cannot sample: NodalPoints outside 2 .. MaxMeshNodalPoints, or a box whose
// largest range is not positive. A range beyond the double range raises
// TArithmeticFault (overflow), as for the picture.
TMeshError CheckMeshLimits(const SurfaceParams& params);

// Samples F over the box of params (DefX1 .. DefZ2, NodalPoints; nothing else
// of it is read) on the nodes of MeshAxes (options.axisEnd), and turns the samples into mesh:
//  - one vertex per grid edge whose ends differ in sign (value > 0 or not),
//    where the straight line between the two values is zero, in double; a
//    crossing on one of the edge's nodes, or within a few float steps of it,
//    is that node's one vertex instead, so no two vertices coincide, even in
//    single precision;
//  - per cell, the loops of MeshCases; a loop that vertices merged into one
//    node shortens or splits, pieces of fewer than three vertices go, and
//    pairs of triangles with the same corners in opposite orientations (both
//    sides of nothing) go too;
//  - with options.closed, everything outside the box counts as positive, and
//    the mesh is closed by caps in the box faces;
//  - every side of a triangle is used as often in one direction as in the
//    other: once each, except twice each where sheets of the zero set cross
//    along a line of nodes, and except the sides of an open surface that lie
//    in the box faces.
// The mesh holds at most two sampled layers per thread at a time.
//
// Returns None with mesh filled; a refusal of CheckMeshLimits, or TooLarge,
// with mesh empty: before any work when the working layers and the mesh
// EstimateMeshTriangles expects exceed options.memoryBudget, or as soon as the
// mesh outgrows it; Fault with the first faulting node in the order z, x, y (the one the
// picture's sampling would stop at) and mesh empty. A stop request
// (StopRequest.h) throws TJobStopped.
TMeshResult BuildMesh(const SurfaceParams& params, const TCompiledFormula& compiled,
                      const TMeshOptions& options, TMesh& mesh);

// Cell layers along the longest axis of the coarse grid that
// EstimateMeshTriangles samples.
inline constexpr int EstimateCells = 48;

// An upper estimate of the triangles BuildMesh makes of F over axes, cheap
// enough to take before any work: F on a coarse grid of every s-th node of
// axes (and the last), s the least step that leaves at most EstimateCells
// cells along each axis, and per coarse cell the triangles of its MeshCases
// entry. With s = 1 that is the grid itself, and the sum bounds the mesh
// (merging nodes only removes triangles). With s > 1 a smooth surface cuts
// about s^2 fine cells for each coarse one, and the sum times 2 s^2 leaves
// room for curvature; detail finer than the coarse grid can still exceed it,
// which the mesh's own growth check catches. Nothing when a coarse node
// faults or a position overflows: the job then has a fault to report instead.
// parameters gives K..T, the job's parameters; its X, Y and Z are not read.
std::optional<std::uint64_t> EstimateMeshTriangles(const TMeshAxes& axes,
                                                   const TCompiledFormula& compiled, bool closed,
                                                   const TFormulaVariables& parameters = {});

// Makes one layer source for each thread of a job.
using TLayerSources = std::function<std::unique_ptr<TLayerSource>()>;

// The extraction of BuildMesh over the nodes of axes with samples from
// sources, for samples that come from somewhere else than a formula (a
// benchmark's stored grid, say). Reports no refusal of CheckMeshLimits;
// counts in the result are those of axes. Without a formula to estimate the
// mesh from, only the working layers are checked before the work, and the
// mesh's memory as it grows.
TMeshResult ExtractMesh(const TMeshAxes& axes, const TLayerSources& sources,
                        const TMeshOptions& options, TMesh& mesh);

} // namespace zeroset
