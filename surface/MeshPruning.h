// Sampling a mesh's grid only where the surface can be: blocks of cells
// whose interval of F keeps one sign, and cannot fault, are left out.
#pragma once

#include "expr/FormulaCompiler.h"
#include "expr/FormulaVariables.h"
#include "surface/MeshSampling.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeroset {

// Cells along each side of the smallest block, and along z of a band.
inline constexpr int BlockCells = 8;

// What is known of the nodes of a block of cells.
enum class TBlockSign : std::int8_t {
    Sampled = 0,   // F may change sign or fault there: the nodes are sampled
    Positive = 1,  // F > 0 at every node, and no node faults
    Negative = -1, // F < 0 at every node, and no node faults
};

// The smallest blocks of one band of a grid: the cells between node layers
// BlockCells * band and BlockCells * (band + 1) (or the last layer), cut
// into columns of BlockCells by BlockCells cells (the last ones narrower).
// Block (p, q) holds the nodes i in BlockCells * p .. BlockCells * (p + 1)
// and j in BlockCells * q .. BlockCells * (q + 1), each clamped to the grid;
// blocks share the nodes of their common faces. Kept as runs of one sign
// along each block row, so that a band costs memory where the surface is.
struct TBandBlocks {
    struct TRun {
        int end; // the first block column after the run
        TBlockSign sign;
    };
    int band = -1;
    int rows = 0;    // blocks along x
    int columns = 0; // blocks along y
    // Block row p's runs: runs[runStart[p] .. runStart[p + 1]).
    std::vector<std::uint32_t> runStart;
    std::vector<TRun> runs;
    // Block row p's Sampled block columns in order:
    // sampledColumns[sampledStart[p] .. sampledStart[p + 1]).
    std::vector<std::uint32_t> sampledStart;
    std::vector<int> sampledColumns;
    // The blocks the split skipped, each as large as it was when skipped.
    std::uint64_t skipped = 0;

    TBlockSign At(int p, int q) const noexcept;
};

// The blocks along an axis of nodes positions (at least 2).
int BlockCount(std::size_t nodes) noexcept;

// Sorts the blocks of band `band` of axes' grid: the band's whole box is
// evaluated over intervals (EvaluateInterval), and a box whose interval
// holds 0, or which may fault, is split in x and y at a block border,
// down to single blocks, which are then Sampled. Every block of a box
// whose interval lies above or below 0, and which cannot fault, takes that
// sign: its nodes' samples are known to have it. parameters gives K..T.
// scratch holds a block grid of the band while it is split.
void ClassifyBand(const TMeshAxes& axes, const TCompiledFormula& compiled,
                  const TFormulaVariables& parameters, int band, TBandBlocks& out,
                  std::vector<TBlockSign>& scratch);

// Every band of axes' grid (BlockCount(axes.z.size()) of them), sorted on
// up to threads threads (at least one; a thread that cannot be started
// leaves its bands to the others). A stop request (StopRequest.h) ends it
// with TJobStopped.
std::vector<TBandBlocks> ClassifyBands(const TMeshAxes& axes, const TCompiledFormula& compiled,
                                       const TFormulaVariables& parameters, int threads);

// A bound of the nodes of each row that a TPrunedSampler with this halo
// writes in any layer: the pieces its rows would have if every band's
// Sampled blocks were in each. With wholeEndLayers, a row it writes in the
// first or the last layer is whole (a closed mesh's extraction gives the
// rest of such a row a value too).
TRowPieces WrittenNodes(const TMeshAxes& axes, int halo, const std::vector<TBandBlocks>& bands,
                        bool wholeEndLayers);

// A layer source that samples only the nodes of Sampled blocks (with a
// halo of 1, their neighbours along each axis too, which the normals read)
// and the short gaps between them, with TMeshSampler's very bits. Rows none
// of whose nodes is sampled are reported by their sign and not written, and
// so are the other nodes of written rows, by pieces (TLayerRows::segments;
// without them, or through SampleLayer, they are set to 1 or -1 by their
// block's sign). Since a node outside every Sampled block cannot fault, the
// first fault in the order k, i, j is the dense sampling's. bands are those
// of ClassifyBands, shared by the threads' samplers; the axes must not
// overflow (TMeshAxes::overflowLayer). One per thread; allocates only at
// construction.
class TPrunedSampler : public TLayerSource {
public:
    TPrunedSampler(const TMeshAxes& axes, const TCompiledFormula& compiled,
                   const TFormulaVariables& parameters, int halo,
                   const std::vector<TBandBlocks>& bands);

    bool SampleLayer(int k, double* out, std::size_t rowStride, TMeshFault& fault) override;
    bool SampleRows(int k, double* out, std::size_t rowStride, TLayerRows& rows,
                    TMeshFault& fault) override;

private:
    const TMeshAxes& axes_;
    const int halo_;
    const std::vector<TBandBlocks>& bands_;
    TMeshSampler sampler_;
    std::vector<int> needed_;           // the Sampled block columns near one row
    std::vector<TRowFill> fills_;       // for SampleLayer
    std::vector<TRowSegment> segments_; // for SampleLayer
};

} // namespace zeroset
