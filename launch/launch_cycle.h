#pragma once

#include <cstdint>
#include <string>

#include "child/output_stream.h"

// Runs the launch command until the application ends with anything but the
// update request status, applying the staged update between runs. Returns
// the last run's status, or 0 when an update was requested and nothing was
// staged. An unrecoverable error of the update throws launch_error; no
// further run starts then.
std::uint32_t run_launch_cycle(const std::wstring& base_directory, const std::string& launch_command,
                               output_stream& out);

// The whole launcher after process start-up: resolves the base directory
// from the invocation path, composes the install layout, reads the runtime
// options once, builds the launch command once and runs the launch cycle.
std::uint32_t launch(const std::wstring& invocation_path, output_stream& out);
