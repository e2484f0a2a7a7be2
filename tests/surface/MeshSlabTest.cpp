// One slab of a mesh on its own: the chunked buffers the slabs fill, the
// padded grid of a closed mesh, and TSlabExtractor::Run's promises to the
// join: a slab ends on the block the next one starts with, bit for bit, a
// fault is recorded for every other slab to see, and a stop ends it.
#include "surface/MeshSlab.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace zeroset {
namespace {

// Takes all that buffer holds, up to limit, as one vector, and the counts of
// each call in order.
template <typename T>
std::vector<T> DrainAll(TChunkedBuffer<T>& buffer, std::size_t limit,
                        std::vector<std::size_t>& counts) {
    std::vector<T> taken;
    counts.clear();
    buffer.Drain(limit, [&](const T* values, std::size_t count) {
        taken.insert(taken.end(), values, values + count);
        counts.push_back(count);
    });
    return taken;
}

TEST(ChunkedBuffer, DrainHandsOnTheFirstValuesInOrderWhateverTheLimit) {
    // 4096 values fill the first chunk of 96 KiB, 8192 the second, 16384
    // the third: limits on and around those borders, none, and beyond.
    constexpr std::size_t First = TChunkedBuffer<TVector3>::FirstChunkBytes / sizeof(TVector3);
    constexpr std::size_t Pushed = 7 * First + 5;
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, First - 1, First, First + 1,
                                    3 * First, Pushed - 1, Pushed, Pushed + 100}) {
        TChunkedBuffer<TVector3> buffer;
        for (std::size_t n = 0; n < Pushed; ++n) {
            buffer.PushBack({double(n), -double(n), 0.5 * double(n)});
        }
        ASSERT_EQ(buffer.Size(), Pushed);
        std::vector<std::size_t> counts;
        const std::vector<TVector3> taken = DrainAll(buffer, limit, counts);
        ASSERT_EQ(taken.size(), std::min(limit, Pushed)) << limit;
        for (std::size_t n = 0; n < taken.size(); ++n) {
            ASSERT_EQ(taken[n], (TVector3{double(n), -double(n), 0.5 * double(n)}))
                << limit << ", " << n;
        }
        // Whole chunks, doubling, until the limit cuts one short.
        for (std::size_t c = 0; c + 1 < counts.size(); ++c) {
            EXPECT_EQ(counts[c], First << c) << limit << ", chunk " << c;
        }
        EXPECT_EQ(std::count(counts.begin(), counts.end(), std::size_t{0}), 0) << limit;
        // Drained is empty, and fills again from the start.
        EXPECT_EQ(buffer.Size(), 0u);
        buffer.PushBack({7.0, 8.0, 9.0});
        EXPECT_EQ(DrainAll(buffer, 10, counts), (std::vector<TVector3>{{7.0, 8.0, 9.0}}));
    }
}

TEST(ChunkedBuffer, ChunksStopGrowingAtTheirLargestSize) {
    using TBuffer = TChunkedBuffer<TMeshTriangle>;
    constexpr std::size_t First = TBuffer::FirstChunkBytes / sizeof(TMeshTriangle);
    constexpr std::size_t Largest = TBuffer::MaxChunkBytes / sizeof(TMeshTriangle);
    // 96 KiB doubled six times is 6 MiB: the seventh chunk and those after
    // it are all of the largest size.
    std::size_t pushed = 0;
    for (std::size_t room = First; room < Largest; room *= 2) {
        pushed += room;
    }
    pushed += 2 * Largest + 3;
    TBuffer buffer;
    for (std::size_t n = 0; n < pushed; ++n) {
        const auto v = static_cast<std::uint32_t>(n);
        buffer.PushBack({v, v + 1, v + 2});
    }
    std::vector<std::size_t> counts;
    const std::vector<TMeshTriangle> taken = DrainAll(buffer, pushed, counts);
    ASSERT_EQ(taken.size(), pushed);
    EXPECT_EQ(taken.back()[2], static_cast<std::uint32_t>(pushed + 1));
    ASSERT_EQ(counts.size(), 9u);
    EXPECT_EQ(counts[5], Largest / 2);
    EXPECT_EQ(counts[6], Largest);
    EXPECT_EQ(counts[7], Largest);
    EXPECT_EQ(counts[8], 3u);
}

