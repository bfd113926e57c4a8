// An idle GUI-subsystem program that the benchmark driver keeps running for
// the whole benchmark. Wine ends its desktop process once no GUI program is
// attached and starts it again for the next one; without this, every GUI
// start (the launcher's and the bare programs') would pay for that, by
// chance and unevenly.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ::Sleep(INFINITE);
  return 0;
}
