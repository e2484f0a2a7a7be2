#include "surface/MeshSlab.h"

#include "common/StopRequest.h"
#include "common/Vector.h"
#include "surface/MeshCases.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif
#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zeroset {

namespace {

// An edge's slot holds its vertex; for an edge whose crossing fell on one of
// its nodes, the vertex is that node's, and two flags say so and which end.
constexpr std::uint32_t SnappedBit = 1U << 31;
constexpr std::uint32_t UpperEndBit = 1U << 30;
constexpr std::uint32_t IdMask = UpperEndBit - 1;

// Triangles a thread makes before it adds them to the shared count.
constexpr std::uint64_t TrianglesPerReport = 4096;

// How near a node, relative to the size of the coordinate, a crossing merges
// into it: eight steps of a float's 24-bit significand.
constexpr double SnapTolerance = 0x1p-20;

// The value of every padding node of a closed mesh.
constexpr double PaddingValue = 1.0;

enum class TSnap : std::uint8_t { None, Lower, Upper };

struct TCrossing {
    double position = 0.0;
    TSnap snap = TSnap::None;
};

// Where F crosses zero on an edge from position lower (value a) to position
// upper (value b), exactly one of a and b positive, by the straight line
// between the two values. t = a / (a - b) lies in [0, 1] because the values
// differ in sign (or one is 0), so |a| <= |a - b|, which rounding keeps;
// halving both keeps the difference finite near the double range. The result
// stays on the edge, and lands exactly on an end when t is 0 or 1.
//
// A crossing within SnapTolerance of an end is that node. Mesh files keep
// single precision: a crossing a few float steps from a node would round to
// the node's own float there, and its triangles to zero area. The tolerance
// stays below an eighth of the edge, so the grid's own nodes never merge.
// The end that is not positive is tried first, since for a padding node
// (placed on the sampled node next to it, and positive) that is the sampled
// node.
TCrossing Cross(double lower, double upper, double a, double b) noexcept {
    const double difference = a - b;
    const double t = std::isinf(difference) ? (0.5 * a) / (0.5 * a - 0.5 * b) : a / difference;
    TCrossing crossing;
    if (!(t > 0.0)) {
        crossing.position = lower;
    } else if (!(t < 1.0)) {
        crossing.position = upper;
    } else {
        crossing.position = std::clamp(lower + t * (upper - lower), lower, upper);
    }
    const double tolerance = std::min(SnapTolerance * std::max(std::abs(lower), std::abs(upper)),
                                      0.125 * (upper - lower));
    const bool lowerFirst = !(a > 0.0);
    const double first = lowerFirst ? lower : upper;
    const double second = lowerFirst ? upper : lower;
    if (std::abs(crossing.position - first) <= tolerance) {
        crossing.position = first;
        crossing.snap = lowerFirst ? TSnap::Lower : TSnap::Upper;
    } else if (std::abs(crossing.position - second) <= tolerance) {
        crossing.position = second;
        crossing.snap = lowerFirst ? TSnap::Upper : TSnap::Lower;
    }
    return crossing;
}

// Calls visit(k) for each k < count, in order, where a[k] != b[k]: sign
// bytes, compared eight at a time, since most of a layer does not change.
template <typename TVisit>
void ForEachDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count,
                       TVisit visit) {
    static_assert(std::endian::native == std::endian::little, "byte k of a word is bits 8k..");
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        std::uint64_t wordA = 0;
        std::uint64_t wordB = 0;
        std::memcpy(&wordA, a + k, 8);
        std::memcpy(&wordB, b + k, 8);
        for (std::uint64_t difference = wordA ^ wordB; difference != 0;
             difference &= difference - 1) {
            visit(k + static_cast<std::size_t>(std::countr_zero(difference)) / 8);
        }
    }
    for (; k < count; ++k) {
        if (a[k] != b[k]) {
            visit(k);
        }
    }
}

// Byte b of SignBytes[mask] is bit b of mask.
constexpr std::array<std::uint64_t, 256> SignBytes = [] {
    std::array<std::uint64_t, 256> bytes{};
    for (std::size_t mask = 0; mask < 256; ++mask) {
        for (std::size_t b = 0; b < 8; ++b) {
            bytes[mask] |= std::uint64_t{(mask >> b) & 1} << (8 * b);
        }
    }
    return bytes;
}();

// signs[n] = 1 where values[n] > 0, else 0 (NaN included); eight at a time
// with SSE2 compares where the processor has them. With TakeRange, range is
// widened to hold the values too, in the same pass: the layer is read once.
template <bool TakeRange>
void TakeSigns(const double* values, std::uint8_t* signs, std::size_t count, TSampleRange& range) {
    std::size_t n = 0;
    [[maybe_unused]] double smallest = range.smallest;
    [[maybe_unused]] double largest = range.largest;
#if defined(__SSE2__)
    const __m128d zero = _mm_setzero_pd();
    [[maybe_unused]] __m128d low = _mm_set1_pd(smallest);
    [[maybe_unused]] __m128d high = _mm_set1_pd(largest);
    const auto positive = [&](std::size_t at) {
        const __m128d pair = _mm_loadu_pd(values + at);
        if constexpr (TakeRange) {
            low = _mm_min_pd(low, pair);
            high = _mm_max_pd(high, pair);
        }
        return _mm_movemask_pd(_mm_cmpgt_pd(pair, zero));
    };
    for (; n + 8 <= count; n += 8) {
        const int mask =
            positive(n) | positive(n + 2) << 2 | positive(n + 4) << 4 | positive(n + 6) << 6;
        std::memcpy(signs + n, &SignBytes[static_cast<std::size_t>(mask)], 8);
    }
    if constexpr (TakeRange) {
        std::array<double, 2> lows{};
        std::array<double, 2> highs{};
        _mm_storeu_pd(lows.data(), low);
        _mm_storeu_pd(highs.data(), high);
        smallest = std::min(lows[0], lows[1]);
        largest = std::max(highs[0], highs[1]);
    }
#endif
    for (; n < count; ++n) {
        signs[n] = values[n] > 0.0 ? 1 : 0;
        if constexpr (TakeRange) {
            smallest = std::min(smallest, values[n]);
            largest = std::max(largest, values[n]);
        }
    }
    if constexpr (TakeRange) {
        range.Merge({smallest, largest});
    }
}

