#pragma once

#include <string>

// The invocation path of this process: the first argument of the wide
// command line (GetCommandLineW), or the module file name when the command
// line is empty. The wide form is exact: the ANSI command line holds a
// best-fit or "?" form of any character outside the ANSI code page, which
// names another path. Throws launch_error only when the module file name
// cannot be had.
std::wstring read_invocation_path();

// This process's executable file name, whatever its length. Throws
// launch_error when the system cannot give it.
std::wstring module_file_name();
