#include "surface/Mesh.h"

#include "common/StopRequest.h"
#include "surface/GridStep.h"
#include "surface/MeshSlab.h"
#include "surface/SurfaceError.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

namespace zeroset {

namespace {

// Indexed by TMeshError; EmptyDefinitionSet reads the picture's text.
constexpr std::string_view MeshErrorTexts[] = {
    "", "For a mesh, No of Nodal Points must be between 2 and 2001.",
    "", "The mesh would not fit in memory; use fewer nodal points.",
    "",
};
static_assert(MaxMeshNodalPoints == 2001, "the message above names the limit");

// The machine's memory, or 4 GiB where the system does not tell.
std::uint64_t PhysicalMemory() {
    constexpr std::uint64_t Unknown = std::uint64_t{4} << 30;
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGE_SIZE)
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0) {
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    }
#endif
    return Unknown;
}

// Slabs of cell layers: node layers bounds[s] .. bounds[s + 1]. One thread
// takes the whole grid in one slab; more threads share a few slabs each, so
// that an uneven surface still keeps them all busy. Each slab samples the
// layer below and above its own once more, so few slabs are cheaper.
std::vector<int> SlabBounds(int nodeLayers, int threads) {
    const int cellLayers = nodeLayers - 1;
    const int slabs = threads == 1 ? 1 : std::min(cellLayers, 4 * threads);
    std::vector<int> bounds;
    for (int s = 0; s <= slabs; ++s) {
        bounds.push_back(static_cast<int>(std::int64_t{cellLayers} * s / slabs));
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

} // namespace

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
    const TMeshAxes axes = MeshAxes(params);
    TFormulaVariables parameters;
    SetParameterVariables(parameters, params);
    return ExtractMesh(
        axes, [&] { return std::make_unique<TMeshSampler>(axes, compiled, parameters); }, options,
        mesh);
}

TMeshResult ExtractMesh(const TMeshAxes& axes, const TLayerSources& sources,
                        const TMeshOptions& options, TMesh& mesh) {
    mesh = TMesh{};
    TMeshResult result;
    result.nx = static_cast<int>(axes.x.size());
    result.ny = static_cast<int>(axes.y.size());
    result.nz = static_cast<int>(axes.z.size());
    if (result.nx < 2 || result.ny < 2 || result.nz < 2) {
        // A box one node thin has no cells, and encloses nothing.
        return result;
    }
    const TMeshShape shape = MeshShape(axes, options.closed);
    const int wanted =
        std::max(1, options.threads > 0 ? options.threads
                                        : static_cast<int>(std::thread::hardware_concurrency()));
    const std::vector<int> slabBounds = SlabBounds(shape.nz, wanted);
    const std::size_t slabCount = slabBounds.size() - 1;
    const int threads = std::min(wanted, static_cast<int>(slabCount));

    // Pass 1: the memory. The working layers come first; what is left holds
    // the mesh.
    const std::uint64_t budget =
        options.memoryBudget != 0 ? options.memoryBudget : PhysicalMemory() / 2;
    const std::uint64_t working =
        std::uint64_t(threads) * TSlabExtractor::WorkingBytes(shape.nx, shape.ny);
    if (working >= budget) {
        result.error = TMeshError::TooLarge;
        return result;
    }
    TMeshShared shared;
    shared.maxTriangles = std::min<std::uint64_t>((budget - working) / MeshBytesPerTriangle,
                                                  std::numeric_limits<std::uint32_t>::max());

    // Pass 2: the slabs, taken in order by the threads as they come free.
    std::vector<TSlabOutput> outputs(slabCount);
    std::atomic<std::size_t> nextSlab{0};
    std::mutex mutex;
    std::condition_variable finished;
    int running = threads;
    std::vector<std::exception_ptr> errors(slabCount);
    const auto work = [&]() {
        std::size_t slab = slabCount;
        try {
            const std::unique_ptr<TLayerSource> source = sources();
            TSlabExtractor extractor(shape, *source, shared);
            while ((slab = nextSlab.fetch_add(1)) < slabCount) {
                extractor.Run(slabBounds[slab], slabBounds[slab + 1], outputs[slab]);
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
        workers.emplace_back(work);
    }
    std::uint64_t layersToSample = 0;
    for (std::size_t s = 0; s < slabCount; ++s) {
        layersToSample += std::uint64_t(slabBounds[s + 1] - slabBounds[s] + 1) +
                          (slabBounds[s] > 0 ? 1 : 0) + (s + 1 < slabCount ? 1 : 0);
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
    if (options.progress) {
        options.progress(1.0);
    }
    return result;
}

} // namespace zeroset
