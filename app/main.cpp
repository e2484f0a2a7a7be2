// zeroset: draws the surface F(x, y, z) = 0 that the user types into the
// control panel, or, with --render or --mesh, runs its jobs without any window.
#include "app/CommandLine.h"
#include "app/ControlPanel.h"
#include "app/Draw3D.h"
#include "app/JobMessages.h"
#include "app/PictureFile.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Without any display Qt's platform plugin would abort with a message about
// plugins; say plainly what is missing instead.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication::setApplicationName("zeroset");
    QCoreApplication::setApplicationVersion(ZEROSET_VERSION);

    zeroset::IgnoreFileSizeSignal();
    int exitCode = 0;
    const std::optional<QStringList> arguments = zeroset::ArgumentsAsText(argc, argv, exitCode);
    if (!arguments) {
        return exitCode;
    }
    const std::optional<zeroset::TCommandLine> commandLine =
        zeroset::ParseCommandLine(*arguments, exitCode);
    if (!commandLine) {
        return exitCode;
    }
    if (commandLine->Headless()) {
        // Ctrl-C is heard from here on; the job stops at its next look.
        zeroset::InstallInterruptHandler();
        // No window and no display: the core application is enough for the
        // job and the image writers.
        QCoreApplication application(argc, argv);
        try {
            return zeroset::RenderHeadless(*commandLine);
        } catch (const std::bad_alloc&) {
            // Whatever ran out of memory outside a job's own care: the
            // writers leave no part of a file behind, so nothing was saved.
            std::fprintf(stderr, "%s\n", zeroset::OutOfMemoryMessage().Text.c_str());
            return 1;
        }
    }

    if (!HasDisplay()) {
        std::fprintf(stderr, "zeroset: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                             "the windows cannot open. Use --render to draw without them.\n");
        return 1;
    }
    // The windows are laid out in pixels and are not rescaled on screens of
    // another resolution.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_HIGHDPI_SCALING")) {
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    }

    QApplication application(argc, argv);
    zeroset::TControl_Panel panel;
    panel.SetFieldTexts(commandLine->Fields);
    if (!commandLine->OutputPath.isEmpty()) {
        panel.SetOutputPath(commandLine->OutputPath);
    }
    panel.show();
    return QApplication::exec();
}
