#include "app/CommandLine.h"

#include "app/MeshJob.h"
#include "app/OutputFile.h"
#include "app/PictureFile.h"
#include "app/ShadedJob.h"
#include "app/SurfaceJob.h"
#include "app/View3D.h"
#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIODevice>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <signal.h>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <unistd.h>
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

// Prints a job's message, the point where F failed and, after a failed save,
// what the writer knows about why.
void PrintMessage(const TJobMessage& message, const QString& saveError) {
    std::fprintf(stderr, "%s\n", message.Text.c_str());
    if (message.Point) {
        std::fprintf(stderr, "%s\n", PointText(*message.Point).c_str());
    }
    if (!saveError.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(saveError));
    }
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

// A stream onto a device, for writers that speak std::ostream. Keeps its own
// buffer so that the device sees large writes; a short write fails the
// stream.
class TDeviceBuffer : public std::streambuf {
public:
    explicit TDeviceBuffer(QIODevice& device) : device_(device) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    TDeviceBuffer(const TDeviceBuffer&) = delete;
    TDeviceBuffer& operator=(const TDeviceBuffer&) = delete;
    ~TDeviceBuffer() override { Drain(); }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        const qint64 size = pptr() - pbase();
        const bool written = size == 0 || device_.write(pbase(), size) == size;
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        return written;
    }

    QIODevice& device_;
    std::array<char, 64 * 1024> buffer_{};
};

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
    std::string_view stage_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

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
        {"o", "output"}, "Save the picture to FILE (.png: PNG, else BMP; - for standard output).",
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

    TCommandLine result;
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
            // EditY2 left off: derived as the panel derives it when the focus
            // leaves the window fields; malformed texts keep the default and
            // ReadParams reports them.
            try {
                if (auto y2 = Y2Text(result.Fields.EditX1, result.Fields.EditX2,
                                     result.Fields.EditY1, PictureWidth, PictureHeight)) {
                    result.Fields.EditY2 = *y2;
                }
            } catch (const TArithmeticFault& fault) {
                exitCode = UsageError(QStringLiteral("--%1: %2").arg(name, fault.what()));
                return std::nullopt;
            }
        }
    }
    exitCode = 0;
    return result;
}

TJobHooks HeadlessJobHooks(const QString& path) {
    // Why the save failed, when the writer knows more than the job's message
    // says; printed on the line after it.
    const auto saveError = std::make_shared<QString>();
    return {
        .ShowView = [] {},
        .Repaint = [](int) { return !StopRequested(); },
        .Report = [saveError](const TJobMessage& message) { PrintMessage(message, *saveError); },
        .Save =
            [path, saveError](const TPicture& picture) {
                return SavePicture(picture, path, saveError.get());
            },
    };
}

namespace {

// The shaded picture of --render --style shaded.
int RenderShaded(const TCommandLine& commandLine, TView3D& view, const TJobHooks& hooks,
                 const QString& path) {
    TShadedJobStats stats;
    const TJobOutcome outcome = RunShadedJob(commandLine.Fields, commandLine.Picture, view, hooks,
                                             Utf8(DisplayPath(path)), &stats);
    if (outcome == TJobOutcome::Stopped) {
        std::fprintf(stderr, "zeroset: interrupted; nothing was saved\n");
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

int RenderPicture(const TCommandLine& commandLine) {
    const QString path =
        commandLine.OutputPath.isEmpty() ? DefaultOutputPath() : commandLine.OutputPath;
    // The picture on standard output leaves no room there for the figures.
    if (commandLine.Stats && path == StandardOutputName) {
        return UsageError(QStringLiteral("--stats cannot share standard output with -o -"));
    }
    TView3D view;
    const TJobHooks hooks = HeadlessJobHooks(path);
    if (commandLine.Picture.Style == TPictureStyle::Shaded) {
        return RenderShaded(commandLine, view, hooks, path);
    }
    view.Picture.SetPicture(PictureWidth, PictureHeight);
    TJobStats stats;
    const TJobOutcome outcome =
        RunSurfaceJob(commandLine.Fields, view, hooks, Utf8(DisplayPath(path)), &stats);
    if (outcome == TJobOutcome::Stopped) {
        std::fprintf(stderr, "zeroset: interrupted; nothing was saved\n");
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

// pictureSaved: a picture was written before, and stays.
int WriteMeshHeadless(const TCommandLine& commandLine, bool pictureSaved) {
    const QString& path = commandLine.MeshPath;
    TProgressLine progress;
    QString saveError;
    TMeshJobHooks hooks;
    hooks.Report = [&](const TJobMessage& message) {
        progress.Clear();
        PrintMessage(message, saveError);
    };
    if (progress.Enabled()) {
        hooks.Progress = [&](TMeshStage stage, double part) {
            progress.Show(MeshStageText(stage), part);
        };
    }
    hooks.Save = [&](const TMeshContent& content) {
        const TOutputResult result = WriteOutputFile(path, [&](QIODevice& device) {
            TDeviceBuffer buffer(device);
            std::ostream out(&buffer);
            const bool wrote = content(out);
            out.flush();
            return wrote && out.good();
        });
        saveError = result.Error;
        return result.Written;
    };
    TMeshJobStats stats;
    const TJobOutcome outcome =
        RunMeshJob(commandLine.Fields, commandLine.Mesh, hooks, Utf8(DisplayPath(path)),
                   commandLine.Stats ? &stats : nullptr);
    progress.Clear();
    if (outcome == TJobOutcome::Stopped) {
        std::fprintf(stderr, pictureSaved
                                 ? "zeroset: interrupted; the picture was saved, the mesh was not\n"
                                 : "zeroset: interrupted; nothing was saved\n");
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

} // namespace

int RenderHeadless(const TCommandLine& commandLine) {
    if (commandLine.Render) {
        const int status = RenderPicture(commandLine);
        if (status != ExitSaved || commandLine.MeshPath.isEmpty()) {
            return status;
        }
    }
    return WriteMeshHeadless(commandLine, commandLine.Render);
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
