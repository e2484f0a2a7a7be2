// The working part of BuildMesh: one thread's extraction of a slab of cell
// layers into its own vertex and triangle buffers.
#pragma once

#include "common/Types.h"
#include "surface/MeshSampling.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace zeroset {

// Blocks of memory for the mesh's buffers. One of a large page (2 MiB) or
// more is aligned to, and where the system offers them backed by, large
// pages, since a fresh small page costs a fault on first touch, and a mesh
// touches millions of them; a smaller one is plain memory, as a large page
// would be cleared whole for a few bytes.
inline constexpr std::size_t LargePage = std::size_t{2} << 20;
void* AllocateLarge(std::size_t bytes);
void FreeLarge(void* block) noexcept;
// Asks for large pages for the whole 2 MiB pages inside [data, data + bytes),
// before they are first touched.
void AdviseLargePages(void* data, std::size_t bytes) noexcept;

// How a large array gets its memory.
enum class TLayerMemory : std::uint8_t {
    // Taken whole (AllocateLarge): for arrays that are mostly written.
    Whole,
    // Address space only, on small pages: a page takes memory when it is
    // first written, so an array of which only scattered pieces are ever
    // written holds only their pages. Never on large pages, which would
    // take 2 MiB for each piece.
    Sparse,
};
// Address space for bytes on those terms (Sparse); throws std::bad_alloc
// when the system refuses it (an address-space limit, say).
void* ReserveSparse(std::size_t bytes);
void FreeSparse(void* block, std::size_t bytes) noexcept;
// The size of a small page.
std::size_t SmallPage() noexcept;

// A fixed array of plain values in such memory, left uninitialised.
template <typename T>
class TLargeArray {
public:
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

    explicit TLargeArray(std::size_t size, TLayerMemory memory = TLayerMemory::Whole)
        : data_(static_cast<T*>(memory == TLayerMemory::Sparse ? ReserveSparse(size * sizeof(T))
                                                               : AllocateLarge(size * sizeof(T)))),
          size_(size), memory_(memory) {}
    ~TLargeArray() {
        if (memory_ == TLayerMemory::Sparse) {
            FreeSparse(data_, size_ * sizeof(T));
        } else {
            FreeLarge(data_);
        }
    }
    TLargeArray(const TLargeArray&) = delete;
    TLargeArray& operator=(const TLargeArray&) = delete;

    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }

private:
    T* data_;
    std::size_t size_;
    TLayerMemory memory_;
};

// A growing sequence kept in chunks, so that growing never copies what is
// already there, and a chunk can be freed once handed on. The first chunk is
// small and each next one twice as large, up to 6 MiB (a whole number of
// large pages for elements of 12 or 24 bytes).
template <typename T>
class TChunkedBuffer {
public:
    static constexpr std::size_t FirstChunkBytes = std::size_t{96} << 10;
    static constexpr std::size_t MaxChunkBytes = 3 * LargePage;
    static_assert(FirstChunkBytes % sizeof(T) == 0 && MaxChunkBytes % sizeof(T) == 0);

    TChunkedBuffer() = default;
    ~TChunkedBuffer() { Clear(); }
    TChunkedBuffer(const TChunkedBuffer&) = delete;
    TChunkedBuffer& operator=(const TChunkedBuffer&) = delete;

    std::size_t Size() const noexcept { return size_; }
    void PushBack(const T& value) {
        if (used_ == room_) {
            const std::size_t bytes =
                chunks_.empty() ? FirstChunkBytes : std::min(MaxChunkBytes, 2 * room_ * sizeof(T));
            chunks_.push_back({static_cast<T*>(AllocateLarge(bytes)), bytes / sizeof(T)});
            room_ = chunks_.back().room;
            used_ = 0;
            last_ = chunks_.back().values;
        }
        last_[used_++] = value;
        ++size_;
    }
    // Calls take(values, count) for each chunk in order, covering the first
    // limit values only, and frees every chunk once taken. Every chunk but
    // the last is full.
    template <typename TTake>
    void Drain(std::size_t limit, TTake take) {
        std::size_t done = 0;
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            TChunk& chunk = chunks_[c];
            const std::size_t stored = c + 1 < chunks_.size() ? chunk.room : used_;
            const std::size_t count = std::min(stored, limit > done ? limit - done : 0);
            if (count > 0) {
                take(static_cast<const T*>(chunk.values), count);
            }
            done += stored;
            FreeLarge(chunk.values);
            chunk.values = nullptr;
        }
        Clear();
    }
    void Clear() noexcept {
        for (const TChunk& chunk : chunks_) {
            FreeLarge(chunk.values);
        }
        chunks_.clear();
        size_ = 0;
        used_ = 0;
        room_ = 0;
        last_ = nullptr;
    }

private:
    struct TChunk {
        T* values;
        std::size_t room;
    };
    std::vector<TChunk> chunks_;
    T* last_ = nullptr;
    std::size_t size_ = 0;
    std::size_t used_ = 0; // in the last chunk
    std::size_t room_ = 0; // of the last chunk
};

