#include "surface/Mesh.h"

#include "common/ArithmeticFault.h"
#include "common/MemoryBudget.h"
#include "common/StopRequest.h"
#include "expr/BatchEvaluator.h"
#include "expr/FormulaEvaluator.h"
#include "surface/GridStep.h"
#include "surface/MeshCases.h"
#include "surface/MeshPruning.h"
#include "surface/MeshSlab.h"
#include "surface/SurfaceError.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace zeroset {

namespace {

// Indexed by TMeshError; EmptyDefinitionSet reads the picture's text.
constexpr std::string_view MeshErrorTexts[] = {
    "", "For a mesh, No of Nodal Points must be between 2 and 16001.",
    "", "The mesh would not fit in memory; use fewer nodal points.",
    "",
};
static_assert(MaxMeshNodalPoints == 16001, "the message above names the limit");

// Keeps only the vertices some triangle uses, in their order (and their
// normals), and renumbers the corners: a vertex whose triangles all went, as
// merged loops or reversed pairs, is no part of the surface.
void DropUnusedVertices(TMesh& mesh) {
    constexpr std::uint32_t Unused = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> renumbered(mesh.vertices.size(), Unused);
    for (const auto& triangle : mesh.triangles) {
        for (const std::uint32_t v : triangle) {
            renumbered[v] = 0;
        }
    }
    const bool normals = mesh.normals.size() == mesh.vertices.size();
    std::uint32_t next = 0;
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        if (renumbered[v] == Unused) {
            continue;
        }
        renumbered[v] = next;
        mesh.vertices[next] = mesh.vertices[v];
        if (normals) {
            mesh.normals[next] = mesh.normals[v];
        }
        ++next;
    }
    if (next == mesh.vertices.size()) {
        return; // every vertex used: the numbers stand
    }
    mesh.vertices.resize(next);
    if (normals) {
        mesh.normals.resize(next);
    }
    for (auto& triangle : mesh.triangles) {
        for (std::uint32_t& v : triangle) {
            v = renumbered[v];
        }
    }
}

// Slabs of cell layers: node layers bounds[s] .. bounds[s + 1]. One thread
// takes the whole grid in one slab. More threads take the slabs in order as
// they come free, the slabs shrinking as the work left does (each a 2T-th of
// what is left, for T threads, down to MinSlabLayers): the large first ones
// keep the cost of a slab's extra layers low (each samples the layer below
// and above its own once more), the small last ones let the threads finish
// together however unevenly the surface fills the box.
std::vector<int> SlabBounds(int nodeLayers, int threads, int minSlabLayers) {
    const int cellLayers = nodeLayers - 1;
    std::vector<int> bounds{0};
    if (threads == 1) {
        bounds.push_back(cellLayers);
        return bounds;
    }
    while (bounds.back() < cellLayers) {
        const int left = cellLayers - bounds.back();
        const int size = std::max(minSlabLayers, (left + 2 * threads - 1) / (2 * threads));
        bounds.push_back(std::min(cellLayers, bounds.back() + size));
    }
    return bounds;
}

