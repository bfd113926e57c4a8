#pragma once

#include <string>

// What stands at a path, with links followed to the end.
struct file_status {
  bool exists = false;
  bool is_directory = false;
};

// Queries the status of a path, following links. A not-found error (or a
// link whose target is absent) gives "absent"; any other failure throws
// launch_error(step, path, code).
file_status query_status(const std::wstring& path, const char* step);
