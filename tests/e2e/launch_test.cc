// The built launcher in real install layouts: the launch command it builds,
// how it starts the runtime, and the status it ends with.
#include <gtest/gtest.h>

#include "install_layout.h"
#include "launch/exit_status.h"
#include "test_support.h"

namespace {

using e2e::install_layout;
using test_support::write_file;

struct launch_command_case {
  const char* name;
  const char* flags_file;  // the bytes of flags.txt; nullptr: no such file
  bool flags_directory;    // flags.txt is a directory instead
  bool quoted;             // the launcher's path in double quotes
  const char* arguments;   // further arguments after the launcher's path
  const char* flags_text;  // what the launch command must carry
};

void PrintTo(const launch_command_case& c, std::ostream* out) { *out << c.name; }

class LaunchCommand : public testing::TestWithParam<launch_command_case> {};

// The runtime receives exactly the quoted runtime path, one space, the
// flags text as text mode reads it, " -jar " and the quoted archive path,
// however the launcher was invoked.
TEST_P(LaunchCommand, ReachesTheRuntimeByteForByte) {
  const launch_command_case& c = GetParam();
  install_layout app;
  if (c.flags_file != nullptr) write_file(app / L"flags.txt", c.flags_file);
  if (c.flags_directory) test_support::make_directories(app / L"flags.txt");
  ASSERT_EQ(app.launcher.find(' '), std::string::npos) << "an unquoted invocation needs a path without spaces";

  test_support::process_result result = app.run(c.arguments, c.quoted);

  EXPECT_EQ(result.status, 0u);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), app.expected_command(c.flags_text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchCommand,
    testing::Values(
        launch_command_case{"Flags", "-Xmx512m", false, true, "", "-Xmx512m"},
        launch_command_case{"Unquoted", "-Xmx512m", false, false, "", "-Xmx512m"},
        launch_command_case{"FurtherArgumentsIgnored", "-Xmx512m", false, true, " -x \"y z\" app.jar", "-Xmx512m"},
        launch_command_case{"UnquotedFurtherArgumentsIgnored", "-Xmx512m", false, false, "\t-x y", "-Xmx512m"},
        launch_command_case{"NoFlagsFile", nullptr, false, true, "", ""},
        launch_command_case{"EmptyFlagsFile", "", false, true, "", ""},
        launch_command_case{"FlagsFileIsDirectory", nullptr, true, true, "", ""},
        launch_command_case{"CrLfLinesArriveAsLf", "-Xmx512m\r\n-Dfoo=1\r\n", false, true, "", "-Xmx512m\n-Dfoo=1\n"},
        launch_command_case{"LoneCarriageReturnStays", "-Da=1\r-Db=2\r", false, true, "", "-Da=1\r-Db=2\r"},
        launch_command_case{"CtrlZEndsTheText", "-Xmx512m\x1a -Dlost=1\r\n", false, true, "", "-Xmx512m"},
        launch_command_case{"ByteOrderMarkKept", "\xEF\xBB\xBF-Dname=\xE9t\xE9", false, true, "",
                            "\xEF\xBB\xBF-Dname=\xE9t\xE9"}),
    [](const testing::TestParamInfo<launch_command_case>& info) { return std::string(info.param.name); });

// The runtime starts hidden, its standard output and standard error one
// handle (a pipe), in the launcher's own current directory.
TEST(ChildStart, HiddenWithJoinedOutputInTheLaunchersDirectory) {
  install_layout app;
  test_support::scratch_directory elsewhere;

  test_support::process_result result = test_support::run_process("\"" + app.launcher + "\"", elsewhere.path);

  ASSERT_EQ(result.status, 0u);
  ASSERT_EQ(app.runs(), 1u);
  std::map<std::string, std::string> facts = app.startup(1);
  EXPECT_EQ(facts["flags"], "0x00000101") << "STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW and nothing else";
  EXPECT_EQ(facts["show"], "0") << "SW_HIDE";
  EXPECT_EQ(facts["stdout"], "pipe");
  EXPECT_EQ(facts["joined"], "yes");
  EXPECT_EQ(facts["cwd"], test_support::narrow(elsewhere.path));
}

struct first_token_case {
  const char* name;
  bool name_the_application;  // pass the launcher as the application name
  const char* command_line;   // {install} and {decoy} stand for those directories
  bool start_in_decoy;        // the caller's current directory is the decoy
};

void PrintTo(const first_token_case& c, std::ostream* out) { *out << c.name; }

class FirstToken : public testing::TestWithParam<first_token_case> {};

// The command line's first token is whatever the caller wrote; the launcher
// finds its installation from its own executable. A decoy installation
// where the first token would lead (the parent of "C:\Program" for an
// unquoted "C:\Program Files\...", the current directory for a bare name,
// the directory of a lie) is never started, and the launch command is the
// one a quoted start gives.
TEST_P(FirstToken, NeverLeadsToAnotherRuntime) {
  const first_token_case& c = GetParam();
  install_layout app(true, L"My App");
  // The decoy stands beside "My App", in the scratch directory that an
  // unquoted "...\My App\launcher.exe" splits to as "...\My".
  const std::wstring decoy = test_support::final_name(app.scratch.path);
  test_support::make_directories(decoy + L"\\runtime\\bin");
  ASSERT_TRUE(::CopyFileW((app / L"runtime\\bin\\java.exe").c_str(), (decoy + L"\\runtime\\bin\\java.exe").c_str(),
                          TRUE));
  write_file(decoy + L"\\app.jar", "decoy");
  write_file(decoy + L"\\other.exe", "not a program");

  std::string line = c.command_line;
  for (auto [key, value] : {std::pair<std::string, std::wstring>{"{install}", app.base}, {"{decoy}", decoy}}) {
    for (std::size_t at; (at = line.find(key)) != std::string::npos;)
      line.replace(at, key.size(), test_support::narrow(value));
  }
  wchar_t previous[MAX_PATH];
  ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  if (c.start_in_decoy) {
    ASSERT_TRUE(::SetCurrentDirectoryW(decoy.c_str()));
  }
  std::uint32_t status =
      e2e::run_with_handles(c.name_the_application ? app.launcher : std::string(), line, nullptr, nullptr, nullptr);
  ::SetCurrentDirectoryW(previous);

  EXPECT_EQ(status, 0u) << line;
  EXPECT_FALSE(test_support::file_exists(decoy + L"\\runtime\\bin\\runs.txt")) << "the decoy runtime ran for " << line;
  ASSERT_EQ(app.runs(), 1u) << line;
  EXPECT_EQ(app.call(1), app.expected_command(""));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstToken,
    testing::Values(
        // The system's own search of an unquoted path with a space (Wine
        // quotes the path it found in the child's command line, Windows
        // passes the line as written), and the same first token handed
        // over with the application name, which shows it everywhere.
        first_token_case{"UnquotedPathWithSpaceSearched", false, "{install}\\launcher.exe -x", false},
        first_token_case{"UnquotedPathWithSpace", true, "{install}\\launcher.exe -x", false},
        first_token_case{"BareNameFromAnotherDirectory", true, "launcher -x", true},
        first_token_case{"BareNameWithEnding", true, "launcher.exe", true},
        first_token_case{"LeadingBlank", true, " {install}\\launcher.exe", true},
        first_token_case{"LieAboutThePath", true, "\"{decoy}\\other.exe\" -x", false}),
    [](const testing::TestParamInfo<first_token_case>& info) { return std::string(info.param.name); });

class ExitStatus : public testing::TestWithParam<std::uint32_t> {};

// Every status but 69 ends the launcher unchanged, all 32 bits of it.
TEST_P(ExitStatus, PassesUnchanged) {
  install_layout app;
  app.script("exit " + std::to_string(GetParam()) + "\n");
  test_support::process_result result = app.run();
  EXPECT_EQ(result.status, GetParam());
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(app.runs(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Statuses, ExitStatus, testing::Values(0u, 1u, 70u, 68u, 0x145u, 0xC0000005u, 0xFFFFFFFFu));

// Without a runtime the launcher ends with 1 and says why on standard
// error; standard output stays the application's alone, and empty.
TEST(Layout, MissingRuntimeGivesOneAndAReport) {
  install_layout app;
  ASSERT_TRUE(::DeleteFileW((app / L"runtime\\bin\\java.exe").c_str()));

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 1u);
  EXPECT_EQ(result.output, "");
  EXPECT_NE(result.error.find(test_support::narrow(app / L"runtime\\bin\\java.exe")), std::string::npos)
      << result.error;
}

// A missing archive is the runtime's business: it starts anyway and its
// status ends the launcher.
TEST(Layout, MissingArchiveStillRunsTheRuntime) {
  install_layout app(/*with_archive=*/false);
  app.script("out running\\n\nexit 5\n");

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 5u);
  EXPECT_EQ(result.output, "running\r\n");
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), app.expected_command(""));
}

