// The command line: options that preset the panel's fields and the output
// path, and the headless --render mode that runs one job without any window.
#pragma once

#include "app/Frames.h"
#include "app/Gallery.h"
#include "app/MeshJob.h"
#include "app/Params.h"
#include "app/SurfaceJob.h"
#include "render/PaintList.h"
#include "render/PictureOptions.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace zeroset {

struct TCommandLine {
    TFieldTexts Fields;
    QString OutputPath;  // empty: the default
    bool Render = false; // run one job headless and exit
    bool Stats = false;  // after a job that ran to its end, print its figures as JSON
    QString MeshPath;    // --mesh: write the mesh there (headless); empty: no mesh
    TMeshJobOptions Mesh;
    TPictureOptions Picture; // --style, --edges, --antialias, --order, --size
    // --example: the gallery entry whose field texts, parameters included,
    // Fields started from (field options and --set override them).
    const TExample* Example = nullptr;
    // --frames: a sequence of jobs, one per value of a parameter; the output
    // and mesh paths are then patterns with a counter, read into these.
    std::optional<TFrameSweep> Frames;
    TFramePattern PicturePattern;
    TFramePattern MeshPattern;
    // --formula-file: the file's formula, compiled, keyed by the formula
    // field's text, which then only names the file; every job of the run
    // starts from it.
    std::optional<TFormulaCache> FormulaFile;

    // Whether the program runs its jobs without any window and exits.
    bool Headless() const { return Render || !MeshPath.isEmpty() || Frames.has_value(); }
};

// Exit statuses of the program.
inline constexpr int ExitSaved = 0;
inline constexpr int ExitJobFailed = 1;
inline constexpr int ExitUsage = 2;
// Stopped by Ctrl-C (SIGINT): 128 plus the signal's number, as shells report it.
inline constexpr int ExitInterrupted = 130;

// The program's arguments as text, its name first. A file name or field text
// that is not valid UTF-8 would reach the job changed (each bad byte becoming
// U+FFFD), so such an argument is refused: prints a usage error showing its
// bytes, sets exitCode to ExitUsage and returns nullopt.
std::optional<QStringList> ArgumentsAsText(int argc, char* argv[], int& exitCode);

// Parses the arguments (the program's name first). Prints --help or --version
// and sets exitCode to 0, or prints a usage error and sets it to ExitUsage;
// returns nullopt in those cases.
std::optional<TCommandLine> ParseCommandLine(const QStringList& arguments, int& exitCode);

// The hooks of a job without any window: messages (and the point of a fault
// met while sampling) to standard error, the picture to path. When path names
// a vector file (.svg, .pdf) and painted is given, the job records what it
// paints there and the file is written from it.
TJobHooks HeadlessJobHooks(const QString& path, TPaintList* painted = nullptr);

// The sides of a picture that --size accepts.
inline constexpr int MinPictureSide = 1;
inline constexpr int MaxPictureSide = 10000;

// Runs the jobs of the command line headless with its fields: the picture
// with --render, then the mesh with --mesh (only once the picture is saved);
// with --frames both for every frame, into the files the patterns name, until
// the first frame that fails or is stopped, which is named on standard error.
// Messages go to standard error, --stats figures to standard output, one line
// per job, and a long mesh job draws a progress bar on standard error when
// that is a terminal. Returns the exit status: ExitJobFailed also when the
// figures could not be written; a job stopped by Ctrl-C writes nothing, says
// so on standard error and gives ExitInterrupted.
int RenderHeadless(const TCommandLine& commandLine);

// Makes the first Ctrl-C (SIGINT) ask the running job to stop at its next
// look at the request; a second one ends the program at once, as by default.
void InstallInterruptHandler();

// Makes a write beyond the file size limit (ulimit -f) fail with EFBIG, which
// the writer reports as a reason, instead of ending the program with
// SIGXFSZ.
void IgnoreFileSizeSignal();

} // namespace zeroset
