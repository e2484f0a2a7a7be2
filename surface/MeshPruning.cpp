#include "surface/MeshPruning.h"

#include "common/Tiles.h"
#include "expr/IntervalEvaluator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace zeroset {

namespace {

// The most nodes between two runs of a row that are evaluated rather than
// left out.
constexpr int MergedGap = 4 * BlockCells;

// The blocks p of an axis of count blocks whose nodes, widened by halo on
// each side, hold node t: BlockCells * p - halo <= t <= BlockCells * (p + 1)
// + halo.
std::pair<int, int> BlocksAround(int t, int halo, int count) noexcept {
    const int below = t - halo - BlockCells;
    const int first = below <= 0 ? 0 : (below + BlockCells - 1) / BlockCells;
    return {first, std::min(count - 1, (t + halo) / BlockCells)};
}

// The nodes of an axis of `nodes` positions that a Sampled block p, widened
// by halo, has sampled: first .. end - 1.
std::pair<int, int> NodesOfBlock(int p, int halo, int nodes) noexcept {
    return {std::max(0, p * BlockCells - halo), std::min(nodes, (p + 1) * BlockCells + halo + 1)};
}

// Whether a piece of a row starting at node first joins the run of
// evaluated nodes that ends before node runEnd: a short gap is evaluated
// with its neighbours, since a call of the row evaluator costs as much as a
// few dozen nodes, and the gap's nodes cannot fault.
bool JoinsRun(int first, int runEnd) noexcept {
    return first <= runEnd + MergedGap;
}

// The first block column after q whose sign is not that of q, or count: a
// word of eight blocks at a time, since most of a large grid's rows are one
// long run.
int RunEnd(const TBlockSign* row, int q, int count) noexcept {
    static_assert(sizeof(TBlockSign) == 1);
    const std::uint64_t same =
        0x0101010101010101U * static_cast<std::uint8_t>(row[q]); // eight of row[q]
    int end = q + 1;
    for (; end + 8 <= count; end += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, row + end, 8);
        if (word != same) {
            break;
        }
    }
    while (end < count && row[end] == row[q]) {
        ++end;
    }
    return end;
}

// The block that holds node t without any halo.
int HomeBlock(int t, int count) noexcept {
    return std::min(t / BlockCells, count - 1);
}

// The node of an axis of `nodes` positions where block border b lies.
std::size_t BorderNode(int b, std::size_t nodes) noexcept {
    return std::min(static_cast<std::size_t>(b) * BlockCells, nodes - 1);
}

// The recursive split of one band.
class TBandSplit {
public:
    TBandSplit(const TMeshAxes& axes, const TCompiledFormula& compiled,
               const TFormulaVariables& parameters, TBandBlocks& out, std::vector<TBlockSign>& grid,
               TInterval z)
        : axes_(axes), compiled_(compiled), parameters_(parameters), out_(out), grid_(grid), z_(z) {
    }

    // The blocks p0 .. p1 - 1 by q0 .. q1 - 1.
    void Split(int p0, int p1, int q0, int q1) {
        const TBox box{
            {axes_.x[BorderNode(p0, axes_.x.size())], axes_.x[BorderNode(p1, axes_.x.size())]},
            {axes_.y[BorderNode(q0, axes_.y.size())], axes_.y[BorderNode(q1, axes_.y.size())]},
            z_};
        const TRegionValue region = EvaluateInterval(compiled_, box, parameters_);
        // Written so that a NaN bound decides nothing.
        const bool above = region.value.lo > 0.0;
        const bool below = region.value.hi < 0.0;
        if (!region.mayFault && (above || below)) {
            Mark(p0, p1, q0, q1, above ? TBlockSign::Positive : TBlockSign::Negative);
            ++out_.skipped;
            return;
        }
        if (p1 - p0 == 1 && q1 - q0 == 1) {
            Mark(p0, p1, q0, q1, TBlockSign::Sampled);
            return;
        }
        const int pm = p0 + (p1 - p0 + 1) / 2;
        const int qm = q0 + (q1 - q0 + 1) / 2;
        for (const auto& [pa, pb] : {std::pair{p0, pm}, std::pair{pm, p1}}) {
            for (const auto& [qa, qb] : {std::pair{q0, qm}, std::pair{qm, q1}}) {
                if (pa < pb && qa < qb) {
                    Split(pa, pb, qa, qb);
                }
            }
        }
    }

private:
    void Mark(int p0, int p1, int q0, int q1, TBlockSign sign) {
        for (int p = p0; p < p1; ++p) {
            const auto row = grid_.begin() + std::ptrdiff_t(p) * out_.columns;
            std::fill(row + q0, row + q1, sign);
        }
    }

