#pragma once

// Installations for the transactional update tests: an old tree and a
// staged update, described by a table, laid out with the real launchers.
// launcher.exe is the kill-point variant (so that the running image is
// what an update of the launcher replaces); start.exe is the option-on
// launcher as shipped, for the plain start that follows an interruption;
// kill.exe is the variant again, for interrupting a recovery.

#include <ostream>
#include <string>
#include <vector>

#include "install_layout.h"
#include "test_support.h"
#include "tree_manifest.h"

namespace transactional {

// One file: its path below the tree, its bytes, and attributes "r", "h",
// "s" in any combination.
struct tree_file {
  std::wstring path;
  std::string content;
  std::string attributes;
};

struct update_fixture {
  const char* name;
  std::vector<tree_file> old_files;  // besides launcher.exe, app.jar and the runtime
  std::vector<tree_file> staged;     // below the staging directory
  std::string removal_list;          // update\.remove; empty: none
  bool replaces_launcher = false;    // stages a new launcher.exe
};

// Test names print the fixture's name, not its bytes.
inline void PrintTo(const update_fixture& fixture, std::ostream* out) { *out << fixture.name; }

// The fixtures of the table, each combining several kinds of change.
const std::vector<update_fixture>& fixtures();

// What manifests leave out at the top: the test tools, the launcher's
// record and lock, which stay whatever the update's result, and the
// previous version kept while an update is on probation (leftovers()
// tells whether any is left).
const std::vector<std::wstring>& unlisted_names();

struct installation {
  e2e::install_layout layout;
  // Lays out the old tree and stages the fixture's update, sealed.
  explicit installation(const update_fixture& fixture);

  std::wstring operator/(const std::wstring& relative) const { return layout / relative; }
  // The manifest as it stands now (see unlisted_names).
  std::string manifest() const { return tree_manifest::of(layout.base, unlisted_names()); }
  // What the stand-in saw at its last run (its script is "snapshot").
  std::string seen() const;
  // The same without the lines of update.backup, which the launcher
  // deletes while the application starts, so that what the application saw
  // of it depends on timing, and of update.probation, which with the backup
  // keeps the previous version while an update is on probation.
  std::string seen_without_backup() const;

  // Runs one of the installation's launchers ("launcher.exe", "start.exe",
  // "kill.exe"), with LAUNCHER_KILL_AT=kill_at when that is not 0.
  test_support::process_result run(const wchar_t* program, unsigned kill_at = 0) const;

  // Whether a control file or folder of the update is left.
  std::vector<std::string> leftovers() const;
};

}  // namespace transactional
