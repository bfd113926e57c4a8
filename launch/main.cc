#include <windows.h>

#include <new>

#include "child/output_stream.h"
#include "common/launch_error.h"
#include "common/report.h"
#include "launch/exit_status.h"
#include "launch/invocation.h"
#include "launch/launch_cycle.h"

namespace {

// The process's standard output stream; 4 KiB, so kept off the stack.
output_stream standard_output;

}  // namespace

// None of the arguments is used: the invocation path comes from the wide
// command line, and the launcher takes nothing else from its command line.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  open_output_stream(standard_output, ::GetStdHandle(STD_OUTPUT_HANDLE));
  std::uint32_t status;
  try {
    status = launch(read_invocation_path(), standard_output);
  } catch (const launch_error& error) {
    // What was relayed so far goes out first; the report goes to standard
    // error, never into the application's output.
    flush_output(standard_output);
    report_failure(describe_error(error));
    status = unrecoverable_error_status;
  } catch (const std::bad_alloc&) {
    flush_output(standard_output);
    report_failure(L"launcher: out of memory");
    status = unrecoverable_error_status;
  }
  flush_output(standard_output);
  return static_cast<int>(status);
}
