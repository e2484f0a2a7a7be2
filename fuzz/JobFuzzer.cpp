// Arbitrary bytes as the texts of the panel's fifteen fields, run through the
// whole headless job (reading the fields, the view, sampling, extraction,
// drawing) to a save hook that keeps the picture in memory. Besides the
// sanitizers' own checks it traps when the job leaves its contract:
// - it ends Saved, Failed or Stopped, and its hooks were called as that end
//   promises (one message for a failure, none otherwise; a save only at the
//   end; repaints at every 100th triangle and once after the last);
// - a message is one of the system's texts, of the right kind, with a point
//   only where sampling met it;
// - a saved picture has the program's size and holds only the background, fill
//   and edge colours, and the figures of the job agree with the grid and the
//   triangle list.
//
// Input: the field texts separated by '\n', in the order the job reads them
// (EditRov, EditX1, EditX2, EditY1, EditY2, EditDefX1 .. EditDefZ2,
// EditNodalPoints, EditAlfa, EditBeta, EditD); a field left out keeps the text
// the panel shows at start. An optional sixteenth line steers the hooks: its
// leading digits name the repaint that asks to stop (0 or none: never), and an
// 'F' in it makes the save fail.
#include "app/Params.h"
#include "app/SurfaceJob.h"
#include "app/View3D.h"
#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"
#include "common/Types.h"
#include "expr/FormulaError.h"
#include "expr/FormulaScanner.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/InputWatchdog.h"
#include "render/Picture.h"
#include "render/ViewTransform.h"
#include "surface/CaseTable.h"
#include "surface/SampleGrid.h"
#include "surface/SurfaceError.h"
#include "surface/TriangleList.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace zeroset;

using fuzz::Require;

// More nodal points than this are folded into 2 .. MaxFuzzNodalPoints, so that
// one input stays fast; the refusals outside 2 .. 101 are kept as typed.
constexpr std::int32_t MaxFuzzNodalPoints = 12;

const std::string OutputPath = "fuzz.bmp";

void RequireSystemMessage(const TJobMessage& message, const TFieldTexts& texts) {
    const std::string_view text = message.Text;
    if (message.Kind == TMessageKind::Fault) {
        Require(fuzz::IsFaultText(text) || text == "Cannot create file " + OutputPath + ".");
        return;
    }
    Require(message.Kind == TMessageKind::Error);
    if (message.Point) {
        // Only sampling reports a point: an evaluation error met at a node.
        Require(fuzz::IsFormulaErrorText(text, true));
        return;
    }
    Require(fuzz::IsFormulaErrorText(text, false) || fuzz::IsRefusalText(text) ||
            fuzz::IsMalformedFieldText(text, texts));
}

bool IsPictureColor(const std::uint8_t* bgr, TColor color) {
    return bgr[0] == color.b && bgr[1] == color.g && bgr[2] == color.r;
}

struct TControl {
    int stopAtRepaint = 0; // 0: never
    bool failSave = false;
};

TControl ParseControl(std::string_view line) {
    TControl control;
    control.stopAtRepaint = fuzz::LeadingNumber(line);
    control.failSave = line.find('F') != std::string_view::npos;
    return control;
}

// What the hooks saw during one job.
struct TRecord {
    int showViews = 0;
    std::vector<int> repaints;
    std::vector<TJobMessage> messages;
    int saves = 0;
    std::vector<std::uint8_t>& saved; // the memory the save hook writes to
    int savedWidth = 0;
    int savedHeight = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pass 1: the field texts and the steering line.
    fuzz::TFuzzInput input = fuzz::ReadFuzzInput(data, size);
    TFieldTexts& texts = input.Texts;
    const TControl control = ParseControl(input.Steering);
    const fuzz::TInputWatch watch;
    fuzz::FoldNodalPoints(texts, MaxFuzzNodalPoints, MaxNodesPerAxis);

