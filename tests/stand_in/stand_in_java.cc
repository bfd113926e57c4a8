// A stand-in for the private Java runtime, for tests that run the real
// launcher. Tests copy it to <install>\runtime\bin\java.exe; the install's
// base directory is then two levels above this program's own directory.
//
// Each run, before anything else, it:
//   - counts itself: "runs.txt" beside it holds the number of runs so far;
//     this run is number N (1 for the first);
//   - writes the exact bytes of GetCommandLineA to "call-N.txt" beside it;
//   - writes its start-up facts to "startup-N.txt" beside it, one per line:
//       flags=0x%08X        STARTUPINFOA dwFlags
//       show=%u             STARTUPINFOA wShowWindow
//       stdin=TYPE          the type of standard input: null (no handle),
//                           pipe, file, char (console) or unknown
//       stdout=TYPE         the type of standard output
//       joined=yes|no       whether standard output and error are one handle
//       cwd=PATH            the current directory (ANSI code page)
//       title=TEXT          STARTUPINFOW lpTitle (UTF-8), empty when NULL;
//                           with STARTF_TITLEISAPPID (0x1000) in flags it
//                           is the application id the process was given
//       console_window=yes|no  whether GetConsoleWindow gives a window
//       stdin_console=yes|no   whether standard input is a console
//                           (GetConsoleMode succeeds on it)
// and then runs the script "script-N.txt" beside it if there is one, else
// "script.txt", else nothing, and exits with 0 at its end.
//
// Script: one command per line; empty lines and lines starting with '#' are
// skipped; a trailing CR is dropped. The command word ends at the first
// space; TEXT is everything after that space, with the C escapes \n, \r,
// \t, \0, \\ and \xHH. RELPATH is relative to the base directory.
//   out TEXT            write TEXT to standard output (one WriteFile)
//   err TEXT            write TEXT to standard error (one WriteFile)
//   fill BYTES [CHUNK]  write BYTES bytes of stand_in_fill_pattern (see
//                       stand_in_pattern.h) to standard output, CHUNK bytes
//                       per WriteFile (default 65536)
//   cat RELPATH         copy a file's bytes to standard output
//   write RELPATH TEXT  create or replace a file, creating its directories
//   stage RELPATH TEXT  the same as "write update\RELPATH TEXT"
//   mkdir RELPATH       create a directory and its parents
//   attrib RELPATH FLAGS  set the attributes h (hidden), s (system),
//                       r (read-only) of a file; "-" sets none (normal)
//   spawn SCRIPT        start a copy of this program that inherits the
//                       standard handles and runs the script file SCRIPT
//                       beside it (no counting, no records), and go on at
//                       once without waiting for it
//   sleep MS            wait MS milliseconds
//   pid RELPATH         write this process's id, in decimal, to a file (a
//                       test that ends the stand-in from outside finds it
//                       so, not by a parent id that a reused id can match)
//   parent RELPATH      write what the parent process (the launcher) uses
//                       now to a file, one fact per line: handles=N (its
//                       handle count), listed_handles=N (its entries in the
//                       system's handle table), private=N and working_set=N
//                       (bytes); a value the platform cannot report is
//                       "unknown" (Wine 8 reports 0 handles and 0 private
//                       bytes for another process; its handle table entries
//                       and working set are real)
//   snapshot RELPATH    write the manifest of the installation as it is now
//                       (tree_manifest.h; the test tools start.exe and kill.exe and
//                       the records update.outcome and update.lock left out) to
//                       a file
//   input RELPATH MS    read standard input once, waiting at most MS
//                       milliseconds, and write what came to a file: "end"
//                       (end of input: a read of 0 bytes, a broken pipe),
//                       "data N" (N bytes), "timeout" (the read had not
//                       ended; it may block forever, as on a console that
//                       nobody types into), "none" (no handle) or "error N"
//   app-id RELPATH      write GetCurrentProcessExplicitAppUserModelID's
//                       answer to a file: "id TEXT" (UTF-8), or "error
//                       0xHHHHHHHH" with its HRESULT (Wine 8: 0x80004001,
//                       E_NOTIMPL), or "missing" when shell32 lacks it;
//                       shell32 is loaded for this command only
//   exit CODE           end at once with CODE (decimal or 0x hex, 32 bits)
//   exit-if-exists RELPATH CODE  the same, when something is at RELPATH (so
//                       that a version of the application can be told by a
//                       file it has)
//   confirm             what the update library's confirmation does: when
//                       update.outcome says result=on-probation, writes its
//                       update= line to update.confirmed (through a
//                       temporary file and a rename); else nothing
//   listen COUNT RELPATH  take COUNT requests of later starts from the pipe
//                       that LAUNCHER_INSTANCE_PIPE names, as the update
//                       library does (one frame, then a one-byte answer),
//                       appending each to a file: "request" and the current
//                       directory, then "arg" and each argument, UTF-8, one
//                       per line; "no variable" when it is not set
//   variable RELPATH    write the value of LAUNCHER_INSTANCE_PIPE to a file,
//                       or "no variable"
//   await RELPATH       wait until a file exists (at most 60 s)
//   window              open a visible top-level window, served by a thread
//                       of its own until the process ends
//   foreground RELPATH MS  write "yes" to a file once that window is the
//                       foreground window, or "no" after MS milliseconds
// An unknown command or a failed file step ends the run with status 0xBAD.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stand_in_pattern.h"
#include "tree_manifest.h"

