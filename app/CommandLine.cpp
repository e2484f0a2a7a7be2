#include "app/CommandLine.h"

#include "app/Frames.h"
#include "app/Job.h"
#include "app/MeshJob.h"
#include "app/OutputFile.h"
#include "app/PictureFile.h"
#include "app/ShadedJob.h"
#include "app/SurfaceJob.h"
#include "app/VectorFile.h"
#include "app/View3D.h"
#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIODevice>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <signal.h>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>
#include <vector>

namespace zeroset {

namespace {

// Leaving off the end of an option's list is only understood for EditY2,
// which is then derived as SetY2 derives it.
consteval bool OnlyY2IsOptional() {
    for (const TField& field : Fields) {
        if (field.Option.Optional && field.Text != &TFieldTexts::EditY2) {
            return false;
        }
    }
    return true;
}
static_assert(OnlyY2IsOptional());

// An option that sets fields: a run of consecutive rows of Fields with the
// same option name, one comma-separated part per row.
struct TOptionGroup {
    std::span<const TField> Parts;
    QCommandLineOption Option;
};

// The part names of the first count parts: "X1,X2,Y1".
QString PartNames(std::span<const TField> parts, std::size_t count) {
    QStringList names;
    for (std::size_t n = 0; n < count; ++n) {
        names << parts[n].Option.Part;
    }
    return names.join(',');
}

std::size_t RequiredParts(std::span<const TField> parts) {
    std::size_t required = 0;
    while (required < parts.size() && !parts[required].Option.Optional) {
        ++required;
    }
    return required;
}

std::vector<TOptionGroup> OptionGroups() {
    std::vector<TOptionGroup> options;
    for (std::size_t first = 0; first < Fields.size();) {
        std::size_t end = first + 1;
        while (end < Fields.size() &&
               std::string_view(Fields[end].Option.Name) == Fields[first].Option.Name) {
            ++end;
        }
        const std::span<const TField> parts(Fields.data() + first, end - first);
        const std::size_t required = RequiredParts(parts);
        // The value's name in the help: optional parts in brackets.
        QString valueName = PartNames(parts, required);
        for (std::size_t n = required; n < parts.size(); ++n) {
            valueName += QStringLiteral("[,%1]").arg(parts[n].Option.Part);
        }
        options.push_back(
            {parts, QCommandLineOption(QString::fromUtf8(Fields[first].Option.Name),
                                       QString::fromUtf8(Fields[first].Option.Help), valueName)});
        first = end;
    }
    return options;
}

int UsageError(const QString& message) {
    std::fprintf(stderr, "zeroset: %s\nTry 'zeroset --help' for more information.\n",
                 qPrintable(message));
    return ExitUsage;
}

// The bytes of an argument as printable ASCII: control characters,
// backslashes and every byte beyond ASCII as \xNN.
QString Escaped(const QByteArray& bytes) {
    QString text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            std::array<char, 5> escape{};
            std::snprintf(escape.data(), escape.size(), "\\x%02X", byte);
            text += QLatin1StringView(escape.data());
        } else {
            text += QChar(c);
        }
    }
    return text;
}

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// 17 significant digits: enough to read back as the same double.
std::string Text17(double value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, 17);
    return std::string(buffer.data(), result.ptr);
}

// Prints a job's message, the point where F failed and what more is known
// about it (after a failed save, what the writer knows about why).
void PrintMessage(const TJobMessage& message) {
    std::fprintf(stderr, "%s\n", message.Text.c_str());
    if (message.Point) {
        std::fprintf(stderr, "%s\n", PointText(*message.Point).c_str());
    }
    if (!message.Detail.empty()) {
        std::fprintf(stderr, "%s\n", message.Detail.c_str());
    }
}

// What a save hook answers for a writer that reports written and error.
TSaveFailure SaveFailure(bool written, const QString& error) {
    if (written) {
        return std::nullopt;
    }
    return error.toStdString();
}