    const TMeshAxes& axes_;
    const TCompiledFormula& compiled_;
    const TFormulaVariables& parameters_;
    TBandBlocks& out_;
    std::vector<TBlockSign>& grid_; // block (p, q) at p * columns + q
    TInterval z_;
};

} // namespace

int BlockCount(std::size_t nodes) noexcept {
    return static_cast<int>((nodes - 2) / BlockCells + 1);
}

TBlockSign TBandBlocks::At(int p, int q) const noexcept {
    const auto first = runs.begin() + std::ptrdiff_t(runStart[static_cast<std::size_t>(p)]);
    const auto end = runs.begin() + std::ptrdiff_t(runStart[static_cast<std::size_t>(p) + 1]);
    return std::upper_bound(first, end, q,
                            [](int column, const TRun& run) { return column < run.end; })
        ->sign;
}

void ClassifyBand(const TMeshAxes& axes, const TCompiledFormula& compiled,
                  const TFormulaVariables& parameters, int band, TBandBlocks& out,
                  std::vector<TBlockSign>& scratch) {
    out.band = band;
    out.rows = BlockCount(axes.x.size());
    out.columns = BlockCount(axes.y.size());
    scratch.assign(static_cast<std::size_t>(out.rows) * static_cast<std::size_t>(out.columns),
                   TBlockSign::Sampled);
    out.skipped = 0;
    const TInterval z{axes.z[BorderNode(band, axes.z.size())],
                      axes.z[BorderNode(band + 1, axes.z.size())]};
    TBandSplit(axes, compiled, parameters, out, scratch, z).Split(0, out.rows, 0, out.columns);
    // The grid of blocks, row by row, as runs and lists of Sampled columns.
    out.runStart.assign(static_cast<std::size_t>(out.rows) + 1, 0);
    out.runs.clear();
    out.sampledStart.assign(static_cast<std::size_t>(out.rows) + 1, 0);
    out.sampledColumns.clear();
    for (int p = 0; p < out.rows; ++p) {
        const std::size_t at = static_cast<std::size_t>(p);
        out.runStart[at] = static_cast<std::uint32_t>(out.runs.size());
        out.sampledStart[at] = static_cast<std::uint32_t>(out.sampledColumns.size());
        const TBlockSign* const row = scratch.data() + at * static_cast<std::size_t>(out.columns);
        for (int q = 0; q < out.columns;) {
            const TBlockSign sign = row[q];
            const int end = RunEnd(row, q, out.columns);
            if (sign == TBlockSign::Sampled) {
                for (int c = q; c < end; ++c) {
                    out.sampledColumns.push_back(c);
                }
            }
            out.runs.push_back({end, sign});
            q = end;
        }
    }
    out.runStart.back() = static_cast<std::uint32_t>(out.runs.size());
    out.sampledStart.back() = static_cast<std::uint32_t>(out.sampledColumns.size());
}

