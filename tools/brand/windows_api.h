#pragma once
// windows.h for the tool's few platform calls (file identity, console
// output), on Windows only, without the min and max macros that would
// break std::min and std::max, and without the parts it does not use.

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