void PadPositions(const std::vector<double>& positions, int pad, std::vector<double>& padded) {
    padded.clear();
    if (pad != 0) {
        padded.push_back(positions.front());
    }
    padded.insert(padded.end(), positions.begin(), positions.end());
    if (pad != 0) {
        padded.push_back(positions.back());
    }
}

} // namespace

void* AllocateLarge(std::size_t bytes) {
    constexpr std::size_t CacheLine = 64;
    const std::size_t alignment = bytes >= LargePage ? LargePage : CacheLine;
    const std::size_t rounded =
        std::max<std::size_t>(1, (bytes + alignment - 1) / alignment) * alignment;
    void* const block = std::aligned_alloc(alignment, rounded);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    if (alignment == LargePage) {
        AdviseLargePages(block, rounded);
    }
    return block;
}

void FreeLarge(void* block) noexcept {
    std::free(block);
}

void AdviseLargePages(void* data, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
    const std::uintptr_t first =
        (reinterpret_cast<std::uintptr_t>(data) + LargePage - 1) / LargePage * LargePage;
    const std::uintptr_t end =
        (reinterpret_cast<std::uintptr_t>(data) + bytes) / LargePage * LargePage;
    if (end > first) {
        // Only advice: where it is not taken, small pages serve as before.
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

std::size_t SmallPage() noexcept {
#if __has_include(<unistd.h>) && defined(_SC_PAGESIZE)
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0) {
        return static_cast<std::size_t>(page);
    }
#endif
    return 4096;
}

void* ReserveSparse(std::size_t bytes) {
    bytes = std::max<std::size_t>(bytes, 1);
#if defined(MAP_ANONYMOUS) && defined(MAP_NORESERVE)
    void* const block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) {
        throw std::bad_alloc();
    }
#ifdef MADV_NOHUGEPAGE
    // Where the system puts large pages under every mapping of its own
    // accord, this one is left out: a 2 MiB page for each written piece
    // would be the whole layer again.
    madvise(block, bytes, MADV_NOHUGEPAGE);
#endif
    return block;
#else
    // Without such mappings, memory as the system gives it, which most
    // systems commit only on first touch as well.
    void* const block = std::malloc(bytes);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
#endif
}

void FreeSparse(void* block, std::size_t bytes) noexcept {
#if defined(MAP_ANONYMOUS) && defined(MAP_NORESERVE)
    munmap(block, std::max<std::size_t>(bytes, 1));
#else
    (void)bytes;
    std::free(block);
#endif
}

TMeshShape MeshShape(const TMeshAxes& axes, bool closed, bool normals) {
    TMeshShape shape;
    shape.axes = &axes;
    shape.pad = closed ? 1 : 0;
    shape.normals = normals;
    shape.lookahead = normals ? 2 : 1;
    PadPositions(axes.x, shape.pad, shape.px);
    PadPositions(axes.y, shape.pad, shape.py);
    PadPositions(axes.z, shape.pad, shape.pz);
    shape.nx = static_cast<int>(shape.px.size());
    shape.ny = static_cast<int>(shape.py.size());
    shape.nz = static_cast<int>(shape.pz.size());
    return shape;
}

namespace {

// The ring depths of an extraction's layers of values and of signs.
int ValueRing(bool normals) noexcept {
    return normals ? 4 : 2;
}
int SignRing(bool normals) noexcept {
    return normals ? 4 : 3;
}

// count elements of `size` bytes, rounded up to whole pages of page bytes
// where memory is Sparse.
std::size_t Stride(std::size_t count, std::size_t size, std::size_t page, TLayerMemory memory) {
    if (memory != TLayerMemory::Sparse) {
        return count;
    }
    const std::size_t perPage = std::max<std::size_t>(1, page / size);
    return (count + perPage - 1) / perPage * perPage;
}

} // namespace

std::uint64_t TSlabExtractor::WorkingBytes(int nx, int ny, bool normals) {
    // The rings of values and signs, two layers of each of the three kinds
    // of edge slots.
    const std::uint64_t nodes = std::uint64_t(nx) * std::uint64_t(ny);
    const std::uint64_t valueLayers = std::uint64_t(ValueRing(normals));
    const std::uint64_t signLayers = std::uint64_t(SignRing(normals));
    return nodes * (valueLayers * sizeof(double) + signLayers + 6 * sizeof(std::uint32_t));
}

std::uint64_t TSlabExtractor::SparseWorkingBytes(const TMeshShape& shape,
                                                 const TRowPieces& written) {
    const std::size_t nx = static_cast<std::size_t>(shape.nx);
    const std::size_t ny = static_cast<std::size_t>(shape.ny);
    const std::size_t pad = static_cast<std::size_t>(shape.pad);
    const std::uint64_t page = SmallPage();
    // The pages of one layer of elements of `size` bytes that the pieces
    // fall on: a layer starts on a page of its own (Stride), the pieces come
    // in address order, and a page shared by neighbouring pieces counts once.
    const auto pages = [&](std::uint64_t size) {
        std::uint64_t count = 0;
        std::uint64_t next = 0; // the first page not yet counted
        const auto add = [&](std::size_t i, std::uint64_t first, std::uint64_t end) {
            const std::uint64_t from = (std::uint64_t(i * ny) + first) * size / page;
            const std::uint64_t to = ((std::uint64_t(i * ny) + end) * size + page - 1) / page;
            if (to > std::max(from, next)) {
                count += to - std::max(from, next);
                next = to;
            }
        };
        for (std::size_t i = pad; i + pad < nx; ++i) {
            const std::size_t row = i - pad;
            const std::uint32_t first = written.start[row];
            const std::uint32_t end = written.start[row + 1];
            if (first == end) {
                continue; // a row no source writes: its constant row serves
            }
            // A closed mesh's grid faces, whole; elsewhere its written rows'
            // padding and the nodes next to it, which take the sign of their
            // piece, and the source's pieces.
            if (pad != 0 && (i == pad || i + 1 + pad == nx)) {
                add(i, 0, ny);
                continue;
            }
            if (pad != 0) {
                add(i, 0, pad + 1);
            }
            for (std::uint32_t p = first; p < end; ++p) {
                add(i, pad + written.pieces[p].first, pad + written.pieces[p].end);
            }
            if (pad != 0) {
                add(i, ny - 1 - pad, ny);
            }
        }
        return count;
    };
    // Slots are only written at the crossings of edges between nodes of the
    // pieces, which lie in the same pages as those nodes' own slots.
    const std::uint64_t bytes =
        page *
        (std::uint64_t(ValueRing(shape.normals)) * pages(sizeof(double)) +
         std::uint64_t(SignRing(shape.normals)) * pages(1) + 2 * pages(3 * sizeof(std::uint32_t)));
    // The rows' fills and live pieces, and the two constant rows.
    const std::uint64_t rows =
        std::uint64_t(SignRing(shape.normals)) * nx * (sizeof(TRowFill) + sizeof(std::uint32_t));
    return bytes + rows + 2 * ny * (1 + sizeof(double));
}