// Drops the triangles among candidates (indices into triangles, ascending)
// that another candidate repeats with the opposite orientation, pair by pair
// in order: two such triangles are the two sides of a sheet with no inside.
void DropReversedPairs(const std::vector<std::size_t>& candidates,
                       std::vector<std::array<std::uint32_t, 3>>& triangles) {
    if (candidates.empty()) {
        return;
    }
    // A triangle turned to start at its lowest index: (a, b, c) and (a, c, b)
    // are the two orientations of the same corners.
    struct TKey {
        std::array<std::uint32_t, 3> corners;
        bool forward;
        std::size_t index;
    };
    std::vector<TKey> keys;
    keys.reserve(candidates.size());
    for (const std::size_t index : candidates) {
        auto t = triangles[index];
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        keys.push_back({{t[0], std::min(t[1], t[2]), std::max(t[1], t[2])}, t[1] < t[2], index});
    }
    std::sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) {
        return a.corners != b.corners ? a.corners < b.corners : a.index < b.index;
    });
    std::vector<std::size_t> dropped;
    for (std::size_t first = 0; first < keys.size();) {
        std::size_t end = first;
        while (end < keys.size() && keys[end].corners == keys[first].corners) {
            ++end;
        }
        std::vector<std::size_t> forward;
        std::vector<std::size_t> backward;
        for (std::size_t n = first; n < end; ++n) {
            (keys[n].forward ? forward : backward).push_back(keys[n].index);
        }
        const std::size_t pairs = std::min(forward.size(), backward.size());
        dropped.insert(dropped.end(), forward.begin(), forward.begin() + std::ptrdiff_t(pairs));
        dropped.insert(dropped.end(), backward.begin(), backward.begin() + std::ptrdiff_t(pairs));
        first = end;
    }
    std::sort(dropped.begin(), dropped.end());
    std::size_t kept = 0;
    std::size_t next = 0;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        if (next < dropped.size() && dropped[next] == t) {
            ++next;
            continue;
        }
        triangles[kept++] = triangles[t];
    }
    triangles.resize(kept);
}

// The triangles of cells a mesh may use at most, given the bytes it may use
// and those its working layers take; 0 when even the layers do not fit.
std::uint64_t TrianglesWithin(std::uint64_t budget, std::uint64_t working, bool normals) {
    if (working >= budget) {
        return 0;
    }
    const std::uint64_t perTriangle =
        MeshBytesPerTriangle + (normals ? MeshNormalBytesPerTriangle : 0);
    return std::min<std::uint64_t>((budget - working) / perTriangle,
                                   std::numeric_limits<std::uint32_t>::max());
}

// Every step-th index of 0 .. count - 1, and the last.
std::vector<std::size_t> CoarseIndices(std::size_t count, std::size_t step) {
    std::vector<std::size_t> indices;
    for (std::size_t n = 0; n + 1 < count; n += step) {
        indices.push_back(n);
    }
    indices.push_back(count - 1);
    return indices;
}

// F at one coarse row: the batch evaluator, or node by node where it cannot
// vouch for the row. False when a node faults.
bool EvaluateCoarseRow(const TCompiledFormula& compiled, TBatchEvaluator& batch,
                       TFormulaVariables& vars, const std::vector<double>& ys, double* out) {
    if (batch.EvaluateRow(vars, ys, out)) {
        return true;
    }
    for (std::size_t n = 0; n < ys.size(); ++n) {
        vars.Y = ys[n];
        TFormulaError error = TFormulaError::None;
        try {
            out[n] = EvaluateFormula(compiled, vars, error);
        } catch (const TArithmeticFault&) {
            return false;
        }
        if (error != TFormulaError::None) {
            return false;
        }
    }
    return true;
}

// Called before the threads start, once the mesh expected alone is known to
// fit in memory, with the number of threads: gets the sources ready, and
// returns a bound of the nodes they write of any layer (WrittenNodes).
using TPrepare = std::function<TRowPieces(int threads)>;

// Sparse working layers are taken where they hold at most this part of the
// whole ones: where the sources write most of each layer, whole layers on
// large pages cost fewer page faults and cache misses.
constexpr std::uint64_t SparseShare = 4;

TMeshResult ExtractMeshExpecting(const TMeshAxes& axes, const TLayerSources& sources,
                                 const TMeshOptions& options, std::uint64_t expectedTriangles,
                                 TMesh& mesh, const TPrepare& prepare = {});

} // namespace

