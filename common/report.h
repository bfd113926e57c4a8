#pragma once

#include <string>

#include "common/launch_error.h"

// Reporting is for the person debugging an installation: the launcher has no
// window and standard output belongs to the application, so a failure goes to
// standard error (when the launcher has one) and to the debugger output. (The
// failure-dialog option shows the same line in a box when there is no
// standard error; see launch/failure_dialog.h.)

// Formats an error as "launcher: step path -> other: (code) system message",
// followed by " (gave up after 10.0 s)" when the step paused to retry before
// failing (" (gave up after 40 ms)" for a wait under a second).
std::wstring describe_error(const launch_error& error);

// Writes one line to standard error and to OutputDebugStringW. Never fails:
// a report that cannot be written is dropped.
void report_failure(const std::wstring& line);
