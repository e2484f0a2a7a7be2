// Arbitrary bytes as the panel's field texts, run through the whole headless
// mesh job to a save hook that keeps the file's bytes in memory, which are
// then read back as a reader of the format would. Besides the sanitizers'
// own checks it traps when the job leaves its contract:
// - it ends Saved, Failed or Stopped, and its hooks were called as that end
//   promises (a written file only when Saved; one message, one of the
//   program's texts, when Failed; neither when Stopped); the picture hooks are
//   never called, and the empty-mesh hook exactly when the mesh is empty;
// - the written file is whole in its format: every number finite, every
//   index in range, as many vertices and triangles as the figures say;
// - the figures' open sides and closedness equal a recount from the file,
//   and a closed mesh has every side paired with its reverse.
//
// Input: the fifteen field texts as for JobFuzzer; the sixteenth line
// steers the job: its leading digits name the progress report that asks to
// stop (0 or none: never); 'a' writes ASCII STL, 'o' OBJ, 'p' PLY (else binary
// STL); 'C' closes the mesh; 'F' makes the save fail after the content was
// written; 'k' scales by 1000, 'u' by 0.001, 'H' by 1e300 and 'T' by 1e-300
// (the last two to reach the scale's refusals).
#include "app/Job.h"
#include "app/JobMessages.h"
#include "common/StopRequest.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/InputWatchdog.h"
#include "surface/Mesh.h"
#include "surface/MeshSampling.h"
#include "surface/MeshWriters.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace zeroset;
using fuzz::Require;

// More nodal points than this are folded into 2 .. MaxFuzzNodalPoints.
constexpr std::int32_t MaxFuzzNodalPoints = 12;

struct TControl {
    int stopAtProgress = 0; // 0: never
    TMeshJobOptions mesh;
    bool failSave = false;
};

TControl ParseControl(std::string_view line) {
    TControl control;
    control.stopAtProgress = fuzz::LeadingNumber(line);
    const auto has = [line](char c) { return line.find(c) != std::string_view::npos; };
    control.mesh.Format = has('a')   ? TMeshFormat::StlAscii
                          : has('o') ? TMeshFormat::Obj
                          : has('p') ? TMeshFormat::Ply
                                     : TMeshFormat::StlBinary;
    control.mesh.Closed = has('C');
    control.mesh.Scale = has('k')   ? 1000.0
                         : has('u') ? 0.001
                         : has('H') ? 1e300
                         : has('T') ? 1e-300
                                    : 1.0;
    control.failSave = has('F');
    return control;
}

std::string OutputPath(TMeshFormat format) {
    return format == TMeshFormat::Obj   ? "fuzz.obj"
           : format == TMeshFormat::Ply ? "fuzz.ply"
                                        : "fuzz.stl";
}

// A mesh as read back from a file: its triangles as indices into its
// vertices (for STL, the distinct positions in the order first met).
struct TReadMesh {
    std::uint64_t vertices = 0;
    std::vector<std::array<std::uint64_t, 3>> triangles;
};