std::optional<std::uint64_t> EstimateMeshTriangles(const TMeshAxes& axes,
                                                   const TCompiledFormula& compiled, bool closed,
                                                   const TFormulaVariables& parameters) {
    const std::size_t longest = std::max({axes.x.size(), axes.y.size(), axes.z.size()});
    if (axes.overflowLayer) {
        // The sampling will raise its overflow fault, and that is the answer.
        return std::nullopt;
    }
    if (std::min({axes.x.size(), axes.y.size(), axes.z.size()}) < 2) {
        return 0;
    }
    const std::size_t step =
        std::max<std::size_t>(1, (longest - 1 + EstimateCells - 1) / EstimateCells);
    const std::vector<std::size_t> cx = CoarseIndices(axes.x.size(), step);
    const std::vector<std::size_t> cy = CoarseIndices(axes.y.size(), step);
    const std::vector<std::size_t> cz = CoarseIndices(axes.z.size(), step);
    std::vector<double> ys;
    for (const std::size_t j : cy) {
        ys.push_back(axes.y[j]);
    }
    // Two layers of signs with, for a closed mesh, a positive rim all round.
    const std::size_t pad = closed ? 1 : 0;
    const std::size_t nx = cx.size() + 2 * pad;
    const std::size_t ny = cy.size() + 2 * pad;
    const std::size_t nz = cz.size() + 2 * pad;
    std::array<std::vector<std::uint8_t>, 2> signs{std::vector<std::uint8_t>(nx * ny, 1),
                                                   std::vector<std::uint8_t>(nx * ny, 1)};
    std::vector<double> row(cy.size());
    TBatchEvaluator batch(compiled);
    TFormulaVariables vars = parameters;
    std::uint64_t triangles = 0;
    for (std::size_t k = 0; k < nz; ++k) {
        std::vector<std::uint8_t>& here = signs[k & 1];
        if (k >= pad && k - pad < cz.size()) {
            vars.Z = axes.z[cz[k - pad]];
            for (std::size_t i = 0; i < cx.size(); ++i) {
                vars.X = axes.x[cx[i]];
                if (!EvaluateCoarseRow(compiled, batch, vars, ys, row.data())) {
                    return std::nullopt;
                }
                for (std::size_t j = 0; j < cy.size(); ++j) {
                    here[(i + pad) * ny + j + pad] = row[j] > 0.0 ? 1 : 0;
                }
            }
        } else {
            std::fill(here.begin(), here.end(), std::uint8_t{1});
        }
        if (k == 0) {
            continue;
        }
        // The corners in the order of MeshCases, as the extraction reads them.
        const std::uint8_t* const s0 = signs[(k - 1) & 1].data();
        const std::uint8_t* const s1 = here.data();
        for (std::size_t i = 0; i + 1 < nx; ++i) {
            for (std::size_t j = 0; j + 1 < ny; ++j) {
                const std::size_t n = i * ny + j;
                const unsigned index = unsigned(s0[n]) | unsigned(s0[n + ny]) << 1 |
                                       unsigned(s0[n + ny + 1]) << 2 | unsigned(s0[n + 1]) << 3 |
                                       unsigned(s1[n]) << 4 | unsigned(s1[n + ny]) << 5 |
                                       unsigned(s1[n + ny + 1]) << 6 | unsigned(s1[n + 1]) << 7;
                triangles += MeshCases[index].triangleCount;
            }
        }
    }
    return step == 1 ? triangles : triangles * 2 * step * step;
}

std::string_view MeshErrorText(TMeshError error) noexcept {
    if (error == TMeshError::EmptyDefinitionSet) {
        return SurfaceErrorText(TSurfaceError::EmptyDefinitionSet);
    }
    return MeshErrorTexts[static_cast<int>(error)];
}

TMeshError CheckMeshLimits(const SurfaceParams& params) {
    if (params.NodalPoints < 2 || params.NodalPoints > MaxMeshNodalPoints) {
        return TMeshError::NodalPointsOutOfRange;
    }
    // h = R / (NodalPoints - 1) is positive exactly when the largest range R
    // is; written as "not above 0" so that a NaN range is refused as well.
    if (!(GridStep(params) > 0.0)) {
        return TMeshError::EmptyDefinitionSet;
    }
    return TMeshError::None;
}

