#include "surface/MeshPruning.h"

#include "expr/IntervalEvaluator.h"

#include <algorithm>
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
               const TFormulaVariables& parameters, TBandBlocks& out, TInterval z)
        : axes_(axes), compiled_(compiled), parameters_(parameters), out_(out), z_(z) {}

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
            const auto row = out_.signs.begin() + std::ptrdiff_t(p) * out_.columns;
            std::fill(row + q0, row + q1, sign);
        }
    }

    const TMeshAxes& axes_;
    const TCompiledFormula& compiled_;
    const TFormulaVariables& parameters_;
    TBandBlocks& out_;
    TInterval z_;
};

} // namespace

int BlockCount(std::size_t nodes) noexcept {
    return static_cast<int>((nodes - 2) / BlockCells + 1);
}

void ClassifyBand(const TMeshAxes& axes, const TCompiledFormula& compiled,
                  const TFormulaVariables& parameters, int band, TBandBlocks& out) {
    out.band = band;
    out.rows = BlockCount(axes.x.size());
    out.columns = BlockCount(axes.y.size());
    out.signs.assign(static_cast<std::size_t>(out.rows) * static_cast<std::size_t>(out.columns),
                     TBlockSign::Sampled);
    out.skipped = 0;
    const TInterval z{axes.z[BorderNode(band, axes.z.size())],
                      axes.z[BorderNode(band + 1, axes.z.size())]};
    TBandSplit(axes, compiled, parameters, out, z).Split(0, out.rows, 0, out.columns);
    out.sampledStart.resize(static_cast<std::size_t>(out.rows) + 1);
    out.sampledColumns.clear();
    for (int p = 0; p < out.rows; ++p) {
        out.sampledStart[static_cast<std::size_t>(p)] =
            static_cast<std::uint32_t>(out.sampledColumns.size());
        for (int q = 0; q < out.columns; ++q) {
            if (out.At(p, q) == TBlockSign::Sampled) {
                out.sampledColumns.push_back(q);
            }
        }
    }
    out.sampledStart.back() = static_cast<std::uint32_t>(out.sampledColumns.size());
}

TPrunedSampler::TPrunedSampler(const TMeshAxes& axes, const TCompiledFormula& compiled,
                               const TFormulaVariables& parameters, int halo)
    : axes_(axes), compiled_(compiled), parameters_(parameters), halo_(halo),
      sampler_(axes, compiled, parameters), fills_(axes.x.size()) {
    // A row meets at most two bands of two block rows each.
    needed_.reserve(4 * static_cast<std::size_t>(BlockCount(axes.y.size())));
}

const TBandBlocks& TPrunedSampler::Band(int band) {
    // The bands a layer needs are neighbours, so they never share a slot.
    TBandBlocks& slot = bands_[static_cast<std::size_t>(band) % bands_.size()];
    if (slot.band != band) {
        ClassifyBand(axes_, compiled_, parameters_, band, slot);
    }
    return slot;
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

    // Pass 1: the bands whose blocks hold this layer, with the halo; the
    // home band holds it without, and a band's skipped blocks are counted
    // with its lowest layer.
    const auto [firstBand, lastBand] = BlocksAround(k, halo_, bandCount);
    std::array<const TBandBlocks*, 2> near{};
    std::size_t nearCount = 0;
    for (int b = firstBand; b <= lastBand; ++b) {
        near[nearCount++] = &Band(b);
    }
    const int homeBand = HomeBlock(k, bandCount);
    const TBandBlocks& home = *near[static_cast<std::size_t>(homeBand - firstBand)];
    rows.skippedBlocks = k % BlockCells == 0 && k / BlockCells < bandCount ? home.skipped : 0;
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
    for (int i = 0; i < nx; ++i) {
        const auto [firstRow, lastRow] = BlocksAround(i, halo_, blockRows);
        const int homeRow = HomeBlock(i, blockRows);
        // The Sampled block columns of the block rows near this row, in order.
        needed_.clear();
        for (std::size_t b = 0; b < nearCount; ++b) {
            for (int p = firstRow; p <= lastRow; ++p) {
                const std::vector<int>& columns = near[b]->sampledColumns;
                const std::size_t at = static_cast<std::size_t>(p);
                needed_.insert(needed_.end(),
                               columns.begin() + std::ptrdiff_t(near[b]->sampledStart[at]),
                               columns.begin() + std::ptrdiff_t(near[b]->sampledStart[at + 1]));
            }
        }
        if (needed_.empty()) {
            rows.fills[static_cast<std::size_t>(i)] = home.At(homeRow, 0) == TBlockSign::Positive
                                                          ? TRowFill::Positive
                                                          : TRowFill::NotPositive;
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
            const int first = std::max(0, q * BlockCells - halo_);
            const int end = std::min(ny, (q + 1) * BlockCells + halo_ + 1);
            // A short gap is evaluated with its neighbours: a call of the
            // row evaluator costs as much as a few dozen nodes, and the
            // gap's nodes cannot fault.
            if (runFirst >= 0 && first <= runEnd + MergedGap) {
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
