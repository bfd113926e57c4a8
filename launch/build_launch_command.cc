/*
 * Converts both paths to their narrow form, then has the launch command composed from them and the
 * flags text, passed on as given.
 */
#include "launch/launch_command.h"
#include "launch/narrow_path.h"

std::string build_launch_command(const std::wstring& runtime_path, const std::string& flags_text,
                                 const std::wstring& archive_path) {
  std::string archive = narrow_layout_path(archive_path, "encode archive path");
  std::string runtime = narrow_layout_path(runtime_path, "encode runtime path");
  return compose_launch_command(runtime, flags_text, archive);
}