TMeshResult BuildMesh(const SurfaceParams& params, const TCompiledFormula& compiled,
                      const TMeshOptions& options, TMesh& mesh) {
    mesh = TMesh{};
    const TMeshError refusal = CheckMeshLimits(params);
    if (refusal != TMeshError::None) {
        TMeshResult result;
        result.error = refusal;
        return result;
    }
    const TMeshAxes axes = MeshAxes(params, options.axisEnd);
    TFormulaVariables parameters;
    SetParameterVariables(parameters, params);
    const std::optional<std::uint64_t> expected =
        EstimateMeshTriangles(axes, compiled, options.closed, parameters);
    // Positions beyond the double range fault where the dense sampling
    // says, which only it knows how to place; intervals there say nothing.
    const bool pruned = options.sampling == TMeshSampling::Pruned && !axes.overflowLayer;
    // The normals read the samples of the nodes next to a crossing's.
    const int halo = options.normals ? 1 : 0;
    // The blocks of every band are sorted once, on the job's threads, and
    // shared by the threads' samplers.
    std::vector<TBandBlocks> bands;
    const auto classify = [&](int threads) {
        bands = ClassifyBands(axes, compiled, parameters, threads);
        return WrittenNodes(axes, halo, bands, options.closed);
    };
    TMeshResult result = ExtractMeshExpecting(
        axes,
        [&]() -> std::unique_ptr<TLayerSource> {
            if (pruned) {
                return std::make_unique<TPrunedSampler>(axes, compiled, parameters, halo, bands);
            }
            return std::make_unique<TMeshSampler>(axes, compiled, parameters);
        },
        options, expected.value_or(0), mesh, pruned ? TPrepare(classify) : TPrepare());
    for (const TBandBlocks& band : bands) {
        result.skippedBlocks += band.skipped;
    }
    if (pruned && result.error == TMeshError::None && mesh.triangles.empty() &&
        result.skippedBlocks > 0 && result.nx > 1 && result.ny > 1 && result.nz > 1) {
        // F's range over the nodes that were sampled is not the box's. No
        // node faults, and the mesh stays empty, so the dense sampling only
        // adds the range, at its own cost.
        result.samples = TSampleRange{};
        if (params.NodalPoints <= DenseRangeNodalPoints) {
            TMeshOptions dense = options;
            dense.sampling = TMeshSampling::Dense;
            TMesh again;
            result.samples = BuildMesh(params, compiled, dense, again).samples;
        }
    }
    return result;
}

TMeshResult ExtractMesh(const TMeshAxes& axes, const TLayerSources& sources,
                        const TMeshOptions& options, TMesh& mesh) {
    return ExtractMeshExpecting(axes, sources, options, 0, mesh);
}

