#pragma once

#include <string>

// The invocation path of this process: the first argument of GetCommandLineA,
// or the module file name when the command line is empty. Throws
// launch_error when the module name has no exact form in the file code page.
std::string read_invocation_path();
