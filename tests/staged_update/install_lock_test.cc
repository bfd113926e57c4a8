#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "update_transaction/install_lock.h"
#include "test_support.h"

// The installation lock between two launchers: two handles of this process
// stand for two launchers where that is enough, and lock_holder, a second
// process, where the other launcher has to die holding a range.

namespace {

using test_support::scratch_directory;

constexpr DWORD update_byte = 0;
constexpr DWORD instance_byte = 1;

// What another launcher would get asking for one byte right now, without
// waiting: 0 (then released again) or the system error code.
DWORD try_lock(const install_lock& lock, DWORD offset, bool exclusive) {
  OVERLAPPED overlapped{};
  overlapped.Offset = offset;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (!::LockFileEx(lock.file.get(), flags, 0, 1, 0, &overlapped)) return ::GetLastError();
  OVERLAPPED unlock{};
  unlock.Offset = offset;
  ::UnlockFileEx(lock.file.get(), 0, 1, 0, &unlock);
  return 0;
}

// Byte-range locks as documented: a shared lock through one handle refuses
// an exclusive one through another handle of the same file at once.
bool byte_range_locks_work() {
  scratch_directory scratch;
  install_lock one = open_install_lock(scratch.path);
  install_lock other = open_install_lock(scratch.path);
  lock_instance_shared(one);
  return try_lock(other, instance_byte, true) == ERROR_LOCK_VIOLATION && try_lock(other, instance_byte, false) == 0;
}

#define SKIP_WITHOUT_BYTE_RANGE_LOCKS()                                                          \
  if (!byte_range_locks_work())                                                                \
  GTEST_SKIP() << test_support::platform_lacks("byte-range locks",                             \
                                               "LockFileEx does not refuse a conflicting lock")

// A running lock_holder, killed when the test ends.
struct holder_process {
  unique_handle process;
  ~holder_process() {
    if (process.valid()) {
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), 10000);
    }
  }
};

// Starts lock_holder with `what` ("update" or "instance") on `base` and
// waits until it holds its range.
void start_holder(holder_process& holder, const scratch_directory& base, const std::wstring& what) {
  const std::wstring ready = base / L"holder-ready";
  std::wstring command = L"\"" + test_support::bin_directory() + L"\\lock_holder.exe\" \"" + base.path + L"\" \"" +
                         ready + L"\" " + what;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
      << ::GetLastError();
  ::CloseHandle(started.hThread);
  holder.process = unique_handle(started.hProcess);
  for (int i = 0; i < 1000 && !test_support::file_exists(ready); ++i) {
    ASSERT_EQ(::WaitForSingleObject(holder.process.get(), 10), static_cast<DWORD>(WAIT_TIMEOUT))
        << "lock_holder ended early";
  }
  ASSERT_TRUE(test_support::file_exists(ready));
}

// Kills the holder and waits until it is gone.
void kill_holder(holder_process& holder) {
  ASSERT_TRUE(::TerminateProcess(holder.process.get(), 1));
  ASSERT_EQ(::WaitForSingleObject(holder.process.get(), 10000), WAIT_OBJECT_0);
  holder.process.reset();
}