namespace {

// ExtractMesh, refusing before any work when the working layers and
// expectedTriangles exceed the budget.
TMeshResult ExtractMeshExpecting(const TMeshAxes& axes, const TLayerSources& sources,
                                 const TMeshOptions& options, std::uint64_t expectedTriangles,
                                 TMesh& mesh, const TPrepare& prepare) {
    mesh = TMesh{};
    TMeshResult result;
    result.nx = static_cast<int>(axes.x.size());
    result.ny = static_cast<int>(axes.y.size());
    result.nz = static_cast<int>(axes.z.size());
    if (result.nx < 2 || result.ny < 2 || result.nz < 2) {
        // A box one node thin has no cells, and encloses nothing.
        return result;
    }
    const TMeshShape shape = MeshShape(axes, options.closed, options.normals);
    const int wanted =
        std::max(1, options.threads > 0 ? options.threads
                                        : static_cast<int>(std::thread::hardware_concurrency()));
    const std::vector<int> slabBounds =
        SlabBounds(shape.nz, wanted, options.minSlabLayers > 0 ? options.minSlabLayers : 8);
    const std::size_t slabCount = slabBounds.size() - 1;
    const int threads = std::min(wanted, static_cast<int>(slabCount));

    // Pass 1: the memory. The working layers come first; what is left holds
    // the mesh, the one expected now and the one made later. Where the
    // sources say which nodes they can write, and that is a small part of
    // each layer, the layers are Sparse and count only the pages those nodes
    // fall on.
    const std::uint64_t budget =
        options.memoryBudget != 0 ? options.memoryBudget : MemoryBudget(ReadMemoryLimits());
    TMeshShared shared;
    const std::uint64_t wholeBytes =
        std::uint64_t(threads) * TSlabExtractor::WorkingBytes(shape.nx, shape.ny, options.normals);
    shared.maxTriangles = TrianglesWithin(budget, wholeBytes, options.normals);
    TLayerMemory memory = TLayerMemory::Whole;
    if (prepare) {
        // A mesh that does not fit even without working layers is refused
        // before the sources are made ready.
        if (expectedTriangles > TrianglesWithin(budget, 0, options.normals)) {
            result.error = TMeshError::TooLarge;
            return result;
        }
        const std::uint64_t sparseBytes =
            std::uint64_t(threads) * TSlabExtractor::SparseWorkingBytes(shape, prepare(threads));
        if (sparseBytes <= wholeBytes / SparseShare) {
            memory = TLayerMemory::Sparse;
            shared.maxTriangles = TrianglesWithin(budget, sparseBytes, options.normals);
        }
        result.workingBytes = memory == TLayerMemory::Sparse ? sparseBytes : wholeBytes;
    } else {
        result.workingBytes = wholeBytes;
    }
    if (shared.maxTriangles == 0 || expectedTriangles > shared.maxTriangles) {
        result.error = TMeshError::TooLarge;
        return result;
    }
    // Sparse layers are reserved here, before any work: address space the
    // system refuses (under a limit of it, say) refuses the job like memory.
    std::vector<std::unique_ptr<TLayerSource>> madeSources;
    std::vector<std::unique_ptr<TSlabExtractor>> extractors;
    if (memory == TLayerMemory::Sparse) {
        try {
            for (int t = 0; t < threads; ++t) {
                madeSources.push_back(sources());
                extractors.push_back(
                    std::make_unique<TSlabExtractor>(shape, *madeSources.back(), shared, memory));
            }
        } catch (const std::bad_alloc&) {
            result.error = TMeshError::TooLarge;
            return result;
        }
        if (options.memoryBudget == 0) {
            // Under a limit of address space the reservation counts whole:
            // the mesh must fit in what it leaves.
            shared.maxTriangles =
                std::min(shared.maxTriangles,
                         TrianglesWithin(MemoryBudget(ReadMemoryLimits()), 0, options.normals));
            if (expectedTriangles > shared.maxTriangles) {
                result.error = TMeshError::TooLarge;
                return result;
            }
        }
    }

    // Pass 2: the slabs, taken in order by the threads as they come free.
    std::vector<TSlabOutput> outputs(slabCount);
    std::atomic<std::size_t> nextSlab{0};
    std::mutex mutex;
    std::condition_variable finished;
    int running = threads;
    std::vector<std::exception_ptr> errors(slabCount);
    const auto work = [&](std::size_t worker) {
        std::size_t slab = slabCount;
        try {
            std::unique_ptr<TLayerSource> source;
            std::unique_ptr<TSlabExtractor> extractor;
            if (worker < extractors.size()) {
                extractor = std::move(extractors[worker]);
                source = std::move(madeSources[worker]);
            } else {
                source = sources();
                extractor = std::make_unique<TSlabExtractor>(shape, *source, shared);
            }
            while ((slab = nextSlab.fetch_add(1)) < slabCount) {
                extractor->Run(slabBounds[slab], slabBounds[slab + 1], outputs[slab]);
            }
        } catch (...) {
            errors[std::min(slab, slabCount - 1)] = std::current_exception();
            shared.stop.store(true);
        }
        const std::lock_guard lock(mutex);
        --running;
        finished.notify_all();
    };
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(work, static_cast<std::size_t>(t));
    }
    std::uint64_t layersToSample = 0;
    for (std::size_t s = 0; s < slabCount; ++s) {
        const int ahead = std::min(shape.nz - 1, slabBounds[s + 1] + shape.lookahead);
        layersToSample += std::uint64_t(ahead - slabBounds[s] + 1) + (slabBounds[s] > 0 ? 1 : 0);
    }
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(100));
            if (options.progress && running > 0) {
                lock.unlock();
                options.progress(double(shared.layersDone.load()) / double(layersToSample));
                lock.lock();
            }
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
    if (StopRequested()) {
        throw TJobStopped();
    }

    // Pass 3: the first fault in sampling order decides, whatever else
    // happened after it.
    for (const TSlabOutput& out : outputs) {
        if (out.fault.Happened() &&
            (result.error != TMeshError::Fault || out.fault.Precedes(result.fault))) {
            result.error = TMeshError::Fault;
            result.fault = out.fault;
        }
    }
    if (result.error == TMeshError::Fault) {
        return result;
    }
    if (shared.stop.load()) {
        throw TJobStopped();
    }
    for (const TSlabOutput& out : outputs) {
        result.samples.Merge(out.samples);
        result.evaluatedNodes += out.evaluatedNodes;
    }

    // Pass 4: join the slabs. The last block of each slab but the last is
    // the first block of the next one, so it is dropped, and every index of
    // a slab moves by the vertices kept before it.
    std::uint64_t vertexCount = 0;
    std::uint64_t triangleCount = 0;
    for (std::size_t s = 0; s < slabCount; ++s) {
        vertexCount += s + 1 < slabCount ? outputs[s].lastBlockStart : outputs[s].vertices.Size();
        triangleCount += outputs[s].triangles.Size();
    }
    if (shared.tooLarge.load() || triangleCount > shared.maxTriangles ||
        vertexCount > std::numeric_limits<std::uint32_t>::max()) {
        result.error = TMeshError::TooLarge;
        return result;
    }
    mesh.vertices.reserve(vertexCount);
    if (options.normals) {
        mesh.normals.reserve(vertexCount);
    }
    mesh.triangles.reserve(triangleCount);
    AdviseLargePages(mesh.vertices.data(), vertexCount * sizeof(TVector3));
    AdviseLargePages(mesh.triangles.data(), triangleCount * sizeof(mesh.triangles[0]));
    std::vector<std::size_t> merged;
    for (std::size_t s = 0; s < slabCount; ++s) {
        for (const std::size_t t : outputs[s].merged) {
            merged.push_back(mesh.triangles.size() + t);
        }
        const std::uint32_t offset = static_cast<std::uint32_t>(mesh.vertices.size());
        const std::size_t keep =
            s + 1 < slabCount ? outputs[s].lastBlockStart : outputs[s].vertices.Size();
        outputs[s].vertices.Drain(keep, [&](const TVector3* values, std::size_t count) {
            mesh.vertices.insert(mesh.vertices.end(), values, values + count);
        });
        outputs[s].normals.Drain(keep, [&](const TVector3* values, std::size_t count) {
            mesh.normals.insert(mesh.normals.end(), values, values + count);
        });
        outputs[s].triangles.Drain(
            outputs[s].triangles.Size(), [&](const TMeshTriangle* values, std::size_t count) {
                const std::size_t first = mesh.triangles.size();
                mesh.triangles.insert(mesh.triangles.end(), values, values + count);
                if (offset != 0) {
                    for (std::size_t t = first; t < first + count; ++t) {
                        for (std::uint32_t& v : mesh.triangles[t]) {
                            v += offset;
                        }
                    }
                }
            });
    }
    DropReversedPairs(merged, mesh.triangles);
    DropUnusedVertices(mesh);
    if (options.progress) {
        options.progress(1.0);
    }
    return result;
}

} // namespace

} // namespace zeroset