// Axes of different lengths, so that a swapped axis shows.
TMeshAxes Axes(int nx, int ny, int nz, double lower = -1.0, double upper = 1.0) {
    const auto axis = [&](int count) {
        std::vector<double> positions;
        for (int n = 0; n < count; ++n) {
            positions.push_back(lower + (upper - lower) * n / (count - 1));
        }
        return positions;
    };
    TMeshAxes axes;
    axes.h = (upper - lower) / (nx - 1);
    axes.x = axis(nx);
    axes.y = axis(ny);
    axes.z = axis(nz);
    return axes;
}

TEST(MeshShape, AClosedMeshRepeatsTheEndNodesAroundTheBox) {
    const TMeshAxes axes = Axes(4, 5, 6, -1.0, 2.0);
    const TMeshShape open = MeshShape(axes, false, false);
    EXPECT_EQ(open.pad, 0);
    EXPECT_EQ(open.nx, 4);
    EXPECT_EQ(open.ny, 5);
    EXPECT_EQ(open.nz, 6);
    EXPECT_EQ(open.px, axes.x);
    EXPECT_EQ(open.py, axes.y);
    EXPECT_EQ(open.pz, axes.z);
    EXPECT_EQ(open.lookahead, 1);

    const TMeshShape closed = MeshShape(axes, true, true);
    EXPECT_EQ(closed.pad, 1);
    EXPECT_EQ(closed.nx, 6);
    EXPECT_EQ(closed.ny, 7);
    EXPECT_EQ(closed.nz, 8);
    for (const auto& [padded, sampled] :
         {std::pair{&closed.px, &axes.x}, {&closed.py, &axes.y}, {&closed.pz, &axes.z}}) {
        std::vector<double> expected = *sampled;
        expected.insert(expected.begin(), sampled->front());
        expected.push_back(sampled->back());
        EXPECT_EQ(*padded, expected);
    }
    // Normals read a layer further ahead.
    EXPECT_EQ(closed.lookahead, 2);
}

// F of a sphere about a point off the grid's centre and off its nodes, layer
// by layer; it can be told to fault from a layer on, and counts the layers
// it was asked for.
class TSphereSource : public TLayerSource {
public:
    TSphereSource(const TMeshAxes& axes, int faultFrom = 1 << 30)
        : axes_(axes), faultFrom_(faultFrom) {}

    bool SampleLayer(int k, double* out, std::size_t rowStride, TMeshFault& fault) override {
        ++asked;
        highest = std::max(highest, k);
        if (k >= faultFrom_) {
            fault.error = TFormulaError::DivisionByZero;
            fault.k = k;
            return false;
        }
        const double z = axes_.z[static_cast<std::size_t>(k)] - 0.1;
        for (std::size_t i = 0; i < axes_.x.size(); ++i) {
            const double x = axes_.x[i] + 0.05;
            for (std::size_t j = 0; j < axes_.y.size(); ++j) {
                const double y = axes_.y[j];
                out[i * rowStride + j] = x * x + y * y + z * z - 0.6;
            }
        }
        return true;
    }

    int asked = 0;
    int highest = -1;

private:
    const TMeshAxes& axes_;
    int faultFrom_;
};

// All one slab made, drained.
struct TSlab {
    std::vector<TVector3> vertices;
    std::vector<TMeshTriangle> triangles;
    std::vector<TVector3> normals;
    std::size_t lastBlockStart = 0;
    TSampleRange samples;
    TMeshFault fault;
};

