#include "common/code_page.h"
#include "launch/launch_command.h"

std::string build_launch_command(const std::wstring& runtime_path, const std::string& flags_text,
                                 const std::wstring& archive_path) {
  std::string archive = to_narrow_strict(archive_path, "encode archive path");
  std::string runtime = to_narrow_strict(runtime_path, "encode runtime path");
  return compose_launch_command(runtime, flags_text, archive);
}
