#pragma once

#include <string>

// This process's executable file name (GetModuleFileNameW), whatever its
// length: the path the system loaded the launcher from, which is where its
// installation is. The command line cannot say that: its first token is
// whatever the caller wrote (CreateProcess documents it as a convention),
// such as "C:\Program" for an unquoted "C:\Program Files\App\App.exe", or a
// bare name found on PATH. Throws launch_error when the system cannot give
// the name.
std::wstring module_file_name();
