// Arbitrary bytes as the panel's field texts, run through the whole headless
// shaded job into small pictures of sizes and supersamplings from the input.
// Besides the sanitizers' own checks it traps when the job leaves its
// contract:
// - it ends Saved, Failed or Stopped, and its hooks were called as that end
//   promises (one message, one of the program's texts, for a failure; a save
//   only at the end; one repaint, after the whole picture);
// - a saved picture has the size asked for; where nothing was drawn it is all
//   background; without supersampling every pixel is the background or a
//   shade of one of the two sides' colours (a face lit from the eye or its
//   darker edge), and so is every triangle of the paint list;
// - the picture is the same, bit for bit, drawn again from the kept mesh on
//   one thread and on two.
//
// Input: the fifteen field texts as for JobFuzzer; the sixteenth line steers
// the job: its leading digits name the repaint that asks to stop (0 or none:
// never), 'w' and 'h' followed by digits the picture's width and height (1 ..
// 64), 'x' followed by a digit the supersampling (1, 2 or 4), 'e' the edges
// drawn, 'n' none (else as the renderer judges), 'F' a failing save.
#include "app/Job.h"
#include "app/JobMessages.h"
#include "app/View3D.h"
#include "common/StopRequest.h"
#include "common/Types.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/InputWatchdog.h"
#include "render/PaintList.h"
#include "render/Picture.h"
#include "render/Shaded.h"
#include "surface/Mesh.h"
#include "surface/MeshSampling.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace zeroset;
using fuzz::Require;

// More nodal points than this are folded into 2 .. MaxFuzzNodalPoints.
constexpr std::int32_t MaxFuzzNodalPoints = 12;
// The largest picture side the fuzzer asks for.
constexpr int MaxFuzzSide = 64;

const std::string OutputPath = "fuzz.png";

struct TControl {
    int stopAtRepaint = 0; // 0: never
    TPictureOptions picture;
    bool failSave = false;
};

// The number after the first c in line, 0 when there is none.
int NumberAfter(std::string_view line, char c) {
    const std::size_t at = line.find(c);
    return at == std::string_view::npos ? 0 : fuzz::LeadingNumber(line.substr(at + 1));
}

TControl ParseControl(std::string_view line) {
    TControl control;
    control.stopAtRepaint = fuzz::LeadingNumber(line);
    control.picture.Style = TPictureStyle::Shaded;
    control.picture.Width = 1 + NumberAfter(line, 'w') % MaxFuzzSide;
    control.picture.Height = 1 + NumberAfter(line, 'h') % MaxFuzzSide;
    constexpr int Factors[] = {1, 2, 4};
    control.picture.Antialias = Factors[NumberAfter(line, 'x') % 3];
    control.picture.Edges = line.find('e') != std::string_view::npos   ? TEdgeMode::On
                            : line.find('n') != std::string_view::npos ? TEdgeMode::Off
                                                                       : TEdgeMode::Auto;
    control.failSave = line.find('F') != std::string_view::npos;
    return control;
}

bool IsColor(const std::uint8_t* bgr, TColor color) {
    return bgr[0] == color.b && bgr[1] == color.g && bgr[2] == color.r;
}

// Whether color is base scaled by one factor, as a face's light or its edge
// makes it, to within the roundings of its channels.
bool IsShadeOf(TColor color, TColor base) {
    // Each base has a channel of 255, which gives the factor most closely.
    const double full = base.r == 255 ? color.r : color.b;
    const double factor = full / 255.0;
    const auto near = [factor](std::uint8_t channel, std::uint8_t of) {
        return std::abs(channel - factor * of) <= 1.5;
    };
    return factor >= AmbientLight * EdgeShade - 1.0 / 255.0 && near(color.r, base.r) &&
           near(color.g, base.g) && near(color.b, base.b);
}

bool IsShade(TColor color) {
    return IsShadeOf(color, FillColor) || IsShadeOf(color, BackSideColor);
}

void RequireSystemMessage(const TJobMessage& message, const TFieldTexts& texts) {
    fuzz::RequireMeshJobMessage(message, texts, OutputPath, [](std::string_view text) {
        return fuzz::IsRefusalText(text) || fuzz::IsMeshRefusalText(text, true);
    });
}