// The form in which the launch command must name a layout path: exact in
// the ANSI code page where the path has such a form, else the short form of
// its deepest existing part (the test's own strict encoding, not the
// launcher's). Empty when neither is exact.
bool exact(const std::wstring& text, std::string& narrow) {
  BOOL used_default = FALSE;
  const bool utf8 = ::GetACP() == CP_UTF8;
  char buffer[32768];
  int length = ::WideCharToMultiByte(CP_ACP, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, text.data(),
                                     static_cast<int>(text.size()), buffer, sizeof buffer, nullptr,
                                     utf8 ? nullptr : &used_default);
  if (length <= 0 || used_default) return false;
  narrow.assign(buffer, static_cast<std::size_t>(length));
  return true;
}

std::string ansi_form(const std::wstring& path) {
  std::string narrow;
  if (exact(path, narrow)) return narrow;
  std::wstring existing = path, missing;
  wchar_t buffer[32768];
  DWORD length;
  while ((length = ::GetShortPathNameW(existing.c_str(), buffer, 32768)) == 0) {
    std::size_t cut = existing.find_last_of(L'\\');
    if (cut == std::wstring::npos) return std::string();
    missing = existing.substr(cut) + missing;
    existing = existing.substr(0, cut);
  }
  if (exact(std::wstring(buffer, length) + missing, narrow)) return narrow;
  return std::string();
}

