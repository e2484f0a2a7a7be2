// How a job's message reads in the windows: the status line's one line, the
// message box's title and the lines under its text.
#pragma once

#include "app/SurfaceJob.h"

#include <QString>

namespace zeroset {

// The message's text, then its point where F failed: one line.
QString MessageText(const TJobMessage& message);

// What a message box shows under a job message's text: the point where F
// failed, then what more is known about a formula's error, in the order the
// command line prints them.
QString InformativeText(const TJobMessage& message);

// The message box's title: "Error" for an error, the program's name
// otherwise.
QString MessageTitle(const TJobMessage& message);

} // namespace zeroset
