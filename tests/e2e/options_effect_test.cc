// What the options carried in the launcher executable do to a real run:
// with forward-arguments on, the launcher's own arguments follow the
// archive path; with expand-appdir on, $APPDIR in flags.txt becomes the
// base directory. Each case runs only when the launcher under test carries
// that option on (a branded copy, see tests/brand/).
#include <gtest/gtest.h>

#include "install_layout.h"
#include "test_support.h"

namespace {

using e2e::install_layout;

// The options resource of the installed launcher as text (empty when it has
// none), read by loading the executable as data.
std::string options_text(const install_layout& app) {
  std::wstring path = app / L"launcher.exe";
  HMODULE module =
      ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return std::string();
  std::string text;
  HRSRC found = ::FindResourceExW(module, MAKEINTRESOURCEW(10), L"LAUNCHER_OPTIONS",
                                  MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  if (found != nullptr) {
    const char* data = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
    if (data != nullptr) text.assign(data, ::SizeofResource(module, found));
  }
  ::FreeLibrary(module);
  return text;
}

// Skips the current test unless option `name` is on in the launcher under
// test.
#define REQUIRE_OPTION_EFFECT(app, name)                                                                       \
  do {                                                                                                         \
    if (options_text(app).find("\n" name "=on\n") == std::string::npos)                                        \
      GTEST_SKIP() << "the launcher under test carries " name "=off (a branded copy with it on runs this case)"; \
  } while (false)

// The launcher's arguments reach the application after the archive path,
// each one whole.
TEST(OptionEffect, ForwardArgumentsFollowTheArchive) {
  install_layout app;
  REQUIRE_OPTION_EFFECT(app, "forward-arguments");

  test_support::process_result result = app.run(" first \"with space\"");

  EXPECT_EQ(result.status, 0u) << result.error;
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), app.expected_command("") + " first \"with space\"");
}

// $APPDIR in flags.txt stands for the base directory.
TEST(OptionEffect, ExpandAppdirNamesTheBaseDirectory) {
  install_layout app;
  REQUIRE_OPTION_EFFECT(app, "expand-appdir");
  test_support::write_file(app / L"flags.txt", "\"-Dapp.home=$APPDIR\\data\"");

  test_support::process_result result = app.run();

  EXPECT_EQ(result.status, 0u) << result.error;
  ASSERT_EQ(app.runs(), 1u);
  EXPECT_EQ(app.call(1), app.expected_command("\"-Dapp.home=" + test_support::narrow(app.base) + "\\data\""));
}

}  // namespace