std::vector<TBandBlocks> ClassifyBands(const TMeshAxes& axes, const TCompiledFormula& compiled,
                                       const TFormulaVariables& parameters, int threads) {
    const int count = BlockCount(axes.z.size());
    std::vector<TBandBlocks> bands(static_cast<std::size_t>(count));
    threads = std::max(1, threads);
    // Each thread's grid of blocks while a band is split.
    std::vector<std::vector<TBlockSign>> scratch(static_cast<std::size_t>(threads));
    RunTiles(scratch, threads, count, [&](std::vector<TBlockSign>& grid, int band) {
        ClassifyBand(axes, compiled, parameters, band, bands[static_cast<std::size_t>(band)], grid);
    });
    return bands;
}

TRowPieces WrittenNodes(const TMeshAxes& axes, int halo, const std::vector<TBandBlocks>& bands,
                        bool wholeEndLayers) {
    const int nx = static_cast<int>(axes.x.size());
    const int ny = static_cast<int>(axes.y.size());
    const int bandCount = BlockCount(axes.z.size());
    const int blockRows = BlockCount(axes.x.size());
    const int blockColumns = BlockCount(axes.y.size());
    const std::size_t columns = static_cast<std::size_t>(blockColumns);
    // The block columns Sampled in some band, per block row; and the block
    // rows with a Sampled block in a band that holds the first or the last
    // layer (with the halo).
    std::vector<std::uint8_t> sampled(static_cast<std::size_t>(blockRows) * columns, 0);
    std::vector<std::uint8_t> endRows(static_cast<std::size_t>(blockRows), 0);
    const auto firstLayerBands = BlocksAround(0, halo, bandCount);
    const auto lastLayerBands = BlocksAround(static_cast<int>(axes.z.size()) - 1, halo, bandCount);
    for (const TBandBlocks& band : bands) {
        if (band.band < 0) {
            continue; // left empty after a stop
        }
        const bool atEnd = wholeEndLayers && (band.band <= firstLayerBands.second ||
                                              band.band >= lastLayerBands.first);
        for (std::size_t p = 0; p < static_cast<std::size_t>(blockRows); ++p) {
            for (std::uint32_t at = band.sampledStart[p]; at < band.sampledStart[p + 1]; ++at) {
                sampled[p * columns + static_cast<std::size_t>(band.sampledColumns[at])] = 1;
                endRows[p] = static_cast<std::uint8_t>(endRows[p] | (atEnd ? 1 : 0));
            }
        }
    }
    TRowPieces out;
    out.start.reserve(static_cast<std::size_t>(nx) + 1);
    std::vector<int> needed;
    for (int i = 0; i < nx; ++i) {
        out.start.push_back(static_cast<std::uint32_t>(out.pieces.size()));
        const auto [firstRow, lastRow] = BlocksAround(i, halo, blockRows);
        needed.clear();
        bool whole = false;
        for (int p = firstRow; p <= lastRow; ++p) {
            const std::uint8_t* const row = sampled.data() + static_cast<std::size_t>(p) * columns;
            for (int q = 0; q < blockColumns; ++q) {
                if (row[q] != 0) {
                    needed.push_back(q);
                    whole = whole || endRows[static_cast<std::size_t>(p)] != 0;
                }
            }
        }
        if (needed.empty()) {
            continue;
        }
        if (whole) {
            out.pieces.push_back({0, static_cast<std::uint32_t>(ny)});
            continue;
        }
        std::sort(needed.begin(), needed.end());
        int runFirst = -1;
        int runEnd = -1;
        for (const int q : needed) {
            const auto [first, end] = NodesOfBlock(q, halo, ny);
            if (runFirst >= 0 && JoinsRun(first, runEnd)) {
                runEnd = std::max(runEnd, end);
                continue;
            }
            if (runFirst >= 0) {
                out.pieces.push_back(
                    {static_cast<std::uint32_t>(runFirst), static_cast<std::uint32_t>(runEnd)});
            }
            runFirst = first;
            runEnd = end;
        }
        out.pieces.push_back(
            {static_cast<std::uint32_t>(runFirst), static_cast<std::uint32_t>(runEnd)});
    }
    out.start.push_back(static_cast<std::uint32_t>(out.pieces.size()));
    return out;
}

