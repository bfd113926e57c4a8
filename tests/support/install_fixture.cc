#include "install_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace test_support {

namespace {

// The launcher executable named by the environment variable
// LAUNCHER_UNDER_TEST (a branded copy, for example), or empty.
std::wstring launcher_under_test() {
  std::vector<wchar_t> value(32768);
  DWORD length = ::GetEnvironmentVariableW(L"LAUNCHER_UNDER_TEST", value.data(), static_cast<DWORD>(value.size()));
  // On success the length excludes the terminator; for a value that does not fit it is the size
  // needed, and for an unset variable 0. The last two both give an empty result.
  return length > 0 && length < value.size() ? std::wstring(value.data(), length) : std::wstring();
}

void copy(const std::wstring& from, const std::wstring& to, bool replace) {
  // CopyFileW's last argument means "fail if the target exists", hence the inversion.
  BOOL copied = ::CopyFileW(from.c_str(), to.c_str(), replace ? FALSE : TRUE);
  // Read at once, since the calls that build the message could change the last error.
  DWORD code = ::GetLastError();
  ASSERT_TRUE(copied) << "copy " << narrow(from) << (replace ? " over " : " to ") << narrow(to) << " error " << code;
}

std::wstring join(const std::wstring& directory, const std::wstring& relative) {
  std::wstring path = directory + L"\\" + relative;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

// The stand-in's record `name` beside it; a missing one fails the test.
std::string record(const installation& install, const std::wstring& name) {
  std::string text;
  EXPECT_TRUE(get_file(install / (L"runtime\\bin\\" + name), &text)) << "the stand-in left no " << narrow(name);
  return text;
}

}  // namespace

installation::installation(bool with_archive, const std::wstring& folder, const std::wstring& launcher_file) {
  put_directory(scratch / folder + L"\\runtime\\bin");
  base = final_name(scratch / folder);
  launcher = narrow(*this / L"launcher.exe");
  // The build may name the launcher after the application; in the install
  // it is launcher.exe, which changes nothing for it.
  copy(bin_directory() + L"\\" + (launcher_file.empty() ? std::wstring(LAUNCHER_FILE_NAME) : launcher_file),
       *this / L"launcher.exe", false);
  copy(bin_directory() + L"\\stand_in_java.exe", *this / L"runtime\\bin\\java.exe", false);
  if (with_archive) put_file(*this / L"app.jar", "PK\x05\x06 not really an archive");
  // A launcher named by LAUNCHER_UNDER_TEST takes the built one's place.
  std::wstring other = launcher_under_test();
  // The built launcher already has this name, so this copy must be allowed to replace it.
  if (!other.empty()) copy(other, *this / L"launcher.exe", true);
}

installation::~installation() { remove_tree_fully(scratch.path); }

std::wstring installation::operator/(const std::wstring& relative) const { return join(base, relative); }

std::wstring installation::staged(const std::wstring& relative) const { return join(base + L"\\update", relative); }

void installation::script(const std::string& text) const { script(0, text); }

void installation::script(unsigned run, const std::string& text) const {
  // Run 0 writes script.txt, while run 2 writes script-2.txt.
  put_file(*this / (run == 0 ? std::wstring(L"runtime\\bin\\script.txt")
                             : L"runtime\\bin\\script-" + std::to_wstring(run) + L".txt"),
           text);
}

unsigned installation::runs() const {
  std::string text;
  // A missing count means no run yet and does not fail the test, unlike a missing file in record.
  if (!get_file(*this / L"runtime\\bin\\runs.txt", &text)) return 0;
  return static_cast<unsigned>(std::stoul(text));
}

std::string installation::call(unsigned run) const {
  return record(*this, L"call-" + std::to_wstring(run) + L".txt");
}

std::map<std::string, std::string> installation::startup(unsigned run) const {
  return facts(L"startup-" + std::to_wstring(run) + L".txt");
}

std::map<std::string, std::string> installation::facts(const std::wstring& record_name) const {
  std::string text = record(*this, record_name);
  std::map<std::string, std::string> facts;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    std::size_t equals = line.find('=');
    // Splits at the first equals sign, so "a=b=c" gives "a" the value "b=c". Lines without one are
    // skipped, and a repeated key keeps its last value.
    if (equals != std::string::npos) facts[line.substr(0, equals)] = line.substr(equals + 1);
    at = end + 1;
  }
  return facts;
}

std::string installation::expected_command(const std::string& flags_text) const {
  return "\"" + narrow(*this / L"runtime\\bin\\java.exe") + "\" " + flags_text + " -jar \"" +
         narrow(*this / L"app.jar") + "\"";
}

process_result installation::run(const std::string& arguments, bool quoted) const {
  std::string invocation = quoted ? "\"" + launcher + "\"" : launcher;
  // Nothing is put between the two, so arguments must bring its own leading blank.
  return run_process(invocation + arguments);
}

std::string text_mode(const std::string& bytes) {
  std::string result;
  for (char c : bytes) {
    // Every LF gains a CR, even after an existing one: "a\r\n" becomes "a\r\r\n".
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

}  // namespace test_support