// The figures are the output asked for: losing them is a failure, even
// though the file was saved.
bool FlushFigures() {
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "zeroset: cannot write the figures: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

// The one-line progress bar of a long job on standard error: only when that
// is a terminal, and only once the job has run for ProgressDelay, so that a
// quick job prints nothing. Redrawn in place with a carriage return.
class TProgressLine {
public:
    TProgressLine()
        : enabled_(isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {}
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;
    ~TProgressLine() { Clear(); }

    bool Enabled() const { return enabled_; }

    void Show(std::string_view stage, double part) {
        const auto now = std::chrono::steady_clock::now();
        if (!enabled_ || now - start_ < ProgressDelay ||
            (drawn_ && stage == stage_ && now - lastDraw_ < RedrawEvery)) {
            return;
        }
        stage_ = stage;
        lastDraw_ = now;
        const int percent = static_cast<int>(std::clamp(part, 0.0, 1.0) * 100.0);
        const int filled = percent * BarWidth / 100;
        std::array<char, BarWidth + 1> bar{};
        std::fill_n(bar.data(), filled, '#');
        std::fill_n(bar.data() + filled, BarWidth - filled, '.');
        std::fprintf(stderr, "\r[%s] %3d%% %-*.*s", bar.data(), percent, StageWidth, StageWidth,
                     std::string(stage).c_str());
        std::fflush(stderr);
        drawn_ = true;
    }

    // Wipes the bar, so that a message or the prompt starts on a clean line.
    void Clear() {
        if (drawn_) {
            std::fprintf(stderr, "\r%*s\r", LineWidth, "");
            std::fflush(stderr);
            drawn_ = false;
        }
    }

private:
    static constexpr std::chrono::milliseconds ProgressDelay{500};
    static constexpr std::chrono::milliseconds RedrawEvery{100};
    static constexpr int BarWidth = 30;
    static constexpr int StageWidth = 24;
    static constexpr int LineWidth = BarWidth + 7 + StageWidth;

    bool enabled_;
    bool drawn_ = false;
    std::string stage_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

// --order and --size into options; the usage error for a value they do not
// take.
std::optional<QString> ReadOrderAndSize(const QCommandLineParser& parser,
                                        const QCommandLineOption& orderOption,
                                        const QCommandLineOption& sizeOption,
                                        TPictureOptions& options) {
    if (parser.isSet(orderOption)) {
        const QString order = parser.value(orderOption);
        if (order == "classic") {
            options.Order = TPaintOrder::Classic;
        } else if (order == "depth") {
            options.Order = TPaintOrder::Depth;
        } else {
            return QStringLiteral("--order takes classic or depth, not '%1'").arg(order);
        }
    }
    if (parser.isSet(sizeOption)) {
        const QString size = parser.value(sizeOption);
        // Plain decimal digits only: no sign, no blanks, at most five digits
        // a side so that the numbers cannot overflow on the way.
        static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})[xX]([0-9]{1,5})$"));
        const QRegularExpressionMatch match = form.match(size);
        const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
        const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
        if (width < MinPictureSide || width > MaxPictureSide || height < MinPictureSide ||
            height > MaxPictureSide) {
            return QStringLiteral("--size takes WxH, each side a whole number from %1 to %2, "
                                  "not '%3'")
                .arg(MinPictureSide)
                .arg(MaxPictureSide)
                .arg(size);
        }
        options.Width = width;
        options.Height = height;
    }
    return std::nullopt;
}

// Reads one --set NAME=VALUE into the parameter's field text; the reason
// for a usage error when NAME is no parameter or VALUE no number in the
// field's syntax.
std::optional<QString> SetParameter(const QString& assignment, TFieldTexts& fields) {
    const qsizetype equals = assignment.indexOf('=');
    if (equals < 0) {
        return QStringLiteral("--set takes NAME=VALUE, not '%1'").arg(assignment);
    }
    const QString name = assignment.left(equals);
    const TParameterField* parameter = FindParameter(Utf8(name));
    if (parameter == nullptr) {
        return QStringLiteral("--set: '%1' is no parameter; the parameters are k, n, r, s and t")
            .arg(name);
    }
    const std::string value = Utf8(assignment.mid(equals + 1));
    try {
        if (!ParseReal48(value)) {
            return QStringLiteral("--set: %1: \"%2\" is not a number")
                .arg(QString::fromStdString(ParameterLabel(*parameter)),
                     QString::fromStdString(value));
        }
    } catch (const TArithmeticFault& fault) {
        return QStringLiteral("--set: %1: %2")
            .arg(QString::fromStdString(ParameterLabel(*parameter)), fault.what());
    }
    fields.*parameter->Text = value;
    return std::nullopt;
}

// A file name pattern of --frames, or the reason for a usage error.
std::optional<QString> ReadPattern(const QString& path, TFramePattern& pattern) {
    auto read = ParseFramePattern(Utf8(path));
    if (auto* why = std::get_if<std::string>(&read)) {
        return QString::fromStdString(*why);
    }
    pattern = std::get<TFramePattern>(read);
    return std::nullopt;
}

// Reads --frames NAME=FROM:TO:COUNT and the patterns of the files it
// writes: pictures unless only a mesh is asked for, through -o, which then
// has no default; meshes through --mesh. The reason for a usage error when
// something is wrong.
std::optional<QString> ReadFrames(const QString& text, TCommandLine& commandLine) {
    try {
        auto sweep = ParseFrameSweep(Utf8(text));
        if (auto* why = std::get_if<std::string>(&sweep)) {
            return QString::fromStdString(*why);
        }
        commandLine.Frames = std::get<TFrameSweep>(sweep);
    } catch (const TArithmeticFault& fault) {
        return QStringLiteral("--frames: %1").arg(fault.what());
    }
    commandLine.Render = commandLine.Render || commandLine.MeshPath.isEmpty();
    if (commandLine.Render) {
        if (commandLine.OutputPath.isEmpty()) {
            return QStringLiteral("--frames needs -o with a counter for the frame number, "
                                  "such as -o frame_%03d.png");
        }
        if (auto why = ReadPattern(commandLine.OutputPath, commandLine.PicturePattern)) {
            return QStringLiteral("-o: %1").arg(*why);
        }
    }
    if (!commandLine.MeshPath.isEmpty()) {
        if (auto why = ReadPattern(commandLine.MeshPath, commandLine.MeshPattern)) {
            return QStringLiteral("--mesh: %1").arg(*why);
        }
    }
    return std::nullopt;
}

// --style, --edges and --antialias into options; the usage error for a value
// they do not take, or for a setting of the shaded style without it.
std::optional<QString> ReadShadedOptions(const QCommandLineParser& parser,
                                         const QCommandLineOption& styleOption,
                                         const QCommandLineOption& edgesOption,
                                         const QCommandLineOption& antialiasOption,
                                         TPictureOptions& options) {
    if (parser.isSet(styleOption)) {
        const QString style = parser.value(styleOption);
        if (style == "classic") {
            options.Style = TPictureStyle::Classic;
        } else if (style == "shaded") {
            options.Style = TPictureStyle::Shaded;
        } else {
            return QStringLiteral("--style takes classic or shaded, not '%1'").arg(style);
        }
    }
    if (options.Style != TPictureStyle::Shaded) {
        for (const QCommandLineOption* option : {&edgesOption, &antialiasOption}) {
            if (parser.isSet(*option)) {
                return QStringLiteral("--%1 goes with --style shaded").arg(option->names().first());
            }
        }
        return std::nullopt;
    }
    if (parser.isSet(edgesOption)) {
        const QString edges = parser.value(edgesOption);
        if (edges == "auto") {
            options.Edges = TEdgeMode::Auto;
        } else if (edges == "on") {
            options.Edges = TEdgeMode::On;
        } else if (edges == "off") {
            options.Edges = TEdgeMode::Off;
        } else {
            return QStringLiteral("--edges takes auto, on or off, not '%1'").arg(edges);
        }
    }
    if (parser.isSet(antialiasOption)) {
        const QString factor = parser.value(antialiasOption);
        if (factor == "1" || factor == "2" || factor == "4") {
            options.Antialias = factor.toInt();
        } else {
            return QStringLiteral("--antialias takes 1, 2 or 4, not '%1'").arg(factor);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QStringList> ArgumentsAsText(int argc, char* argv[], int& exitCode) {
    QStringList arguments;
    for (int n = 0; n < argc; ++n) {
        const QByteArray bytes(argv[n]);
        const QString text = QString::fromLocal8Bit(bytes);
        // The program's own name is never used as text.
        if (n > 0 && text.toLocal8Bit() != bytes) {
            exitCode = UsageError(
                QStringLiteral("argument '%1' is not valid UTF-8; file names and field texts "
                               "must be UTF-8 text")
                    .arg(Escaped(bytes)));
            return std::nullopt;
        }
        arguments << text;
    }
    return arguments;
}

std::optional<TCommandLine> ParseCommandLine(const QStringList& arguments, int& exitCode) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Draws the surface F(x,y,z)=0 over a box and saves the picture.\n"
        "Every option takes the text one would type into the control panel's field.");
    // Qt's own help option would also offer --help-all for Qt's options, but
    // those never reach Qt: they are refused here as unknown options.
    const QCommandLineOption helpOption({"h", "help"}, "Displays help on commandline options.");
    parser.addOption(helpOption);
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption renderOption(
        "render", "Run one job without any window, save the picture and exit.");
    const QCommandLineOption statsOption(
        "stats", "With --render or --mesh: print each job's figures as one line of JSON.");
    const QCommandLineOption outputOption(
        {"o", "output"},
        "Save the picture to FILE (.png: PNG, .svg: SVG, .pdf: PDF, else BMP; - for standard "
        "output). SVG and PDF are written with --render.",
        "FILE");
    const QCommandLineOption meshOption(
        "mesh",
        "Write the surface as a mesh to FILE (.stl, .obj or .ply) without any window and exit; "
        "with --render the picture is saved as well.",
        "FILE");
    const QCommandLineOption closedOption(
        "closed", "With --mesh: cap the mesh at the box faces, so that it encloses F <= 0.");
    const QCommandLineOption asciiOption("ascii", "With --mesh: write STL as text, not binary.");
    const QCommandLineOption scaleOption(
        "scale", "With --mesh: multiply every coordinate by S (a finite number above 0).", "S");
    parser.addOption(renderOption);
    parser.addOption(statsOption);
    parser.addOption(outputOption);
    parser.addOption(meshOption);
    parser.addOption(closedOption);
    parser.addOption(asciiOption);
    parser.addOption(scaleOption);
    // The classic picture's order and the picture's size.
    const QCommandLineOption orderOption(
        "order",
        "The order in which the classic picture paints its cells: classic (the default) or depth "
        "(from far to near as seen from the eye, so that nearer parts cover farther ones).",
        "classic|depth");
    const QCommandLineOption sizeOption(
        "size",
        "The picture's width and height in pixels, each from 1 to 10000 (default 500x500). "
        "Y2 of --window, when left off, follows the picture's proportions.",
        "WxH");
    parser.addOption(orderOption);
    parser.addOption(sizeOption);
    // The gallery: an example presets every field; a field option overrides
    // its field wherever it stands on the line.
    const QCommandLineOption exampleOption(
        "example",
        "Preset every field (and the parameters) with the gallery's surface NAME; field options "
        "override it. --list-examples names them.",
        "NAME");
    const QCommandLineOption listExamplesOption(
        "list-examples", "List the gallery's surfaces, one a line, and exit.");
    parser.addOption(exampleOption);
    parser.addOption(listExamplesOption);
    // Parameters and animation.
    const QCommandLineOption setOption(
        "set",
        "Set the parameter NAME (k, n, r, s or t) that a formula may read to VALUE, a number "
        "as in the box fields; may be given once per parameter. Unset parameters are 0.",
        "NAME=VALUE");
    parser.addOption(setOption);
    const QCommandLineOption framesOption(
        "frames",
        "Run COUNT jobs without any window, the parameter NAME stepping evenly from FROM to TO; "
        "-o (and --mesh) then name each frame's file with a counter such as frame_%03d.png, "
        "frames counted from 0.",
        "NAME=FROM:TO:COUNT");
    parser.addOption(framesOption);
    // The shaded style and its settings.
    const QCommandLineOption styleOption(
        "style",
        "The picture's style: classic (filled triangles with black edges, the default) or "
        "shaded (hidden surfaces removed, lit from the eye, the two sides in two colours).",
        "classic|shaded");
    const QCommandLineOption edgesOption(
        "edges",
        "With --style shaded: triangle edges auto (only while triangles are large on screen, the "
        "default), on or off.",
        "auto|on|off");
    const QCommandLineOption antialiasOption(
        "antialias", "With --style shaded: samples per pixel along each side, 1, 2 (default) or 4.",
        "N");
    parser.addOption(styleOption);
    parser.addOption(edgesOption);
    parser.addOption(antialiasOption);
    const std::vector<TOptionGroup> optionGroups = OptionGroups();
    for (const TOptionGroup& option : optionGroups) {
        parser.addOption(option.Option);
    }

    if (!parser.parse(arguments)) {
        exitCode = UsageError(parser.errorText());
        return std::nullopt;
    }
    if (parser.isSet(helpOption)) {
        // Without a running application Qt names the program
        // "<executable_name>"; the usage line names it as users call it.
        const QString help = parser.helpText();
        std::printf("Usage: zeroset [options]\n%s", qPrintable(help.mid(help.indexOf('\n') + 1)));
        exitCode = 0;
        return std::nullopt;
    }
    if (parser.isSet(versionOption)) {
        std::printf("zeroset %s\n", qPrintable(QCoreApplication::applicationVersion()));
        exitCode = 0;
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        exitCode = UsageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
        return std::nullopt;
    }

    if (parser.isSet(listExamplesOption)) {
        for (const TExample& example : Examples()) {
            std::printf("%s\n", ExampleLine(example).c_str());
        }
        exitCode = 0;
        return std::nullopt;
    }

    TCommandLine result;
    if (parser.isSet(exampleOption)) {
        const QString name = parser.value(exampleOption);
        result.Example = FindExample(Utf8(name));
        if (result.Example == nullptr) {
            QStringList names;
            for (const TExample& example : Examples()) {
                names << QString::fromUtf8(example.Name);
            }
            exitCode = UsageError(QStringLiteral("--example: no surface '%1' in the gallery; "
                                                 "it has %2")
                                      .arg(name, names.join(", ")));
            return std::nullopt;
        }
        result.Fields = ExampleFieldTexts(*result.Example);
    }
    result.Render = parser.isSet(renderOption);
    result.Stats = parser.isSet(statsOption);
    result.OutputPath = parser.value(outputOption);
    result.MeshPath = parser.value(meshOption);
    if (result.MeshPath.isEmpty()) {
        for (const QCommandLineOption* option : {&closedOption, &asciiOption, &scaleOption}) {
            if (parser.isSet(*option)) {
                exitCode = UsageError(
                    QStringLiteral("--%1 goes with --mesh").arg(option->names().first()));
                return std::nullopt;
            }
        }
    } else {
        const bool ascii = parser.isSet(asciiOption);
        const std::optional<TMeshFormat> format = MeshFormatOf(Utf8(result.MeshPath), ascii);
        if (!format) {
            exitCode = UsageError(
                QStringLiteral("--mesh: '%1' does not end in .stl, .obj or .ply, the mesh formats")
                    .arg(result.MeshPath));
            return std::nullopt;
        }
        if (ascii && *format != TMeshFormat::StlAscii) {
            exitCode = UsageError(QStringLiteral("--ascii goes with an .stl mesh"));
            return std::nullopt;
        }
        result.Mesh.Format = *format;
        result.Mesh.Closed = parser.isSet(closedOption);
        if (parser.isSet(scaleOption)) {
            const QString text = parser.value(scaleOption);
            bool ok = false;
            const double scale = text.toDouble(&ok);
            if (!ok || !std::isfinite(scale) || !(scale > 0.0)) {
                exitCode = UsageError(
                    QStringLiteral("--scale takes a finite number above 0, not '%1'").arg(text));
                return std::nullopt;
            }
            result.Mesh.Scale = scale;
        }
        // Both files are written, the picture first: one name for both would
        // leave only the mesh.
        if (result.Render &&
            DisplayPath(result.OutputPath.isEmpty() ? DefaultOutputPath() : result.OutputPath) ==
                DisplayPath(result.MeshPath)) {
            exitCode = UsageError(QStringLiteral("--mesh and --output name the same file"));
            return std::nullopt;
        }
    }
    if (const std::optional<QString> refusal =
            ReadShadedOptions(parser, styleOption, edgesOption, antialiasOption, result.Picture)) {
        exitCode = UsageError(*refusal);
        return std::nullopt;
    }
    // The depth order is the classic style's; the shaded style hides what
    // lies behind with its depth buffer whatever the order.
    if (result.Picture.Style == TPictureStyle::Shaded && parser.isSet(orderOption)) {
        exitCode = UsageError(QStringLiteral("--order goes with the classic style"));
        return std::nullopt;
    }
    if (const std::optional<QString> refusal =
            ReadOrderAndSize(parser, orderOption, sizeOption, result.Picture)) {
        exitCode = UsageError(*refusal);
        return std::nullopt;
    }
    // Only the headless job has the paint list a vector file is written from.
    if (VectorFormatOf(result.OutputPath) && !result.Render) {
        exitCode = UsageError(QStringLiteral("-o '%1': SVG and PDF files are written with --render")
                                  .arg(result.OutputPath));
        return std::nullopt;
    }
    // EditY2 derived as the panel derives it when the focus leaves the
    // window fields, for a view of the picture's size; malformed texts keep
    // the default and ReadParams reports them.
    const auto deriveY2 = [&result](const QString& name) -> std::optional<QString> {
        try {
            if (auto y2 = Y2Text(result.Fields.EditX1, result.Fields.EditX2, result.Fields.EditY1,
                                 result.Picture.Width, result.Picture.Height)) {
                result.Fields.EditY2 = *y2;
            }
        } catch (const TArithmeticFault& fault) {
            return QStringLiteral("--%1: %2").arg(name, fault.what());
        }
        return std::nullopt;
    };
    bool windowGiven = false;
    for (const TOptionGroup& option : optionGroups) {
        if (!parser.isSet(option.Option)) {
            continue;
        }
        const std::span<const TField> parts = option.Parts;
        const QString name = option.Option.names().first();
        if (parts.size() == 1) {
            result.Fields.*parts[0].Text = Utf8(parser.value(option.Option));
            continue;
        }
        // A comma never belongs to a number of these fields, so it can only
        // separate two of them.
        const QStringList values = parser.value(option.Option).split(',');
        const std::size_t required = RequiredParts(parts);
        const auto count = static_cast<std::size_t>(values.size());
        if (count < required || count > parts.size()) {
            QStringList forms;
            for (std::size_t n = required; n <= parts.size(); ++n) {
                forms << PartNames(parts, n);
            }
            exitCode = UsageError(QStringLiteral("--%1 takes %2").arg(name, forms.join(" or ")));
            return std::nullopt;
        }
        for (std::size_t n = 0; n < count; ++n) {
            result.Fields.*parts[n].Text = Utf8(values[static_cast<qsizetype>(n)]);
        }
        if (count < parts.size()) {
            windowGiven = true;
            if (const std::optional<QString> refusal = deriveY2(name)) {
                exitCode = UsageError(*refusal);
                return std::nullopt;
            }
        } else if (parts.back().Text == &TFieldTexts::EditY2) {
            windowGiven = true;
        }
    }
    // Another size with the panel's window: its Y2 follows the size too.
    if (parser.isSet(sizeOption) && !windowGiven) {
        if (const std::optional<QString> refusal = deriveY2(sizeOption.names().first())) {
            exitCode = UsageError(*refusal);
            return std::nullopt;
        }
    }
    for (const QString& assignment : parser.values(setOption)) {
        if (const std::optional<QString> why = SetParameter(assignment, result.Fields)) {
            exitCode = UsageError(*why);
            return std::nullopt;
        }
    }
    if (parser.isSet(framesOption)) {
        if (const std::optional<QString> why = ReadFrames(parser.value(framesOption), result)) {
            exitCode = UsageError(*why);
            return std::nullopt;
        }
    }
    exitCode = 0;
    return result;
}

TJobHooks HeadlessJobHooks(const QString& path, TPaintList* painted) {
    if (painted != nullptr && VectorFormatOf(path)) {
        return {
            .ShowView = [] {},
            .Repaint = [](int) { return !StopRequested(); },
            .Report = PrintMessage,
            .Save =
                [path, painted](const TPicture&) {
                    QString error;
                    const bool written = SaveVectorFile(*painted, path, &error);
                    return SaveFailure(written, error);
                },
            .Painted = painted,
        };
    }
    return {
        .ShowView = [] {},
        .Repaint = [](int) { return !StopRequested(); },
        .Report = PrintMessage,
        .Save =
            [path](const TPicture& picture) {
                QString error;
                const bool written = SavePicture(picture, path, &error);
                return SaveFailure(written, error);
            },
    };
}

namespace {

// The shaded picture of --render --style shaded.
// A stopped job gives ExitInterrupted and leaves saying so to the caller.
int RenderShaded(const TCommandLine& commandLine, const TFieldTexts& fields,
                 const TJobRequest& request, const TJobHooks& hooks) {
    TJobResult result;
    const TJobOutcome outcome = RunJob(fields, request, hooks, result);
    const TShadedJobStats& stats = result.Shaded;
    if (outcome == TJobOutcome::Stopped) {
        return ExitInterrupted;
    }
    if (outcome != TJobOutcome::Saved) {
        return ExitJobFailed;
    }
    if (commandLine.Stats) {
        std::printf("{\"nx\":%d,\"ny\":%d,\"nz\":%d,\"mesh_vertices\":%zu,"
                    "\"mesh_triangles\":%zu,\"visible_triangles\":%zu,"
                    "\"median_edge_px\":%.2f,\"edges\":%s}\n",
                    stats.Nx, stats.Ny, stats.Nz, stats.Vertices, stats.Triangles,
                    stats.Picture.Visible, stats.Picture.MedianEdgeLength,
                    stats.Picture.Edges ? "true" : "false");
        if (!FlushFigures()) {
            return ExitJobFailed;
        }
    }
    return ExitSaved;
}

// Runs one picture job headless with these fields: messages to standard
// error (beforeMessage, when given, runs first), figures to standard output
// with --stats. Returns the exit status; a stopped job gives
// ExitInterrupted and leaves saying so to the caller.
int RenderPicture(const TCommandLine& commandLine, const TFieldTexts& fields, const QString& path,
                  TFormulaCache* formula, TSurfaceWorkspace& workspace,
                  const std::function<void()>& beforeMessage = {}) {
    // The picture on standard output leaves no room there for the figures.
    if (commandLine.Stats && path == StandardOutputName) {
        return UsageError(QStringLiteral("--stats cannot share standard output with -o -"));
    }
    TView3D view;
    TPaintList painted;
    TJobHooks hooks = HeadlessJobHooks(path, &painted);
    view.Picture.SetPicture(commandLine.Picture.Width, commandLine.Picture.Height);
    if (beforeMessage) {
        hooks.Report = [beforeMessage, report = hooks.Report](const TJobMessage& message) {
            beforeMessage();
            report(message);
        };
    }
    TJobRequest request = PictureJobRequest(commandLine.Picture, view, Utf8(DisplayPath(path)));
    request.Workspace = &workspace;
    request.Formula = formula;
    if (request.Style == TJobStyle::Shaded) {
        return RenderShaded(commandLine, fields, request, hooks);
    }
    TJobResult result;
    const TJobOutcome outcome = RunJob(fields, request, hooks, result);
    const TJobStats& stats = result.Classic;
    if (outcome == TJobOutcome::Stopped) {
        return ExitInterrupted;
    }
    if (outcome != TJobOutcome::Saved) {
        return ExitJobFailed;
    }
    if (commandLine.Stats) {
        std::printf("{\"nx\":%d,\"ny\":%d,\"nz\":%d,\"cells\":%d,\"triangles\":%d,"
                    "\"grid_step\":%s}\n",
                    stats.Nx, stats.Ny, stats.Nz, stats.Cells, stats.Triangles,
                    Text17(stats.GridStep).c_str());
        if (!FlushFigures()) {
            return ExitJobFailed;
        }
    }
    return ExitSaved;
}

// Runs one mesh job headless with these fields, writing to path. progress,
// when given, is the caller's line: it is cleared before a message and the
// mesh's own stages are not drawn on it. Returns the exit status as
// RenderPicture does.
int WriteMeshHeadless(const TCommandLine& commandLine, const TFieldTexts& fields,
                      const QString& path, TFormulaCache* formula,
                      TProgressLine* progress = nullptr) {
    TProgressLine ownProgress;
    TProgressLine& line = progress != nullptr ? *progress : ownProgress;
    TJobHooks hooks;
    hooks.Report = [&](const TJobMessage& message) {
        line.Clear();
        PrintMessage(message);
    };
    if (progress == nullptr && line.Enabled()) {
        hooks.Progress = [&](TMeshStage stage, double part) {
            line.Show(MeshStageText(stage), part);
        };
    }
    hooks.SaveMesh = [&](const TMeshContent& content) {
        const TOutputResult result = WriteOutputStream(path, content);
        return SaveFailure(result.Written, result.Error);
    };
    TMeshJobStats stats;
    const TJobOutcome outcome = RunMeshJob(fields, commandLine.Mesh, hooks, Utf8(DisplayPath(path)),
                                           commandLine.Stats ? &stats : nullptr, formula);
    if (progress == nullptr) {
        line.Clear();
    }
    if (outcome == TJobOutcome::Stopped) {
        return ExitInterrupted;
    }
    if (outcome != TJobOutcome::Saved) {
        return ExitJobFailed;
    }
    if (commandLine.Stats) {
        std::printf("{\"mesh_vertices\":%llu,\"mesh_triangles\":%llu,\"open_edges\":%llu,"
                    "\"closed\":%s}\n",
                    static_cast<unsigned long long>(stats.Vertices),
                    static_cast<unsigned long long>(stats.Triangles),
                    static_cast<unsigned long long>(stats.OpenEdges),
                    stats.Closed ? "true" : "false");
        if (!FlushFigures()) {
            return ExitJobFailed;
        }
    }
    return ExitSaved;
}

// The frames of --frames, each one picture and/or mesh job with the
// parameter's value of that frame, the formula compiled once for all.
int RenderFrames(const TCommandLine& commandLine) {
    const TFrameSweep& sweep = *commandLine.Frames;
    // Every frame samples into the same workspace.
    const auto workspace = std::make_unique<TSurfaceWorkspace>();
    TProgressLine progress;
    std::string stage;
    int status = ExitSaved;
    TFrameHooks hooks;
    if (progress.Enabled()) {
        hooks.Progress = [&](int done) {
            stage = "frame " + std::to_string(done + 1) + " of " + std::to_string(sweep.Count);
            progress.Show(stage, static_cast<double>(done) / sweep.Count);
        };
    }
    const std::function<void()> clear = [&progress] { progress.Clear(); };
    hooks.Job = [&](int frame, const TFieldTexts& fields, TFormulaCache& formula) {
        if (commandLine.Render) {
            status =
                RenderPicture(commandLine, fields,
                              QString::fromStdString(FramePath(commandLine.PicturePattern, frame)),
                              &formula, *workspace, clear);
        }
        if (status == ExitSaved && !commandLine.MeshPath.isEmpty()) {
            status =
                WriteMeshHeadless(commandLine, fields,
                                  QString::fromStdString(FramePath(commandLine.MeshPattern, frame)),
                                  &formula, &progress);
        }
        return status == ExitSaved         ? TJobOutcome::Saved
               : status == ExitInterrupted ? TJobOutcome::Stopped
                                           : TJobOutcome::Failed;
    };
    const TFramesResult result = RunFrames(commandLine.Fields, sweep, hooks);
    progress.Clear();
    if (result.Outcome == TJobOutcome::Saved) {
        return ExitSaved;
    }
    // The frame that did not finish, by its number and its parameter value.
    const int frame = result.Saved;
    const std::string which = "frame " + std::to_string(frame) + " (" +
                              std::string(1, sweep.Parameter->Name) + " = " +
                              FrameText(FrameValue(sweep, frame)) + ")";
    const std::string saved =
        result.Saved == 0   ? "no frame was saved"
        : result.Saved == 1 ? "frame 0 was saved"
                            : "frames 0 to " + std::to_string(result.Saved - 1) + " were saved";
    if (result.Outcome == TJobOutcome::Stopped) {
        std::fprintf(stderr, "zeroset: interrupted in %s; %s\n", which.c_str(), saved.c_str());
    } else {
        std::fprintf(stderr, "zeroset: %s failed; %s\n", which.c_str(), saved.c_str());
    }
    return status;
}

} // namespace

int RenderHeadless(const TCommandLine& commandLine) {
    if (commandLine.Frames) {
        return RenderFrames(commandLine);
    }
    if (commandLine.Render) {
        const QString path =
            commandLine.OutputPath.isEmpty() ? DefaultOutputPath() : commandLine.OutputPath;
        const auto workspace = std::make_unique<TSurfaceWorkspace>();
        const int status =
            RenderPicture(commandLine, commandLine.Fields, path, nullptr, *workspace);
        if (status == ExitInterrupted) {
            std::fprintf(stderr, "zeroset: interrupted; nothing was saved\n");
        }
        if (status != ExitSaved || commandLine.MeshPath.isEmpty()) {
            return status;
        }
    }
    const int status =
        WriteMeshHeadless(commandLine, commandLine.Fields, commandLine.MeshPath, nullptr);
    if (status == ExitInterrupted) {
        std::fprintf(stderr, commandLine.Render
                                 ? "zeroset: interrupted; the picture was saved, the mesh was not\n"
                                 : "zeroset: interrupted; nothing was saved\n");
    }
    return status;
}

namespace {

// Only the lock-free store of the stop flag: nothing else is safe in a signal
// handler. SA_RESETHAND has already restored the default action, so a second
// Ctrl-C ends the program at once.
extern "C" void OnInterrupt(int /*signal*/) {
    RequestStop();
}

} // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: a write of the picture interrupted by the signal goes on.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

} // namespace zeroset
