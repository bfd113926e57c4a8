// An idle GUI-subsystem program that the test run keeps alive from start to
// end. Wine ends its desktop process once no GUI program is attached and
// starts it anew for the next one; with this one attached, every GUI test
// program starts at full speed. Wine's desktop process also keeps the
// standard error of the program that made it start, a pipe of a test's
// when a test program starts it: this one starts it first (the desktop
// window is made on its first request), then creates the file its argument
// names, if any, for the run to wait for. It waits until the run ends it.
#include <windows.h>
#include <shellapi.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ::GetDesktopWindow();
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments != nullptr && count > 1) {
    HANDLE ready = ::CreateFileW(arguments[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready != INVALID_HANDLE_VALUE) ::CloseHandle(ready);
  }
  if (arguments != nullptr) ::LocalFree(arguments);
  ::Sleep(INFINITE);
  return 0;
}