// The rows of picture without anything between them.
std::vector<std::uint8_t> Pixels(const TPicture& picture) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < picture.Height(); ++y) {
        pixels.insert(pixels.end(), picture.Row(y),
                      picture.Row(y) + 3 * std::size_t(picture.Width()));
    }
    return pixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::TFuzzInput input = fuzz::ReadFuzzInput(data, size);
    TFieldTexts& texts = input.Texts;
    const TControl control = ParseControl(input.Steering);
    const fuzz::TInputWatch watch;
    fuzz::FoldNodalPoints(texts, MaxFuzzNodalPoints, MaxMeshNodalPoints);

    // One view for the whole run, as the program keeps one a session; the
    // job sizes its picture.
    static TView3D view;
    view.View = TViewState{};
    view.Variables = TFormulaVariables{};
    TMesh kept;
    TPaintList painted;
    TJobRequest request = PictureJobRequest(control.picture, view, OutputPath);
    Require(request.Style == TJobStyle::Shaded);
    request.KeptMesh = &kept;

    int showViews = 0;
    std::vector<int> repaints;
    std::vector<TJobMessage> messages;
    int saves = 0;
    std::vector<std::uint8_t> saved;
    int savedWidth = 0;
    int savedHeight = 0;
    TJobHooks hooks{
        .ShowView = [&] { ++showViews; },
        .Repaint =
            [&](int count) {
                repaints.push_back(count);
                return static_cast<int>(repaints.size()) != control.stopAtRepaint;
            },
        .Report = [&](const TJobMessage& message) { messages.push_back(message); },
        .Save =
            [&](const TPicture& picture) {
                ++saves;
                if (control.failSave) {
                    return TSaveFailure("");
                }
                saved = Pixels(picture);
                savedWidth = picture.Width();
                savedHeight = picture.Height();
                return TSaveFailure();
            },
    };
    hooks.Painted = &painted;
    TJobResult result;
    const TJobOutcome outcome = RunJob(texts, request, hooks, result);

    Require(showViews <= 1 && repaints.size() <= 1);
    for (const TJobMessage& message : messages) {
        RequireSystemMessage(message, texts);
    }
    switch (outcome) {
    case TJobOutcome::Saved: {
        const TShadedJobStats& stats = result.Shaded;
        Require(messages.empty() && saves == 1 && showViews == 1);
        Require(repaints.size() == 1 && static_cast<std::size_t>(repaints[0]) == stats.Triangles);
        Require(kept.triangles.size() == stats.Triangles && kept.vertices.size() == stats.Vertices);
        Require(savedWidth == control.picture.Width && savedHeight == control.picture.Height);
        Require(saved.size() == 3 * std::size_t(savedWidth) * std::size_t(savedHeight));
        Require(stats.Picture.Visible <= stats.Picture.Rasterised &&
                stats.Picture.Rasterised <= stats.Triangles);
        bool drawn = false;
        for (std::size_t p = 0; p < saved.size(); p += 3) {
            const std::uint8_t* pixel = saved.data() + p;
            const bool background = IsColor(pixel, BackgroundColor);
            drawn = drawn || !background;
            if (control.picture.Antialias == 1 && !background) {
                Require(IsShade(TColor{pixel[2], pixel[1], pixel[0]}));
            }
        }
        // Without supersampling a visible triangle's sample is a pixel.
        Require(control.picture.Antialias == 1 ? drawn == (stats.Picture.Visible > 0)
                                               : !drawn || stats.Picture.Visible > 0);
        Require(painted.Width == savedWidth && painted.Height == savedHeight &&
                painted.Background == BackgroundColor &&
                painted.Triangles.size() <= stats.Picture.Visible);
        for (const TPaintedTriangle& triangle : painted.Triangles) {
            Require(triangle.Outline == stats.Picture.Edges && IsShade(triangle.Fill));
            for (const TPicturePoint& corner : triangle.Corners) {
                Require(std::isfinite(corner.Column) && std::isfinite(corner.Row));
            }
        }
        // The same picture drawn again from the kept mesh, on one thread and
        // on two (unless the watchdog stops that).
        for (const int threads : {1, 2}) {
            TShadedRenderer renderer(threads);
            TPicture again;
            again.SetPicture(savedWidth, savedHeight);
            TShadedStats redrawn;
            try {
                redrawn =
                    renderer.Draw(kept.vertices, kept.triangles, view.View, control.picture, again);
            } catch (const TJobStopped&) {
                Require(fuzz::InputStopped.load());
                return 0;
            }
            Require(Pixels(again) == saved);
            Require(redrawn.Visible == stats.Picture.Visible &&
                    redrawn.Rasterised == stats.Picture.Rasterised &&
                    redrawn.Edges == stats.Picture.Edges);
        }
        break;
    }
    case TJobOutcome::Failed:
        Require(messages.size() == 1);
        Require(saves == 0 || (saves == 1 && control.failSave &&
                               messages[0].Text == "Cannot create file " + OutputPath + "."));
        break;
    case TJobOutcome::Stopped:
        Require(messages.empty() && saves == 0 &&
                (fuzz::InputStopped.load() ||
                 (control.stopAtRepaint > 0 &&
                  static_cast<int>(repaints.size()) == control.stopAtRepaint)));
        break;
    default:
        Require(false);
    }
    return 0;
}
