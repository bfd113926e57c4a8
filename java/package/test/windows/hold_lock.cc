// hold_lock FILE SECONDS: holds byte 1 of FILE locked shared, as a running
// application's launcher and update library do, for SECONDS; prints
// "held" once it holds it.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hold_lock FILE SECONDS\n");
    return 2;
  }
  HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_lock: open: (%lu)\n", ::GetLastError());
    return 1;
  }
  OVERLAPPED overlapped{};
  overlapped.Offset = 1;
  if (!::LockFileEx(file, 0, 0, 1, 0, &overlapped)) {
    std::fprintf(stderr, "hold_lock: LockFileEx: (%lu)\n", ::GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) * 1000);
  return 0;
}
