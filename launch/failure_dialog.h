#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A failure the user can see, for a launcher started from the desktop,
// where standard output and standard error go nowhere. The entry point
// decides at start-up whether a box may appear (the failure-dialog option,
// the GUI build, and no usable handle for the text in question); these are
// the pieces.

// Whether a standard handle, as the process got it, leads somewhere: not
// NULL or INVALID_HANDLE_VALUE, and a disk file, a pipe or a character
// device by GetFileType.
bool standard_handle_usable(DWORD which);

// The name to title a box with: ProductName from this executable's own
// version resource, else the executable's file name, else "Launcher".
std::wstring product_name();

// The text for the launcher's own failure (the runtime could not be
// started, or an unrecoverable error): a sentence the user can pass on,
// then the report line.
std::wstring launcher_failure_message(const std::wstring& product, const std::wstring& report);

// The text for the application's failure: its exit status, then the last
// lines it wrote (raw bytes, decoded from the ANSI code page), if any, then,
// when `added_flags_files` names any (the user-flags option), what to
// check: the runtime's options files in the order they are read.
std::wstring application_failure_message(const std::wstring& product, std::uint32_t status,
                                         const std::string& last_output,
                                         const std::vector<std::wstring>& added_flags_files = {});

// Whether someone can answer a box now: the process's window station is
// the visible, interactive one (WSF_VISIBLE), and the system is not shutting
// down (SM_SHUTTINGDOWN). A scheduled task run "whether the user is logged
// on or not" and a service run on a window station that nobody sees; a box
// there, or during shutdown, would keep the launcher waiting forever. A
// window station that cannot be asked counts as not visible.
bool failure_dialog_answerable();

// Shows one error box (MessageBoxW, MB_ICONERROR | MB_OK | MB_SETFOREGROUND)
// and returns when the user closes it. Failing to show it changes nothing.
void show_failure_dialog(const std::wstring& title, const std::wstring& text);
