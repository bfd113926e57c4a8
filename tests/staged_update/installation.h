#pragma once

// Scratch installations for the staged update tests: a base directory with
// installed files and the staging directory "update" below it, whole-tree
// snapshots to prove what changed and what did not, and link makers for the
// platforms that have real links.

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace staged_update_test {

// Relative path ('\' separated) -> what stands there: a file's content,
// "<dir>" for a directory, "<link>" for a reparse point (never entered).
using tree = std::map<std::wstring, std::string>;

constexpr const char* directory_mark = "<dir>";
constexpr const char* link_mark = "<link>";

// Everything below `root`, links not followed.
tree snapshot(const std::wstring& root);

// What a complete merge makes of an installation whose snapshot (staging
// directory included) is `before`: every staged file moves to its relative
// place, its missing parents appear as directories, staged directories
// leave no trace, and the staging directory is gone. Staged entries below
// a top-level "update" (any case) go with the staging directory.
tree after_complete_merge(const tree& before);

// A base directory with the staging directory path beside it.
struct installation {
  test_support::scratch_directory scratch;
  std::wstring base = scratch.path;
  std::wstring staging = scratch / L"update";

  // base joined with a relative path ('/' or '\').
  std::wstring at(const std::wstring& relative) const { return scratch / relative; }
  void install(const std::wstring& relative, const std::string& content) const;
  void stage(const std::wstring& relative, const std::string& content) const;
};

// Adds attribute bits to a path; fails the test when the platform refuses.
void add_attributes(const std::wstring& path, DWORD attributes);

// The names in a directory in the order the file system lists them.
std::vector<std::wstring> listing_order(const std::wstring& directory);

// Creates a symbolic link (directory or file kind) without elevation where
// developer mode allows it; fails the test when the platform refuses.
void make_symbolic_link(const std::wstring& link, const std::wstring& target, bool directory);
// Creates a junction (mount point) at `link`, a new empty directory, to the
// absolute directory `target`; fails the test when the platform refuses.
void make_junction(const std::wstring& link, const std::wstring& target);
// Turns an existing empty directory into a junction to `target` in place,
// through an open with write-attribute access alone, as anyone allowed to
// change the directory's attributes can, whoever holds it open. Returns 0
// or the system error code.
DWORD turn_into_junction(const std::wstring& directory, const std::wstring& target);
// Whether a reparse point stands at the path itself (not followed).
bool is_reparse_point(const std::wstring& path);

}  // namespace staged_update_test