using TMeshTriangle = std::array<std::uint32_t, 3>;

// The grid a mesh is extracted from: the sampled nodes, and for a closed mesh
// one more layer of positive nodes all around, whose positions are those of
// the nearest sampled node, so that a crossing towards them lies on the box.
struct TMeshShape {
    const TMeshAxes* axes = nullptr;
    int pad = 0; // 1 for a closed mesh
    int nx = 0;  // nodes along each axis, padding included
    int ny = 0;
    int nz = 0;
    std::vector<double> px; // positions, padding included
    std::vector<double> py;
    std::vector<double> pz;
    // Whether each vertex also gets F's gradient direction. A vertex's normal
    // reads the samples of the layers on both sides of its nodes, so the
    // sampling runs two layers ahead of the extraction instead of one.
    bool normals = false;
    int lookahead = 1;
};

TMeshShape MeshShape(const TMeshAxes& axes, bool closed, bool normals);

// What the threads of one job share.
struct TMeshShared {
    std::uint64_t maxTriangles = 0;
    std::atomic<std::uint64_t> triangles{0}; // made so far, in steps of a chunk
    std::atomic<bool> tooLarge{false};
    std::atomic<int> faultLayer{1 << 30}; // the earliest sampled layer known to fault
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> layersDone{0};
};

// One slab's result. Its vertices are grouped in blocks, one per layer of
// nodes in order; a block depends on that layer and its two neighbours
// only, so the last block of a slab is the first block of the next one, bit
// for bit, and is dropped when the slabs are joined.
// Aligned to a cache line: two threads fill neighbouring slabs' outputs.
struct alignas(64) TSlabOutput {
    TChunkedBuffer<TVector3> vertices;
    TChunkedBuffer<TMeshTriangle> triangles;
    TChunkedBuffer<TVector3> normals; // one per vertex when asked for
    std::size_t lastBlockStart = 0;
    // The triangles (by their place in triangles) of loops that merged
    // vertices: only they can come in pairs of the same corners in opposite
    // orientations (a sheet of zeros with positive nodes on both sides, a fin
    // at a singular node), both sides of nothing, which BuildMesh drops.
    std::vector<std::size_t> merged;
    TMeshFault fault;
    // The range of the samples of every layer the slab sampled.
    TSampleRange samples;
    // What the sources reported for the slab's own layers (those from its
    // first up to the next slab's first): each layer is counted by one slab.
    std::uint64_t evaluatedNodes = 0;
};

// One thread's working layers, made once per thread and reused for each of
// its slabs.
class TSlabExtractor {
public:
    // With TLayerMemory::Sparse the working layers are reserved, and only the
    // pages of the rows' live pieces ever take memory; throws std::bad_alloc
    // when they cannot be had.
    TSlabExtractor(const TMeshShape& shape, TLayerSource& source, TMeshShared& shared,
                   TLayerMemory memory = TLayerMemory::Whole);

    // Extracts the cells between node layers first and end (padding
    // included), that is blocks first .. end, into out.
    void Run(int first, int end, TSlabOutput& out);

    // The bytes of the working layers for a grid of nx by ny nodes.
    static std::uint64_t WorkingBytes(int nx, int ny, bool normals);
    // The most bytes the Sparse working layers of one extractor come to hold
    // for a grid of shape whose sources write at most the nodes `written`
    // (rows and nodes without the padding) of any layer: the small pages
    // those nodes, and the extraction's own writes around them, fall on.
    static std::uint64_t SparseWorkingBytes(const TMeshShape& shape, const TRowPieces& written);

private:
    bool SampleLayer(int layer, TSlabOutput& out);
    void NeedsFromBelow(int layer);
    void CloseBlock(int layer, TSlabOutput& out);
    void EmitCells(int lower, TSlabOutput& out);
    void EmitMergedLoop(const std::uint8_t* edges, int count, const std::uint32_t* slots,
                        TSlabOutput& out);
    void Emit(std::uint32_t a, std::uint32_t b, std::uint32_t c, TSlabOutput& out);
    std::uint32_t AddVertex(double x, double y, double z, TSlabOutput& out);
    TVector3 Gradient(int layer, std::size_t node);
    bool OnCap(int layer, std::size_t node);
    TVector3 EdgeNormal(int layerA, std::size_t a, int layerB, std::size_t b, double lower,
                        double upper, double position);
    double* Values(int layer) noexcept {
        return values_.data() + static_cast<std::size_t>(layer % valueRing_) * valueStride_;
    }
    std::uint8_t* Signs(int layer) noexcept {
        return signs_.data() + static_cast<std::size_t>(layer % signRing_) * signStride_;
    }
    // Row i (padding included) of node layer `layer`: what its source wrote
    // of it, and its signs and values, those of a row left unwritten being
    // one of the two constant rows.
    TRowFill* Fills(int layer) noexcept {
        return fills_.data() +
               static_cast<std::size_t>(layer % signRing_) * static_cast<std::size_t>(shape_.nx);
    }
    TRowFill Fill(int layer, std::size_t i) noexcept { return Fills(layer)[i]; }
    const std::uint8_t* RowSigns(int layer, std::size_t i) noexcept;
    const double* RowValues(int layer, std::size_t i) noexcept;
    double Value(int layer, std::size_t node) noexcept;
    // Whether every node of an unwritten row of this fill has one sign: its
    // padding, if any, is positive too.
    bool Flat(TRowFill fill) const noexcept {
        return fill == TRowFill::Positive || (fill == TRowFill::NotPositive && shape_.pad == 0);
    }