float LittleFloat(const std::string& bytes, std::size_t at) {
    std::uint32_t bits = 0;
    for (std::size_t b = 0; b < 4; ++b) {
        bits |= std::uint32_t{static_cast<unsigned char>(bytes[at + b])} << (8 * b);
    }
    float value = 0.0F;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint32_t LittleWord(const std::string& bytes, std::size_t at) {
    std::uint32_t word = 0;
    for (std::size_t b = 0; b < 4; ++b) {
        word |= std::uint32_t{static_cast<unsigned char>(bytes[at + b])} << (8 * b);
    }
    return word;
}

// Numbers the distinct positions of STL corners.
class TPositions {
public:
    std::uint64_t Index(const std::array<float, 3>& p) {
        Require(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
        std::array<std::uint32_t, 3> key{};
        std::memcpy(key.data(), p.data(), sizeof key);
        return index_.try_emplace(key, index_.size()).first->second;
    }
    std::uint64_t Count() const { return index_.size(); }

private:
    std::map<std::array<std::uint32_t, 3>, std::uint64_t> index_;
};

double ReadNumber(std::istream& in) {
    std::string token;
    in >> token;
    Require(!token.empty());
    char* end = nullptr;
    const double value = std::strtod(token.c_str(), &end);
    Require(end == token.c_str() + token.size() && std::isfinite(value));
    return value;
}

void Expect(std::istream& in, std::string_view word) {
    std::string token;
    in >> token;
    Require(token == word);
}

TReadMesh ReadStlBinary(const std::string& bytes) {
    Require(bytes.size() >= 84);
    const std::uint32_t count = LittleWord(bytes, 80);
    Require(bytes.size() == 84 + 50 * std::size_t{count});
    TReadMesh read;
    TPositions positions;
    for (std::size_t t = 0; t < count; ++t) {
        const std::size_t at = 84 + 50 * t;
        for (std::size_t n = 0; n < 3; ++n) {
            Require(std::isfinite(LittleFloat(bytes, at + 4 * n)));
        }
        std::array<std::uint64_t, 3> triangle{};
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t corner = at + 12 + 12 * c;
            triangle[c] =
                positions.Index({LittleFloat(bytes, corner), LittleFloat(bytes, corner + 4),
                                 LittleFloat(bytes, corner + 8)});
        }
        read.triangles.push_back(triangle);
    }
    read.vertices = positions.Count();
    return read;
}

TReadMesh ReadStlAscii(const std::string& bytes) {
    std::istringstream in(bytes);
    Expect(in, "solid");
    Expect(in, "zeroset");
    TReadMesh read;
    TPositions positions;
    for (;;) {
        std::string token;
        in >> token;
        if (token == "endsolid") {
            Expect(in, "zeroset");
            break;
        }
        Require(token == "facet");
        Expect(in, "normal");
        for (int n = 0; n < 3; ++n) {
            ReadNumber(in);
        }
        Expect(in, "outer");
        Expect(in, "loop");
        std::array<std::uint64_t, 3> triangle{};
        for (std::uint64_t& corner : triangle) {
            Expect(in, "vertex");
            std::array<float, 3> p{};
            for (float& coordinate : p) {
                // Written as the shortest text of the float: it reads back as it.
                coordinate = static_cast<float>(ReadNumber(in));
            }
            corner = positions.Index(p);
        }
        Expect(in, "endloop");
        Expect(in, "endfacet");
        read.triangles.push_back(triangle);
    }
    std::string rest;
    Require(!(in >> rest));
    read.vertices = positions.Count();
    return read;
}

TReadMesh ReadObj(const std::string& bytes) {
    std::istringstream in(bytes);
    TReadMesh read;
    std::uint64_t normals = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "#") {
            continue;
        }
        if (kind == "v" || kind == "vn") {
            for (int c = 0; c < 3; ++c) {
                ReadNumber(fields);
            }
            ++(kind == "v" ? read.vertices : normals);
        } else {
            Require(kind == "f");
            std::array<std::uint64_t, 3> triangle{};
            for (std::uint64_t& corner : triangle) {
                std::string token;
                fields >> token;
                const std::size_t slashes = token.find("//");
                Require(slashes != std::string::npos && slashes > 0);
                const std::uint64_t v = std::stoull(token.substr(0, slashes));
                const std::uint64_t n = std::stoull(token.substr(slashes + 2));
                Require(v >= 1 && v <= read.vertices && n >= 1 && n <= normals);
                corner = v - 1;
            }
            read.triangles.push_back(triangle);
        }
        std::string rest;
        Require(!(fields >> rest));
    }
    return read;
}

TReadMesh ReadPly(const std::string& bytes) {
    const std::string_view end = "end_header\n";
    const std::size_t headerEnd = bytes.find(end);
    Require(headerEnd != std::string::npos);
    std::istringstream header(bytes.substr(0, headerEnd));
    std::uint64_t faces = 0;
    TReadMesh read;
    std::string line;
    while (std::getline(header, line)) {
        std::istringstream fields(line);
        std::string word;
        std::string element;
        fields >> word >> element;
        if (word == "element") {
            fields >> (element == "vertex" ? read.vertices : faces);
        }
    }
    std::size_t at = headerEnd + end.size();
    Require(bytes.size() == at + 12 * read.vertices + 13 * faces);
    for (std::uint64_t v = 0; v < read.vertices; ++v, at += 12) {
        for (std::size_t c = 0; c < 3; ++c) {
            Require(std::isfinite(LittleFloat(bytes, at + 4 * c)));
        }
    }
    for (std::uint64_t f = 0; f < faces; ++f, at += 13) {
        Require(bytes[at] == 3);
        std::array<std::uint64_t, 3> triangle{};
        for (std::size_t c = 0; c < 3; ++c) {
            triangle[c] = LittleWord(bytes, at + 1 + 4 * c);
            Require(triangle[c] < read.vertices);
        }
        read.triangles.push_back(triangle);
    }
    return read;
}

TReadMesh ReadMesh(const std::string& bytes, TMeshFormat format) {
    switch (format) {
    case TMeshFormat::StlBinary:
        return ReadStlBinary(bytes);
    case TMeshFormat::StlAscii:
        return ReadStlAscii(bytes);
    case TMeshFormat::Obj:
        return ReadObj(bytes);
    case TMeshFormat::Ply:
        return ReadPly(bytes);
    }
    Require(false);
    return {};
}

