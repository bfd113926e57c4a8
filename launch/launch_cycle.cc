#include "launch/launch_cycle.h"

#include "child/run_child.h"
#include "common/path_text.h"
#include "launch/appdir.h"
#include "launch/base_directory.h"
#include "launch/exit_status.h"
#include "launch/flags.h"
#include "launch/launch_command.h"
#include "launch/narrow_path.h"
#include "staged_update/apply_staged_update.h"
#include "staged_update/transactional_update.h"
#include "staged_update/update_record.h"

namespace {

// What a start does before anything else when updates are transactional:
// the installation is made entirely old or entirely new, and a sealed
// update (one the application finished staging) is applied, unless it has
// failed too often already. An unsealed staging directory waits for an
// update request.
void prepare_installation(const std::wstring& base_directory) {
  recover_interrupted_update(base_directory);
  std::string seal;
  if (read_seal(path_join(base_directory, L"update"), &seal) && plain_start_may_try(base_directory, seal))
    apply_transactional_update(base_directory);
}

}  // namespace

std::uint32_t run_launch_cycle(const std::wstring& base_directory, const std::string& launch_command,
                               output_stream& out, std::wstring* start_report, bool transactional_update) {
  for (;;) {
    std::uint32_t status = run_child(launch_command, out, start_report);
    if (status != update_request_status) return status;
    update_outcome outcome = transactional_update ? apply_transactional_update(base_directory)
                                                  : apply_staged_update(base_directory);
    if (outcome == update_outcome::nothing_staged) return 0;
  }
}

std::uint32_t launch(const std::wstring& invocation_path, output_stream& out, const launch_extras& extras) {
  const std::wstring base_directory = resolve_base_directory(invocation_path);
  const std::wstring runtime_path =
      path_join(path_join(path_join(base_directory, L"runtime"), L"bin"), L"java.exe");
  const std::wstring archive_path = path_join(base_directory, L"app.jar");
  const std::wstring flags_path = path_join(base_directory, L"flags.txt");
  if (extras.transactional_update) prepare_installation(base_directory);

  std::string flags_text = read_flags_text(flags_path);
  // The base directory is encoded only when it is needed, so a text without
  // $APPDIR cannot fail here.
  if (extras.expand_appdir && flags_text.find(appdir_variable) != std::string::npos)
    flags_text = expand_appdir(flags_text, narrow_layout_path(base_directory, "encode base directory"));
  const std::string launch_command = append_application_arguments(
      build_launch_command(runtime_path, flags_text, archive_path), extras.application_arguments);
  return run_launch_cycle(base_directory, launch_command, out, extras.start_report, extras.transactional_update);
}
