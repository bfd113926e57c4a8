#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "common/launch_error.h"
#include "launch/launch_command.h"

namespace {

// Quoting wraps the text as it is: nothing inside is escaped.
TEST(QuotePath, WrapsTheTextUnchanged) {
  EXPECT_EQ(quote_path("C:\\App\\app.jar"), "\"C:\\App\\app.jar\"");
  EXPECT_EQ(quote_path("C:\\Program Files\\App\\"), "\"C:\\Program Files\\App\\\"");
  EXPECT_EQ(quote_path(""), "\"\"");
}

// The command is the quoted runtime, one space, the flags text as read,
// " -jar " and the quoted archive, with nothing added or removed.
TEST(ComposeLaunchCommand, JoinsThePiecesExactly) {
  const std::string runtime = "C:\\App\\runtime\\bin\\java.exe";
  const std::string archive = "C:\\App\\app.jar";
  EXPECT_EQ(compose_launch_command(runtime, "-Xmx512m", archive),
            "\"C:\\App\\runtime\\bin\\java.exe\" -Xmx512m -jar \"C:\\App\\app.jar\"");
  EXPECT_EQ(compose_launch_command(runtime, "", archive),
            "\"C:\\App\\runtime\\bin\\java.exe\"  -jar \"C:\\App\\app.jar\"");
  EXPECT_EQ(compose_launch_command(runtime, "-Xmx512m\n-Dfoo=1\n", archive),
            "\"C:\\App\\runtime\\bin\\java.exe\" -Xmx512m\n-Dfoo=1\n -jar \"C:\\App\\app.jar\"");
  EXPECT_EQ(compose_launch_command("runtime\\bin\\java.exe", " \xEF\xBB\xBF\t", "app.jar"),
            "\"runtime\\bin\\java.exe\"  \xEF\xBB\xBF\t -jar \"app.jar\"");
}

// The wide layout paths reach the command in the ANSI code page, byte for
// byte, around the flags text.
TEST(BuildLaunchCommand, EncodesBothPathsInTheAnsiCodePage) {
  if (::GetACP() != 1252) GTEST_SKIP() << "the expected bytes are those of code page 1252, this is " << ::GetACP();
  EXPECT_EQ(build_launch_command(L"C:\\\u00C4pp\\runtime\\bin\\java.exe", "-Xmx512m", L"C:\\\u00C4pp\\app.jar"),
            "\"C:\\\xC4pp\\runtime\\bin\\java.exe\" -Xmx512m -jar \"C:\\\xC4pp\\app.jar\"");
}

// A path with a character the code page cannot hold exactly is refused with
// ERROR_NO_UNICODE_TRANSLATION instead of being sent with a best-fit
// replacement ("L" for U+0141), and the error names that path.
TEST(BuildLaunchCommand, RefusesAPathWithoutAnExactForm) {
  if (::GetACP() != 1252) GTEST_SKIP() << "U+0141 is known to lack a form only in code page 1252, this is " << ::GetACP();
  const std::wstring bad_runtime = L"C:\\\u0141\\runtime\\bin\\java.exe";
  const std::wstring bad_archive = L"C:\\\u0141\\app.jar";
  try {
    build_launch_command(bad_runtime, "", L"C:\\App\\app.jar");
    FAIL() << "no error for the runtime path";
  } catch (const launch_error& error) {
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(error.path, bad_runtime);
  }
  try {
    build_launch_command(L"C:\\App\\runtime\\bin\\java.exe", "", bad_archive);
    FAIL() << "no error for the archive path";
  } catch (const launch_error& error) {
    EXPECT_EQ(error.code, static_cast<std::uint32_t>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(error.path, bad_archive);
  }
}

}  // namespace
