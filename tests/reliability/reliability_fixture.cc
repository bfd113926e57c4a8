#include "reliability_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace reliability {

using test_support::narrow;

// Stored in place of contents, so that an empty directory appears in a snapshot too and a file
// replaced by a directory counts as changed.
const std::string directory_marker = "<directory>";
const char* const long_paths_refused_reason =
    "platform lacks long paths: this Windows refuses paths longer than 260 characters to programs without the \\\\?\\ prefix "
    "(the LongPathsEnabled system setting is off), so the launcher cannot reach them";

// The prefixed form is tested first because it also begins with two backslashes and would
// otherwise be taken for a network path. C:\a becomes \\?\C:\a, and \\server\share\a becomes
// \\?\UNC\server\share\a. Relative paths come back unchanged, as the prefix works with absolute
// ones only.
std::wstring long_form(const std::wstring& path) {
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path;
  if (path.size() >= 3 && path[1] == L':') return L"\\\\?\\" + path;
  if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

namespace {

// C:\App\x gives C:\App; a path without a backslash gives an empty string, which ends the
// recursion in put_directory.
std::wstring parent_of(const std::wstring& path) {
  std::size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// Forward slashes are converted because Windows no longer does so itself once long_form has added
// its prefix.
std::wstring join(const std::wstring& directory, const std::wstring& relative) {
  std::wstring path = directory + L"\\" + relative;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

// Walks the tree depth first, with keys relative to root. An entry of skip must equal a whole
// relative path, ignoring case; a skipped directory is not entered, so its contents are left out
// as well.
void collect(const std::wstring& root, const std::wstring& relative, const std::initializer_list<std::wstring>& skip,
             tree* into) {
  std::wstring directory = relative.empty() ? root : root + L"\\" + relative;
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW(long_form(directory + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = relative.empty() ? name : relative + L"\\" + name;
    bool skipped = false;
    for (const std::wstring& prefix : skip) skipped = skipped || ::lstrcmpiW(path.c_str(), prefix.c_str()) == 0;
    if (skipped) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*into)[path] = directory_marker;
      // A junction or directory link is recorded but not followed, since one pointing at an
      // ancestor would make the walk endless.
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) collect(root, path, skip, into);
    } else {
      std::string bytes;
      // The entry is kept even when the file cannot be opened, so a comparison does not report it
      // as missing.
      if (!get_file(root + L"\\" + path, &bytes)) bytes = "<unreadable>";
      (*into)[path] = bytes;
    }
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
}

// Keeps failure messages short: 41 bytes are shown as their first 40 followed by "(41 bytes)".
std::string shown(const std::string& bytes) {
  return bytes.size() <= 40 ? "\"" + bytes + "\"" : "\"" + bytes.substr(0, 40) + "...\" (" +
                                                         std::to_string(bytes.size()) + " bytes)";
}

}  // namespace

// Creates missing ancestors first, recursing upwards until a path exists or is empty.
void put_directory(const std::wstring& path) {
  if (path.empty() || attributes_of(path) != INVALID_FILE_ATTRIBUTES) return;
  put_directory(parent_of(path));
  ASSERT_TRUE(::CreateDirectoryW(long_form(path).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
      << "mkdir " << narrow(path) << " error " << ::GetLastError();
}

// Replaces an existing file. A failed ASSERT leaves only this function, so the calling test
// records the failure but carries on.
void put_file(const std::wstring& path, const std::string& bytes) {
  put_directory(parent_of(path));
  HANDLE file =
      ::CreateFileW(long_form(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "create " << narrow(path) << " error " << ::GetLastError();
  DWORD written = 0;
  // With no bytes the write is skipped and written stays 0, which still matches the size checked
  // below.
  BOOL ok = bytes.empty() || ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  ASSERT_TRUE(ok && written == bytes.size()) << "write " << narrow(path);
}

// Sharing read, write and delete lets a file be read while another process has it open. If it
// cannot be opened, the result is false and bytes keeps its old value.
bool get_file(const std::wstring& path, std::string* bytes) {
  HANDLE file = ::CreateFileW(long_form(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char chunk[65536];
  DWORD got = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes->append(chunk, got);
  ::CloseHandle(file);
  return true;
}

DWORD attributes_of(const std::wstring& path) { return ::GetFileAttributesW(long_form(path).c_str()); }

// Removes contents before their directory, because RemoveDirectoryW takes only empty ones.
// Failures are not reported.
void remove_tree_fully(const std::wstring& path) {
  const std::wstring prefixed = long_form(path);
  DWORD attributes = ::GetFileAttributesW(prefixed.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Windows refuses to delete read-only files, so the attribute is cleared first. The tests below
  // still use the attributes read before this change.
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(prefixed.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::DeleteFileW(prefixed.c_str());
    return;
  }
  // For a link to a directory only the link is removed; descending would delete the files in its
  // target.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW((prefixed + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") remove_tree_fully(path + L"\\" + name);
      } while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
  }
  ::RemoveDirectoryW(prefixed.c_str());
}

tree snapshot(const std::wstring& root, const std::initializer_list<std::wstring>& skip) {
  tree result;
  collect(root, std::wstring(), skip, &result);
  return result;
}

// Returns an empty string when the trees are equal.
std::string tree_difference(const tree& expected, const tree& actual) {
  std::string text;
  std::size_t shown_count = 0;
  auto note = [&](const std::string& line) {
    // Counting goes on past the 20 lines printed, so 23 differences give 20 lines and "... 3
    // more".
    if (++shown_count <= 20) text += "  " + line + "\n";
  };
  for (const auto& [path, bytes] : expected) {
    auto found = actual.find(path);
    if (found == actual.end())
      note("missing " + narrow(path));
    else if (found->second != bytes)
      note("changed " + narrow(path) + ": " + shown(found->second) + " instead of " + shown(bytes));
  }
  for (const auto& [path, bytes] : actual)
    if (expected.find(path) == expected.end()) note("unexpected " + narrow(path) + ": " + shown(bytes));
  if (shown_count > 20) text += "  ... " + std::to_string(shown_count - 20) + " more\n";
  return text;
}

// The directory is created before its final name is taken, and base must be set before operator/
// is used, since that joins onto it.
installation::installation() {
  put_directory(scratch / L"App\\runtime\\bin");
  base = test_support::final_name(scratch / L"App");
  launcher = narrow(*this / L"launcher.exe");
  std::wstring bin = test_support::bin_directory();
  EXPECT_TRUE(::CopyFileW((bin + L"\\launcher.exe").c_str(), (*this / L"launcher.exe").c_str(), TRUE));
  EXPECT_TRUE(
      ::CopyFileW((bin + L"\\stand_in_java.exe").c_str(), (*this / L"runtime\\bin\\java.exe").c_str(), TRUE));
  put_file(*this / L"app.jar", "PK\x05\x06 not really an archive");
}

// Runs before scratch itself is destroyed, so read-only files and overlong paths are already dealt
// with by then.
installation::~installation() { remove_tree_fully(scratch.path); }

std::wstring installation::operator/(const std::wstring& relative) const { return join(base, relative); }

std::wstring installation::staged(const std::wstring& relative) const { return join(base + L"\\update", relative); }

// Run 3 goes to script-3.txt and 0 to script.txt, which ManyCycles uses for the runs without a
// script of their own.
void installation::script(unsigned run, const std::string& text) const {
  put_file(*this / (run == 0 ? std::wstring(L"runtime\\bin\\script.txt")
                             : L"runtime\\bin\\script-" + std::to_wstring(run) + L".txt"),
           text);
}

unsigned installation::runs() const {
  std::string text;
  if (!get_file(*this / L"runtime\\bin\\runs.txt", &text)) return 0;
  return static_cast<unsigned>(std::stoul(text));
}

std::string installation::call(unsigned run) const {
  std::string text;
  EXPECT_TRUE(get_file(*this / (L"runtime\\bin\\call-" + std::to_wstring(run) + L".txt"), &text))
      << "no record of run " << run;
  return text;
}

// The options go in verbatim between two spaces, so empty options leave both spaces in front of
// -jar. Text from an options file must already be decoded.
std::string installation::expected_command(const std::string& flags_text) const {
  return "\"" + narrow(*this / L"runtime\\bin\\java.exe") + "\" " + flags_text + " -jar \"" +
         narrow(*this / L"app.jar") + "\"";
}

namespace {

// Body of a reader thread, which owns read_end. The loop ends when ReadFile fails, as it does once
// the last write end is closed; a read of 0 bytes does not end it, because an empty write to a
// pipe produces one. The sink is called on this thread, so state it shares with a running test
// needs synchronisation.
void drain(HANDLE read_end, std::function<void(const char*, std::size_t)> sink, std::string* into) {
  std::vector<char> chunk(65536);
  DWORD got = 0;
  while (::ReadFile(read_end, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
    if (sink)
      sink(chunk.data(), got);
    else
      into->append(chunk.data(), got);
  }
  ::CloseHandle(read_end);
}

}  // namespace

// Without standard_output, output goes through a pipe to the sink or, lacking one, into output. A
// handle given instead must be inheritable, remains the caller's to close, and leaves output
// empty.
launcher_process::launcher_process(const installation& install, std::function<void(const char*, std::size_t)> sink,
                                   HANDLE standard_output) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (standard_output == nullptr) {
    ::CreatePipe(&out_read, &out_write, &inherit, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  }
  ::CreatePipe(&err_read, &err_write, &inherit, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = standard_output != nullptr ? standard_output : out_write;
  startup.hStdError = err_write;
  std::string command = "\"" + install.launcher + "\"";
  // CreateProcessA takes a writable buffer ending in NUL, hence the copy.
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  PROCESS_INFORMATION child{};
  auto start = [&] {
    return ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child) != 0;
  };
  // Wine's CreateProcess very rarely fails with ERROR_INTERNAL_ERROR under
  // load; a real fault fails twice.
  bool started = start() || (::GetLastError() == ERROR_INTERNAL_ERROR && start());
  // Read before the CloseHandle calls, which may overwrite it.
  DWORD start_error = ::GetLastError();
  // The child has its own copies by now. If these stayed open, the readers would never see the
  // pipes end and wait() would hang in join.
  if (out_write != nullptr) ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (!started) {
    ADD_FAILURE() << "cannot start " << command << ", error " << start_error;
    if (out_read != nullptr) ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    return;
  }
  ::CloseHandle(child.hThread);
  process = child.hProcess;
  id = child.dwProcessId;
  // Each pipe gets its own thread: reading one to its end first could leave the launcher blocked
  // on the other's full buffer, and neither side would move.
  if (out_read != nullptr) output_reader = std::thread(drain, out_read, sink, &output);
  error_reader = std::thread(drain, err_read, nullptr, &error);
}

// Covers a test that leaves early through an ASSERT. The threads must be joined through wait(),
// because destroying a joinable std::thread ends the whole program.
launcher_process::~launcher_process() {
  if (process != nullptr) {
    if (::WaitForSingleObject(process, 0) != WAIT_OBJECT_0) ::TerminateProcess(process, 0xDEAD);
    wait(0);
  }
}

// Gives the exit status once; with the handle closed and process null, a further call returns
// 0xDEAD. The timeout applies to the process, not to the joins after it.
std::uint32_t launcher_process::wait(DWORD timeout_ms) {
  if (process == nullptr) return 0xDEAD;
  if (::WaitForSingleObject(process, timeout_ms) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the launcher did not end within " << timeout_ms << " ms; ending it";
    ::TerminateProcess(process, 0xDEAD);
    ::WaitForSingleObject(process, INFINITE);
  }
  // The readers end when every holder of the pipes' write ends is gone; a
  // grandchild may still hold them for a while.
  if (output_reader.joinable()) output_reader.join();
  if (error_reader.joinable()) error_reader.join();
  DWORD status = 0;
  ::GetExitCodeProcess(process, &status);
  ::CloseHandle(process);
  process = nullptr;
  return status;
}

// Leaves the handle and the readers in place, so wait() can still collect the output and then
// returns 0xDEAD.
void launcher_process::terminate() {
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(::TerminateProcess(process, 0xDEAD)) << "error " << ::GetLastError();
  ::WaitForSingleObject(process, INFINITE);
}

std::uint32_t run_launcher(const installation& install, std::string* output, std::string* error) {
  launcher_process launcher(install);
  std::uint32_t status = launcher.wait();
  // Copied only after wait(), when the reader threads no longer append to these strings.
  if (output != nullptr) *output = launcher.output;
  if (error != nullptr) *error = launcher.error;
  return status;
}

bool long_paths_allowed() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Only Wine's ntdll exports this function; there the registry setting is not consulted. On
  // Windows a missing value makes the query fail and counts as off.
  if (ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr) return true;
  DWORD enabled = 0;
  DWORD size = sizeof enabled;
  return ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem", L"LongPathsEnabled",
                        RRF_RT_REG_DWORD, nullptr, &enabled, &size) == ERROR_SUCCESS &&
         enabled == 1;
}

}  // namespace reliability
