// The update baseline: the launcher's start-up and cycle (start the child,
// on 69 merge "update" below the base directory and start it again) with
// the least file-system work a merge needs (bare_merge_tree.h).
//   bench_bare_merge.exe <base directory> <child command line>
#include <string>

#include "bench/bare_child.h"
#include "bench/bare_merge_tree.h"

namespace {

// The base directory as the first token, unquoted, widened.
std::wstring base_directory(const char* command_line) {
  const char* start = skip_tokens(const_cast<char*>(command_line), 1);
  const char* end = skip_tokens(const_cast<char*>(start), 1);
  while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
  if (*start == '"') ++start;
  if (end > start && end[-1] == '"') --end;
  std::wstring wide(static_cast<std::size_t>(end - start), L'\0');
  int length = ::MultiByteToWideChar(CP_ACP, 0, start, static_cast<int>(end - start), &wide[0],
                                     static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(length));
  return wide;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::wstring base = base_directory(::GetCommandLineA());
  const std::wstring staging = base + L"\\update";
  char* command = skip_tokens(::GetCommandLineA(), 2);
  for (;;) {
    bare_child child;
    if (!start_bare_child(command, child)) return 1;
    DWORD status = wait_bare_child(child);
    if (status != 69) return static_cast<int>(status);
    DWORD attributes = ::GetFileAttributesW(staging.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return 0;
    bare_merge(staging, base);
  }
}
