#include <windows.h>

#include <memory>
#include <new>

#include "child/output_stream.h"
#include "child/output_tail.h"
#include "common/launch_error.h"
#include "common/report.h"
#include "launch/application_arguments.h"
#include "launch/exit_status.h"
#include "launch/failure_dialog.h"
#include "launch/flags.h"
#include "launch/invocation.h"
#include "launch/launch_cycle.h"
#include "launch/options_resource.h"
#include "update_transaction/file_step.h"

namespace {

// The console variant is the one scripts and terminals run: its runtime
// shares its console, and it never shows a box, whatever its options say,
// so that nothing ever waits for a click.
#ifdef LAUNCHER_CONSOLE_VARIANT
constexpr bool console_variant = true;
#else
constexpr bool console_variant = false;
#endif
constexpr bool dialogs_allowed = !console_variant;

// When a failure gets a box. Decided once at start-up, on the handles as the
// process got them: a reader that goes away later brings up no box.
struct failure_boxes {
  bool for_launcher = false;     // the launcher's own failure, with no standard error
  bool for_application = false;  // the application's failure, with no standard output
};

failure_boxes plan_failure_boxes(const launcher_options& options) {
  failure_boxes boxes;
  if (!dialogs_allowed || !options.failure_dialog) return boxes;
  boxes.for_launcher = !standard_handle_usable(STD_ERROR_HANDLE);
  boxes.for_application = !standard_handle_usable(STD_OUTPUT_HANDLE);
  return boxes;
}

#ifdef LAUNCHER_KILL_POINTS
// The test variant only: LAUNCHER_KILL_AT=k ends the process right before
// its k-th file step (update_transaction/file_step.h). The shipped launcher
// reads no environment variable.
void arm_kill_point_from_environment() {
  wchar_t text[16];
  DWORD length = ::GetEnvironmentVariableW(L"LAUNCHER_KILL_AT", text, 16);
  if (length == 0 || length >= 16) return;
  std::uint32_t k = 0;
  for (DWORD i = 0; i < length && text[i] >= L'0' && text[i] <= L'9'; ++i) k = k * 10 + (text[i] - L'0');
  arm_kill_point(k);
}
#endif

}  // namespace

// None of the arguments is used: the installation is found from the
// executable's own path (GetModuleFileNameW), and the arguments to forward,
// when that option is on, come from the wide command line (GetCommandLineW).
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The process's standard output stream, with its 4 KiB buffer. On the
  // stack rather than a global: mingw's GCC places even a zero-filled
  // global in the executable's initialised data (with -fdata-sections), so
  // a global buffer would be 4 KiB of the file.
  output_stream standard_output;
  const launcher_options options = read_launcher_options();
  const failure_boxes boxes = plan_failure_boxes(options);
  open_output_stream(standard_output, ::GetStdHandle(STD_OUTPUT_HANDLE));
  // The application's last output, for a failure box: allocated once, and
  // only when a box may need it (a global would add its 2 KiB to the file).
  std::unique_ptr<output_tail> application_tail;
  if (boxes.for_application) {
    // Without it the box still shows the status.
    application_tail.reset(new (std::nothrow) output_tail);
    standard_output.tail = application_tail.get();
  }

  std::uint32_t status;
  std::wstring report;  // the launcher's own failure, if any
  try {
    launch_extras extras;
    const std::wstring launcher_path = module_file_name();
    if (options.forward_arguments)
      extras.application_arguments = forwarded_arguments(::GetCommandLineW(), launcher_path);
    extras.expand_appdir = options.expand_appdir;
    extras.transactional_update = options.transactional_update;
    extras.probation = {options.probation_seconds, options.probation_starts};
    extras.child.app_id = options.app_id;
    extras.user_flags = options.user_flags;
    extras.child.no_console_window = !console_variant;
    // The options text turns it on only with an id. A later start hands
    // over the arguments it would forward, as the application's main would
    // get them.
    extras.single_instance = options.single_instance;
    if (options.single_instance && options.forward_arguments)
      extras.instance_arguments = forwarded_argument_values(::GetCommandLineW(), launcher_path);
#ifdef LAUNCHER_KILL_POINTS
    arm_kill_point_from_environment();
#endif
    extras.start_report = &report;
    status = launch(launcher_path, standard_output, extras);
  } catch (const launch_error& error) {
    // What was relayed so far goes out first; the report goes to standard
    // error, never into the application's output.
    flush_output(standard_output);
    report = describe_error(error);
    report_failure(report);
    status = unrecoverable_error_status;
  } catch (const std::bad_alloc&) {
    flush_output(standard_output);
    report = L"launcher: out of memory";
    report_failure(report);
    status = unrecoverable_error_status;
  }
  flush_output(standard_output);

  const bool launcher_failed = !report.empty();
  const bool application_failed = !launcher_failed && status != 0 && status != update_request_status;
  // The answerable check comes last and at the end, when the box is due:
  // shutdown can begin while the application runs. Without a box the
  // report has gone to standard error and the debugger, as without the
  // option.
  if (((launcher_failed && boxes.for_launcher) || (application_failed && boxes.for_application)) &&
      failure_dialog_answerable()) {
    const std::wstring product = product_name();
    std::wstring text;
    if (launcher_failed) {
      text = launcher_failure_message(product, report);
    } else {
      std::string last_output = application_tail ? output_tail_text(*application_tail) : std::string();
      std::vector<std::wstring> added_flags_files;
      if (options.user_flags && !options.app_id.empty()) added_flags_files = user_flags_paths(options.app_id);
      text = application_failure_message(product, status, last_output, added_flags_files);
    }
    show_failure_dialog(product, text);
  }
  return static_cast<int>(status);
}