namespace {

constexpr UINT script_error_status = 0xBAD;
constexpr const char* grandchild_switch = "--stand-in-script";

std::wstring own_directory() {
  std::vector<wchar_t> buffer(32768);
  DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::wstring path(buffer.data(), length);
  return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring parent_of(const std::wstring& path) {
  std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &result[0], length);
  return result;
}

[[noreturn]] void fail(const std::string& what) {
  std::string line = "stand-in: " + what + " (error " + std::to_string(::GetLastError()) + ")\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::ExitProcess(script_error_status);
}

void write_all(HANDLE handle, const char* data, std::size_t size) {
  // A missing or broken output is no error of the script: the launcher
  // may drop output on purpose.
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

void make_directories(const std::wstring& path) {
  if (path.empty()) return;
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  make_directories(parent_of(path));
  if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    fail("mkdir " + std::string(path.begin(), path.end()));
}

void write_file(const std::wstring& path, const std::string& bytes) {
  make_directories(parent_of(path));
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("create file");
  DWORD written = 0;
  BOOL ok = bytes.empty() || ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  if (!ok || written != bytes.size()) fail("write file");
}

// Whole file, or nothing when it cannot be opened.
bool read_file(const std::wstring& path, std::string* bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char chunk[65536];
  DWORD got = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes->append(chunk, got);
  ::CloseHandle(file);
  return true;
}

std::string unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    char c = text[++i];
    switch (c) {
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case 't': bytes += '\t'; break;
      case '0': bytes += '\0'; break;
      case 'x':
        bytes += static_cast<char>(std::strtoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
        break;
      default: bytes += c;
    }
  }
  return bytes;
}

std::uint32_t parse_number(const std::string& text) {
  return static_cast<std::uint32_t>(std::strtoull(text.c_str(), nullptr, 0));
}

// This run's number: one more than "runs.txt" holds, written back.
unsigned count_run(const std::wstring& directory) {
  std::string text;
  read_file(directory + L"\\runs.txt", &text);
  unsigned run = static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10)) + 1;
  write_file(directory + L"\\runs.txt", std::to_string(run));
  return run;
}

const char* handle_type(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "null";
  switch (::GetFileType(handle)) {
    case FILE_TYPE_PIPE: return "pipe";
    case FILE_TYPE_DISK: return "file";
    case FILE_TYPE_CHAR: return "char";
    default: return "unknown";
  }
}

std::string utf8(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return std::string();
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], length, nullptr, nullptr);
  result.pop_back();  // the NUL
  return result;
}