TSlab RunSlab(const TMeshShape& shape, TLayerSource& source, TMeshShared& shared, int first,
              int end) {
    TSlabOutput out;
    TSlabExtractor extractor(shape, source, shared);
    extractor.Run(first, end, out);
    TSlab slab;
    std::vector<std::size_t> counts;
    slab.lastBlockStart = out.lastBlockStart;
    slab.samples = out.samples;
    slab.fault = out.fault;
    slab.vertices = DrainAll(out.vertices, out.vertices.Size(), counts);
    slab.triangles = DrainAll(out.triangles, out.triangles.Size(), counts);
    slab.normals = DrainAll(out.normals, out.normals.Size(), counts);
    return slab;
}

bool SameBits(const TVector3& a, const TVector3& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

void ExpectSameVectors(const std::vector<TVector3>& a, const std::vector<TVector3>& b,
                       const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t n = 0; n < a.size(); ++n) {
        ASSERT_TRUE(SameBits(a[n], b[n])) << what << ", at " << n;
    }
}

TEST(SlabExtractor, TwoSlabsJoinedOnTheirSharedBlockAreTheWholeSlab) {
    const TMeshAxes axes = Axes(9, 12, 14);
    for (const bool closed : {false, true}) {
        for (const bool normals : {false, true}) {
            const TMeshShape shape = MeshShape(axes, closed, normals);
            const int last = shape.nz - 1;
            TSphereSource source(axes);
            TMeshShared shared;
            shared.maxTriangles = 1 << 20;
            const TSlab whole = RunSlab(shape, source, shared, 0, last);
            ASSERT_FALSE(whole.fault.Happened());
            ASSERT_GT(whole.triangles.size(), 100u);
            EXPECT_EQ(whole.normals.size(), normals ? whole.vertices.size() : 0u);
            for (const int split : {1, 5, last - 1}) {
                const std::string what = std::string(closed ? "closed" : "open") +
                                         (normals ? " with normals" : "") + ", split at " +
                                         std::to_string(split);
                const TSlab lower = RunSlab(shape, source, shared, 0, split);
                const TSlab upper = RunSlab(shape, source, shared, split, last);
                // The lower slab's last block is the upper slab's first.
                const std::size_t common = lower.vertices.size() - lower.lastBlockStart;
                ASSERT_LE(common, upper.vertices.size()) << what;
                ExpectSameVectors(
                    {lower.vertices.begin() + std::ptrdiff_t(lower.lastBlockStart),
                     lower.vertices.end()},
                    {upper.vertices.begin(), upper.vertices.begin() + std::ptrdiff_t(common)},
                    what);
                // Joined without it, with the upper indices moved, they are
                // the whole slab: vertices, normals and triangles.
                std::vector<TVector3> vertices(lower.vertices.begin(),
                                               lower.vertices.begin() +
                                                   std::ptrdiff_t(lower.lastBlockStart));
                vertices.insert(vertices.end(), upper.vertices.begin(), upper.vertices.end());
                ExpectSameVectors(vertices, whole.vertices, what);
                if (normals) {
                    std::vector<TVector3> joined(lower.normals.begin(),
                                                 lower.normals.begin() +
                                                     std::ptrdiff_t(lower.lastBlockStart));
                    joined.insert(joined.end(), upper.normals.begin(), upper.normals.end());
                    ExpectSameVectors(joined, whole.normals, what);
                }
                std::vector<TMeshTriangle> triangles = lower.triangles;
                const auto offset = static_cast<std::uint32_t>(lower.lastBlockStart);
                for (TMeshTriangle t : upper.triangles) {
                    triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
                }
                EXPECT_EQ(triangles, whole.triangles) << what;
                // Together they saw every sample the whole slab saw.
                TSampleRange range = lower.samples;
                range.Merge(upper.samples);
                EXPECT_EQ(range.smallest, whole.samples.smallest) << what;
                EXPECT_EQ(range.largest, whole.samples.largest) << what;
            }
        }
    }
}

