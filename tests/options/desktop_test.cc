// The options that make the application one of the desktop's own: with an
// application id, the runtime starts with it as its AppUserModelID
// (STARTF_TITLEISAPPID, lpTitle); with user-flags, the administrator's and
// the user's flags.txt follow the installation's. (A launcher without them
// starts as before: tests/e2e/launch_test.cc checks its flags and command.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "install_layout.h"
#include "test_support.h"

namespace {

using e2e::install_layout;

const wchar_t* const desktop_options = L"launcher_desktop.exe";
const char* const desktop_id = "Example.Launcher.Desktop";
constexpr unsigned long title_is_app_id = 0x1000;  // STARTF_TITLEISAPPID

unsigned long startup_flags(const install_layout& app, unsigned run) {
  return std::strtoul(app.startup(run)["flags"].c_str(), nullptr, 16);
}

// Whether this platform implements GetCurrentProcessExplicitAppUserModelID
// (Wine 8 answers E_NOTIMPL), asked of this test process: the runtime is
// asked only where the answer can mean something.
bool explicit_app_id_implemented() {
  using query_function = HRESULT(WINAPI*)(wchar_t**);
  HMODULE shell32 = ::LoadLibraryW(L"shell32.dll");
  auto query = shell32 == nullptr ? nullptr
                                  : reinterpret_cast<query_function>(reinterpret_cast<void*>(
                                        ::GetProcAddress(shell32, "GetCurrentProcessExplicitAppUserModelID")));
  wchar_t* id = nullptr;
  return query != nullptr && query(&id) != E_NOTIMPL;
}

// The runtime starts with the id, and the system gives it to the process as
// its explicit AppUserModelID, which the taskbar groups by.
TEST(AppId, TheRuntimeStartsWithIt) {
  install_layout app(true, L"App", desktop_options);
  const bool ask_runtime = explicit_app_id_implemented();
  if (ask_runtime) app.script("app-id app-id.txt\n");

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 0u) << result.error;
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(startup_flags(app, 1), 0x101ul | title_is_app_id)
      << "STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW | STARTF_TITLEISAPPID";
  EXPECT_EQ(app.startup(1)["title"], desktop_id);
  if (!ask_runtime)
    GTEST_SKIP() << test_support::platform_lacks("GetCurrentProcessExplicitAppUserModelID",
                                                 "it answers E_NOTIMPL (Wine 8), so the runtime's id is not asked");
  EXPECT_EQ(test_support::read_file(app / L"app-id.txt"), std::string("id ") + desktop_id);
}

// ProgramData and LOCALAPPDATA pointed into a scratch folder for one test,
// and put back after it.
struct flags_folders {
  test_support::scratch_directory scratch;
  std::wstring saved[2];
  bool was_set[2] = {false, false};
  const wchar_t* names[2] = {L"ProgramData", L"LOCALAPPDATA"};
  flags_folders() {
    for (int i = 0; i < 2; ++i) {
      wchar_t value[32768];
      DWORD length = ::GetEnvironmentVariableW(names[i], value, 32768);
      was_set[i] = length > 0 && length < 32768;
      if (was_set[i]) saved[i].assign(value, length);
      ::SetEnvironmentVariableW(names[i], (scratch / names[i]).c_str());
    }
  }
  ~flags_folders() {
    for (int i = 0; i < 2; ++i) ::SetEnvironmentVariableW(names[i], was_set[i] ? saved[i].c_str() : nullptr);
  }
  std::wstring administrator_file() const { return scratch / L"ProgramData\\Example.Launcher.Desktop\\flags.txt"; }
  std::wstring user_file() const { return scratch / L"LOCALAPPDATA\\Example.Launcher.Desktop\\flags.txt"; }
};

struct flags_case {
  const char* name;
  const char* installation;   // flags.txt beside the launcher; nullptr: none
  const char* administrator;  // nullptr: none; "<dir>": a directory in its place
  const char* user;
  const char* expected;       // the flags text of the launch command
};

void PrintTo(const flags_case& c, std::ostream* out) { *out << c.name; }

class UserFlags : public testing::TestWithParam<flags_case> {};

void put_flags_file(const std::wstring& path, const char* text) {
  if (text == nullptr) return;
  if (std::string(text) == "<dir>")
    test_support::make_directories(path);
  else
    test_support::write_file(path, text);
}

// The three files in their order, one blank between those that add
// something, each read by text-mode rules; a missing, empty or unreadable
// one adds nothing.
TEST_P(UserFlags, FollowTheInstallationsInOrder) {
  const flags_case& c = GetParam();
  install_layout app(true, L"App", desktop_options);
  flags_folders folders;
  put_flags_file(app / L"flags.txt", c.installation);
  put_flags_file(folders.administrator_file(), c.administrator);
  put_flags_file(folders.user_file(), c.user);

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 0u) << result.error;
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), app.expected_command(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserFlags,
    testing::Values(
        flags_case{"AllThree", "-Xmx256m", "-Xmx512m -Dsite=1", "-Xmx1g", "-Xmx256m -Xmx512m -Dsite=1 -Xmx1g"},
        flags_case{"TextModeRulesForEach", "-Da=1\r\n", "-Db=2\r\n\x1a-Dlost=1", "-Dc=3\r\n",
                   "-Da=1\n -Db=2\n -Dc=3\n"},
        flags_case{"OnlyTheUsers", nullptr, nullptr, "-Xmx1g", "-Xmx1g"},
        flags_case{"EmptyAndMissingAddNothing", "-Xmx256m", "", nullptr, "-Xmx256m"},
        flags_case{"DirectoryInPlaceOfAFile", "-Xmx256m", "<dir>", "-Xmx1g", "-Xmx256m -Xmx1g"},
        flags_case{"NoneAtAll", nullptr, nullptr, nullptr, ""}),
    [](const testing::TestParamInfo<flags_case>& info) { return std::string(info.param.name); });

// $APPDIR stands for the base directory in the added files too, when
// expand-appdir is on (as it is in this launcher).
TEST(UserFlagsAppdir, ExpandsInTheAddedFiles) {
  install_layout app(true, L"App", desktop_options);
  flags_folders folders;
  test_support::write_file(folders.user_file(), "\"-Dplugins=$APPDIR\\plugins\"");

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 0u) << result.error;
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1),
            app.expected_command("\"-Dplugins=" + test_support::narrow(app.base) + "\\plugins\""));
}

}  // namespace