void record_startup(const std::wstring& path) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  ::GetStartupInfoA(&startup);
  STARTUPINFOW wide_startup{};
  wide_startup.cb = sizeof wide_startup;
  ::GetStartupInfoW(&wide_startup);
  DWORD mode = 0;
  const bool stdin_console = ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  char cwd[32768];
  DWORD cwd_length = ::GetCurrentDirectoryA(sizeof cwd, cwd);
  char facts[512];
  std::snprintf(facts, sizeof facts, "flags=0x%08lX\nshow=%u\nstdin=%s\nstdout=%s\njoined=%s\ncwd=",
                static_cast<unsigned long>(startup.dwFlags), static_cast<unsigned>(startup.wShowWindow),
                handle_type(::GetStdHandle(STD_INPUT_HANDLE)), handle_type(out),
                out == ::GetStdHandle(STD_ERROR_HANDLE) ? "yes" : "no");
  write_file(path, facts + std::string(cwd, cwd_length) + "\ntitle=" + utf8(wide_startup.lpTitle) +
                       "\nconsole_window=" + (::GetConsoleWindow() != nullptr ? "yes" : "no") +
                       "\nstdin_console=" + (stdin_console ? "yes" : "no") + "\n");
}

// Taken from shell32 at run time, so that no other command pays for
// loading it.
void record_app_id(const std::wstring& path) {
  using query_function = HRESULT(WINAPI*)(wchar_t**);
  HMODULE shell32 = ::LoadLibraryW(L"shell32.dll");
  auto query = shell32 == nullptr ? nullptr
                                  : reinterpret_cast<query_function>(reinterpret_cast<void*>(
                                        ::GetProcAddress(shell32, "GetCurrentProcessExplicitAppUserModelID")));
  if (query == nullptr) {
    write_file(path, "missing");
    return;
  }
  wchar_t* id = nullptr;
  HRESULT result = query(&id);
  if (SUCCEEDED(result)) {
    // Not freed: CoTaskMemFree would bring in ole32 for every run, and the
    // process ends soon.
    write_file(path, "id " + utf8(id));
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "error 0x%08lX", static_cast<unsigned long>(result));
    write_file(path, text);
  }
}

void spawn(const std::wstring& directory, const std::string& script) {
  std::vector<wchar_t> self(32768);
  ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  std::wstring line = L"\"" + std::wstring(self.data()) + L"\" " + widen(grandchild_switch) + L" \"" + directory +
                      L"\\" + widen(script) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
    fail("spawn");
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
}

// The id of the process that started this one, or 0 if it is not listed.
DWORD parent_process_id() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W process{};
  process.dwSize = sizeof process;
  DWORD parent = 0;
  for (BOOL more = ::Process32FirstW(snapshot, &process); more; more = ::Process32NextW(snapshot, &process))
    if (process.th32ProcessID == ::GetCurrentProcessId()) parent = process.th32ParentProcessID;
  ::CloseHandle(snapshot);
  return parent;
}

// How many entries of the system's handle table belong to a process
// (NtQuerySystemInformation, SystemExtendedHandleInformation), or -1 when
// the platform does not list them.
long long listed_handle_count(DWORD process_id) {
  struct handle_entry {
    void* object;
    ULONG_PTR process_id;
    ULONG_PTR handle;
    ULONG access;
    USHORT back_trace;
    USHORT type;
    ULONG attributes;
    ULONG reserved;
  };
  struct handle_table {
    ULONG_PTR count;
    ULONG_PTR reserved;
    handle_entry entries[1];
  };
  using query_function = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<query_function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return -1;
  constexpr ULONG extended_handle_information = 64;
  constexpr LONG info_length_mismatch = static_cast<LONG>(0xC0000004);
  std::vector<char> buffer(1 << 20);
  LONG status;
  while ((status = query(extended_handle_information, buffer.data(), static_cast<ULONG>(buffer.size()), nullptr)) ==
         info_length_mismatch)
    buffer.resize(buffer.size() * 2);
  if (status != 0) return -1;
  const auto* table = reinterpret_cast<const handle_table*>(buffer.data());
  long long count = 0;
  for (ULONG_PTR i = 0; i < table->count; ++i) count += table->entries[i].process_id == process_id;
  return count;
}

