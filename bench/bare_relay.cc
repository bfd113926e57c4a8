// The relay baseline: the launcher's start-up plus the same 4096-byte
// ReadFile loop, each chunk passed on with one WriteFile to standard output,
// with no translation, no buffering and no check of the write.
//   bench_bare_relay.exe <child command line>
#include "bench/bare_child.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  bare_child child;
  if (!start_bare_child(skip_tokens(::GetCommandLineA(), 1), child)) return 1;
  relay_bare(child.read_end);
  return static_cast<int>(wait_bare_child(child));
}
