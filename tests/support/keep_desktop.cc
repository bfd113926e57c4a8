// An idle GUI-subsystem program that the test run keeps alive from start to
// end. Wine ends its desktop process once no GUI program is attached and
// starts it anew for the next one; with this one attached, every GUI test
// program starts at full speed. It waits until the run ends it.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ::Sleep(INFINITE);
  return 0;
}