void record_parent(const std::wstring& path) {
  DWORD parent_id = parent_process_id();
  HANDLE parent = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, parent_id);
  if (parent == nullptr) fail("open parent process");
  std::string facts;
  DWORD handles = 0;
  facts += "handles=" + (::GetProcessHandleCount(parent, &handles) ? std::to_string(handles) : "unknown") + "\n";
  long long listed = listed_handle_count(parent_id);
  facts += "listed_handles=" + (listed >= 0 ? std::to_string(listed) : "unknown") + "\n";
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof memory;
  bool known = ::GetProcessMemoryInfo(parent, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
  facts += "private=" + (known ? std::to_string(memory.PrivateUsage) : "unknown") + "\n";
  facts += "working_set=" + (known ? std::to_string(memory.WorkingSetSize) : "unknown") + "\n";
  ::CloseHandle(parent);
  write_file(path, facts);
}

// One read of standard input, on a thread of its own so that a read that
// never ends cannot hold up the script; such a thread ends with the
// process.
struct input_read {
  HANDLE input;
  BOOL ok = FALSE;
  DWORD got = 0;
  DWORD error = 0;
};

DWORD WINAPI read_input(void* context) {
  auto* read = static_cast<input_read*>(context);
  char buffer[4096];
  read->ok = ::ReadFile(read->input, buffer, sizeof buffer, &read->got, nullptr);
  if (!read->ok) read->error = ::GetLastError();
  return 0;
}

void record_input(const std::wstring& path, DWORD timeout_ms) {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    write_file(path, "none");
    return;
  }
  // Never freed: the thread may still be reading when the process ends.
  auto* read = new input_read{input};
  HANDLE thread = ::CreateThread(nullptr, 0, read_input, read, 0, nullptr);
  if (thread == nullptr) fail("input thread");
  DWORD waited = ::WaitForSingleObject(thread, timeout_ms);
  ::CloseHandle(thread);
  if (waited != WAIT_OBJECT_0)
    write_file(path, "timeout");
  else if (read->ok)
    write_file(path, read->got == 0 ? "end" : "data " + std::to_string(read->got));
  else if (read->error == ERROR_BROKEN_PIPE || read->error == ERROR_HANDLE_EOF)
    write_file(path, "end");
  else
    write_file(path, "error " + std::to_string(read->error));
}

// The confirmation as the update library makes it: the seal of the update
// on probation, written whole under another name and renamed into place.
void confirm_update(const std::wstring& base) {
  std::string outcome;
  if (!read_file(base + L"\\update.outcome", &outcome)) return;
  if (outcome.find("\nresult=on-probation\n") == std::string::npos) return;
  std::size_t at = outcome.find("\nupdate=");
  if (at == std::string::npos) return;
  at += 8;
  const std::string seal = outcome.substr(at, outcome.find('\n', at) - at);
  write_file(base + L"\\update.confirmed.new", seal + "\n");
  if (!::MoveFileExW((base + L"\\update.confirmed.new").c_str(), (base + L"\\update.confirmed").c_str(),
                     MOVEFILE_REPLACE_EXISTING))
    fail("confirm");
}

void append_file(const std::wstring& path, const std::string& bytes) {
  std::string old;
  read_file(path, &old);
  write_file(path, old + bytes);
}

bool read_exactly(HANDLE pipe, char* into, std::size_t size) {
  while (size > 0) {
    DWORD got = 0;
    if (!::ReadFile(pipe, into, static_cast<DWORD>(size), &got, nullptr) || got == 0) return false;
    into += got;
    size -= got;
  }
  return true;
}

