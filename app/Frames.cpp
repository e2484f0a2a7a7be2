/*
 * Draws a sequence of pictures while one parameter runs from a start to an end value. Two parsers
 * turn the sweep text and the file name pattern into structures, or into a message for the user.
 * RunFrames then goes through the frames in order, writing each frame's value into a copy of the
 * field texts and handing that to the job hook. FramePath builds a frame's file name from the
 * parsed pattern.
 */
#include "app/Frames.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace zeroset {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Decimal digits only, 1 to MaxFrames.
std::optional<int> ParseCount(std::string_view text) {
    // Six digits at most keep the sum below 1000000, so count cannot overflow an int. Leading
    // zeros use up that limit too: 000012 passes, 0000012 does not.
    if (text.empty() || text.size() > 6) {
        return std::nullopt;
    }
    int count = 0;
    for (const char c : text) {
        if (!IsDigit(c)) {
            return std::nullopt;
        }
        count = count * 10 + (c - '0');
    }
    if (count < 1 || count > MaxFrames) {
        return std::nullopt;
    }
    return count;
}

// 'text', built by appending: GCC 12 warns falsely (-Wrestrict) about
// operator+ on a temporary string here.
std::string Quoted(std::string_view text, char quote = '\'') {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back(quote);
    quoted.append(text);
    quoted.push_back(quote);
    return quoted;
}

} // namespace

std::variant<TFrameSweep, std::string> ParseFrameSweep(std::string_view text) {
    const std::string form = "--frames takes NAME=FROM:TO:COUNT, not " + Quoted(text);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return form;
    }
    const std::string_view name = text.substr(0, equals);
    const std::string_view range = text.substr(equals + 1);
    const std::size_t first = range.find(':');
    const std::size_t second = first == std::string_view::npos ? first : range.find(':', first + 1);
    // Exactly two colons are accepted; a third is refused here instead of ending up inside COUNT.
    if (second == std::string_view::npos || range.find(':', second + 1) != std::string_view::npos) {
        return form;
    }
    TFrameSweep sweep;
    sweep.Parameter = FindParameter(name);
    if (sweep.Parameter == nullptr) {
        return "--frames: " + Quoted(name) +
               " is no parameter; the parameters are k, n, r, s and t";
    }
    // For k=0:1:5 the range is 0:1:5 with colons at 1 and 3, which gives FROM 0, TO 1 and COUNT 5.
    const std::string_view from = range.substr(0, first);
    const std::string_view to = range.substr(first + 1, second - first - 1);
    const std::string_view count = range.substr(second + 1);
    const std::optional<double> fromValue = ParseReal48(from);
    if (!fromValue) {
        return "--frames: FROM " + Quoted(from, '"') + " is not a number";
    }
    const std::optional<double> toValue = ParseReal48(to);
    if (!toValue) {
        return "--frames: TO " + Quoted(to, '"') + " is not a number";
    }
    const std::optional<int> countValue = ParseCount(count);
    if (!countValue) {
        return "--frames: COUNT must be a whole number from 1 to " + std::to_string(MaxFrames) +
               ", not " + Quoted(count);
    }
    sweep.From = *fromValue;
    sweep.To = *toValue;
    sweep.Count = *countValue;
    return sweep;
}

double FrameValue(const TFrameSweep& sweep, int i) {
    // The ends are taken as they are, so that the sequence starts and ends
    // exactly at FROM and TO whatever the rounding in between.
    if (i <= 0) {
        return sweep.From;
    }
    // A sweep of one frame has already returned FROM above, so the division below never sees a
    // Count of 1 and its zero divisor.
    if (i >= sweep.Count - 1) {
        return sweep.To;
    }
    // From 0 to 1 in 5 frames, frame 1 gives 1 * 1 / 4 = 0.25, which is then rounded to the Real48
    // format.
    const double span = sweep.To - sweep.From;
    const double step = span * static_cast<double>(i);
    const double offset = step / static_cast<double>(sweep.Count - 1);
    return RoundToReal48(static_cast<long double>(sweep.From + offset));
}