// The lock file is made on first use and kept, through a handle that no
// child inherits and that leaves others free to open it, but not to delete
// or rename it while it is held (a second lock file would allow a second
// merge). Once nobody holds it, it deletes like any file (an uninstaller).
TEST(InstallLock, OpensAnUninheritableHandleThatRefusesDeletion) {
  scratch_directory base;
  {
    install_lock lock = open_install_lock(base.path);
    EXPECT_EQ(lock.path, base / L"update.lock");
    EXPECT_EQ(lock.unavailable, 0u);
    EXPECT_TRUE(test_support::file_exists(lock.path));
    DWORD flags = 0;
    ASSERT_TRUE(::GetHandleInformation(lock.file.get(), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    unique_handle other(::CreateFileW(lock.path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(other.valid()) << ::GetLastError();
    other.reset();
    EXPECT_FALSE(::DeleteFileW(lock.path.c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(::MoveFileW(lock.path.c_str(), (base / L"moved.lock").c_str()));
    install_lock again = open_install_lock(base.path);  // an existing file opens as well
    EXPECT_TRUE(again.file.valid());
  }
  EXPECT_TRUE(::DeleteFileW((base / L"update.lock").c_str())) << ::GetLastError();
}

// A base directory where the file cannot be made is an error naming it.
TEST(InstallLock, MissingBaseDirectoryIsAnError) {
  scratch_directory scratch;
  try {
    open_install_lock(scratch / L"gone");
    FAIL() << "no error";
  } catch (const launch_error& error) {
    EXPECT_EQ(error.step, "open update lock");
    EXPECT_EQ(error.path, scratch / L"gone\\update.lock");
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
  }
}

// A launcher that wants to merge waits for the one merging now, however
// long, and goes on once it lets go.
TEST(InstallLock, UpdateRangeWaitsForTheLauncherHoldingIt) {
  SKIP_WITHOUT_BYTE_RANGE_LOCKS();
  scratch_directory base;
  install_lock first = open_install_lock(base.path);
  install_lock second = open_install_lock(base.path);
  lock_update(first);
  EXPECT_EQ(try_lock(second, update_byte, false), static_cast<DWORD>(ERROR_LOCK_VIOLATION));

  std::atomic<bool> taken{false};
  std::thread waiter([&] {
    lock_update(second);
    taken = true;
  });
  ::Sleep(300);
  EXPECT_FALSE(taken);
  unlock_update(first);
  waiter.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(second.update_held);
  EXPECT_EQ(try_lock(first, update_byte, true), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
}

// A merge needs every other launcher's application gone: while one runs,
// the wait gives up after its bound and leaves our own shared lock in
// place; once it has ended, the wait succeeds and holds the range
// exclusively, so no application can start, until it is shared again.
TEST(InstallLock, SoleInstanceOnlyWithoutAnotherApplication) {
  SKIP_WITHOUT_BYTE_RANGE_LOCKS();
  scratch_directory base;
  install_lock running = open_install_lock(base.path);  // another launcher's application
  install_lock merging = open_install_lock(base.path);
  install_lock probe = open_install_lock(base.path);
  lock_instance_shared(running);
  lock_update(merging);
  lock_instance_shared(merging);

  const ULONGLONG started = ::GetTickCount64();
  EXPECT_FALSE(wait_for_sole_instance(merging, 400));
  EXPECT_GE(::GetTickCount64() - started, 350u);
  EXPECT_TRUE(merging.instance_held && !merging.instance_exclusive);
  unlock_instance(running);
  EXPECT_EQ(try_lock(probe, instance_byte, true), static_cast<DWORD>(ERROR_LOCK_VIOLATION));  // ours is back

  EXPECT_TRUE(wait_for_sole_instance(merging, 400));
  EXPECT_TRUE(merging.instance_held && merging.instance_exclusive);
  EXPECT_EQ(try_lock(probe, instance_byte, false), static_cast<DWORD>(ERROR_LOCK_VIOLATION));

  share_instance_again(merging);
  EXPECT_TRUE(merging.instance_held && !merging.instance_exclusive);
  EXPECT_EQ(try_lock(probe, instance_byte, false), 0u);
  EXPECT_EQ(try_lock(probe, instance_byte, true), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
}

// An application that ends during the wait (its launcher releases the
// range) lets the merge go ahead well before the bound.
TEST(InstallLock, SoleInstanceWaitsForAnApplicationThatEnds) {
  SKIP_WITHOUT_BYTE_RANGE_LOCKS();
  scratch_directory base;
  install_lock running = open_install_lock(base.path);
  install_lock merging = open_install_lock(base.path);
  lock_instance_shared(running);
  lock_update(merging);
  std::thread ending([&] {
    ::Sleep(300);
    unlock_instance(running);
  });
  const ULONGLONG started = ::GetTickCount64();
  const bool sole = wait_for_sole_instance(merging, 10000);
  const ULONGLONG waited = ::GetTickCount64() - started;
  ending.join();
  EXPECT_TRUE(sole);
  EXPECT_LT(waited, 5000u);
}

// Another process that dies holding the update range (a launcher killed
// mid-merge) releases it, and the launcher waiting for it goes on; one that
// dies while its application "runs" releases the instance range.
TEST(InstallLock, RangesOfAKilledLauncherAreReleased) {
  SKIP_WITHOUT_BYTE_RANGE_LOCKS();
  scratch_directory base;
  // On the heap: should the release never come, the blocked waiter keeps
  // it, and it is left behind rather than freed under the thread.
  install_lock& lock = *new install_lock(open_install_lock(base.path));
  {
    holder_process merging;
    ASSERT_NO_FATAL_FAILURE(start_holder(merging, base, L"update"));
    EXPECT_EQ(try_lock(lock, update_byte, false), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    std::atomic<bool> taken{false};
    std::thread waiter([&lock, &taken] {
      lock_update(lock);
      taken = true;
    });
    ::Sleep(300);
    EXPECT_FALSE(taken);
    kill_holder(merging);
    // Windows documents that the release may lag the process's end a
    // little. A release that never comes must fail the test, not hang it.
    for (int i = 0; i < 1500 && !taken; ++i) ::Sleep(10);
    if (!taken) {
      waiter.detach();
      FAIL() << "the killed holder's lock was not released within 15 s";
    }
    waiter.join();
    unlock_update(lock);
  }
  ::DeleteFileW((base / L"holder-ready").c_str());
  {
    holder_process running;
    ASSERT_NO_FATAL_FAILURE(start_holder(running, base, L"instance"));
    lock_update(lock);
    EXPECT_FALSE(wait_for_sole_instance(lock, 300));
    kill_holder(running);
    EXPECT_TRUE(wait_for_sole_instance(lock, 10000));
  }
  delete &lock;
}

}  // namespace
