#pragma once

#include <cstdint>
#include <string>

#include "common/unique_handle.h"
#include "update_transaction/probation.h"

// The installation's lock, base\update.lock: two byte ranges of one file,
// locked with LockFileEx, that keep launchers of the same installation from
// changing it under each other's running application.
//
// - The update range, byte 0, is held exclusively by a launcher that
//   merges, recovers or rolls back, and while it starts its application.
// - The instance range, byte 1, is held shared by every launcher while its
//   application runs.
// The two offsets are shared by every launcher version that may run on one
// installation, so they never change. The applications' update library
// holds the instance range shared too, for its JVM's whole life, through a
// handle of its own that no child inherits: an application whose launcher
// was killed still runs, holds no launcher's lock, and would otherwise let
// a merge move its open files. A merge's exclusive request of the instance
// range waits for it as for any launcher's application.
//
// The protocol, for every launcher in transactional mode:
//   1. At start: take the update range (waiting without bound for another
//      launcher's merge to end), recover what a killed launcher left, take
//      the instance range shared, release the update range, start the
//      application.
//   2. On an update request (the application has ended): release the
//      instance range, take the update range, then wait_for_sole_instance.
//      Merge only when it returns true, then share_instance_again;
//      otherwise leave the update staged (deferred). Release the update
//      range and start the application again.
// Releasing the instance range before waiting for the update range matters:
// two launchers whose applications request updates at once would otherwise
// each hold the instance range the other's merge waits for.
// A launcher takes the instance range only while it holds the update
// range, so while one launcher holds the update range no other can start
// an application; and the exclusive instance lock that a merge needs is
// granted only when no other launcher's application runs. A launcher that
// ends, or is killed, loses both ranges with its handle.
//
// The lock file is created when missing and never deleted: a launcher that
// deleted it could do so between another's open and its lock, and a third
// would then create and lock a new file, so two would each hold "the" lock.
// For the same reason no launcher's handle shares delete. Its content is
// never read or written.
//
// Where the base directory refuses a new file and holds no lock file, no
// launcher can hold a lock, and no update can have been written there
// either: the launcher then starts without one (take_start_turn).
struct install_lock {
  std::wstring path;
  unique_handle file;  // synchronous, not inheritable; invalid when unavailable
  // Why no lock file could be opened (the system error code of the
  // refused creation), else 0.
  std::uint32_t unavailable = 0;
  bool update_held = false;
  bool instance_held = false;     // shared or exclusive
  bool instance_exclusive = false;
};

// How long wait_for_sole_instance waits by default for other instances of
// the application to end, in milliseconds.
constexpr std::uint32_t sole_instance_bound_ms = 10000;

// Opens base\update.lock, creating it when missing, through a handle that
// no child inherits (an inherited handle would let a grandchild that
// outlives its launcher keep the file object, and with it the locks,
// alive). It shares read and write, not delete (see above). When the
// directory refuses to create it (access denied, write protected, not
// supported), an existing lock file is opened instead; when there is none,
// returns a lock without a file and `unavailable` set to the refusal's
// code. Throws launch_error("open update lock", path, code) otherwise.
install_lock open_install_lock(const std::wstring& base_directory);

// Takes the update range exclusively, waiting without bound while another
// launcher holds it. Throws launch_error("lock for update", path, code).
void lock_update(install_lock& lock);

// Releases the update range. Throws launch_error("unlock update", ...).
void unlock_update(install_lock& lock);

// Takes the instance range shared, waiting while a launcher merging holds
// it exclusively (which it does only while holding the update range, so
// call this while holding the update range, and it never waits). Throws
// launch_error("lock instance", path, code).
void lock_instance_shared(install_lock& lock);

// Releases the instance range. Throws launch_error("unlock instance", ...).
void unlock_instance(install_lock& lock);

// While holding the update range: whether no other launcher's application
// runs. Gives up this launcher's own instance lock, if it holds one, and
// asks for the instance range exclusively, again and again with a growing pause
// (the other applications may be ending), for up to `bound_ms`. Returns
// true holding it exclusively; false, holding it shared again, when
// another launcher still held it at the end. Throws launch_error.
bool wait_for_sole_instance(install_lock& lock, std::uint32_t bound_ms = sole_instance_bound_ms);

// After a merge: turns the exclusive instance lock back into a shared one,
// for the application that starts next. Throws launch_error.
void share_instance_again(install_lock& lock);

// The protocol above as the launch cycle takes it: one launcher changes the
// installation only while no other application of it runs, and no
// application starts while one changes it.

// At start, before anything else: waits while another launcher changes the
// installation, finishes or undoes what a killed launcher left, settles an
// update on probation as `rules` say (update_transaction/probation.h),
// applies a sealed update unless one is still on probation (and unless it
// failed too often, was reverted, or other instances still run after about
// 10 s: then it is deferred and the report line says so), and
// leaves the instance range held shared for the application that starts
// next. A failure that leaves no journal (the installation is whole: the
// undo finished, or nothing had moved) is reported and the application
// starts; it was counted as a failed attempt first. A failure to settle
// probation (an interrupted revert that cannot finish) is an error. Without
// a lock file (open_install_lock), reports once that updates are skipped
// and does nothing else, unless a journal is left, which is an error.
// Throws launch_error.
void take_start_turn(const std::wstring& base_directory, install_lock& lock, const probation_rules& rules = {});

// After the application asked for an update (status 69): gives up the
// instance range, waits for the update turn, confirms an update on
// probation, applies the staged update (unless it was reverted) when
// no other instance runs (else defers it), and holds the instance range
// shared again. Returns false when nothing was staged, so that the launcher
// ends; true when the application is to run again, on the new installation
// or, deferred, on the old one, and also when the update was staged at the
// request but another launcher applied it while this one waited its turn.
// Without a lock file, returns false when nothing is staged and throws when
// something is. Throws launch_error.
bool take_update_turn(const std::wstring& base_directory, install_lock& lock);