TEST(SlabExtractor, AClosedMeshOfANegativeBoxLiesOnTheBoxFaces) {
    const TMeshAxes axes = Axes(4, 5, 6, -1.0, 2.0);
    // F = -1 everywhere: no crossing inside; closed, the box's faces.
    class TNegative : public TLayerSource {
    public:
        bool SampleLayer(int, double* out, std::size_t rowStride, TMeshFault&) override {
            for (std::size_t i = 0; i < 4; ++i) {
                std::fill(out + i * rowStride, out + i * rowStride + 5, -1.0);
            }
            return true;
        }
    } negative;
    for (const bool closed : {false, true}) {
        const TMeshShape shape = MeshShape(axes, closed, false);
        TMeshShared shared;
        shared.maxTriangles = 1 << 20;
        const TSlab slab = RunSlab(shape, negative, shared, 0, shape.nz - 1);
        EXPECT_EQ(slab.samples.smallest, -1.0);
        EXPECT_EQ(slab.samples.largest, -1.0) << "the padding is no sample";
        if (!closed) {
            EXPECT_TRUE(slab.vertices.empty());
            EXPECT_TRUE(slab.triangles.empty());
            continue;
        }
        ASSERT_FALSE(slab.triangles.empty());
        for (const TVector3& v : slab.vertices) {
            const auto onFace = [](double c) { return c == -1.0 || c == 2.0; };
            EXPECT_TRUE(onFace(v.x) || onFace(v.y) || onFace(v.z))
                << v.x << ", " << v.y << ", " << v.z;
            EXPECT_TRUE(v.x >= -1.0 && v.x <= 2.0 && v.y >= -1.0 && v.y <= 2.0 && v.z >= -1.0 &&
                        v.z <= 2.0);
        }
    }
}

TEST(SlabExtractor, AFaultEndsTheSlabAndSparesTheLayersAfterIt) {
    const TMeshAxes axes = Axes(6, 7, 20);
    const TMeshShape shape = MeshShape(axes, false, false);
    TMeshShared shared;
    shared.maxTriangles = 1 << 20;
    TSphereSource faulting(axes, 6);
    const TSlab first = RunSlab(shape, faulting, shared, 0, 10);
    EXPECT_TRUE(first.fault.Happened());
    EXPECT_EQ(first.fault.k, 6);
    EXPECT_EQ(faulting.highest, 6);
    EXPECT_EQ(shared.faultLayer.load(), 6);
    // A later slab, only above the fault, samples nothing.
    TSphereSource later(axes);
    const TSlab second = RunSlab(shape, later, shared, 12, 19);
    EXPECT_FALSE(second.fault.Happened());
    EXPECT_EQ(later.asked, 0);
    EXPECT_TRUE(second.triangles.empty());
    // An earlier fault, found later, replaces the one known.
    TSphereSource earlier(axes, 2);
    RunSlab(shape, earlier, shared, 0, 4);
    EXPECT_EQ(shared.faultLayer.load(), 2);
    // A slab below it still runs whole.
    TSphereSource below(axes);
    const TSlab clean = RunSlab(shape, below, shared, 0, 1);
    EXPECT_FALSE(clean.fault.Happened());
    EXPECT_EQ(below.highest, 2);
}

TEST(SlabExtractor, AStopEndsTheSlabBeforeItSamples) {
    const TMeshAxes axes = Axes(6, 7, 8);
    const TMeshShape shape = MeshShape(axes, true, false);
    TMeshShared shared;
    shared.maxTriangles = 1 << 20;
    shared.stop = true;
    TSphereSource source(axes);
    const TSlab slab = RunSlab(shape, source, shared, 0, shape.nz - 1);
    EXPECT_EQ(source.asked, 0);
    EXPECT_TRUE(slab.vertices.empty());
    EXPECT_TRUE(slab.triangles.empty());
    EXPECT_EQ(shared.layersDone.load(), 0u);
}

} // namespace
} // namespace zeroset