    // Pass 2: the job, its hooks recording what they saw. The view and the
    // memory the picture is saved to are made once and set anew for each
    // input, as the program reuses its one view (and a fresh 750 KB
    // allocation per input would cost more than most jobs).
    static std::vector<std::uint8_t> savedBytes;
    savedBytes.clear();
    TRecord record{.saved = savedBytes};
    const TJobHooks hooks{
        .ShowView = [&] { ++record.showViews; },
        .Repaint =
            [&](int painted) {
                record.repaints.push_back(painted);
                return static_cast<int>(record.repaints.size()) != control.stopAtRepaint;
            },
        .Report = [&](const TJobMessage& message) { record.messages.push_back(message); },
        .Save =
            [&](const TPicture& picture) {
                ++record.saves;
                if (control.failSave) {
                    return TSaveFailure("");
                }
                record.saved.assign(picture.Bytes(), picture.Bytes() + picture.ByteCount());
                record.savedWidth = picture.Width();
                record.savedHeight = picture.Height();
                return TSaveFailure();
            },
    };
    // Made once for the whole run, as the program makes them once a session.
    static TView3D view;
    static TSurfaceWorkspace workspace;
    view.Picture.SetPicture(PictureWidth, PictureHeight);
    view.View = TViewState{};
    view.Variables = TFormulaVariables{};
    TJobStats stats;
    const TJobOutcome outcome = RunSurfaceJob(texts, view, hooks, OutputPath, &stats, workspace);

    // Pass 3: the job's contract.
    Require(record.showViews <= 1);
    for (std::size_t r = 0; r < record.repaints.size(); ++r) {
        const int painted = record.repaints[r];
        const bool last = r + 1 == record.repaints.size();
        Require(painted >= 0 && (r == 0 || painted > record.repaints[r - 1] ||
                                 (last && painted == record.repaints[r - 1])));
        Require(last || painted % TrianglesPerRepaint == 0);
    }
    for (const TJobMessage& message : record.messages) {
        RequireSystemMessage(message, texts);
    }
    switch (outcome) {
    case TJobOutcome::Saved: {
        const TTriangleList& list = workspace.List;
        const TSampleGrid& grid = workspace.Grid;
        Require(record.messages.empty() && record.saves == 1 && record.showViews == 1);
        Require(!record.repaints.empty() && record.repaints.back() == list.Count());
        Require(record.savedWidth == PictureWidth && record.savedHeight == PictureHeight);
        Require(record.saved.size() == 3 * std::size_t{PictureWidth} * PictureHeight);
        for (std::size_t p = 0; p < record.saved.size(); p += 3) {
            const std::uint8_t* pixel = record.saved.data() + p;
            Require(IsPictureColor(pixel, BackgroundColor) || IsPictureColor(pixel, FillColor) ||
                    IsPictureColor(pixel, EdgeColor));
        }
        const int nodal = *ParseWhole(texts.EditNodalPoints);
        Require(stats.Nx == grid.Nx && stats.Ny == grid.Ny && stats.Nz == grid.Nz);
        for (const int n : {stats.Nx, stats.Ny, stats.Nz}) {
            Require(n >= 1 && n <= nodal);
        }
        Require(stats.Cells == (stats.Nx - 1) * (stats.Ny - 1) * (stats.Nz - 1));
        Require(stats.Triangles == list.Count() &&
                stats.Triangles <= MaxTrianglesPerCase * stats.Cells &&
                stats.Triangles <= TTriangleList::Capacity);
        Require(std::isfinite(stats.GridStep) && stats.GridStep > 0.0);
        // Every corner lies on an edge of a cell inside the grid.
        for (const TTriangle& t : list) {
            for (const TVector3& p : {t.P1, t.P2, t.P3}) {
                Require(p.x >= 0.0 && p.x <= stats.Nx - 1 && p.y >= 0.0 && p.y <= stats.Ny - 1 &&
                        p.z >= 0.0 && p.z <= stats.Nz - 1);
            }
        }
        break;
    }
    case TJobOutcome::Failed:
        Require(record.messages.size() == 1);
        // A save was tried only when the picture was finished; its failure
        // is then the message.
        Require(record.saves == 0 ||
                (record.saves == 1 && control.failSave &&
                 record.messages[0].Text == "Cannot create file " + OutputPath + "."));
        break;
    case TJobOutcome::Stopped:
        // Stopped by the steering line at its repaint, or by the watchdog.
        Require(record.messages.empty() && record.saves == 0 &&
                (fuzz::InputStopped.load() ||
                 (control.stopAtRepaint > 0 &&
                  static_cast<int>(record.repaints.size()) == control.stopAtRepaint)));
        break;
    default:
        Require(false);
    }
    return 0;
}