std::string FrameText(double value) {
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    // It adds no terminating zero, so the end comes from result.ptr.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::variant<TFramePattern, std::string> ParseFramePattern(std::string_view pattern,
                                                           std::string_view example) {
    const std::string quoted = Quoted(pattern);
    TFramePattern result;
    bool counter = false;
    // Collects plain text up to the counter, then starts again for the text after it: a%03d.png
    // ends as Before "a", Width 3 with zero padding, and After ".png".
    std::string literal;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const char c = pattern[pos++];
        if (c != '%') {
            literal.push_back(c);
            continue;
        }
        if (pos < pattern.size() && pattern[pos] == '%') {
            literal.push_back('%');
            ++pos;
            continue;
        }
        // A counter: an optional 0 flag, an optional width, then d.
        bool zero = false;
        // Only the first 0 is the flag; further zeros count as digits of the width.
        if (pos < pattern.size() && pattern[pos] == '0') {
            zero = true;
            ++pos;
        }
        // The width stops growing once too wide, so that no run of digits
        // can overflow it.
        int width = 0;
        while (pos < pattern.size() && IsDigit(pattern[pos])) {
            width = std::min(width * 10 + (pattern[pos] - '0'), MaxCounterWidth + 1);
            ++pos;
        }
        // Also catches a pattern that ends right after the % or its width.
        if (pos >= pattern.size() || pattern[pos] != 'd') {
            return "the file name pattern " + quoted +
                   " may hold only one counter such as %d or %03d, and %% for a %";
        }
        ++pos;
        if (width > MaxCounterWidth) {
            return "the counter of " + quoted + " is wider than " +
                   std::to_string(MaxCounterWidth) + " digits";
        }
        if (counter) {
            return "the file name pattern " + quoted + " has more than one counter";
        }
        counter = true;
        result.ZeroPad = zero;
        result.Width = width;
        result.Before = literal;
        literal.clear();
    }
    if (!counter) {
        return "with --frames the file name " + quoted +
               " needs a counter for the frame number, such as " + std::string(example);
    }
    result.After = literal;
    return result;
}

std::string FramePath(const TFramePattern& pattern, int frame) {
    std::array<char, 16> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), frame);
    const std::string digits(buffer.data(), result.ptr);
    std::string path = pattern.Before;
    // The width is a minimum: with width 3, frame 7 becomes 007 or is padded with two blanks,
    // while frame 1234 keeps all its digits.
    if (static_cast<int>(digits.size()) < pattern.Width) {
        path.append(static_cast<std::size_t>(pattern.Width) - digits.size(),
                    pattern.ZeroPad ? '0' : ' ');
    }
    path += digits;
    path += pattern.After;
    return path;
}

TFramesResult RunFrames(const TFieldTexts& fields, const TFrameSweep& sweep,
                        const TFrameHooks& hooks) {
    // One cache serves the whole sweep, so what the job hook leaves in it for one frame is there
    // for the next.
    TFormulaCache formula;
    TFieldTexts frameFields = fields;
    TFramesResult result;
    for (int frame = 0; frame < sweep.Count; ++frame) {
        if (hooks.Progress) {
            hooks.Progress(frame);
        }
        // Parameter->Text is a pointer to member that picks the field to overwrite; the other
        // fields keep the caller's texts. Parameter must not be null, which a successful
        // ParseFrameSweep ensures.
        frameFields.*sweep.Parameter->Text = FrameText(FrameValue(sweep, frame));
        result.Outcome = hooks.Job(frame, frameFields, formula);
        // The first frame that is not saved ends the sweep. Its outcome is returned, with Saved
        // still counting only the frames before it.
        if (result.Outcome != TJobOutcome::Saved) {
            return result;
        }
        result.Saved = frame + 1;
    }
    return result;
}

} // namespace zeroset
