// An installation in a directory that refuses new files (a per-machine
// install for a standard user, Controlled Folder Access, a read-only share)
// still starts: without update.lock nothing can have been written there, so
// the launcher skips recovery and merging, says so once, and starts the
// application. Only an interrupted update (a journal) stops it.
//
// The directory is made by a denying ACL where the platform enforces one
// (Windows: Everyone may not add a file or folder to the base directory,
// as a standard user may not under Program Files). Wine grants what an ACL
// denies; there the environment can name one instead:
// LAUNCHER_TEST_READ_ONLY_SOURCE a writable directory and
// LAUNCHER_TEST_READ_ONLY_DIRECTORY a read-only view of the same files
// (under Linux a read-only bind mount), so that the test lays the
// installation out through the one and runs it through the other.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launch/exit_status.h"
#include "install_fixture.h"
#include "test_support.h"

namespace {

std::wstring environment(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  DWORD length = ::GetEnvironmentVariableW(name, &value[0], static_cast<DWORD>(value.size()));
  value.resize(length < value.size() ? length : 0);
  return value;
}

// Everyone may do anything below the directory, and nothing may be added
// to the directory itself (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY denied);
// or, restored, anything at all.
constexpr const wchar_t* refusing_acl = L"D:(D;;0x6;;;WD)(A;OICI;FA;;;WD)";
constexpr const wchar_t* open_acl = L"D:(A;OICI;FA;;;WD)";

bool set_acl(const std::wstring& directory, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
    return false;
  const bool set = ::SetFileSecurityW(directory.c_str(), DACL_SECURITY_INFORMATION, descriptor) != FALSE;
  ::LocalFree(descriptor);
  return set;
}

bool refuses_a_new_file(const std::wstring& directory) {
  HANDLE probe = ::CreateFileW((directory + L"\\write-probe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return true;
  ::CloseHandle(probe);
  return false;
}

bool environment_view_given() {
  return !environment(L"LAUNCHER_TEST_READ_ONLY_DIRECTORY").empty() &&
         !environment(L"LAUNCHER_TEST_READ_ONLY_SOURCE").empty();
}

// Whether a denying ACL refuses new files here, probed once.
bool acls_refuse() {
  static const bool refuse = [] {
    test_support::scratch_directory scratch;
    if (!set_acl(scratch.path, refusing_acl)) return false;
    const bool refused = refuses_a_new_file(scratch.path);
    set_acl(scratch.path, open_acl);
    return refused;
  }();
  return refuse;
}

// One installation, laid out through `source` and run through `view`:
// the same directory, which refuses new files from the first run on.
struct read_only_installation {
  std::unique_ptr<test_support::scratch_directory> scratch;  // with ACLs
  std::wstring source;
  std::wstring view;
  mutable bool refusing = false;

  explicit read_only_installation(const std::wstring& name) {
    if (environment_view_given()) {
      source = environment(L"LAUNCHER_TEST_READ_ONLY_SOURCE") + L"\\" + name;
      view = environment(L"LAUNCHER_TEST_READ_ONLY_DIRECTORY") + L"\\" + name;
      test_support::remove_tree_fully(source);
    } else {
      scratch.reset(new test_support::scratch_directory());
      source = view = scratch->path + L"\\" + name;
    }
    test_support::make_directories(source + L"\\runtime\\bin");
    const std::wstring bin = test_support::bin_directory();
    EXPECT_TRUE(::CopyFileW((bin + L"\\launcher-transactional.exe").c_str(), (source + L"\\launcher.exe").c_str(),
                            FALSE));
    // The stand-in records its runs in files, which it cannot here; this
    // runtime only prints what it sees.
    EXPECT_TRUE(::CopyFileW((bin + L"\\new_runtime.exe").c_str(),
                            (source + L"\\runtime\\bin\\java.exe").c_str(), FALSE));
    test_support::write_file(source + L"\\app.jar", "old app");
    test_support::write_file(source + L"\\lib\\a.jar", "old a");
    test_support::write_file(source + L"\\update\\app.jar", "new app");
    test_support::write_file(source + L"\\update\\.sealed", "test-app 2.0 7\n");
  }
  ~read_only_installation() {
    if (refusing) set_acl(source, open_acl);
    if (!scratch) test_support::remove_tree_fully(source);
  }

  test_support::process_result run() const {
    if (scratch && !refusing) {
      EXPECT_TRUE(set_acl(source, refusing_acl)) << ::GetLastError();
      refusing = true;
    }
    EXPECT_TRUE(refuses_a_new_file(view)) << "the installation's directory accepts new files";
    return test_support::run_process(L"\"" + view + L"\\launcher.exe\"");
  }
};

#define SKIP_WITHOUT_READ_ONLY_DIRECTORY()                                                                   \
  if (!environment_view_given() && !acls_refuse())                                                         \
  GTEST_SKIP() << test_support::platform_lacks(                                                            \
      "a directory that refuses new files",                                                                \
      "a denying ACL grants what it denies (Wine); set LAUNCHER_TEST_READ_ONLY_SOURCE to a writable "      \
      "directory and LAUNCHER_TEST_READ_ONLY_DIRECTORY to a read-only view of it")

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// No lock file and none can be made: the old installation starts, the
// sealed update stays staged, and one report line says why.
TEST(ReadOnlyInstall, StartsWithoutALockAndSaysSoOnce) {
  SKIP_WITHOUT_READ_ONLY_DIRECTORY();
  read_only_installation install(L"NoLock");
  test_support::process_result start = install.run();
  EXPECT_EQ(start.status, 0u) << start.error;
  EXPECT_EQ(start.output, "new runtime\r\nold app\r\nold a\r\n");
  EXPECT_EQ(count_of(start.error, "updates skipped"), 1u) << start.error;
  EXPECT_NE(start.error.find("update.lock"), std::string::npos) << start.error;
  EXPECT_FALSE(test_support::file_exists(install.source + L"\\update.lock"));
  EXPECT_EQ(test_support::read_file(install.source + L"\\update\\app.jar"), "new app");
}

// A journal there is an interrupted update that no start can finish
// without the lock: nothing starts on the mixed tree.
TEST(ReadOnlyInstall, AJournalWithoutALockIsTheError) {
  SKIP_WITHOUT_READ_ONLY_DIRECTORY();
  read_only_installation install(L"Journal");
  test_support::write_file(install.source + L"\\update.journal", "LJOURNL1");
  test_support::process_result start = install.run();
  EXPECT_EQ(start.status, unrecoverable_error_status) << start.error;
  EXPECT_EQ(start.output, "");
  EXPECT_NE(start.error.find("update.lock"), std::string::npos) << start.error;
}

// A lock file that is there (the installer made it) is opened as it is;
// the sealed update cannot be counted, so it is not tried, and the old
// installation starts.
TEST(ReadOnlyInstall, AnExistingLockFileIsUsed) {
  SKIP_WITHOUT_READ_ONLY_DIRECTORY();
  read_only_installation install(L"WithLock");
  test_support::write_file(install.source + L"\\update.lock", "");
  test_support::process_result start = install.run();
  EXPECT_EQ(start.status, 0u) << start.error;
  EXPECT_EQ(start.output, "new runtime\r\nold app\r\nold a\r\n");
  EXPECT_EQ(start.error.find("updates skipped"), std::string::npos) << start.error;
  EXPECT_NE(start.error.find("cannot be counted"), std::string::npos) << start.error;
  EXPECT_EQ(test_support::read_file(install.source + L"\\update\\app.jar"), "new app");
}

}  // namespace