TPrunedSampler::TPrunedSampler(const TMeshAxes& axes, const TCompiledFormula& compiled,
                               const TFormulaVariables& parameters, int halo,
                               const std::vector<TBandBlocks>& bands)
    : axes_(axes), halo_(halo), bands_(bands), sampler_(axes, compiled, parameters),
      fills_(axes.x.size()) {
    // A row meets at most two bands of two block rows each.
    needed_.reserve(4 * static_cast<std::size_t>(BlockCount(axes.y.size())));
}

bool TPrunedSampler::SampleLayer(int k, double* out, std::size_t rowStride, TMeshFault& fault) {
    TLayerRows rows;
    rows.fills = fills_.data();
    rows.rows = axes_.x.size();
    rows.columns = axes_.y.size();
    segments_.clear();
    rows.segments = &segments_;
    if (!SampleRows(k, out, rowStride, rows, fault)) {
        return false;
    }
    const auto valueOf = [](TRowFill fill) { return fill == TRowFill::Positive ? 1.0 : -1.0; };
    for (std::size_t i = 0; i < rows.rows; ++i) {
        if (fills_[i] != TRowFill::Written) {
            double* const row = out + i * rowStride;
            std::fill(row, row + rows.columns, valueOf(fills_[i]));
        }
    }
    for (const TRowSegment& segment : segments_) {
        if (segment.fill != TRowFill::Written) {
            double* const row = out + static_cast<std::size_t>(segment.row) * rowStride;
            std::fill(row + segment.first, row + segment.end, valueOf(segment.fill));
        }
    }
    return true;
}

