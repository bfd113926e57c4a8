#pragma once

#include <windows.h>

#include <string>

#include "formats/launcher_options.h"

// The name of the options resource (RT_RCDATA, language neutral).
constexpr const wchar_t options_resource_name[] = L"LAUNCHER_OPTIONS";

// The bytes of a module's options resource (nullptr: this executable), or
// empty when it has none or it cannot be loaded.
std::string read_options_resource(HMODULE module);

// This executable's options, read once at start-up. No resource, or one
// that cannot be read, leaves every option off. Never fails.
launcher_options read_launcher_options();
