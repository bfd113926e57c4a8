#pragma once

// What every bare program shares with the launcher's runner: the same pipe,
// STARTUPINFOA and CreateProcessA call as child/run_child.cc, and nothing
// else (no window raise, no error report). Each bare program takes the
// child's command line after its own options.

#include <windows.h>

#include "common/unique_handle.h"

struct bare_child {
  HANDLE process = nullptr;
  HANDLE read_end = nullptr;  // the parent's end of the output pipe
};

// The command line after the first `skip` tokens (a token is a quoted
// string or a run of non-blanks), blanks after them skipped.
inline char* skip_tokens(char* text, int skip) {
  for (int i = 0; i < skip; ++i) {
    if (*text == '"') {
      ++text;
      while (*text != '\0' && *text != '"') ++text;
      if (*text == '"') ++text;
    } else {
      while (*text != '\0' && *text != ' ' && *text != '\t') ++text;
    }
    while (*text == ' ' || *text == '\t') ++text;
  }
  return text;
}

// Starts the command hidden, with no standard input and standard output and
// standard error on one pipe; closes the thread handle and the parent's
// write end at once. Returns false when anything fails, holding nothing
// then: both pipe ends are owned until the child has started. The child's
// process id goes to `process_id` when given.
inline bool start_bare_child(char* command, bare_child& child, DWORD* process_id = nullptr) {
  SECURITY_ATTRIBUTES pipe_attributes{};
  pipe_attributes.nLength = sizeof pipe_attributes;
  pipe_attributes.bInheritHandle = TRUE;
  HANDLE read_handle = nullptr, write_handle = nullptr;
  if (!::CreatePipe(&read_handle, &write_handle, &pipe_attributes, 0)) return false;
  unique_handle read_end(read_handle), write_end(write_handle);
  if (!::SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0)) return false;

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdOutput = write_end.get();
  startup.hStdError = write_end.get();
  PROCESS_INFORMATION info{};
  if (!::CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
    return false;
  ::CloseHandle(info.hThread);
  // The child holds its own copy; the read would never end with ours open.
  write_end.reset();
  child.process = info.hProcess;
  child.read_end = read_end.release();
  if (process_id != nullptr) *process_id = info.dwProcessId;
  return true;
}

// The bare relay: the launcher's 4096-byte ReadFile loop, each chunk written
// to standard output with one WriteFile, nothing translated or held.
inline void relay_bare(HANDLE read_end) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  char chunk[4096];
  DWORD length = 0;
  while (::ReadFile(read_end, chunk, sizeof chunk, &length, nullptr)) {
    DWORD written = 0;
    if (length > 0) ::WriteFile(out, chunk, length, &written, nullptr);
  }
}

// Waits for the child and returns its exit code (1 when that fails).
inline DWORD wait_bare_child(bare_child& child) {
  ::CloseHandle(child.read_end);
  DWORD status = 1;
  if (::WaitForSingleObject(child.process, INFINITE) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(child.process, &status))
    status = 1;
  ::CloseHandle(child.process);
  return status;
}
