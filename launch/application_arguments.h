#pragma once

#include <string>

// The launcher's own arguments, for forwarding to the application:
// everything after the invocation path on the process command line, where
// the start-up scan ends that path (the first space or tab outside double
// quotes), with the spaces and tabs that follow it skipped. Nothing is
// unquoted or split: the text goes on as the caller wrote it. Empty when
// nothing follows the invocation path.
std::wstring scan_application_arguments(const std::wstring& command_line);