TSlabExtractor::TSlabExtractor(const TMeshShape& shape, TLayerSource& source, TMeshShared& shared,
                               TLayerMemory memory)
    : shape_(shape), source_(source), shared_(shared),
      layerSize_(static_cast<std::size_t>(shape.nx) * static_cast<std::size_t>(shape.ny)),
      valueRing_(ValueRing(shape.normals)), signRing_(SignRing(shape.normals)),
      valueStride_(Stride(layerSize_, sizeof(double), SmallPage(), memory)),
      signStride_(Stride(layerSize_, 1, SmallPage(), memory)),
      values_(static_cast<std::size_t>(valueRing_) * valueStride_, memory),
      signs_(static_cast<std::size_t>(signRing_) * signStride_, memory),
      slots_{TLargeArray<std::uint32_t>(3 * layerSize_, memory),
             TLargeArray<std::uint32_t>(3 * layerSize_, memory)},
      fills_(static_cast<std::size_t>(signRing_) * static_cast<std::size_t>(shape.nx)),
      sourceFills_(static_cast<std::size_t>(shape.nx - 2 * shape.pad)),
      live_(static_cast<std::size_t>(signRing_)),
      liveStart_(static_cast<std::size_t>(signRing_),
                 std::vector<std::uint32_t>(static_cast<std::size_t>(shape.nx) + 1)),
      active_(static_cast<std::size_t>(signRing_), TRows{0, 0}) {
    // Values, signs and slots are written before they are read, and only
    // where the rows are written: the layers of an unwritten row are never
    // touched, which keeps what the memory holds near the surface.
    const std::size_t ny = static_cast<std::size_t>(shape.ny);
    const std::size_t pad = static_cast<std::size_t>(shape.pad);
    for (std::size_t sign = 0; sign < 2; ++sign) {
        constantSigns_[sign].assign(ny, static_cast<std::uint8_t>(sign));
        constantValues_[sign].assign(ny, sign == 1 ? PaddingValue : -PaddingValue);
        for (std::size_t j = 0; j < pad; ++j) {
            constantSigns_[sign][j] = constantSigns_[sign][ny - 1 - j] = 1;
            constantValues_[sign][j] = constantValues_[sign][ny - 1 - j] = PaddingValue;
        }
    }
}

const std::uint8_t* TSlabExtractor::RowSigns(int layer, std::size_t i) noexcept {
    const TRowFill fill = Fill(layer, i);
    if (fill == TRowFill::Written) {
        return Signs(layer) + i * static_cast<std::size_t>(shape_.ny);
    }
    return constantSigns_[fill == TRowFill::Positive ? 1 : 0].data();
}

const double* TSlabExtractor::RowValues(int layer, std::size_t i) noexcept {
    const TRowFill fill = Fill(layer, i);
    if (fill == TRowFill::Written) {
        return Values(layer) + i * static_cast<std::size_t>(shape_.ny);
    }
    return constantValues_[fill == TRowFill::Positive ? 1 : 0].data();
}

double TSlabExtractor::Value(int layer, std::size_t node) noexcept {
    const std::size_t ny = static_cast<std::size_t>(shape_.ny);
    const std::size_t i = node / ny;
    return RowValues(layer, i)[node - i * ny];
}

void TSlabExtractor::Run(int first, int end, TSlabOutput& out) {
    for (std::size_t n = 0; n < 2; ++n) {
        needs_[n].clear();
        pending_[n].clear();
    }
    extracting_ = !shared_.tooLarge.load(std::memory_order_relaxed);
    const int last = shape_.nz - 1;
    ownFirst_ = first;
    ownEnd_ = end == last ? end + 1 : end;
    if (first > 0 && !SampleLayer(first - 1, out)) {
        return;
    }
    if (!SampleLayer(first, out)) {
        return;
    }
    if (first > 0) {
        NeedsFromBelow(first);
    }
    int sampled = first;
    for (int layer = first; layer <= end; ++layer) {
        // The block of a layer reads the layers up to shape_.lookahead above.
        for (const int ahead = std::min(last, layer + shape_.lookahead); sampled < ahead;) {
            if (!SampleLayer(++sampled, out)) {
                return;
            }
        }
        if (extracting_ && shared_.tooLarge.load(std::memory_order_relaxed)) {
            // From here on only the faults matter: one before the point where
            // the mesh outgrew its room is still the job's answer.
            extracting_ = false;
        }
        if (extracting_) {
            if (layer == end) {
                out.lastBlockStart = out.vertices.Size();
            }
            CloseBlock(layer, out);
            if (layer > first) {
                EmitCells(layer - 1, out);
            }
        }
    }
    shared_.triangles.fetch_add(unreported_, std::memory_order_relaxed);
    unreported_ = 0;
}