bool TPrunedSampler::SampleRows(int k, double* out, std::size_t rowStride, TLayerRows& rows,
                                TMeshFault& fault) {
    const int nx = static_cast<int>(axes_.x.size());
    const int ny = static_cast<int>(axes_.y.size());
    const int bandCount = BlockCount(axes_.z.size());
    const int blockRows = BlockCount(axes_.x.size());
    const int blockColumns = BlockCount(axes_.y.size());

    // Pass 1: the bands whose blocks hold this layer, with the halo (two at
    // most); the home band holds it without.
    const auto [firstBand, lastBand] = BlocksAround(k, halo_, bandCount);
    std::array<const TBandBlocks*, 2> near{};
    std::size_t nearCount = 0;
    for (int b = firstBand; b <= lastBand; ++b) {
        near[nearCount++] = &bands_[static_cast<std::size_t>(b)];
    }
    const TBandBlocks& home = bands_[static_cast<std::size_t>(HomeBlock(k, bandCount))];
    rows.evaluated = 0;
    rows.ranged = true;
    rows.range = TSampleRange{};

    // Pass 2: row by row, the runs of nodes some Sampled block (with the halo)
    // holds are evaluated, in j order; the nodes between take their home
    // block's sign, one sign to a gap (two neighbours outside every Sampled
    // block share a skipped cell); a row without such nodes is only named by
    // its sign.
    const auto addGap = [&](double* row, int i, int homeRow, int from, int to) {
        if (from >= to) {
            return;
        }
        const TRowFill fill =
            home.At(homeRow, HomeBlock(from, blockColumns)) == TBlockSign::Positive
                ? TRowFill::Positive
                : TRowFill::NotPositive;
        if (rows.segments != nullptr) {
            rows.segments->push_back({i, from, to, fill});
        } else {
            std::fill(row + from, row + to, fill == TRowFill::Positive ? 1.0 : -1.0);
        }
    };
    int emptyRow = -1; // the home block row whose fill emptyFill is
    TRowFill emptyFill = TRowFill::Positive;
    // Only rows near the block rows from the first to the last with a
    // Sampled block in the near bands can be written.
    int firstSampled = blockRows;
    int lastSampled = -1;
    for (std::size_t b = 0; b < nearCount; ++b) {
        const std::vector<std::uint32_t>& starts = near[b]->sampledStart;
        for (int p = 0; p < blockRows; ++p) {
            if (starts[static_cast<std::size_t>(p)] != starts[static_cast<std::size_t>(p) + 1]) {
                firstSampled = std::min(firstSampled, p);
                lastSampled = std::max(lastSampled, p);
            }
        }
    }
    const int firstWritable = lastSampled < 0 ? nx : NodesOfBlock(firstSampled, halo_, nx).first;
    const int endWritable = lastSampled < 0 ? nx : NodesOfBlock(lastSampled, halo_, nx).second;
    for (int i = 0; i < nx; ++i) {
        const int homeRow = HomeBlock(i, blockRows);
        needed_.clear();
        if (i >= firstWritable && i < endWritable) {
            // The Sampled block columns of the block rows near this row, in order.
            const auto [firstRow, lastRow] = BlocksAround(i, halo_, blockRows);
            for (std::size_t b = 0; b < nearCount; ++b) {
                for (int p = firstRow; p <= lastRow; ++p) {
                    const std::vector<int>& columns = near[b]->sampledColumns;
                    const std::size_t at = static_cast<std::size_t>(p);
                    const std::uint32_t first = near[b]->sampledStart[at];
                    const std::uint32_t end = near[b]->sampledStart[at + 1];
                    if (first != end) {
                        needed_.insert(needed_.end(), columns.begin() + std::ptrdiff_t(first),
                                       columns.begin() + std::ptrdiff_t(end));
                    }
                }
            }
        }
        if (needed_.empty()) {
            // A row with nothing sampled near it: one sign, its home block
            // row's (the same for the rows of one block row, most of a grid).
            if (homeRow != emptyRow) {
                emptyRow = homeRow;
                emptyFill = home.At(homeRow, 0) == TBlockSign::Positive ? TRowFill::Positive
                                                                        : TRowFill::NotPositive;
            }
            rows.fills[static_cast<std::size_t>(i)] = emptyFill;
            continue;
        }
        std::sort(needed_.begin(), needed_.end());
        double* const row = out + static_cast<std::size_t>(i) * rowStride;
        int done = 0; // nodes of the row written so far
        const auto sampleRun = [&](int first, int end) {
            addGap(row, i, homeRow, done, first);
            if (!sampler_.SampleRun(k, i, first, end - first, row + first, fault)) {
                return false;
            }
            if (rows.segments != nullptr) {
                rows.segments->push_back({i, first, end, TRowFill::Written});
            }
            // Written as compares so that the loop runs in vector registers.
            double smallest = row[first];
            double largest = row[first];
            for (int j = first + 1; j < end; ++j) {
                smallest = row[j] < smallest ? row[j] : smallest;
                largest = row[j] > largest ? row[j] : largest;
            }
            rows.range.Merge({smallest, largest});
            rows.evaluated += static_cast<std::uint64_t>(end - first);
            done = end;
            return true;
        };
        int runFirst = -1;
        int runEnd = -1;
        for (const int q : needed_) {
            const auto [first, end] = NodesOfBlock(q, halo_, ny);
            if (runFirst >= 0 && JoinsRun(first, runEnd)) {
                runEnd = std::max(runEnd, end);
                continue;
            }
            if (runFirst >= 0 && !sampleRun(runFirst, runEnd)) {
                return false;
            }
            runFirst = first;
            runEnd = end;
        }
        if (runFirst >= 0 && !sampleRun(runFirst, runEnd)) {
            return false;
        }
        addGap(row, i, homeRow, done, ny);
        rows.fills[static_cast<std::size_t>(i)] = TRowFill::Written;
    }
    return true;
}

} // namespace zeroset
