#include "app/CommandLine.h"

#include "app/PictureFile.h"
#include "app/SurfaceJob.h"
#include "app/View3D.h"
#include "common/ArithmeticFault.h"
#include "common/StopRequest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <array>
#include <charconv>
#include <cstdio>
#include <signal.h>
#include <string>

namespace zeroset {

namespace {

struct TRangeOption {
    const char* Name;
    std::string TFieldTexts::*Low;
    std::string TFieldTexts::*High;
};

constexpr std::array<TRangeOption, 3> RangeOptions{{
    {"x-range", &TFieldTexts::EditDefX1, &TFieldTexts::EditDefX2},
    {"y-range", &TFieldTexts::EditDefY1, &TFieldTexts::EditDefY2},
    {"z-range", &TFieldTexts::EditDefZ1, &TFieldTexts::EditDefZ2},
}};

struct TTextOption {
    const char* Name;
    std::string TFieldTexts::*Field;
    const char* Description;
    const char* Value;
};

constexpr std::array<TTextOption, 5> TextOptions{{
    {"formula", &TFieldTexts::EditRov, "The left side F of F(x,y,z)=0.", "TEXT"},
    {"nodal-points", &TFieldTexts::EditNodalPoints,
     "Nodal points along the longest side of the box.", "N"},
    {"horizontal-angle", &TFieldTexts::EditAlfa, "Horizontal angle of the eye, degrees.", "DEG"},
    {"vertical-angle", &TFieldTexts::EditBeta, "Vertical angle of the eye, degrees.", "DEG"},
    {"distance", &TFieldTexts::EditD, "Distance of the eye from the origin.", "D"},
}};

int UsageError(const QString& message) {
    std::fprintf(stderr, "zeroset: %s\nTry 'zeroset --help' for more information.\n",
                 qPrintable(message));
    return ExitUsage;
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

} // namespace

std::optional<TCommandLine> ParseCommandLine(const QStringList& arguments, int& exitCode) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Draws the surface F(x,y,z)=0 over a box and saves the picture.\n"
        "Every option takes the text one would type into the control panel's field.");
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption renderOption(
        "render", "Run one job without any window, save the picture and exit.");
    const QCommandLineOption statsOption(
        "stats", "With --render: print the job's figures as one line of JSON.");
    const QCommandLineOption outputOption(
        {"o", "output"}, "Save the picture to FILE (.png: PNG, else BMP).", "FILE");
    const QCommandLineOption windowOption(
        "window", "The 2-D window; Y2 is derived for a 500 x 500 view when omitted.",
        "X1,X2,Y1[,Y2]");
    parser.addOption(renderOption);
    parser.addOption(statsOption);
    parser.addOption(outputOption);
    std::array<QCommandLineOption, TextOptions.size()> textOptions{
        QCommandLineOption(TextOptions[0].Name), QCommandLineOption(TextOptions[1].Name),
        QCommandLineOption(TextOptions[2].Name), QCommandLineOption(TextOptions[3].Name),
        QCommandLineOption(TextOptions[4].Name)};
    for (std::size_t n = 0; n < TextOptions.size(); ++n) {
        textOptions[n].setDescription(TextOptions[n].Description);
        textOptions[n].setValueName(TextOptions[n].Value);
        parser.addOption(textOptions[n]);
    }
    std::array<QCommandLineOption, RangeOptions.size()> rangeOptions{
        QCommandLineOption(RangeOptions[0].Name), QCommandLineOption(RangeOptions[1].Name),
        QCommandLineOption(RangeOptions[2].Name)};
    for (std::size_t n = 0; n < RangeOptions.size(); ++n) {
        rangeOptions[n].setDescription(QStringLiteral("The box along %1: lower and upper bound.")
                                           .arg(QChar(RangeOptions[n].Name[0])));
        rangeOptions[n].setValueName("LOW,HIGH");
        parser.addOption(rangeOptions[n]);
    }
    parser.addOption(windowOption);

    if (!parser.parse(arguments)) {
        exitCode = UsageError(parser.errorText());
        return std::nullopt;
    }
    if (parser.isSet(helpOption)) {
        std::printf("%s", qPrintable(parser.helpText()));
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
    for (std::size_t n = 0; n < TextOptions.size(); ++n) {
        if (parser.isSet(textOptions[n])) {
            result.Fields.*TextOptions[n].Field = Utf8(parser.value(textOptions[n]));
        }
    }
    // A comma never belongs to a number of these fields, so it can only
    // separate two of them.
    for (std::size_t n = 0; n < RangeOptions.size(); ++n) {
        if (!parser.isSet(rangeOptions[n])) {
            continue;
        }
        const QStringList parts = parser.value(rangeOptions[n]).split(',');
        if (parts.size() != 2) {
            exitCode = UsageError(QStringLiteral("--%1 takes LOW,HIGH").arg(RangeOptions[n].Name));
            return std::nullopt;
        }
        result.Fields.*RangeOptions[n].Low = Utf8(parts[0]);
        result.Fields.*RangeOptions[n].High = Utf8(parts[1]);
    }
    if (parser.isSet(windowOption)) {
        const QStringList parts = parser.value(windowOption).split(',');
        if (parts.size() != 3 && parts.size() != 4) {
            exitCode = UsageError(QStringLiteral("--window takes X1,X2,Y1 or X1,X2,Y1,Y2"));
            return std::nullopt;
        }
        result.Fields.EditX1 = Utf8(parts[0]);
        result.Fields.EditX2 = Utf8(parts[1]);
        result.Fields.EditY1 = Utf8(parts[2]);
        if (parts.size() == 4) {
            result.Fields.EditY2 = Utf8(parts[3]);
        } else {
            // As the panel derives it when the focus leaves the window fields;
            // malformed texts keep the default and ReadParams reports them.
            try {
                if (auto y2 = Y2Text(result.Fields.EditX1, result.Fields.EditX2,
                                     result.Fields.EditY1, PictureWidth, PictureHeight)) {
                    result.Fields.EditY2 = *y2;
                }
            } catch (const TArithmeticFault& fault) {
                exitCode = UsageError(QStringLiteral("--window: %1").arg(fault.what()));
                return std::nullopt;
            }
        }
    }
    exitCode = 0;
    return result;
}

TJobHooks HeadlessJobHooks(const QString& path) {
    return {
        .ShowView = [] {},
        .Repaint = [](int) { return !StopRequested(); },
        .Report =
            [](const TJobMessage& message) {
                std::fprintf(stderr, "%s\n", message.Text.c_str());
                if (message.Point) {
                    std::fprintf(stderr, "%s\n", PointText(*message.Point).c_str());
                }
            },
        .Save = [path](const TPicture& picture) { return SavePicture(picture, path); },
    };
}

int RenderHeadless(const TCommandLine& commandLine) {
    const QString path =
        commandLine.OutputPath.isEmpty() ? DefaultOutputPath() : commandLine.OutputPath;
    TView3D view;
    view.Picture.SetPicture(PictureWidth, PictureHeight);
    const TJobHooks hooks = HeadlessJobHooks(path);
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
    }
    return ExitSaved;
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
