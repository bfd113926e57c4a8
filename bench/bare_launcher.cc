// The start-up baseline: the one process start the launcher cannot avoid.
// A GUI-subsystem program like the launcher (under Wine the parent's
// subsystem changes what starting a console child costs) that makes the
// runner's CreateProcessA call and waits.
//   bench_bare_launcher.exe <child command line>
#include "bench/bare_child.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  bare_child child;
  if (!start_bare_child(skip_tokens(::GetCommandLineA(), 1), child)) return 1;
  return static_cast<int>(wait_bare_child(child));
}
