// A sequence of frames: one parameter stepping evenly from one value to
// another, one job per frame in one process, each written to a file named
// from a pattern with a counter. Qt-free; the command line runs it.
#pragma once

#include "app/Params.h"
#include "app/SurfaceJob.h"

#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace zeroset {

// The most frames one sequence may have.
inline constexpr int MaxFrames = 100000;

// NAME=FROM:TO:COUNT: the parameter and its sweep.
struct TFrameSweep {
    const TParameterField* Parameter = nullptr;
    double From = 0.0; // read as the parameter's field is (ParseReal48)
    double To = 0.0;
    int Count = 1; // 1 to MaxFrames
};

// Reads NAME=FROM:TO:COUNT: NAME a parameter (FindParameter), FROM and TO in
// the parameters' real syntax, COUNT decimal digits from 1 to MaxFrames.
// Gives the reason as text, for a usage error, when the text is no such
// sweep. Throws TArithmeticFault when FROM or TO is too large.
std::variant<TFrameSweep, std::string> ParseFrameSweep(std::string_view text);

// The value of frame i (0 <= i < Count): FROM for i = 0, TO for i = Count - 1,
// and in between FROM + ((TO - FROM) * i) / (Count - 1), each step rounded
// to a double in this order, then rounded to the 6-byte real format as the
// parameter's field is read, so that --set with FrameText of it gives the
// very same value.
double FrameValue(const TFrameSweep& sweep, int i);

// The shortest text that reads back as value: what frame i puts into the
// parameter's field.
std::string FrameText(double value);

// A file name pattern with exactly one counter: "%d" with an optional 0 flag
// and width ("%03d"); "%%" stands for "%". Before and After are the literal
// parts with "%%" already made "%".
struct TFramePattern {
    std::string Before;
    std::string After;
    bool ZeroPad = false;
    int Width = 0;
};

// The most digits a counter's width may ask for.
inline constexpr int MaxCounterWidth = 9;

// Reads a pattern; gives the reason as text when it has no counter, more
// than one, or a "%" that is neither a counter nor "%%". The text is never
// handed to a printf. example is the pattern the reason shows for a name
// without a counter, one of the output's own kind.
std::variant<TFramePattern, std::string>
ParseFramePattern(std::string_view pattern, std::string_view example = "frame_%03d.png");

// The pattern with its counter replaced by frame, as printf would format it
// (padded to Width with zeros or blanks).
std::string FramePath(const TFramePattern& pattern, int frame);

struct TFrameHooks {
    // Runs and saves the job of frame number frame, 0 to Count - 1, with
    // these fields; formula is shared by every frame, so the formula is
    // compiled once. Reports its own messages.
    std::function<TJobOutcome(int frame, const TFieldTexts& fields, TFormulaCache& formula)> Job;
    // Before each frame, with the number of frames done so far. May be empty.
    std::function<void(int done)> Progress;
};

struct TFramesResult {
    TJobOutcome Outcome = TJobOutcome::Saved; // of the last frame run
    int Saved = 0;                            // frames 0 .. Saved - 1 were written
};

// Runs the frames in order: frame i gets fields with the sweep's parameter
// set to FrameText(FrameValue(sweep, i)). The first frame that does not end
// Saved ends the sequence.
TFramesResult RunFrames(const TFieldTexts& fields, const TFrameSweep& sweep,
                        const TFrameHooks& hooks);

} // namespace zeroset