// What the ANSI command line makes of a path outside the ANSI code page:
// the best-fit form ("Łódź" as "Lódz" in code page 1252), which may name
// another existing directory.
std::wstring best_fit_form(const std::wstring& path) {
  return test_support::widen(test_support::narrow(path));
}

struct non_ansi_case {
  const char* name;
  const wchar_t* folder;  // the installation below the scratch directory
};

void PrintTo(const non_ansi_case& c, std::ostream* out) { *out << c.name; }

class NonAnsiInstall : public testing::TestWithParam<non_ansi_case> {};

// A per-user installation below names outside the ANSI code page, started
// as Explorer starts it (CreateProcessW): the launcher starts its own
// runtime, named in the launch command through names that are exact in the
// ANSI code page (short names where the long ones have no ANSI form). A
// sibling named as the best-fit form of the path, with a runtime of its own,
// is never started.
TEST_P(NonAnsiInstall, StartsItsOwnRuntimeThroughExactNames) {
  install_layout app(true, GetParam().folder);
  write_file(app / L"flags.txt", "-Xmx64m");
  const std::wstring decoy = best_fit_form(app.base);
  const bool has_decoy = decoy != app.base && decoy.find(L'?') == std::wstring::npos;
  if (has_decoy) {
    test_support::make_directories(decoy + L"\\runtime\\bin");
    ASSERT_TRUE(::CopyFileW((app / L"runtime\\bin\\java.exe").c_str(),
                            (decoy + L"\\runtime\\bin\\java.exe").c_str(), TRUE));
    write_file(decoy + L"\\app.jar", "decoy");
  }
  const std::string runtime = ansi_form(app / L"runtime\\bin\\java.exe");
  const std::string archive = ansi_form(app / L"app.jar");
  if (runtime.empty() || archive.empty())
    GTEST_SKIP() << test_support::platform_lacks(
        "8.3 short names", "this volume gives " + test_support::narrow(app.base) +
                               " no short name that the ANSI code page can hold; the case without one is "
                               "NoShortNameIsAClearError");

  test_support::process_result result = test_support::run_process(L"\"" + (app / L"launcher.exe") + L"\" -x");

  EXPECT_EQ(result.status, 0u) << result.error;
  EXPECT_EQ(result.error, "");
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), "\"" + runtime + "\" -Xmx64m -jar \"" + archive + "\"");
  // The narrow names lead to the installation's own files.
  using test_support::final_name;
  EXPECT_EQ(final_name(test_support::widen(runtime)), final_name(app / L"runtime\\bin\\java.exe"));
  EXPECT_EQ(final_name(test_support::widen(archive)), final_name(app / L"app.jar"));
  if (has_decoy) {
    EXPECT_FALSE(test_support::file_exists(decoy + L"\\runtime\\bin\\runs.txt"))
        << "the best-fit sibling's runtime ran";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, NonAnsiInstall,
    testing::Values(non_ansi_case{"Polish", L"\u0141\u00F3d\u017A\\App"},
                    non_ansi_case{"Chinese", L"\u6F22\u5B57\\App"},
                    non_ansi_case{"BothWithSpace", L"\u0141\u00F3d\u017A\\\u6F22\u5B57 App"}),
    [](const testing::TestParamInfo<non_ansi_case>& info) { return std::string(info.param.name); });

