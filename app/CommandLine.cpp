#include "app/CommandLine.h"

#include "app/FormulaSource.h"
#include "app/Frames.h"
#include "app/Job.h"
#include "app/MeshJob.h"
#include "app/OutputFile.h"
#include "app/PictureFile.h"
#include "app/ShadedJob.h"
#include "app/SurfaceJob.h"
#include "app/VectorFile.h"
#include "app/View3D.h"
#include "app/ViewGesture.h"
#include "common/ArithmeticFault.h"
#include "common/MemoryBudget.h"
#include "common/StopRequest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
#include <unordered_map>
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
        // The value's name in the help: optional parts in brackets.
        options.push_back(
            {parts, QCommandLineOption(QString::fromUtf8(Fields[first].Option.Name),
                                       QString::fromUtf8(Fields[first].Option.Help),
                                       QString::fromStdString(OptionValueName(Fields[first])))});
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
// about it (after a failed save, what the writer knows about why); nothing
// once Ctrl-C was pressed.
void PrintMessage(const TJobMessage& message) {
    // A write given up on Ctrl-C is no failure to report: the caller says
    // that the run was interrupted.
    if (StopRequested()) {
        return;
    }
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

// Whether a job that did not save ended because of Ctrl-C: stopped while
// computing, or its write given up while waiting for a reader.
bool Interrupted(TJobOutcome outcome) {
    return outcome == TJobOutcome::Stopped || (outcome != TJobOutcome::Saved && StopRequested());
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

// ---------------------------------------------------------------------------
// The option table: one row per option that is not a field of the panel
// (those come from Fields, OptionGroups) nor Qt's own --help and --version.

// What an option needs of the run to have any effect. An option given to a
// run without it would be silently ignored, so that is a usage error, worded
// by the first need not met (NeedRules).
enum TNeed : unsigned {
    NeedNothing = 0,
    NeedMesh = 1u << 0,         // a mesh is written (--mesh)
    NeedPicture = 1u << 1,      // a picture is drawn: not a run that writes only meshes
    NeedShaded = 1u << 2,       // the picture's style is shaded
    NeedClassic = 1u << 3,      // the picture's style is classic
    NeedRender = 1u << 4,       // --render runs the picture job
    NeedNoMesh = 1u << 5,       // no mesh is written
    NeedNoSection = 1u << 6,    // the picture is no section
    NeedRun = 1u << 7,          // a job runs without any window (--render or --mesh)
    NeedSampled = 1u << 8,      // the picture's style supersamples: shaded or traced
    NeedTraced = 1u << 9,       // the picture's style is traced
    NeedMeshSampled = 1u << 10, // a mesh is sampled: --mesh, or the shaded style
};

// Whether a run meets a need, and the usage error when it does not; %1 is
// the option as typed. Checked in this order.
struct TNeedRule {
    TNeed Need;
    bool (*Met)(const TCommandLine& line);
    const char* Text;
};
constexpr std::array<TNeedRule, 11> NeedRules{{
    {NeedRun, [](const TCommandLine& line) { return line.Render || !line.MeshPath.isEmpty(); },
     "%1 goes with --render or --mesh"},
    {NeedRender, [](const TCommandLine& line) { return line.Render; }, "%1 goes with --render"},
    {NeedNoMesh, [](const TCommandLine& line) { return line.MeshPath.isEmpty(); },
     "%1 does not go with --mesh"},
    {NeedNoSection,
     [](const TCommandLine& line) { return line.Picture.Style != TPictureStyle::Section; },
     "%1 does not go with --section"},
    {NeedMesh, [](const TCommandLine& line) { return !line.MeshPath.isEmpty(); },
     "%1 goes with --mesh"},
    {NeedPicture, [](const TCommandLine& line) { return line.Render || line.MeshPath.isEmpty(); },
     "%1 goes with a picture, and without --render this run writes only the mesh"},
    {NeedShaded,
     [](const TCommandLine& line) { return line.Picture.Style == TPictureStyle::Shaded; },
     "%1 goes with --style shaded"},
    {NeedClassic,
     [](const TCommandLine& line) { return line.Picture.Style == TPictureStyle::Classic; },
     "%1 goes with the classic style"},
    {NeedSampled,
     [](const TCommandLine& line) {
         return line.Picture.Style == TPictureStyle::Shaded ||
                line.Picture.Style == TPictureStyle::Traced;
     },
     "%1 goes with --style shaded or traced"},
    {NeedTraced,
     [](const TCommandLine& line) { return line.Picture.Style == TPictureStyle::Traced; },
     "%1 goes with --style traced"},
    {NeedMeshSampled,
     [](const TCommandLine& line) {
         return !line.MeshPath.isEmpty() || line.Picture.Style == TPictureStyle::Shaded;
     },
     "%1 goes with --mesh or --style shaded"},
}};

// Reads an option's value (empty for a switch) into the command line; the
// reason for a usage error when the value is not one the option takes.
using TOptionReader = std::optional<QString> (*)(const QString& value, TCommandLine& line);

struct TOptionRow {
    const char* Names;     // comma-separated, the short one first: "o,output"
    const char* ValueName; // nullptr for a switch
    const char* Help;
    unsigned Needs; // TNeed flags
    // Read before the needs are checked: the options that say what the run
    // writes, which the needs of the others are checked against.
    bool SaysWhatRuns;
    TOptionReader Read; // nullptr: read by a pass of its own
    const char* Twice;  // the usage error of an option given twice; nullptr: the last counts
};

std::optional<QString> ReadRender(const QString& /*value*/, TCommandLine& line) {
    line.Render = true;
    return std::nullopt;
}

std::optional<QString> ReadStats(const QString& /*value*/, TCommandLine& line) {
    line.Stats = true;
    return std::nullopt;
}

std::optional<QString> ReadOutput(const QString& value, TCommandLine& line) {
    line.OutputPath = value;
    return std::nullopt;
}

// The format from the name's end; --ascii, read later, turns STL into text.
std::optional<QString> ReadMesh(const QString& value, TCommandLine& line) {
    const std::optional<TMeshFormat> format = MeshFormatOf(Utf8(value), false);
    if (!format) {
        return QStringLiteral("--mesh: '%1' does not end in .stl, .obj or .ply, the mesh formats")
            .arg(value);
    }
    line.MeshPath = value;
    line.Mesh.Format = *format;
    return std::nullopt;
}

std::optional<QString> ReadClosed(const QString& /*value*/, TCommandLine& line) {
    line.Mesh.Closed = true;
    return std::nullopt;
}

std::optional<QString> ReadAscii(const QString& /*value*/, TCommandLine& line) {
    if (line.Mesh.Format != TMeshFormat::StlBinary) {
        return QStringLiteral("--ascii goes with an .stl mesh");
    }
    line.Mesh.Format = TMeshFormat::StlAscii;
    return std::nullopt;
}

std::optional<QString> ReadScale(const QString& value, TCommandLine& line) {
    bool ok = false;
    const double scale = value.toDouble(&ok);
    if (!ok || !std::isfinite(scale) || !(scale > 0.0)) {
        return QStringLiteral("--scale takes a finite number above 0, not '%1'").arg(value);
    }
    line.Mesh.Scale = scale;
    return std::nullopt;
}

std::optional<QString> ReadSampling(const QString& value, TCommandLine& line) {
    if (value == "pruned") {
        line.Mesh.Sampling = TMeshSampling::Pruned;
    } else if (value == "dense") {
        line.Mesh.Sampling = TMeshSampling::Dense;
    } else {
        return QStringLiteral("--sampling takes pruned or dense, not '%1'").arg(value);
    }
    return std::nullopt;
}

std::optional<QString> ReadOrder(const QString& value, TCommandLine& line) {
    if (value == "classic") {
        line.Picture.Order = TPaintOrder::Classic;
    } else if (value == "depth") {
        line.Picture.Order = TPaintOrder::Depth;
    } else {
        return QStringLiteral("--order takes classic or depth, not '%1'").arg(value);
    }
    return std::nullopt;
}

std::optional<QString> ReadSize(const QString& value, TCommandLine& line) {
    // Plain decimal digits only: no sign, no blanks, at most five digits a
    // side so that the numbers cannot overflow on the way.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})[xX]([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(value);
    const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
    if (width < MinPictureSide || width > MaxPictureSide || height < MinPictureSide ||
        height > MaxPictureSide) {
        return QStringLiteral("--size takes WxH, each side a whole number from %1 to %2, not '%3'")
            .arg(MinPictureSide)
            .arg(MaxPictureSide)
            .arg(value);
    }
    line.Picture.Width = width;
    line.Picture.Height = height;
    return std::nullopt;
}

std::optional<QString> ReadStyle(const QString& value, TCommandLine& line) {
    if (value == "classic") {
        line.Picture.Style = TPictureStyle::Classic;
    } else if (value == "shaded") {
        line.Picture.Style = TPictureStyle::Shaded;
    } else if (value == "traced") {
        line.Picture.Style = TPictureStyle::Traced;
    } else {
        return QStringLiteral("--style takes classic, shaded or traced, not '%1'").arg(value);
    }
    return std::nullopt;
}

std::optional<QString> ReadEdges(const QString& value, TCommandLine& line) {
    if (value == "auto") {
        line.Picture.Edges = TEdgeMode::Auto;
    } else if (value == "on") {
        line.Picture.Edges = TEdgeMode::On;
    } else if (value == "off") {
        line.Picture.Edges = TEdgeMode::Off;
    } else {
        return QStringLiteral("--edges takes auto, on or off, not '%1'").arg(value);
    }
    return std::nullopt;
}

std::optional<QString> ReadAntialias(const QString& value, TCommandLine& line) {
    if (value == "1" || value == "2" || value == "4") {
        line.Picture.Antialias = value.toInt();
    } else {
        return QStringLiteral("--antialias takes 1, 2 or 4, not '%1'").arg(value);
    }
    return std::nullopt;
}

std::optional<QString> ReadShading(const QString& value, TCommandLine& line) {
    if (value == "flat") {
        line.Picture.Shading = TShading::Flat;
    } else if (value == "smooth") {
        line.Picture.Shading = TShading::Smooth;
    } else {
        return QStringLiteral("--shading takes flat or smooth, not '%1'").arg(value);
    }
    return std::nullopt;
}

std::optional<QString> ReadClip(const QString& value, TCommandLine& line) {
    if (value == "box") {
        line.Picture.Clip = TClipRegion::Box;
    } else if (value == "sphere") {
        line.Picture.Clip = TClipRegion::Sphere;
    } else {
        return QStringLiteral("--clip takes box or sphere, not '%1'").arg(value);
    }
    return std::nullopt;
}

// AXIS=V: the axis x, y or z and a number in the fields' syntax, as a double.
std::optional<double> ReadSectionValue(const std::string& text) {
    try {
        return ParseDouble(text);
    } catch (const TArithmeticFault&) {
        return std::nullopt;
    }
}

std::optional<QString> ReadSection(const QString& value, TCommandLine& line) {
    const qsizetype equals = value.indexOf('=');
    const QString axis = value.left(equals).trimmed().toLower();
    const QString number = value.mid(equals + 1);
    std::optional<double> read;
    if (equals > 0 && (axis == "x" || axis == "y" || axis == "z")) {
        read = ReadSectionValue(Utf8(number));
    }
    if (!read) {
        return QStringLiteral("--section takes x=V, y=V or z=V, V a finite number, not '%1'")
            .arg(value);
    }
    line.Picture.Style = TPictureStyle::Section;
    line.Picture.Section = {axis == "x"   ? TSectionAxis::X
                            : axis == "y" ? TSectionAxis::Y
                                          : TSectionAxis::Z,
                            *read};
    return std::nullopt;
}

// Reads and compiles the formula of --formula-file into line.FormulaFile; the
// formula field then names the file.
std::optional<QString> LoadFormulaFile(const QString& path, TCommandLine& line) {
    std::variant<TFormulaFromFile, QString> read = ReadFormulaFile(path);
    if (const QString* why = std::get_if<QString>(&read)) {
        return QStringLiteral("--formula-file: ") + *why;
    }
    line.Fields.EditRov = "formula file " + Utf8(path);
    line.FormulaFile =
        FormulaFileCache(std::move(std::get<TFormulaFromFile>(read)), line.Fields.EditRov);
    return std::nullopt;
}

// In the order of the help. The gallery's, the parameters' and the
// animation's options are read by passes of their own (they decide the
// fields' texts).
// clang-format off
const std::array<TOptionRow, 21> Options{{
    {"render", nullptr,
     "Run one job without any window, save the picture and exit.",
     NeedNothing, true, ReadRender, nullptr},
    {"stats", nullptr,
     "With --render or --mesh: print each job's figures as one line of JSON.",
     NeedNothing, false, ReadStats, nullptr},
    {"o,output", "FILE",
     "Save the picture to FILE (.png: PNG, .svg: SVG, .pdf: PDF, else BMP; - for standard "
     "output). SVG and PDF are written with --render.",
     NeedPicture, false, ReadOutput, nullptr},
    {"mesh", "FILE",
     "Write the surface as a mesh to FILE (.stl, .obj or .ply) without any window and exit; "
     "with --render the picture is saved as well.",
     NeedNothing, true, ReadMesh, nullptr},
    {"closed", nullptr,
     "With --mesh: cap the mesh at the box faces, so that it encloses F <= 0.",
     NeedMesh, false, ReadClosed, nullptr},
    {"ascii", nullptr, "With --mesh: write STL as text, not binary.",
     NeedMesh, false, ReadAscii, nullptr},
    {"scale", "S", "With --mesh: multiply every coordinate by S (a finite number above 0).",
     NeedMesh, false, ReadScale, nullptr},
    {"sampling", "pruned|dense",
     "With --mesh or --style shaded: sample F only in blocks of the box where the surface may "
     "be (pruned, the default) or at every node (dense); the mesh is the same.",
     NeedRun | NeedMeshSampled, false, ReadSampling, nullptr},
    {"order", "classic|depth",
     "The order in which the classic picture paints its cells: classic (the default) or depth "
     "(from far to near as seen from the eye, so that nearer parts cover farther ones).",
     NeedPicture | NeedNoSection | NeedClassic, false, ReadOrder, nullptr},
    {"size", "WxH",
     "The picture's width and height in pixels, each from 1 to 10000 (default 500x500). "
     "Y2 of --window, when left off, follows the picture's proportions.",
     NeedPicture, false, ReadSize, nullptr},
    {"formula-file", "FILE",
     "With --render or --mesh: read the formula from FILE, in the formula language over any "
     "number of lines, or as a tape of one instruction a line (NAME OP ARG...); lines "
     "starting with # are comments. Not with --formula.",
     NeedRun, false, nullptr, "--formula-file is given more than once"},
    {"example", "NAME",
     "Preset every field (and the parameters) with the gallery's surface NAME; field options "
     "override it. --list-examples names them.",
     NeedNothing, false, nullptr, nullptr},
    {"list-examples", nullptr, "List the gallery's surfaces, one a line, and exit.",
     NeedNothing, false, nullptr, nullptr},
    {"set", "NAME=VALUE",
     "Set the parameter NAME (k, n, r, s or t) that a formula may read to VALUE, a number "
     "as in the box fields; may be given once per parameter. Unset parameters are 0.",
     NeedNothing, false, nullptr, nullptr},
    {"frames", "NAME=FROM:TO:COUNT",
     "Run COUNT jobs without any window, the parameter NAME stepping evenly from FROM to TO; "
     "-o (and --mesh) then name each frame's file with a counter such as frame_%03d.png, "
     "frames counted from 0.",
     NeedNothing, false, nullptr, "--frames is given more than once; a run sweeps one parameter"},
    {"style", "classic|shaded|traced",
     "The picture's style: classic (filled triangles with black edges, the default), "
     "shaded (hidden surfaces removed, lit from the eye, the two sides in two colours) or "
     "traced (every pixel's ray followed to the surface, smooth and exact).",
     NeedPicture | NeedNoSection, true, ReadStyle, nullptr},
    {"section", "x=V|y=V|z=V",
     "With --render: draw the section of the box by the plane x, y or z = V, each pixel "
     "showing whether F <= 0 (light blue), F > 0 (light yellow) or F fails (red) at its "
     "centre.",
     NeedRender | NeedNoMesh, true, ReadSection, nullptr},
    {"edges", "auto|on|off",
     "With --style shaded: triangle edges auto (only while triangles are large on screen, the "
     "default), on or off.",
     NeedPicture | NeedNoSection | NeedShaded, false, ReadEdges, nullptr},
    {"shading", "flat|smooth",
     "With --style shaded: each triangle in one flat shade (the default) or smooth, lit by the "
     "gradient's normals at its corners mixed across it.",
     NeedPicture | NeedNoSection | NeedShaded, false, ReadShading, nullptr},
    {"antialias", "N",
     "With --style shaded or traced: samples per pixel along each side, 1, 2 (default) or 4; "
     "the traced style supersamples only the pixels along edges of the surface.",
     NeedPicture | NeedNoSection | NeedSampled, false, ReadAntialias, nullptr},
    {"clip", "box|sphere",
     "With --style traced: look for the surface in the box (the default) or in the ball "
     "about the box's centre whose radius is half its shortest side.",
     NeedPicture | NeedNoSection | NeedTraced, false, ReadClip, nullptr},
}};
// clang-format on

QCommandLineOption QtOption(const TOptionRow& row) {
    const QStringList names = QString::fromUtf8(row.Names).split(',');
    return row.ValueName == nullptr ? QCommandLineOption(names, QString::fromUtf8(row.Help))
                                    : QCommandLineOption(names, QString::fromUtf8(row.Help),
                                                         QString::fromUtf8(row.ValueName));
}

// The option as a user types it: "-o", "--mesh".
QString Typed(const QCommandLineOption& option) {
    const QString name = option.names().first();
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// The row named name; every caller names a row of the table.
const TOptionRow& Row(std::string_view name) {
    for (const TOptionRow& row : Options) {
        const std::string_view names(row.Names);
        if (names == name || names.substr(names.find(',') + 1) == name) {
            return row;
        }
    }
    std::abort();
}

// The first need of the option that the run does not meet, as a usage
// error.
std::optional<QString> UnmetNeed(unsigned needs, const QCommandLineOption& option,
                                 const TCommandLine& line) {
    for (const TNeedRule& rule : NeedRules) {
        if ((needs & rule.Need) != 0 && !rule.Met(line)) {
            return QString::fromUtf8(rule.Text).arg(Typed(option));
        }
    }
    return std::nullopt;
}

// Reads one --set NAME=VALUE into the parameter's field text and gives the
// parameter; the reason for a usage error when NAME is no parameter or
// VALUE no number in the field's syntax.
std::variant<const TParameterField*, QString> SetParameter(const QString& assignment,
                                                           TFieldTexts& fields) {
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
    return parameter;
}

// A file name pattern of --frames, or the reason for a usage error; example
// is a pattern of the output's kind for the reason to show.
std::optional<QString> ReadPattern(const QString& path, const char* example,
                                   TFramePattern& pattern) {
    auto read = ParseFramePattern(Utf8(path), example);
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
        if (auto why =
                ReadPattern(commandLine.OutputPath, "frame_%03d.png", commandLine.PicturePattern)) {
            return QStringLiteral("-o: %1").arg(*why);
        }
    }
    if (!commandLine.MeshPath.isEmpty()) {
        if (auto why =
                ReadPattern(commandLine.MeshPath, "mesh_%03d.stl", commandLine.MeshPattern)) {
            return QStringLiteral("--mesh: %1").arg(*why);
        }
    }
    return std::nullopt;
}

// The usage error of a field option's part whose number is too large for
// the field, or of a pair of bounds that differ as typed but round to the
// same number in the field (the box would then be empty).
std::optional<QString> CheckNumbers(const QString& option, std::span<const TField> parts,
                                    const QStringList& values) {
    std::vector<double> read;
    for (std::size_t n = 0; n < parts.size() && n < static_cast<std::size_t>(values.size()); ++n) {
        const TField& field = parts[n];
        const std::string text = Utf8(values[static_cast<qsizetype>(n)]);
        try {
            const std::optional<double> value =
                field.Syntax == TFieldSyntax::Real48 ? ParseReal48(text)
                : field.Syntax == TFieldSyntax::Real ? ParseDouble(text)
                                                     : std::nullopt;
            read.push_back(value.value_or(std::nan("")));
        } catch (const TArithmeticFault& fault) {
            return QStringLiteral("--%1: %2: %3")
                .arg(option, QString::fromStdString(FieldLabel(field)), fault.what());
        }
    }
    // LOW,HIGH of a box side.
    if (parts.size() == 2 && read.size() == 2 && parts[0].Syntax == TFieldSyntax::Real48 &&
        read[0] == read[1] && ParseDouble(Utf8(values[0])) != ParseDouble(Utf8(values[1]))) {
        return QStringLiteral("--%1: both bounds, %2 and %3, were rounded to %4, so no upper "
                              "bound lies above the lower one")
            .arg(option, values[0], values[1], QString::fromStdString(FrameText(read[0] + 0.0)));
    }
    return std::nullopt;
}

// One output file of the run, for the check that no two of them meet.
struct TOutputName {
    QString Option; // "-o" or "--mesh"
    QString Typed;  // as typed: a pattern with --frames
    int Frame;      // with --frames; -1 without
};

QString Described(const TOutputName& output) {
    // One arg() for all: a pattern's own "%1" must not be taken for a place.
    return output.Frame < 0 ? QStringLiteral("%1 '%2'").arg(output.Option, output.Typed)
                            : QStringLiteral("%1 '%2' in frame %3")
                                  .arg(output.Option, output.Typed, QString::number(output.Frame));
}

// Every file the run will write, each resolved to where the writer puts it
// (links followed), before the first job: two that meet would leave the
// later one in place of the earlier. The usage error naming both.
std::optional<QString> OutputsThatMeet(const TCommandLine& line) {
    TOutputTargets targets;
    std::vector<std::pair<TOutputName, QString>> outputs;
    const int frames = line.Frames ? line.Frames->Count : 1;
    for (int frame = 0; frame < frames; ++frame) {
        const int shown = line.Frames ? frame : -1;
        if (line.Render) {
            const QString path = line.Frames
                                     ? QString::fromStdString(FramePath(line.PicturePattern, frame))
                                 : line.OutputPath.isEmpty() ? DefaultOutputPath()
                                                             : line.OutputPath;
            outputs.push_back(
                {{"-o", line.Frames ? line.OutputPath : path, shown}, targets.Resolve(path)});
        }
        if (!line.MeshPath.isEmpty()) {
            const QString path = line.Frames
                                     ? QString::fromStdString(FramePath(line.MeshPattern, frame))
                                     : line.MeshPath;
            outputs.push_back({{"--mesh", line.MeshPath, shown}, targets.Resolve(path)});
        }
    }
    std::unordered_map<QString, std::size_t> first;
    first.reserve(outputs.size());
    for (std::size_t n = 0; n < outputs.size(); ++n) {
        const auto [where, inserted] = first.try_emplace(outputs[n].second, n);
        if (inserted) {
            continue;
        }
        const TOutputName& earlier = outputs[where->second].first;
        const TOutputName& later = outputs[n].first;
        // The plain case keeps its short wording.
        if (!line.Frames && earlier.Typed == later.Typed) {
            return QStringLiteral("--mesh and --output name the same file");
        }
        return QStringLiteral("%1 and %2 are the same file, %3; one would overwrite the other")
            .arg(Described(later), Described(earlier), DisplayPath(outputs[n].second));
    }
    return std::nullopt;
}

// Each field option over the fields (one comma-separated part per field),
// its numbers checked, then EditY2 derived where it was left off, also for
// the panel's window with another size (sizeGiven). The usage error of a
// part list or number the option does not take.
std::optional<QString> ReadFieldOptions(const QCommandLineParser& parser,
                                        const std::vector<TOptionGroup>& optionGroups,
                                        bool sizeGiven, TCommandLine& result) {
    // EditY2 derived for the picture's size, with the decimals that keep its
    // proportions; malformed texts keep the default and ReadParams reports
    // them.
    const auto deriveY2 = [&result](const QString& name) -> std::optional<QString> {
        try {
            if (auto y2 = ProportionalY2Text(result.Fields, result.Picture.Width,
                                             result.Picture.Height)) {
                result.Fields.EditY2 = *y2;
            }
        } catch (const TArithmeticFault& fault) {
            return QStringLiteral("--%1: %2").arg(name, fault.what());
        }
        return std::nullopt;
    };
    bool windowGiven = false;
    for (const TOptionGroup& group : optionGroups) {
        if (!parser.isSet(group.Option)) {
            continue;
        }
        const std::span<const TField> parts = group.Parts;
        const QString name = group.Option.names().first();
        if (parts.size() == 1) {
            if (auto why = CheckNumbers(name, parts, {parser.value(group.Option)})) {
                return why;
            }
            result.Fields.*parts[0].Text = Utf8(parser.value(group.Option));
            continue;
        }
        // A comma never belongs to a number of these fields, so it can only
        // separate two of them.
        const QStringList values = parser.value(group.Option).split(',');
        const std::size_t required = RequiredParts(parts);
        const auto count = static_cast<std::size_t>(values.size());
        if (count < required || count > parts.size()) {
            QStringList forms;
            for (std::size_t n = required; n <= parts.size(); ++n) {
                forms << PartNames(parts, n);
            }
            return QStringLiteral("--%1 takes %2").arg(name, forms.join(" or "));
        }
        if (auto why = CheckNumbers(name, parts, values)) {
            return why;
        }
        for (std::size_t n = 0; n < count; ++n) {
            result.Fields.*parts[n].Text = Utf8(values[static_cast<qsizetype>(n)]);
        }
        if (count < parts.size()) {
            windowGiven = true;
            if (auto why = deriveY2(name)) {
                return why;
            }
        } else if (parts.back().Text == &TFieldTexts::EditY2) {
            windowGiven = true;
        }
    }
    // Another size with the panel's window: its Y2 follows the size too.
    if (sizeGiven && !windowGiven) {
        if (auto why = deriveY2(QStringLiteral("size"))) {
            return why;
        }
    }
    return std::nullopt;
}

// The --set assignments, each parameter given once, then the sweep of
// --frames (when given), which may not sweep a parameter --set gives. The
// usage error when one of them is wrong.
std::optional<QString> ReadParameters(const QStringList& sets, const std::optional<QString>& frames,
                                      TCommandLine& result) {
    std::vector<std::pair<const TParameterField*, QString>> given;
    for (const QString& assignment : sets) {
        auto set = SetParameter(assignment, result.Fields);
        if (auto* why = std::get_if<QString>(&set)) {
            return *why;
        }
        const TParameterField* parameter = std::get<const TParameterField*>(set);
        for (const auto& [earlier, text] : given) {
            if (earlier == parameter) {
                return QStringLiteral("--set gives %1 twice, '%2' and '%3'")
                    .arg(QChar::fromLatin1(parameter->Name), text, assignment);
            }
        }
        given.emplace_back(parameter, assignment);
    }
    if (frames) {
        const QString& sweep = *frames;
        if (auto why = ReadFrames(sweep, result)) {
            return why;
        }
        for (const auto& [parameter, text] : given) {
            if (parameter == result.Frames->Parameter) {
                return QStringLiteral("--set %1 gives the parameter that --frames %2 "
                                      "sweeps")
                    .arg(text, sweep);
            }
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
    // Pass 1: the options, in the order of the help, and Qt's tokenising.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Draws the surface F(x,y,z)=0 over a box and saves the picture.\n"
        "Every option takes the text one would type into the control panel's field.");
    // Qt's own help option would also offer --help-all for Qt's options, but
    // those never reach Qt: they are refused here as unknown options.
    const QCommandLineOption helpOption({"h", "help"}, "Displays help on commandline options.");
    parser.addOption(helpOption);
    const QCommandLineOption versionOption = parser.addVersionOption();
    std::vector<QCommandLineOption> options;
    options.reserve(Options.size());
    for (const TOptionRow& row : Options) {
        options.push_back(QtOption(row));
        parser.addOption(options.back());
    }
    const auto option = [&options](std::string_view name) -> const QCommandLineOption& {
        return options[static_cast<std::size_t>(&Row(name) - Options.data())];
    };
    const std::vector<TOptionGroup> optionGroups = OptionGroups();
    for (const TOptionGroup& group : optionGroups) {
        parser.addOption(group.Option);
    }
    const auto refuse = [&exitCode](const QString& why) {
        exitCode = UsageError(why);
        return std::nullopt;
    };
    if (!parser.parse(arguments)) {
        return refuse(parser.errorText());
    }

    // Pass 2: the runs that only print: help, version, the gallery's list.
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
        return refuse(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    }
    if (parser.isSet(option("list-examples"))) {
        for (const TExample& example : Examples()) {
            std::printf("%s\n", ExampleLine(example).c_str());
        }
        exitCode = 0;
        return std::nullopt;
    }

    // Pass 3: what the run writes, then whether every option given has an
    // effect on it, then the values of the table's options.
    TCommandLine result;
    const auto readRows = [&](bool saysWhatRuns) -> std::optional<QString> {
        for (std::size_t n = 0; n < Options.size(); ++n) {
            const TOptionRow& row = Options[n];
            if (row.Read != nullptr && row.SaysWhatRuns == saysWhatRuns &&
                parser.isSet(options[n])) {
                if (auto why = row.Read(parser.value(options[n]), result)) {
                    return why;
                }
            }
        }
        return std::nullopt;
    };
    if (auto why = readRows(true)) {
        return refuse(*why);
    }
    for (std::size_t n = 0; n < Options.size(); ++n) {
        if (!parser.isSet(options[n])) {
            continue;
        }
        if (auto why = UnmetNeed(Options[n].Needs, options[n], result)) {
            return refuse(*why);
        }
        if (Options[n].Twice != nullptr && parser.values(options[n]).size() > 1) {
            return refuse(QString::fromUtf8(Options[n].Twice));
        }
    }
    if (auto why = readRows(false)) {
        return refuse(*why);
    }
    // Only the headless job has the paint list a vector file is written from.
    if (VectorFormatOf(result.OutputPath) && !result.Render) {
        return refuse(QStringLiteral("-o '%1': SVG and PDF files are written with --render")
                          .arg(result.OutputPath));
    }

    // A section is a picture of pixels, with no triangles to draw a vector
    // file from.
    if (VectorFormatOf(result.OutputPath) && result.Picture.Style == TPictureStyle::Section) {
        return refuse(
            QStringLiteral("-o '%1': a section is saved as PNG or BMP").arg(result.OutputPath));
    }
    if (VectorFormatOf(result.OutputPath) && result.Picture.Style == TPictureStyle::Traced) {
        return refuse(QStringLiteral("-o '%1': a traced picture is saved as PNG or BMP")
                          .arg(result.OutputPath));
    }

    // Pass 4: the fields: the gallery's entry, then each field option over
    // it, then EditY2 derived where it was left off.
    if (parser.isSet(option("example"))) {
        const QString name = parser.value(option("example"));
        result.Example = FindExample(Utf8(name));
        if (result.Example == nullptr) {
            QStringList names;
            for (const TExample& example : Examples()) {
                names << QString::fromUtf8(example.Name);
            }
            return refuse(QStringLiteral("--example: no surface '%1' in the gallery; it has %2")
                              .arg(name, names.join(", ")));
        }
        result.Fields = ExampleFieldTexts(*result.Example);
    }
    if (auto why = ReadFieldOptions(parser, optionGroups, parser.isSet(option("size")), result)) {
        return refuse(*why);
    }

    if (parser.isSet(option("formula-file"))) {
        if (std::any_of(optionGroups.begin(), optionGroups.end(),
                        [&parser](const TOptionGroup& group) {
                            return group.Parts.front().Text == &TFieldTexts::EditRov &&
                                   parser.isSet(group.Option);
                        })) {
            return refuse(QStringLiteral("--formula-file does not go with --formula"));
        }
        if (auto why = LoadFormulaFile(parser.value(option("formula-file")), result)) {
            return refuse(*why);
        }
    }

    // Pass 5: the parameters, each given once, then the sweep of --frames,
    // which takes its parameter from them.
    const std::optional<QString> frames = parser.isSet(option("frames"))
                                              ? std::optional(parser.value(option("frames")))
                                              : std::nullopt;
    if (auto why = ReadParameters(parser.values(option("set")), frames, result)) {
        return refuse(*why);
    }

    // Pass 6: the files, every frame's included, resolved to where they
    // land: no two may meet.
    if (result.Headless()) {
        if (auto why = OutputsThatMeet(result)) {
            return refuse(*why);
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
    if (Interrupted(outcome)) {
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

// The section of --render --section. A stopped job gives ExitInterrupted and
// leaves saying so to the caller.
int RenderSection(const TCommandLine& commandLine, const TFieldTexts& fields,
                  const TJobRequest& request, const TJobHooks& hooks) {
    TJobResult result;
    const TJobOutcome outcome = RunJob(fields, request, hooks, result);
    const TSectionJobStats& stats = result.Section;
    if (Interrupted(outcome)) {
        return ExitInterrupted;
    }
    if (outcome != TJobOutcome::Saved) {
        return ExitJobFailed;
    }
    if (commandLine.Stats) {
        std::printf("{\"section_inside\":%zu,\"section_outside\":%zu,\"section_undefined\":%zu}\n",
                    stats.Inside, stats.Outside, stats.Undefined);
        if (!FlushFigures()) {
            return ExitJobFailed;
        }
    }
    return ExitSaved;
}

// The traced picture of --render --style traced. A stopped job gives
// ExitInterrupted and leaves saying so to the caller.
int RenderTraced(const TCommandLine& commandLine, const TFieldTexts& fields,
                 const TJobRequest& request, const TJobHooks& hooks) {
    TJobResult result;
    const TJobOutcome outcome = RunJob(fields, request, hooks, result);
    const TTracedJobStats& stats = result.Traced;
    if (Interrupted(outcome)) {
        return ExitInterrupted;
    }
    if (outcome != TJobOutcome::Saved) {
        return ExitJobFailed;
    }
    if (commandLine.Stats) {
        std::printf("{\"style\":\"traced\",\"rays\":%zu,\"hit_pixels\":%zu,"
                    "\"supersampled_pixels\":%zu,\"undefined_pixels\":%zu,"
                    "\"evaluations\":%zu}\n",
                    stats.Rays, stats.HitPixels, stats.SupersampledPixels, stats.UndefinedPixels,
                    stats.Evaluations);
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
    // A picture that cannot fit is refused before it is made.
    if (const auto refusal = MemoryRefusal(
            "picture", PictureBytes(commandLine.Picture.Width, commandLine.Picture.Height),
            MemoryBudget(ReadMemoryLimits()), "use a smaller size")) {
        if (beforeMessage) {
            beforeMessage();
        }
        PrintMessage(ErrorMessage(*refusal));
        return ExitJobFailed;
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
    request.Mesh.Sampling = commandLine.Mesh.Sampling;
    if (request.Style == TJobStyle::Shaded) {
        return RenderShaded(commandLine, fields, request, hooks);
    }
    if (request.Style == TJobStyle::Section) {
        return RenderSection(commandLine, fields, request, hooks);
    }
    if (request.Style == TJobStyle::Traced) {
        return RenderTraced(commandLine, fields, request, hooks);
    }
    TJobResult result;
    const TJobOutcome outcome = RunJob(fields, request, hooks, result);
    const TJobStats& stats = result.Classic;
    if (Interrupted(outcome)) {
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
    // The file is written all the same; standard error says why it holds no
    // triangle.
    hooks.Empty = [&line](const std::string& why) {
        line.Clear();
        std::fprintf(stderr, "%s\n", why.c_str());
    };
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
    if (Interrupted(outcome)) {
        return ExitInterrupted;
    }
    if (outcome != TJobOutcome::Saved) {
        return ExitJobFailed;
    }
    if (commandLine.Stats) {
        std::printf("{\"mesh_vertices\":%llu,\"mesh_triangles\":%llu,\"open_edges\":%llu,"
                    "\"closed\":%s,\"evaluated_nodes\":%llu,\"skipped_blocks\":%llu}\n",
                    static_cast<unsigned long long>(stats.Vertices),
                    static_cast<unsigned long long>(stats.Triangles),
                    static_cast<unsigned long long>(stats.OpenEdges),
                    stats.Closed ? "true" : "false",
                    static_cast<unsigned long long>(stats.EvaluatedNodes),
                    static_cast<unsigned long long>(stats.SkippedBlocks));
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
        if (commandLine.FormulaFile && !formula.Filled) {
            formula = *commandLine.FormulaFile;
        }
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
    std::optional<TFormulaCache> formulaFile = commandLine.FormulaFile;
    if (commandLine.Render) {
        const QString path =
            commandLine.OutputPath.isEmpty() ? DefaultOutputPath() : commandLine.OutputPath;
        const auto workspace = std::make_unique<TSurfaceWorkspace>();
        const int status = RenderPicture(commandLine, commandLine.Fields, path,
                                         formulaFile ? &*formulaFile : nullptr, *workspace);
        if (status == ExitInterrupted) {
            std::fprintf(stderr, "zeroset: interrupted; nothing was saved\n");
        }
        if (status != ExitSaved || commandLine.MeshPath.isEmpty()) {
            return status;
        }
    }
    const int status = WriteMeshHeadless(commandLine, commandLine.Fields, commandLine.MeshPath,
                                         formulaFile ? &*formulaFile : nullptr);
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

void IgnoreFileSizeSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

} // namespace zeroset
