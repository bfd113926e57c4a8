#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "child/output_stream.h"
#include "child/run_child.h"
#include "update_transaction/probation.h"

struct install_lock;

// What the launcher's options add to a launch; nothing by default.
struct launch_extras {
  // Appended after the archive path (ANSI code page, as the caller quoted
  // them); empty: none.
  std::string application_arguments;
  // Replace $APPDIR in the flags text by the base directory.
  bool expand_appdir = false;
  // Receives the report line when the runtime cannot be started or waited
  // for (run_child's status 1 of its own).
  std::wstring* start_report = nullptr;
  // Apply updates whole or not at all, finish an interrupted one at start
  // and apply a sealed one before the application starts.
  bool transactional_update = false;
  // Add the administrator's and the user's flags files after flags.txt
  // (user_flags_paths, by child.app_id); without an id there are none.
  bool user_flags = false;
  // When an update on probation is confirmed or reverted (transactional
  // updates only).
  probation_rules probation;
  // How every run of the runtime starts: the application's id on the
  // desktop (launcher_options::app_id).
  child_start child;
  // One instance per user and session, found by child.app_id
  // (single_instance/), and what a later start hands over.
  bool single_instance = false;
  std::vector<std::wstring> instance_arguments;
};

// Runs the launch command until the application ends with anything but the
// update request status, applying the staged update between runs. Returns
// the last run's status, or 0 when an update was requested and nothing was
// staged. An unrecoverable error of the update throws launch_error; no
// further run starts then. With `lock` (transactional updates), each update
// takes its turn through the installation's lock (update_transaction/install_lock.h),
// and the backup of a committed update is deleted while the application
// starts and runs again, ending before the next turn or the cycle's end
// (update_transaction/backup_cleanup.h). Each run of an update on
// probation settles it as `probation` says; when that reverts the update,
// the cycle ends with `*reverted` set, so that the previous version starts
// with its own launch command. Each run starts as `child` says (see
// run_child).
std::uint32_t run_launch_cycle(const std::wstring& base_directory, const std::string& launch_command,
                               output_stream& out, std::wstring* start_report = nullptr,
                               install_lock* lock = nullptr, const child_start& child = child_start(),
                               const probation_rules& probation = {}, bool* reverted = nullptr);

// The whole launcher after process start-up: resolves the base directory
// from the launcher's executable path (module_file_name), composes the
// install layout, reads the runtime options once, builds the launch command
// once and runs the launch cycle.
// With transactional updates, an interrupted update is finished and a
// sealed one applied first, before flags.txt is read.
// The same command serves every run, so an application restarted after its
// update gets the forwarded arguments again; only the previous version
// that a revert brings back gets a command built again from its own
// flags.txt.
// With single_instance, a start that finds the application running
// hands it its arguments and returns 0 without a run; the first start
// serves later ones until the last run has ended. It decides after the
// transactional start turn, so that a start waits while another launcher
// merges, as without the option.
std::uint32_t launch(const std::wstring& launcher_path, output_stream& out, const launch_extras& extras = {});
