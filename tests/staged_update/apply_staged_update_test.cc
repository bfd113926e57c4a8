#include "staged_update/apply_staged_update.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/launch_error.h"
#include "installation.h"
#include "test_support.h"

namespace {

using staged_update_test::after_complete_merge;
using staged_update_test::installation;
using staged_update_test::snapshot;
using staged_update_test::tree;
using test_support::directory_exists;
using test_support::file_exists;
using test_support::read_file;

// What an installation holds before any update: the files that must keep
// their content unless a staged file replaces them.
void install_canaries(const installation& inst) {
  inst.install(L"app.jar", "old app");
  inst.install(L"flags.txt", "-Xmx256m");
  inst.install(L"runtime\\bin\\java.exe", "runtime");
  inst.install(L"lib\\keep.jar", "keep");
}

struct nothing_staged_case {
  const char* what;
  bool file_at_staging_path;
};

// Without a directory at the staging path the merge changes nothing at all,
// and a file that happens to be named "update" stays where it is.
TEST(ApplyStagedUpdate, WithoutStagingDirectoryChangesNothing) {
  const nothing_staged_case cases[] = {{"nothing at the staging path", false}, {"a file named update", true}};
  for (const nothing_staged_case& c : cases) {
    SCOPED_TRACE(c.what);
    installation inst;
    install_canaries(inst);
    if (c.file_at_staging_path) inst.install(L"update", "not a staging directory");
    const tree before = snapshot(inst.base);

    EXPECT_EQ(apply_staged_update(inst.base), update_outcome::nothing_staged);
    EXPECT_EQ(snapshot(inst.base), before);
  }
}

// An empty staging directory is an update with nothing in it: applied, and
// the directory is gone.
TEST(ApplyStagedUpdate, EmptyStagingDirectoryIsAppliedAndRemoved) {
  installation inst;
  install_canaries(inst);
  test_support::make_directories(inst.staging);
  const tree before = snapshot(inst.base);

  EXPECT_EQ(apply_staged_update(inst.base), update_outcome::applied);
  EXPECT_EQ(snapshot(inst.base), after_complete_merge(before));
  EXPECT_FALSE(directory_exists(inst.staging));
}

// Staged directories are never carried over as such: a tree of empty
// directories creates none in the installation, even where one would be
// new, and goes with the staging directory.
TEST(ApplyStagedUpdate, EmptyStagedDirectoriesLeaveNoTrace) {
  installation inst;
  install_canaries(inst);
  for (const wchar_t* directory : {L"plugins\\ext\\deep", L"lib", L"runtime\\bin\\server", L"empty"})
    test_support::make_directories(inst.staging + L"\\" + directory);
  const tree before = snapshot(inst.base);

  EXPECT_EQ(apply_staged_update(inst.base), update_outcome::applied);
  EXPECT_EQ(snapshot(inst.base), after_complete_merge(before));
  EXPECT_FALSE(directory_exists(inst.at(L"plugins")));
}

// A file two directories deep creates both missing directories and lands in
// the lower one; staged files replace installed ones, the options file among
// them; every other installed file keeps its content.
TEST(ApplyStagedUpdate, CreatesMissingParentsAndReplacesInstalledFiles) {
  installation inst;
  install_canaries(inst);
  inst.stage(L"plugins\\ext\\tool.jar", "new tool");
  inst.stage(L"app.jar", "new app");
  inst.stage(L"flags.txt", "-Xmx1g\r\n-Dnew=1");
  const tree before = snapshot(inst.base);

  EXPECT_EQ(apply_staged_update(inst.base), update_outcome::applied);
  EXPECT_TRUE(directory_exists(inst.at(L"plugins\\ext")));
  EXPECT_EQ(read_file(inst.at(L"plugins\\ext\\tool.jar")), "new tool");
  EXPECT_EQ(read_file(inst.at(L"app.jar")), "new app");
  EXPECT_EQ(read_file(inst.at(L"flags.txt")), "-Xmx1g\r\n-Dnew=1");
  EXPECT_EQ(snapshot(inst.base), after_complete_merge(before));
}

// Many files on several levels, some new and some replacing, all land with
// their exact bytes, and nothing else in the installation changes.
TEST(ApplyStagedUpdate, MergesManyFilesOnSeveralLevels) {
  installation inst;
  install_canaries(inst);
  int n = 0;
  for (const wchar_t* top : {L"lib", L"runtime", L"docs"}) {
    for (const wchar_t* middle : {L"", L"\\a", L"\\a\\b", L"\\c"}) {
      for (int i = 0; i < 4; ++i) {
        std::wstring relative = std::wstring(top) + middle + L"\\file" + std::to_wstring(i) + L".bin";
        ++n;
        std::string content = "content " + std::to_string(n) + std::string(static_cast<std::size_t>(n * 37), 'x');
        content += '\0';
        content += "\r\n\x1a tail";
        inst.stage(relative, content);
        if (n % 3 == 0) inst.install(relative, "installed " + std::to_string(n));
      }
    }
  }
  inst.stage(L"top.txt", "top");
  const tree before = snapshot(inst.base);

  EXPECT_EQ(apply_staged_update(inst.base), update_outcome::applied);
  EXPECT_EQ(snapshot(inst.base), after_complete_merge(before));
}

// Hidden, system and read-only staged files are merged like any other and
// keep those attributes; the walk enters hidden and read-only directories;
// the staging directory goes completely, read-only leftovers included.
TEST(ApplyStagedUpdate, MergesHiddenSystemAndReadOnlyEntriesAndRemovesAllLeftovers) {
  installation inst;
  install_canaries(inst);
  struct attribute_case {
    const wchar_t* relative;
    DWORD attributes;
  };
  const attribute_case files[] = {
      {L"hidden.dat", FILE_ATTRIBUTE_HIDDEN},
      {L"system.dat", FILE_ATTRIBUTE_SYSTEM},
      {L"app.jar", FILE_ATTRIBUTE_READONLY},
      {L".cache\\inner.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY},
      {L"locked\\file.dat", FILE_ATTRIBUTE_READONLY},
  };
  for (const attribute_case& f : files) {
    inst.stage(f.relative, "staged " + test_support::narrow(f.relative));
    staged_update_test::add_attributes(inst.staging + L"\\" + f.relative, f.attributes);
  }
  staged_update_test::add_attributes(inst.staging + L"\\.cache", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  staged_update_test::add_attributes(inst.staging + L"\\locked", FILE_ATTRIBUTE_READONLY);
  // Left below the staging directory after the walk: a top-level "update"
  // is never merged, so its read-only file and directory go at removal.
  inst.stage(L"update\\leftover.dat", "left over");
  staged_update_test::add_attributes(inst.staging + L"\\update\\leftover.dat", FILE_ATTRIBUTE_READONLY);
  staged_update_test::add_attributes(inst.staging + L"\\update", FILE_ATTRIBUTE_READONLY);
  const tree before = snapshot(inst.base);

  EXPECT_EQ(apply_staged_update(inst.base), update_outcome::applied);
  EXPECT_EQ(snapshot(inst.base), after_complete_merge(before));
  EXPECT_FALSE(directory_exists(inst.staging) || file_exists(inst.staging));
  for (const attribute_case& f : files) {
    DWORD attributes = ::GetFileAttributesW(inst.at(f.relative).c_str());
    EXPECT_EQ(attributes & f.attributes, f.attributes) << test_support::narrow(f.relative);
  }
}

struct update_name_case {
  const wchar_t* name;
  bool directory;
};

// A top-level entry named "update" in any letter case would have its
// destination inside the staging directory: it is neither entered nor
// moved, nothing lands in the staging directory or moves twice, and it goes
// with the staging directory. Deeper entries of that name merge normally.
TEST(ApplyStagedUpdate, TopLevelUpdateEntryIsNeverMerged) {
  const update_name_case cases[] = {
      {L"update", true}, {L"Update", true}, {L"UPDATE", true}, {L"update", false}, {L"uPdAtE", false}};
  for (const update_name_case& c : cases) {
    SCOPED_TRACE(test_support::narrow(c.name) + (c.directory ? " directory" : " file"));
    installation inst;
    install_canaries(inst);
    inst.stage(L"top.txt", "top");
    inst.stage(L"sub\\update\\deep.txt", "deep");
    // A staged directory "lib" stands in the staging directory throughout
    // the walk, so a move of <name>\lib to its would-be destination
    // update\lib fails; app.jar would be moved on to the installation if
    // the walk met it again at the top.
    inst.stage(L"lib\\new.jar", "new jar");
    if (c.directory) {
      inst.stage(std::wstring(c.name) + L"\\lib", "must not land in the staging directory");
      inst.stage(std::wstring(c.name) + L"\\app.jar", "must not move twice");
    } else {
      inst.stage(c.name, "a file named like the staging directory");
    }
    const tree before = snapshot(inst.base);

    EXPECT_EQ(apply_staged_update(inst.base), update_outcome::applied);
    EXPECT_EQ(snapshot(inst.base), after_complete_merge(before));
    EXPECT_EQ(read_file(inst.at(L"app.jar")), "old app");
    EXPECT_EQ(read_file(inst.at(L"sub\\update\\deep.txt")), "deep");
  }
}

// With an empty base directory the staging path and every destination are
// relative to the current directory.
TEST(ApplyStagedUpdate, EmptyBaseDirectoryWorksInTheCurrentDirectory) {
  installation inst;
  install_canaries(inst);
  inst.stage(L"app.jar", "new app");
  inst.stage(L"plugins\\tool.jar", "tool");
  const tree before = snapshot(inst.base);

  struct current_directory_restorer {
    std::wstring saved;
    current_directory_restorer() {
      std::vector<wchar_t> buffer(32768);
      saved.assign(buffer.data(), ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data()));
    }
    ~current_directory_restorer() { ::SetCurrentDirectoryW(saved.c_str()); }
  } restorer;
  ASSERT_FALSE(restorer.saved.empty());
  ASSERT_TRUE(::SetCurrentDirectoryW(inst.base.c_str())) << ::GetLastError();

  EXPECT_EQ(apply_staged_update(L""), update_outcome::applied);
  EXPECT_EQ(snapshot(inst.base), after_complete_merge(before));
}

// Destinations longer than MAX_PATH (the launcher is long-path aware) are
// created, replaced and the long staged tree removed completely.
TEST(ApplyStagedUpdate, MergesDestinationsLongerThanMaxPath) {
  installation inst;
  const std::wstring a(90, L'a'), b(90, L'b'), c(90, L'c');
  const std::wstring deep = a + L"\\" + b + L"\\" + c;
  if (!::CreateDirectoryW(inst.at(deep.substr(0, 90)).c_str(), nullptr) ||
      !::CreateDirectoryW(inst.at(a + L"\\" + b).c_str(), nullptr) ||
      !::CreateDirectoryW(inst.at(deep).c_str(), nullptr)) {
    const DWORD code = ::GetLastError();
    GTEST_SKIP() << test_support::platform_lacks("long paths",
                                                 "this process cannot use paths longer than MAX_PATH without the "
                                                 "\\\\?\\ prefix (long paths are not enabled on this system), error ")
                 << code;
  }
  test_support::remove_all(inst.at(a));
  install_canaries(inst);
  inst.install(deep + L"\\replaced.dat", "installed");
  inst.stage(deep + L"\\replaced.dat", "staged replacement");
  inst.stage(deep + L"\\" + c + L".dat", "new long file");
  inst.stage(a + L"\\" + b + L"\\" + c + L"x\\" + c + L".dat", "another branch");
  ASSERT_GT(inst.at(deep + L"\\" + c + L".dat").size(), 260u);
  const tree before = snapshot(inst.base);

  EXPECT_EQ(apply_staged_update(inst.base), update_outcome::applied);
  EXPECT_EQ(snapshot(inst.base), after_complete_merge(before));
  EXPECT_EQ(read_file(inst.at(deep + L"\\replaced.dat")), "staged replacement");
  EXPECT_FALSE(directory_exists(inst.staging));
}

}  // namespace
