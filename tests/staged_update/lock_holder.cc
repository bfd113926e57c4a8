// A second launcher's side of the installation lock, for the lock tests:
//   lock_holder <base directory> <ready file> update|instance|library
// takes the update range exclusively ("update", a merge in progress), the
// instance range shared as a launcher does ("instance", an application
// running), or the instance range shared alone, as the applications' update
// library does for its JVM's life ("library", an application whose launcher
// was killed), then creates the ready file and waits to be killed. Exits with 2 on a usage error, 3
// when a lock step fails.

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "update_transaction/install_lock.h"

int main() {
  // The wide command line, so that a scratch path outside the ANSI code
  // page arrives whole.
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 4) return 2;
  const bool update = std::wcscmp(argv[3], L"update") == 0;
  const bool library = std::wcscmp(argv[3], L"library") == 0;
  if (!update && !library && std::wcscmp(argv[3], L"instance") != 0) return 2;
  try {
    install_lock lock = open_install_lock(argv[1]);
    if (update) {
      lock_update(lock);
    } else if (library) {
      lock_instance_shared(lock);
    } else {
      lock_update(lock);
      lock_instance_shared(lock);
      unlock_update(lock);
    }
    unique_handle ready(::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!ready.valid()) return 3;
    ready.reset();
    ::Sleep(INFINITE);
  } catch (const launch_error&) {
    return 3;
  }
  return 0;
}