    // Nodes first .. end - 1 of a row.
    struct TSpan {
        std::uint32_t first;
        std::uint32_t end;
    };
    std::span<const TSpan> Live(int layer, std::size_t i) noexcept {
        const std::size_t slot = static_cast<std::size_t>(layer % signRing_);
        const std::uint32_t first = liveStart_[slot][i];
        return {live_[slot].data() + first, liveStart_[slot][i + 1] - first};
    }
    // Rows first .. end - 1 (padding included) of a layer: every row of it
    // whose fill is not Positive lies there. The rows around are constant
    // positive rows, which cut nothing, so the passes walk only the rows of
    // the layers they read.
    struct TRows {
        std::size_t first;
        std::size_t end;
    };
    TRows Active(int layer) const noexcept {
        return active_[static_cast<std::size_t>(layer % signRing_)];
    }
    TRows Active(int layer, int other) const noexcept {
        const TRows a = Active(layer);
        const TRows b = Active(other);
        return a.first == a.end   ? b
               : b.first == b.end ? a
                                  : TRows{std::min(a.first, b.first), std::max(a.end, b.end)};
    }
    // The pieces where a and b meet, into out.
    static void Meet(std::span<const TSpan> a, std::span<const TSpan> b, std::vector<TSpan>& out);
    void TakeLive(int layer, int k, std::size_t ny, std::size_t pad, const TRowFill* fills);

    // An edge whose crossing fell on one of its nodes, waiting for the
    // node's vertex.
    struct TPending {
        std::uint32_t* slot;
        std::uint32_t node;
        std::uint32_t flags;
    };

    const TMeshShape& shape_;
    TLayerSource& source_;
    TMeshShared& shared_;
    std::size_t layerSize_ = 0;
    // Rings of layers, layer l at l % ring: values from the block's layer to
    // the last one sampled ahead (and the one below for normals), signs from
    // the layer below the block's on.
    int valueRing_ = 2;
    int signRing_ = 3;
    // From one layer of a ring to the next: the layer, or for Sparse memory
    // the layer rounded up to whole small pages, so that each layer's pages
    // are its own.
    std::size_t valueStride_ = 0;
    std::size_t signStride_ = 0;
    TLargeArray<double> values_;
    TLargeArray<std::uint8_t> signs_;
    // The slots of the three edges that leave node n upward along x, y and
    // z at 3n, 3n + 1 and 3n + 2, side by side, so that a cell finds its
    // twelve in a few cache lines.
    std::array<TLargeArray<std::uint32_t>, 2> slots_;
    std::array<std::vector<std::uint32_t>, 2> needs_;
    std::array<std::vector<TPending>, 2> pending_;
    // Per layer of the sign ring, per row (padding included).
    std::vector<TRowFill> fills_;
    // What the source says of the rows it samples (padding excluded), and of
    // the pieces of its written rows.
    std::vector<TRowFill> sourceFills_;
    std::vector<TRowSegment> segments_;
    // Per layer of the sign ring, the live pieces of each row, in order:
    // nodes that were sampled, and for a closed mesh those of the padding
    // and of the grid's faces. An edge or cell with a corner that is not
    // live lies in a skipped block and does not cross, so the passes read
    // only where the rows' pieces meet (and signs are written only there).
    // Row i's pieces are live_[slot][liveStart_[slot][i] .. [i + 1]).
    std::vector<std::vector<TSpan>> live_;
    std::vector<std::vector<std::uint32_t>> liveStart_;
    std::vector<TRows> active_;              // per layer of the sign ring
    std::array<std::vector<TSpan>, 3> meet_; // scratch of the passes
    // The rows that stand for unwritten ones: [0] not positive, [1] positive,
    // each with its padding.
    std::array<std::vector<std::uint8_t>, 2> constantSigns_;
    std::array<std::vector<double>, 2> constantValues_;
    // The node layers of the slab being run whose counts are its own.
    int ownFirst_ = 0;
    int ownEnd_ = 0;
    std::uint64_t unreported_ = 0; // triangles not yet added to shared_.triangles
    bool extracting_ = true;
};

} // namespace zeroset