// A missing runtime below a name outside the ANSI code page is still the
// failed start, status 1, not an error of the names: the short form is
// taken from the directories that exist.
TEST(NonAnsiInstallLayout, MissingRuntimeGivesOne) {
  install_layout app(true, L"\u0141\u00F3d\u017A");
  ASSERT_TRUE(::DeleteFileW((app / L"runtime\\bin\\java.exe").c_str()));

  test_support::process_result result = test_support::run_process(L"\"" + (app / L"launcher.exe") + L"\"");

  EXPECT_EQ(result.status, 1u) << result.error;
  EXPECT_EQ(result.output, "");
}

// Where a directory that needs a short name has none (8.3 names disabled on
// the volume, or a name that is a valid short name in the OEM code page but
// has no ANSI form), the launcher stops with the unrecoverable error, names
// the path, and starts nothing.
TEST(NonAnsiInstallLayout, NoShortNameIsAClearError) {
  // U+03A3 is a valid 8.3 name in OEM code page 437 and has no form in 1252,
  // so a volume that keeps valid short names as they are gives it none.
  install_layout app(true, L"\u03A3");
  std::string unused;
  if (exact(app / L"app.jar", unused))
    GTEST_SKIP() << "the ANSI code page " << ::GetACP() << " has an exact form of the test's directory name";
  if (!ansi_form(app / L"app.jar").empty())
    GTEST_SKIP() << test_support::platform_lacks(
        "a directory without an ANSI-exact short name",
        "Wine 8 gives every name outside ASCII a hashed 8.3 name, and so does Windows wherever 8.3 names are "
        "made (the refusal is covered by NarrowLayoutPathWith)");

  test_support::process_result result = test_support::run_process(L"\"" + (app / L"launcher.exe") + L"\"");

  EXPECT_EQ(result.status, unrecoverable_error_status);
  EXPECT_EQ(result.output, "");
  // The report is UTF-8 on a pipe, so the path shows exactly.
  char path_utf8[32768];
  const std::wstring archive = app / L"app.jar";
  int length = ::WideCharToMultiByte(CP_UTF8, 0, archive.data(), static_cast<int>(archive.size()), path_utf8,
                                     sizeof path_utf8, nullptr, nullptr);
  EXPECT_NE(result.error.find(std::string(path_utf8, static_cast<std::size_t>(length))), std::string::npos)
      << result.error;
  EXPECT_EQ(app.runs(), 0u) << "no child may start";
}

}  // namespace