std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::wstring units_at(const std::string& bytes, std::size_t at, std::uint32_t count) {
  std::wstring text;
  for (std::uint32_t i = 0; i < count; ++i)
    text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[at + 2 * i]) |
                                 (static_cast<unsigned char>(bytes[at + 2 * i + 1]) << 8));
  return text;
}

// The frame's fields as lines (the launcher has checked the frame).
std::string describe_request(const std::string& payload) {
  std::uint32_t directory_units = u32_at(payload, 4), count = u32_at(payload, 8);
  std::size_t at = 12;
  std::string lines = "request " + utf8(units_at(payload, at, directory_units).c_str()) + "\n";
  at += 2 * directory_units;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t units = u32_at(payload, at);
    lines += "arg " + utf8(units_at(payload, at + 4, units).c_str()) + "\n";
    at += 4 + 2 * units;
  }
  return lines;
}

void listen(const std::wstring& record, unsigned count) {
  wchar_t name[1024];
  DWORD length = ::GetEnvironmentVariableW(L"LAUNCHER_INSTANCE_PIPE", name, 1024);
  if (length == 0 || length >= 1024) {
    append_file(record, "no variable\n");
    return;
  }
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 200 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
    pipe = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) ::Sleep(50);
  }
  if (pipe == INVALID_HANDLE_VALUE) fail("open the instance pipe");
  for (unsigned i = 0; i < count; ++i) {
    char size_field[4];
    if (!read_exactly(pipe, size_field, 4)) fail("read a request's size");
    std::string payload(u32_at(std::string(size_field, 4), 0), '\0');
    if (!read_exactly(pipe, &payload[0], payload.size())) fail("read a request");
    append_file(record, describe_request(payload));
    const char answer = 1;
    DWORD written = 0;
    if (!::WriteFile(pipe, &answer, 1, &written, nullptr)) fail("answer a request");
  }
  ::CloseHandle(pipe);
}

HWND stand_in_window = nullptr;

DWORD WINAPI serve_window(void* ready) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ::DefWindowProcW;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"stand_in_window";
  ::RegisterClassW(&window_class);
  stand_in_window = ::CreateWindowExW(0, window_class.lpszClassName, L"stand-in", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20,
                                      20, 200, 100, nullptr, nullptr, window_class.hInstance, nullptr);
  ::SetEvent(static_cast<HANDLE>(ready));
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  return 0;
}

void open_window() {
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = ::CreateThread(nullptr, 0, serve_window, ready, 0, nullptr);
  if (thread == nullptr) fail("window thread");
  ::WaitForSingleObject(ready, INFINITE);
  ::CloseHandle(ready);
  ::CloseHandle(thread);
  if (stand_in_window == nullptr) fail("open a window");
}

void record_foreground(const std::wstring& path, DWORD timeout_ms) {
  const ULONGLONG start = ::GetTickCount64();
  while (::GetForegroundWindow() != stand_in_window || stand_in_window == nullptr) {
    if (::GetTickCount64() - start >= timeout_ms) {
      write_file(path, "no");
      return;
    }
    ::Sleep(20);
  }
  write_file(path, "yes");
}