// Samples node layer `layer` (padding included) into its ring slot and takes
// its signs. False when the slab must end: at a fault (then in out.fault),
// at a stop, or when an earlier layer is already known to fault.
bool TSlabExtractor::SampleLayer(int layer, TSlabOutput& out) {
    if (shared_.stop.load(std::memory_order_relaxed) || StopRequested()) {
        shared_.stop.store(true, std::memory_order_relaxed);
        return false;
    }
    const std::size_t nx = static_cast<std::size_t>(shape_.nx);
    const std::size_t ny = static_cast<std::size_t>(shape_.ny);
    const std::size_t pad = static_cast<std::size_t>(shape_.pad);
    double* const values = Values(layer);
    TRowFill* const fills = Fills(layer);
    const int k = layer - shape_.pad;
    if (k < 0 || k >= static_cast<int>(shape_.axes->z.size())) {
        // A layer of padding: positive throughout.
        std::fill(fills, fills + nx, TRowFill::Positive);
        TakeLive(layer, k, ny, pad, fills);
        shared_.layersDone.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    if (k > shared_.faultLayer.load(std::memory_order_relaxed)) {
        return false;
    }
    TLayerRows rows;
    rows.fills = sourceFills_.data();
    rows.rows = sourceFills_.size();
    rows.columns = ny - 2 * pad;
    segments_.clear();
    rows.segments = &segments_;
    if (!source_.SampleRows(k, values + pad * ny + pad, ny, rows, out.fault)) {
        if (out.fault.Happened()) {
            int known = shared_.faultLayer.load(std::memory_order_relaxed);
            while (k < known && !shared_.faultLayer.compare_exchange_weak(known, k)) {
            }
        }
        return false;
    }
    if (layer >= ownFirst_ && layer < ownEnd_) {
        out.evaluatedNodes += rows.evaluated;
    }
    if (rows.ranged) {
        out.samples.Merge(rows.range);
    }
    // The signs of the written rows, and the range of their samples with
    // them unless the source gave it; the padding of a closed mesh is no
    // sample, so each row is split around it.
    std::uint8_t* const signs = Signs(layer);
    const std::size_t inner = ny - 2 * pad;
    const auto takeSigns = [&](const double* from, std::uint8_t* to, std::size_t count) {
        if (rows.ranged) {
            TakeSigns<false>(from, to, count, out.samples);
        } else {
            TakeSigns<true>(from, to, count, out.samples);
        }
    };
    // A closed mesh's crossings towards the padding read which side of 0
    // the sampled node is on: the nodes of the grid's faces need a value of
    // their sign even where they were not sampled.
    const bool faceLayer = pad != 0 && (k == 0 || k + 1 == static_cast<int>(shape_.axes->z.size()));
    std::size_t next = 0; // the first piece not yet taken
    for (std::size_t i = 0; i < nx; ++i) {
        const bool padding = i < pad || i >= nx - pad;
        fills[i] = padding ? TRowFill::Positive : sourceFills_[i - pad];
        if (fills[i] != TRowFill::Written) {
            continue;
        }
        double* const row = values + i * ny;
        std::uint8_t* const rowSigns = signs + i * ny;
        if (pad != 0) {
            row[0] = PaddingValue;
            row[ny - 1] = PaddingValue;
            TakeSigns<false>(row, rowSigns, pad, out.samples);
            TakeSigns<false>(row + ny - pad, rowSigns + ny - pad, pad, out.samples);
        }
        const int sourceRow = static_cast<int>(i - pad);
        if (next == segments_.size() || segments_[next].row != sourceRow) {
            takeSigns(row + pad, rowSigns + pad, inner);
            continue;
        }
        const bool faceRow = faceLayer || i == pad || i + 1 + pad == nx;
        for (; next < segments_.size() && segments_[next].row == sourceRow; ++next) {
            const TRowSegment& piece = segments_[next];
            const std::size_t first = pad + static_cast<std::size_t>(piece.first);
            const std::size_t count = static_cast<std::size_t>(piece.end - piece.first);
            if (piece.fill == TRowFill::Written) {
                takeSigns(row + first, rowSigns + first, count);
                continue;
            }
            // Only the nodes of the grid's faces are live here: a face row
            // whole, else at most the piece's ends.
            if (pad != 0) {
                const bool positive = piece.fill == TRowFill::Positive;
                const std::uint8_t sign = positive ? 1 : 0;
                const double value = positive ? PaddingValue : -PaddingValue;
                if (faceRow) {
                    std::memset(rowSigns + first, sign, count);
                    std::fill(row + first, row + first + count, value);
                } else {
                    rowSigns[first] = rowSigns[first + count - 1] = sign;
                    row[first] = row[first + count - 1] = value;
                }
            }
        }
    }
    TakeLive(layer, k, ny, pad, fills);
    shared_.layersDone.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Sorts out the live pieces of each row of node layer `layer` (k without
// the padding) from its fills and the source's pieces (segments_).
void TSlabExtractor::TakeLive(int layer, int k, std::size_t ny, std::size_t pad,
                              const TRowFill* fills) {
    const std::size_t slot = static_cast<std::size_t>(layer % signRing_);
    const std::size_t rowCount = static_cast<std::size_t>(shape_.nx);
    const auto notPositive = [](TRowFill fill) { return fill != TRowFill::Positive; };
    const TRowFill* const firstActive = std::find_if(fills, fills + rowCount, notPositive);
    std::size_t activeEnd = rowCount;
    while (activeEnd > 0 && fills[activeEnd - 1] == TRowFill::Positive) {
        --activeEnd;
    }
    active_[slot] = {static_cast<std::size_t>(firstActive - fills),
                     std::max(static_cast<std::size_t>(firstActive - fills), activeEnd)};
    std::vector<TSpan>& live = live_[slot];
    std::vector<std::uint32_t>& starts = liveStart_[slot];
    live.clear();
    const std::size_t nx = static_cast<std::size_t>(shape_.nx);
    std::size_t rowStart = 0; // the row's first piece: pieces merge within a row only
    const auto add = [&](std::size_t first, std::size_t end) {
        if (live.size() > rowStart && first <= live.back().end) {
            live.back().end = std::max(live.back().end, static_cast<std::uint32_t>(end));
        } else {
            live.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(end)});
        }
    };
    const int lastK = static_cast<int>(shape_.axes->z.size()) - 1;
    const bool wholeLayer = pad != 0 && (k <= 0 || k >= lastK);
    std::size_t next = 0;
    for (std::size_t i = 0; i < nx; ++i) {
        rowStart = live.size();
        starts[i] = static_cast<std::uint32_t>(rowStart);
        if (pad == 0 && fills[i] != TRowFill::Written) {
            continue; // no pieces, and none of the source's
        }
        const int sourceRow = static_cast<int>(i) - static_cast<int>(pad);
        const bool pieces = next < segments_.size() && segments_[next].row == sourceRow;
        if (wholeLayer || (pad != 0 && (i <= pad || i + 1 + pad >= nx)) ||
            (fills[i] == TRowFill::Written && !pieces)) {
            add(0, ny);
        } else {
            if (pad != 0) {
                add(0, pad + 1);
            }
            for (; next < segments_.size() && segments_[next].row == sourceRow; ++next) {
                const TRowSegment& piece = segments_[next];
                if (piece.fill == TRowFill::Written) {
                    add(pad + static_cast<std::size_t>(piece.first),
                        pad + static_cast<std::size_t>(piece.end));
                }
            }
            if (pad != 0) {
                add(ny - 1 - pad, ny);
            }
        }
        while (next < segments_.size() && segments_[next].row == sourceRow) {
            ++next;
        }
    }
    starts[nx] = static_cast<std::uint32_t>(live.size());
}

void TSlabExtractor::Meet(std::span<const TSpan> a, std::span<const TSpan> b,
                          std::vector<TSpan>& out) {
    out.clear();
    std::size_t p = 0;
    std::size_t q = 0;
    while (p < a.size() && q < b.size()) {
        const std::uint32_t first = std::max(a[p].first, b[q].first);
        const std::uint32_t end = std::min(a[p].end, b[q].end);
        if (first < end) {
            out.push_back({first, end});
        }
        if (a[p].end < b[q].end) {
            ++p;
        } else {
            ++q;
        }
    }
}

// The first block of a slab also takes the nodes that crossings on the z
// edges from the layer below fall on; that layer's own block belongs to the
// slab before.
void TSlabExtractor::NeedsFromBelow(int layer) {
    const std::size_t ny = static_cast<std::size_t>(shape_.ny);
    const double zBelow = shape_.pz[static_cast<std::size_t>(layer - 1)];
    const double zHere = shape_.pz[static_cast<std::size_t>(layer)];
    std::vector<std::uint32_t>& needs = needs_[static_cast<std::size_t>(layer & 1)];
    const TRows rows = Active(layer - 1, layer);
    for (std::size_t i = rows.first; i < rows.end; ++i) {
        if (Fill(layer - 1, i) == Fill(layer, i) && Fill(layer, i) != TRowFill::Written) {
            continue; // two equal constant rows
        }
        const double* const below = RowValues(layer - 1, i);
        const double* const here = RowValues(layer, i);
        const std::uint8_t* const sBelow = RowSigns(layer - 1, i);
        const std::uint8_t* const sHere = RowSigns(layer, i);
        Meet(Live(layer - 1, i), Live(layer, i), meet_[0]);
        for (const TSpan& span : meet_[0]) {
            for (std::size_t j = span.first; j < span.end; ++j) {
                if (sBelow[j] != sHere[j] &&
                    Cross(zBelow, zHere, below[j], here[j]).snap == TSnap::Upper) {
                    needs.push_back(static_cast<std::uint32_t>(i * ny + j));
                }
            }
        }
    }
}

std::uint32_t TSlabExtractor::AddVertex(double x, double y, double z, TSlabOutput& out) {
    const std::size_t id = out.vertices.Size();
    if (id >= IdMask) {
        shared_.tooLarge.store(true, std::memory_order_relaxed);
    }
    out.vertices.PushBack({x, y, z});
    return static_cast<std::uint32_t>(id & IdMask);
}

// The vertices of node layer `layer`, in a fixed order that depends on this
// layer and its two neighbours only: crossings on the layer's x edges, on its
// y edges, on the z edges to the layer above, then the layer's nodes that
// crossings fell on. Fills the slots of those edges; a crossing that fell on
// a node of the layer above waits in the pending list of that layer.
void TSlabExtractor::CloseBlock(int layer, TSlabOutput& out) {
    const std::size_t nx = static_cast<std::size_t>(shape_.nx);
    const std::size_t ny = static_cast<std::size_t>(shape_.ny);
    const std::size_t ring = static_cast<std::size_t>(layer & 1);
    const double* const px = shape_.px.data();
    const double* const py = shape_.py.data();
    const double z = shape_.pz[static_cast<std::size_t>(layer)];
    std::vector<std::uint32_t>& needs = needs_[ring];
    std::vector<TPending>& pending = pending_[ring];

    const auto snapTo = [](TSnap snap, std::size_t lower, std::size_t upper) {
        return static_cast<std::uint32_t>(snap == TSnap::Lower ? lower : upper);
    };
    const auto flagsOf = [](TSnap snap) {
        return SnappedBit | (snap == TSnap::Upper ? UpperEndBit : 0U);
    };

    // Pass 1: x edges, node n against node n + ny. Rows are skipped where
    // both are the same constant row.
    std::uint32_t* const slots = slots_[ring].data();
    const TRows rows = Active(layer);
    for (std::size_t i = rows.first > 0 ? rows.first - 1 : 0; i + 1 < nx && i < rows.end; ++i) {
        if (Fill(layer, i) == Fill(layer, i + 1) && Fill(layer, i) != TRowFill::Written) {
            continue;
        }
        const double* const v0 = RowValues(layer, i);
        const double* const v1 = RowValues(layer, i + 1);
        const std::uint8_t* const s0 = RowSigns(layer, i);
        const std::uint8_t* const s1 = RowSigns(layer, i + 1);
        const std::size_t row = i * ny;
        Meet(Live(layer, i), Live(layer, i + 1), meet_[0]);
        for (const TSpan& span : meet_[0]) {
            ForEachDifference(
                s0 + span.first, s1 + span.first, span.end - span.first, [&](std::size_t d) {
                    const std::size_t j = span.first + d;
                    const std::size_t n = row + j;
                    const TCrossing c = Cross(px[i], px[i + 1], v0[j], v1[j]);
                    if (c.snap == TSnap::None) {
                        slots[3 * n] = AddVertex(c.position, py[j], z, out);
                        if (shape_.normals) {
                            out.normals.PushBack(
                                EdgeNormal(layer, n, layer, n + ny, px[i], px[i + 1], c.position));
                        }
                    } else {
                        needs.push_back(snapTo(c.snap, n, n + ny));
                        pending.push_back(
                            {&slots[3 * n], snapTo(c.snap, n, n + ny), flagsOf(c.snap)});
                    }
                });
        }
    }
    // Pass 2: y edges, node n against node n + 1, but in rows of one sign.
    for (std::size_t i = rows.first; i < rows.end; ++i) {
        if (Flat(Fill(layer, i))) {
            continue;
        }
        const std::size_t row = i * ny;
        const double* const v = RowValues(layer, i);
        const std::uint8_t* const s = RowSigns(layer, i);
        for (const TSpan& span : Live(layer, i)) {
            ForEachDifference(
                s + span.first, s + span.first + 1, span.end - span.first - 1, [&](std::size_t d) {
                    const std::size_t j = span.first + d;
                    const std::size_t n = row + j;
                    const TCrossing c = Cross(py[j], py[j + 1], v[j], v[j + 1]);
                    std::uint32_t* const slot = &slots[3 * n + 1];
                    if (c.snap == TSnap::None) {
                        *slot = AddVertex(px[i], c.position, z, out);
                        if (shape_.normals) {
                            out.normals.PushBack(
                                EdgeNormal(layer, n, layer, n + 1, py[j], py[j + 1], c.position));
                        }
                    } else {
                        needs.push_back(snapTo(c.snap, n, n + 1));
                        pending.push_back({slot, snapTo(c.snap, n, n + 1), flagsOf(c.snap)});
                    }
                });
        }
    }
    // Pass 3: z edges to the layer above.
    if (layer + 1 < shape_.nz) {
        const std::size_t above = static_cast<std::size_t>((layer + 1) & 1);
        const double z1 = shape_.pz[static_cast<std::size_t>(layer + 1)];
        const TRows both = Active(layer, layer + 1);
        for (std::size_t i = both.first; i < both.end; ++i) {
            if (Fill(layer, i) == Fill(layer + 1, i) && Fill(layer, i) != TRowFill::Written) {
                continue;
            }
            const double* const v0 = RowValues(layer, i);
            const double* const v1 = RowValues(layer + 1, i);
            const std::uint8_t* const s0 = RowSigns(layer, i);
            const std::uint8_t* const s1 = RowSigns(layer + 1, i);
            const std::size_t row = i * ny;
            Meet(Live(layer, i), Live(layer + 1, i), meet_[0]);
            for (const TSpan& span : meet_[0]) {
                ForEachDifference(
                    s0 + span.first, s1 + span.first, span.end - span.first, [&](std::size_t d) {
                        const std::size_t j = span.first + d;
                        const std::size_t n = row + j;
                        const TCrossing c = Cross(z, z1, v0[j], v1[j]);
                        if (c.snap == TSnap::None) {
                            slots[3 * n + 2] = AddVertex(px[i], py[j], c.position, out);
                            if (shape_.normals) {
                                out.normals.PushBack(
                                    EdgeNormal(layer, n, layer + 1, n, z, z1, c.position));
                            }
                        } else {
                            const std::size_t target = c.snap == TSnap::Lower ? ring : above;
                            needs_[target].push_back(static_cast<std::uint32_t>(n));
                            pending_[target].push_back({&slots[3 * n + 2],
                                                        static_cast<std::uint32_t>(n),
                                                        flagsOf(c.snap)});
                        }
                    });
            }
        }
    }
    // Pass 4: one vertex for each node of the layer that crossings fell on,
    // in node order.
    std::sort(needs.begin(), needs.end());
    needs.erase(std::unique(needs.begin(), needs.end()), needs.end());
    const std::uint32_t firstNode = static_cast<std::uint32_t>(out.vertices.Size());
    for (const std::uint32_t node : needs) {
        AddVertex(px[node / ny], py[node % ny], z, out);
        if (shape_.normals) {
            out.normals.PushBack(OnCap(layer, node) ? TVector3{} : Unit(Gradient(layer, node)));
        }
    }
    // Pass 5: the edges that wait for those vertices.
    for (const TPending& p : pending) {
        const auto at = std::lower_bound(needs.begin(), needs.end(), p.node);
        *p.slot = (firstNode + static_cast<std::uint32_t>(at - needs.begin())) | p.flags;
    }
    needs.clear();
    pending.clear();
}

// F's gradient at node `node` of node layer `layer` by central differences
// of the samples, divided by the distance between the two nodes; one-sided
// on the border of the sampled grid, whose padding (for a closed mesh) says
// nothing about F. Reads the layers below and above, which the ring keeps
// while the normals are asked for.
TVector3 TSlabExtractor::Gradient(int layer, std::size_t node) {
    const std::size_t ny = static_cast<std::size_t>(shape_.ny);
    const std::size_t pad = static_cast<std::size_t>(shape_.pad);
    const std::size_t i = node / ny;
    const std::size_t j = node - i * ny;
    // The neighbours of index n among the sampled indices pad .. count - 1 - pad.
    const auto around = [pad](std::size_t n, std::size_t count) {
        return std::pair{n > pad ? n - 1 : n, n + 1 + pad < count ? n + 1 : n};
    };
    TVector3 gradient;
    const auto [i0, i1] = around(i, static_cast<std::size_t>(shape_.nx));
    if (i0 != i1) {
        gradient.x =
            (RowValues(layer, i1)[j] - RowValues(layer, i0)[j]) / (shape_.px[i1] - shape_.px[i0]);
    }
    const auto [j0, j1] = around(j, ny);
    if (j0 != j1) {
        const double* const v = RowValues(layer, i);
        gradient.y = (v[j1] - v[j0]) / (shape_.py[j1] - shape_.py[j0]);
    }
    const auto [k0, k1] =
        around(static_cast<std::size_t>(layer), static_cast<std::size_t>(shape_.nz));
    if (k0 != k1) {
        gradient.z = (Value(static_cast<int>(k1), node) - Value(static_cast<int>(k0), node)) /
                     (shape_.pz[k1] - shape_.pz[k0]);
    }
    return gradient;
}

// Whether the vertex of node `node` of node layer `layer` is a corner of a
// closed mesh's cap: a negative node on the border of the sampled grid. F's
// gradient there says nothing about the cap's direction (the face normals
// do), so such a vertex gets no normal of its own.
bool TSlabExtractor::OnCap(int layer, std::size_t node) {
    if (shape_.pad == 0 || !(Value(layer, node) < 0.0)) {
        return false;
    }
    const std::size_t ny = static_cast<std::size_t>(shape_.ny);
    const std::size_t i = node / ny;
    const std::size_t j = node - i * ny;
    const std::size_t first = static_cast<std::size_t>(shape_.pad);
    const std::size_t lastX = static_cast<std::size_t>(shape_.nx - 1 - shape_.pad);
    const std::size_t lastY = static_cast<std::size_t>(shape_.ny - 1 - shape_.pad);
    return i == first || i == lastX || j == first || j == lastY || layer == shape_.pad ||
           layer == shape_.nz - 1 - shape_.pad;
}

// The normal of a crossing at position on the edge from node a (of layer
// layerA, at lower) to node b (of layerB, at upper): the two nodes'
// gradients mixed as the position divides the edge, made unit; the zero
// vector where they give no direction.
TVector3 TSlabExtractor::EdgeNormal(int layerA, std::size_t a, int layerB, std::size_t b,
                                    double lower, double upper, double position) {
    const double t = (position - lower) / (upper - lower);
    const TVector3 ga = Gradient(layerA, a);
    const TVector3 gb = Gradient(layerB, b);
    return Unit({ga.x + t * (gb.x - ga.x), ga.y + t * (gb.y - ga.y), ga.z + t * (gb.z - ga.z)});
}

void TSlabExtractor::Emit(std::uint32_t a, std::uint32_t b, std::uint32_t c, TSlabOutput& out) {
    out.triangles.PushBack({a, b, c});
    if (++unreported_ == TrianglesPerReport) {
        const std::uint64_t total =
            shared_.triangles.fetch_add(unreported_, std::memory_order_relaxed) + unreported_;
        unreported_ = 0;
        if (total > shared_.maxTriangles) {
            shared_.tooLarge.store(true, std::memory_order_relaxed);
        }
    }
}

// The triangles of the cells between node layers lower and lower + 1, cell
// by cell with x outermost and y innermost.
void TSlabExtractor::EmitCells(int lower, TSlabOutput& out) {
    const std::size_t nx = static_cast<std::size_t>(shape_.nx);
    const std::size_t ny = static_cast<std::size_t>(shape_.ny);
    const std::size_t below = static_cast<std::size_t>(lower & 1);
    const std::size_t above = static_cast<std::size_t>((lower + 1) & 1);
    // Where cell n finds edge e: the node the edge leaves, as an offset
    // from node n in the lower or upper layer, and which of its three slots.
    const std::uint32_t* const lo = slots_[below].data();
    const std::uint32_t* const up = slots_[above].data();
    const std::array<const std::uint32_t*, 12> base{
        lo,     lo + 3,          up,     up + 3,          lo + 1,     lo + 3 * ny + 1,
        up + 1, up + 3 * ny + 1, lo + 2, lo + 3 * ny + 2, lo + 3 + 2, lo + 3 * ny + 3 + 2,
    };
    std::array<std::uint32_t, 12> slots{};
    const auto cell = [&](std::size_t n, unsigned index) {
        if (index == 0 || index == 255) {
            return;
        }
        const TMeshCase& entry = MeshCases[index];
        const TMeshLoop& lastLoop = entry.loops[entry.loopCount - 1U];
        const int edgeCount = lastLoop.first + lastLoop.count;
        std::uint32_t flags = 0;
        for (int p = 0; p < edgeCount; ++p) {
            const std::size_t e = entry.edges[static_cast<std::size_t>(p)];
            slots[e] = base[e][3 * n];
            flags |= slots[e];
        }
        if ((flags & SnappedBit) == 0) {
            for (int t = 0; t < entry.triangleCount; ++t) {
                const auto& triangle = entry.triangles[static_cast<std::size_t>(t)];
                Emit(slots[triangle[0]], slots[triangle[1]], slots[triangle[2]], out);
            }
            return;
        }
        for (int l = 0; l < entry.loopCount; ++l) {
            const TMeshLoop& loop = entry.loops[static_cast<std::size_t>(l)];
            EmitMergedLoop(&entry.edges[loop.first], loop.count, slots.data(), out);
        }
    };
    // Seven cells at a time read eight columns of nodes; where the four rows
    // of nodes agree in all of them, none of the seven cells is cut.
    constexpr std::uint64_t AllOnes = 0x0101010101010101;
    const TRows active = Active(lower, lower + 1);
    for (std::size_t i = active.first > 0 ? active.first - 1 : 0; i + 1 < nx && i < active.end;
         ++i) {
        // Four equal constant rows of one sign cut no cell.
        const TRowFill fill = Fill(lower, i);
        if (Flat(fill) && Fill(lower, i + 1) == fill && Fill(lower + 1, i) == fill &&
            Fill(lower + 1, i + 1) == fill) {
            continue;
        }
        const std::uint8_t* const r0 = RowSigns(lower, i);
        const std::uint8_t* const r1 = RowSigns(lower, i + 1);
        const std::uint8_t* const r2 = RowSigns(lower + 1, i);
        const std::uint8_t* const r3 = RowSigns(lower + 1, i + 1);
        const std::size_t row = i * ny;
        Meet(Live(lower, i), Live(lower, i + 1), meet_[0]);
        Meet(Live(lower + 1, i), Live(lower + 1, i + 1), meet_[1]);
        Meet(meet_[0], meet_[1], meet_[2]);
        for (const TSpan& span : meet_[2]) {
            const std::size_t end = span.end;
            std::size_t j = span.first;
            for (; j + 8 <= end; j += 7) {
                std::uint64_t rows[4];
                std::memcpy(&rows[0], r0 + j, 8);
                std::memcpy(&rows[1], r1 + j, 8);
                std::memcpy(&rows[2], r2 + j, 8);
                std::memcpy(&rows[3], r3 + j, 8);
                const std::uint64_t any = rows[0] | rows[1] | rows[2] | rows[3];
                const std::uint64_t all = rows[0] & rows[1] & rows[2] & rows[3];
                if (any == 0 || all == AllOnes) {
                    continue;
                }
                // Byte c of each row is the sign of column j + c, and corners 2, 3,
                // 6, 7 lie one column on: so byte c of index is cell j + c's case.
                const std::uint64_t index = rows[0] | rows[1] << 1 | (rows[1] >> 8) << 2 |
                                            (rows[0] >> 8) << 3 | rows[2] << 4 | rows[3] << 5 |
                                            (rows[3] >> 8) << 6 | (rows[2] >> 8) << 7;
                for (std::size_t c = 0; c < 7; ++c) {
                    cell(row + j + c, unsigned(index >> (8 * c)) & 0xff);
                }
            }
            for (; j + 1 < end; ++j) {
                cell(row + j, unsigned(r0[j]) | unsigned(r1[j]) << 1 | unsigned(r1[j + 1]) << 2 |
                                  unsigned(r0[j + 1]) << 3 | unsigned(r2[j]) << 4 |
                                  unsigned(r3[j]) << 5 | unsigned(r3[j + 1]) << 6 |
                                  unsigned(r2[j + 1]) << 7);
            }
        }
    }
}

namespace {

// A fan over a simple closed chain of distinct vertices, from the first
// vertex whose diagonals join no two vertices of one cell face. A chain that
// lies wholly in one face has no such vertex: it is a flat piece of that
// face, and its fan starts at its lowest vertex, so that the cell on the
// other side of the face, walking the same chain the other way, makes the
// same triangles reversed.
template <typename TEmit>
void EmitFan(const std::uint32_t* ids, const std::uint8_t* faces, int count, TEmit emit) {
    if (count < 3) {
        return;
    }
    std::uint8_t common = 0x3f;
    int lowest = 0;
    for (int r = 0; r < count; ++r) {
        common &= faces[r];
        lowest = ids[r] < ids[lowest] ? r : lowest;
    }
    int apex = lowest;
    if (common == 0) {
        for (int r = 0; r < count; ++r) {
            bool inside = true;
            for (int m = 2; m <= count - 2 && inside; ++m) {
                inside = (faces[r] & faces[(r + m) % count]) == 0;
            }
            if (inside) {
                apex = r;
                break;
            }
        }
    }
    for (int m = 1; m + 1 < count; ++m) {
        emit(ids[apex], ids[(apex + m) % count], ids[(apex + m + 1) % count]);
    }
}

} // namespace

// A loop some of whose crossings fell on nodes. Crossings that fell on the
// same node are one vertex: neighbours in the loop that became equal are
// kept once, and where the loop comes back to a vertex it already passed it
// splits there into two closed loops. Loops of fewer than three vertices
// (the surface only touches the cell there) are dropped. A split keeps each
// side's direction, and both cells that share a face drop or keep the same
// segments of it, so the mesh stays closed.
void TSlabExtractor::EmitMergedLoop(const std::uint8_t* edges, int count,
                                    const std::uint32_t* slots, TSlabOutput& out) {
    std::array<std::uint32_t, 12> ids{};
    std::array<std::uint8_t, 12> faces{};
    int kept = 0;
    for (int p = 0; p < count; ++p) {
        const std::uint8_t e = edges[p];
        const std::uint32_t slot = slots[e];
        const std::uint32_t id = slot & IdMask;
        if (kept > 0 && ids[static_cast<std::size_t>(kept - 1)] == id) {
            continue;
        }
        std::uint8_t faceMask = MeshEdgeFaces[e];
        if ((slot & SnappedBit) != 0) {
            const TMeshEdge edge = MeshEdges[e];
            faceMask = MeshCornerFaces[(slot & UpperEndBit) != 0 ? edge.to : edge.from];
        }
        ids[static_cast<std::size_t>(kept)] = id;
        faces[static_cast<std::size_t>(kept)] = faceMask;
        ++kept;
    }
    while (kept > 1 && ids[static_cast<std::size_t>(kept - 1)] == ids[0]) {
        --kept;
    }
    const auto emit = [this, &out](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        out.merged.push_back(out.triangles.Size());
        Emit(a, b, c, out);
    };
    // A stack of the open chain; a vertex met again closes the part of the
    // chain since its first visit.
    std::array<std::uint32_t, 12> chain{};
    std::array<std::uint8_t, 12> chainFaces{};
    int top = 0;
    for (int p = 0; p < kept; ++p) {
        const std::uint32_t id = ids[static_cast<std::size_t>(p)];
        int seen = -1;
        for (int q = 0; q < top; ++q) {
            if (chain[static_cast<std::size_t>(q)] == id) {
                seen = q;
            }
        }
        if (seen >= 0) {
            EmitFan(&chain[static_cast<std::size_t>(seen)],
                    &chainFaces[static_cast<std::size_t>(seen)], top - seen, emit);
            top = seen + 1;
            continue;
        }
        chain[static_cast<std::size_t>(top)] = id;
        chainFaces[static_cast<std::size_t>(top)] = faces[static_cast<std::size_t>(p)];
        ++top;
    }
    EmitFan(chain.data(), chainFaces.data(), top, emit);
}

} // namespace zeroset
