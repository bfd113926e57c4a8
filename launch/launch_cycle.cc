#include "launch/launch_cycle.h"

#include <windows.h>

#include "child/run_child.h"
#include "common/path_text.h"
#include "launch/appdir.h"
#include "launch/base_directory.h"
#include "launch/exit_status.h"
#include "launch/flags.h"
#include "launch/launch_command.h"
#include "launch/narrow_path.h"
#include "single_instance/single_instance.h"
#include "staged_update/apply_staged_update.h"
#include "update_transaction/backup_cleanup.h"
#include "update_transaction/install_lock.h"
#include "update_transaction/transaction_files.h"

std::uint32_t run_launch_cycle(const std::wstring& base_directory, const std::string& launch_command,
                               output_stream& out, std::wstring* start_report, install_lock* lock,
                               const child_start& child, const probation_rules& probation, bool* reverted) {
  for (;;) {
    // What the committed update moved aside is deleted while the
    // application starts and runs, not before: the user waits for the
    // restart, which needs none of it. It ends before this launcher gives
    // up its instance range (the next update turn, or the launcher's end).
    start_backup_deletion();
    const std::uint64_t started = ::GetTickCount64();
    std::uint32_t status = run_child(launch_command, out, start_report, child);
    finish_backup_deletion();
    if (status != update_request_status) {
      // A run of an update on probation settles it (update_transaction/probation.h).
      if (lock != nullptr && reverted != nullptr)
        *reverted = settle_probation_after_run(base_directory, *lock, probation, status, ::GetTickCount64() - started);
      return status;
    }
    if (lock != nullptr) {
      if (!take_update_turn(base_directory, *lock)) {
        // A backup that the request's confirmation left, now that no run
        // follows to delete it behind.
        start_backup_deletion();
        finish_backup_deletion();
        return 0;
      }
    } else if (apply_staged_update(base_directory) == update_outcome::nothing_staged) {
      return 0;
    }
  }
}

std::uint32_t launch(const std::wstring& launcher_path, output_stream& out, const launch_extras& extras) {
  const std::wstring base_directory = resolve_base_directory(launcher_path);
  const std::wstring runtime_path =
      path_join(path_join(path_join(base_directory, L"runtime"), L"bin"), L"java.exe");
  const std::wstring archive_path = path_join(base_directory, L"app.jar");
  const std::wstring flags_path = path_join(base_directory, L"flags.txt");
  // Held until the launcher ends; the system releases it if the launcher
  // is killed.
  install_lock lock;
  // The transactional mode's steps take every path in its extended-length
  // form, so that a deep tree is not refused past MAX_PATH.
  const std::wstring update_base = extras.transactional_update ? long_form_base(base_directory) : base_directory;
  if (extras.transactional_update) {
    lock = open_install_lock(update_base);
    take_start_turn(update_base, lock, extras.probation);
  }
  // Served until the last run has ended: an update's restart keeps it.
  instance_turn instance;
  if (extras.single_instance) {
    instance = take_instance_turn(extras.child.app_id, extras.instance_arguments);
    if (instance.handed_over) return 0;
  }

  // Once more after an update on probation is reverted: the previous
  // version runs with its own flags.txt.
  for (bool reverted = true; reverted;) {
    reverted = false;
    std::string flags_text = read_flags_text(flags_path);
    // Read after flags.txt and by the same rules, so that a later -Xmx (the
    // one the runtime takes) comes from the user, then the administrator.
    if (extras.user_flags && !extras.child.app_id.empty())
      for (const std::wstring& path : user_flags_paths(extras.child.app_id))
        flags_text = join_flags_texts(flags_text, read_flags_text(path));
    // The base directory is encoded only when it is needed, so a text
    // without $APPDIR cannot fail here.
    if (extras.expand_appdir && flags_text.find(appdir_variable) != std::string::npos)
      flags_text = expand_appdir(
          flags_text, appdir_value(base_directory, narrow_layout_path(base_directory, "encode base directory")));
    const std::string launch_command = append_application_arguments(
        build_launch_command(runtime_path, flags_text, archive_path), extras.application_arguments);
    std::uint32_t status = run_launch_cycle(update_base, launch_command, out, extras.start_report,
                                            extras.transactional_update ? &lock : nullptr, extras.child,
                                            extras.probation, &reverted);
    if (!reverted) return status;
  }
  return 0;  // not reached
}