void run_command(const std::wstring& directory, const std::wstring& base, const std::string& line) {
  std::size_t space = line.find(' ');
  std::string word = line.substr(0, space);
  std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
  // RELPATH TEXT: the path ends at the next space.
  std::size_t split = rest.find(' ');
  std::wstring relpath = widen(rest.substr(0, split));
  std::string text = split == std::string::npos ? std::string() : rest.substr(split + 1);
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);

  if (word == "out" || word == "err") {
    std::string bytes = unescape(rest);
    write_all(word == "out" ? out : ::GetStdHandle(STD_ERROR_HANDLE), bytes.data(), bytes.size());
  } else if (word == "fill") {
    std::size_t total = parse_number(rest);
    std::size_t chunk = split == std::string::npos ? 65536 : parse_number(text);
    if (chunk == 0) chunk = 65536;
    std::string bytes = stand_in_fill_pattern(total);
    for (std::size_t at = 0; at < total; at += chunk)
      write_all(out, bytes.data() + at, total - at < chunk ? total - at : chunk);
  } else if (word == "cat") {
    std::string bytes;
    if (!read_file(base + L"\\" + relpath, &bytes)) fail("cat " + rest);
    write_all(out, bytes.data(), bytes.size());
  } else if (word == "write") {
    write_file(base + L"\\" + relpath, unescape(text));
  } else if (word == "stage") {
    write_file(base + L"\\update\\" + relpath, unescape(text));
  } else if (word == "mkdir") {
    make_directories(base + L"\\" + relpath);
  } else if (word == "attrib") {
    DWORD attributes = 0;
    for (char c : text) {
      if (c == 'h') attributes |= FILE_ATTRIBUTE_HIDDEN;
      if (c == 's') attributes |= FILE_ATTRIBUTE_SYSTEM;
      if (c == 'r') attributes |= FILE_ATTRIBUTE_READONLY;
    }
    if (!::SetFileAttributesW((base + L"\\" + relpath).c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
      fail("attrib " + rest);
  } else if (word == "spawn") {
    spawn(directory, rest);
  } else if (word == "sleep") {
    ::Sleep(parse_number(rest));
  } else if (word == "pid") {
    write_file(base + L"\\" + relpath, std::to_string(::GetCurrentProcessId()));
  } else if (word == "parent") {
    record_parent(base + L"\\" + widen(rest));
  } else if (word == "snapshot") {
    write_file(base + L"\\" + relpath, tree_manifest::of(base, {L"start.exe", L"kill.exe", L"update.outcome", L"update.lock"}));
  } else if (word == "input") {
    record_input(base + L"\\" + relpath, parse_number(text));
  } else if (word == "listen") {
    listen(base + L"\\" + widen(text), parse_number(rest));
  } else if (word == "variable") {
    wchar_t value[1024];
    DWORD length = ::GetEnvironmentVariableW(L"LAUNCHER_INSTANCE_PIPE", value, 1024);
    write_file(base + L"\\" + relpath, length == 0 || length >= 1024 ? "no variable" : utf8(value));
  } else if (word == "await") {
    for (int i = 0; i < 3000 && ::GetFileAttributesW((base + L"\\" + relpath).c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
      ::Sleep(20);
  } else if (word == "window") {
    open_window();
  } else if (word == "foreground") {
    record_foreground(base + L"\\" + relpath, parse_number(text));
  } else if (word == "app-id") {
    record_app_id(base + L"\\" + relpath);
  } else if (word == "exit") {
    ::ExitProcess(parse_number(rest));
  } else if (word == "exit-if-exists") {
    if (::GetFileAttributesW((base + L"\\" + relpath).c_str()) != INVALID_FILE_ATTRIBUTES)
      ::ExitProcess(parse_number(text));
  } else if (word == "confirm") {
    confirm_update(base);
  } else {
    ::SetLastError(0);
    fail("unknown command: " + line);
  }
}

void run_script(const std::wstring& directory, const std::wstring& base, const std::string& script) {
  std::size_t at = 0;
  while (at < script.size()) {
    std::size_t end = script.find('\n', at);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    run_command(directory, base, line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::wstring directory = own_directory();
  const std::wstring base = parent_of(parent_of(directory));
  std::string script;

  if (argc == 3 && std::string(argv[1]) == grandchild_switch) {
    // A grandchild started by "spawn": no counting, no records.
    if (!read_file(widen(argv[2]), &script)) fail("read grandchild script");
    run_script(directory, base, script);
    return 0;
  }

  unsigned run = count_run(directory);
  const char* command_line = ::GetCommandLineA();
  write_file(directory + L"\\call-" + std::to_wstring(run) + L".txt", command_line);
  record_startup(directory + L"\\startup-" + std::to_wstring(run) + L".txt");
  if (read_file(directory + L"\\script-" + std::to_wstring(run) + L".txt", &script) ||
      read_file(directory + L"\\script.txt", &script))
    run_script(directory, base, script);
  return 0;
}