// The directed sides of read's triangles: those whose reverse is never used,
// and those used a different number of times than their reverse.
struct TSideCount {
    std::uint64_t open = 0;
    std::uint64_t unbalanced = 0;
};

TSideCount CountSides(const TReadMesh& read) {
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> uses;
    for (const auto& t : read.triangles) {
        for (std::size_t c = 0; c < 3; ++c) {
            ++uses[{t[c], t[(c + 1) % 3]}];
        }
    }
    TSideCount count;
    for (const auto& [side, times] : uses) {
        const auto reverse = uses.find({side.second, side.first});
        if (reverse == uses.end()) {
            ++count.open;
        } else if (reverse->second != times) {
            ++count.unbalanced;
        }
    }
    return count;
}

void RequireSystemMessage(const TJobMessage& message, const TFieldTexts& texts,
                          const std::string& outputPath) {
    fuzz::RequireMeshJobMessage(message, texts, outputPath, [](std::string_view text) {
        return fuzz::IsMeshRefusalText(text, false) ||
               (text.starts_with("--scale ") && text.ends_with("."));
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TFuzzInput input = fuzz::ReadFuzzInput(data, size);
    TFieldTexts& texts = input.Texts;
    const TControl control = ParseControl(input.Steering);
    const fuzz::TInputWatch watch;
    fuzz::FoldNodalPoints(texts, MaxFuzzNodalPoints, MaxMeshNodalPoints);

    TJobRequest request;
    request.Style = TJobStyle::Mesh;
    request.Mesh = control.mesh;
    request.OutputPath = OutputPath(control.mesh.Format);
    request.MeshFigures = true;

    int progress = 0;
    bool stopAsked = false;
    std::vector<TJobMessage> messages;
    std::vector<std::string> empties;
    int saveCalls = 0;
    std::optional<std::string> written;
    const TJobHooks hooks{
        .ShowView = [] { Require(false); },
        .Repaint =
            [](int) {
                Require(false);
                return true;
            },
        .Report = [&](const TJobMessage& message) { messages.push_back(message); },
        .Save =
            [](const TPicture&) {
                Require(false);
                return TSaveFailure();
            },
        .SaveMesh =
            [&](const TMeshContent& content) {
                ++saveCalls;
                std::ostringstream out;
                if (!content(out)) {
                    return TSaveFailure("the content was not written");
                }
                if (control.failSave) {
                    return TSaveFailure("the disk is full");
                }
                written = out.str();
                return TSaveFailure();
            },
        .Progress =
            [&](TMeshStage, double part) {
                Require(part >= 0.0 && part <= 1.0);
                if (++progress == control.stopAtProgress) {
                    stopAsked = true;
                    RequestStop();
                }
            },
        .Empty = [&](const std::string& why) { empties.push_back(why); },
    };
    TJobResult result;
    const TJobOutcome outcome = RunJob(texts, request, hooks, result);

    for (const TJobMessage& message : messages) {
        RequireSystemMessage(message, texts, request.OutputPath);
    }
    switch (outcome) {
    case TJobOutcome::Saved: {
        Require(messages.empty() && saveCalls == 1 && written.has_value());
        const TMeshJobStats& stats = result.Mesh;
        const TReadMesh read = ReadMesh(*written, control.mesh.Format);
        Require(read.triangles.size() == stats.Triangles);
        Require(empties.size() == (stats.Triangles == 0 ? 1U : 0U));
        for (const std::string& why : empties) {
            Require(why.starts_with("No surface in this box: "));
        }
        const bool shared =
            control.mesh.Format == TMeshFormat::Obj || control.mesh.Format == TMeshFormat::Ply;
        // STL repeats the corners: its distinct positions are the vertices
        // that triangles use, and only unscaled are they sure to stay apart.
        Require(shared ? read.vertices == stats.Vertices : read.vertices <= stats.Vertices);
        if (shared || control.mesh.Scale == 1.0) {
            const TSideCount sides = CountSides(read);
            Require(sides.open == stats.OpenEdges);
            Require(stats.Closed == (sides.open == 0 && sides.unbalanced == 0));
        }
        if (control.mesh.Closed) {
            Require(stats.Closed && stats.OpenEdges == 0);
        }
        break;
    }
    case TJobOutcome::Failed:
        Require(messages.size() == 1 && !written && empties.empty());
        // Only a save that failed after its content tried the save hook.
        Require(saveCalls == 0 ||
                (saveCalls == 1 && control.failSave &&
                 messages[0].Text == "Cannot create file " + request.OutputPath + "." &&
                 messages[0].Detail == "the disk is full"));
        break;
    case TJobOutcome::Stopped:
        Require(messages.empty() && !written && empties.empty() &&
                (fuzz::InputStopped.load() || stopAsked));
        break;
    default:
        Require(false);
    }
    return 0;
}
