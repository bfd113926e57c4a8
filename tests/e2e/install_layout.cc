#include "install_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace e2e {

using test_support::narrow;
using test_support::read_file;
using test_support::write_file;

namespace {

// The launcher executable named by the environment variable
// LAUNCHER_UNDER_TEST (a branded copy, for example), or empty.
std::wstring launcher_under_test() {
  // An unset variable gives length 0. A value too long for the buffer gives the size needed, which
  // is not below value.size(), so both cases end as an empty string.
  std::vector<wchar_t> value(32768);
  DWORD length = ::GetEnvironmentVariableW(L"LAUNCHER_UNDER_TEST", value.data(), static_cast<DWORD>(value.size()));
  return length > 0 && length < value.size() ? std::wstring(value.data(), length) : std::wstring();
}

// Fails if the target exists. The assertion leaves only this helper, so the constructor carries on
// after a failed copy.
void copy(const std::wstring& from, const std::wstring& to) {
  ASSERT_TRUE(::CopyFileW(from.c_str(), to.c_str(), TRUE))
      << "copy " << narrow(from) << " to " << narrow(to) << " error " << ::GetLastError();
}

void replace(const std::wstring& from, const std::wstring& to) {
  ASSERT_TRUE(::CopyFileW(from.c_str(), to.c_str(), FALSE))
      << "copy " << narrow(from) << " over " << narrow(to) << " error " << ::GetLastError();
}

}  // namespace

install_layout::install_layout(bool with_archive, const std::wstring& folder, const std::wstring& launcher_file) {
  test_support::make_directories(scratch / folder + L"\\runtime\\bin");
  // Has to be set before the first use of operator/, which builds every path on it.
  base = test_support::final_name(scratch / folder);
  launcher = narrow(*this / L"launcher.exe");
  // The build may name the launcher after the application; in the install
  // it is launcher.exe, which changes nothing for it.
  copy(test_support::bin_directory() + L"\\" + (launcher_file.empty() ? std::wstring(LAUNCHER_FILE_NAME) : launcher_file),
       *this / L"launcher.exe");
  copy(test_support::bin_directory() + L"\\stand_in_java.exe", *this / L"runtime\\bin\\java.exe");
  if (with_archive) write_file(*this / L"app.jar", "PK\x05\x06 not really an archive");
  // A launcher named by LAUNCHER_UNDER_TEST takes the built one's place.
  std::wstring other = launcher_under_test();
  // Comes after the copy of the built launcher, because copy refuses a target that is already
  // there.
  if (!other.empty()) replace(other, *this / L"launcher.exe");
}

std::wstring install_layout::operator/(const std::wstring& relative) const {
  std::wstring path = base + L"\\" + relative;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

void install_layout::script(const std::string& text) const { write_file(*this / L"runtime\\bin\\script.txt", text); }

void install_layout::script(unsigned run, const std::string& text) const {
  write_file(*this / (L"runtime\\bin\\script-" + std::to_wstring(run) + L".txt"), text);
}

// A missing runs.txt means that no run was recorded; std::stoul would throw on text without a
// number.
unsigned install_layout::runs() const {
  if (!test_support::file_exists(*this / L"runtime\\bin\\runs.txt")) return 0;
  return static_cast<unsigned>(std::stoul(read_file(*this / L"runtime\\bin\\runs.txt")));
}

std::string install_layout::call(unsigned run) const {
  return read_file(*this / (L"runtime\\bin\\call-" + std::to_wstring(run) + L".txt"));
}

// Splits each line at its first '=', so "stdin=char" gives facts["stdin"] == "char" and a value
// may itself contain '='. Lines without '=' are skipped, a repeated key keeps its last value, and
// the last line needs no LF.
std::map<std::string, std::string> install_layout::startup(unsigned run) const {
  std::string text = read_file(*this / (L"runtime\\bin\\startup-" + std::to_wstring(run) + L".txt"));
  std::map<std::string, std::string> facts;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    std::size_t equals = line.find('=');
    if (equals != std::string::npos) facts[line.substr(0, equals)] = line.substr(equals + 1);
    at = end + 1;
  }
  return facts;
}

std::string install_layout::expected_command(const std::string& flags_text) const {
  return "\"" + narrow(*this / L"runtime\\bin\\java.exe") + "\" " + flags_text + " -jar \"" +
         narrow(*this / L"app.jar") + "\"";
}

// The arguments are appended as they stand, so the caller supplies the leading space.
test_support::process_result install_layout::run(const std::string& arguments, bool quoted) const {
  std::string invocation = quoted ? "\"" + launcher + "\"" : launcher;
  return test_support::run_process(invocation + arguments);
}

// The three handles must be inheritable and stay the caller's to close. A failed start or a
// time-out also returns 0, so only the recorded test failure tells these from a clean exit.
std::uint32_t run_with_handles(const std::string& application, const std::string& command_line, HANDLE input,
                               HANDLE output, HANDLE error, DWORD creation_flags, DWORD timeout_ms) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  // CreateProcessA takes a non-const pointer, hence a writable copy with its own terminator.
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  PROCESS_INFORMATION child{};
  auto start = [&] {
    // With a null application name, Windows takes the program from the start of the command line.
    return ::CreateProcessA(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr,
                            TRUE, creation_flags, nullptr, nullptr, &startup, &child) != 0;
  };
  // Wine's CreateProcess very rarely fails with ERROR_INTERNAL_ERROR under
  // load; a real fault fails twice.
  bool started = start() || (::GetLastError() == ERROR_INTERNAL_ERROR && start());
  if (!started) {
    ADD_FAILURE() << "cannot start [" << command_line << "], error " << ::GetLastError();
    return 0;
  }
  ::CloseHandle(child.hThread);
  DWORD status = 0;
  if (::WaitForSingleObject(child.hProcess, timeout_ms) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.hProcess, 0xDEAD);
    ADD_FAILURE() << "[" << command_line << "] did not end within " << timeout_ms << " ms";
  } else {
    ::GetExitCodeProcess(child.hProcess, &status);
  }
  ::CloseHandle(child.hProcess);
  return status;
}

// A CR already before an LF stays, so "a\r\nb" becomes "a\r\r\nb", just as the output stream
// writes it.
std::string text_mode(const std::string& bytes) {
  std::string result;
  for (char c : bytes) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

}  // namespace e2e
