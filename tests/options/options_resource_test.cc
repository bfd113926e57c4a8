// The options resource as the build embeds it: canonical text, language
// neutral, with the values each launcher was configured with.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "formats/launcher_options.h"
#include "launch/options_resource.h"
#include "test_support.h"

namespace {

// A built executable loaded for its resources only.
struct resource_module {
  HMODULE module = nullptr;
  explicit resource_module(const std::wstring& file) {
    module = ::LoadLibraryExW((test_support::bin_directory() + L"\\" + file).c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  ~resource_module() {
    if (module != nullptr) ::FreeLibrary(module);
  }
};

BOOL CALLBACK collect_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR list) {
  reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
  return TRUE;
}

struct embedded_case {
  const wchar_t* file;
  launcher_options options;
};

TEST(OptionsResource, IsEmbeddedCanonicalAndLanguageNeutral) {
  const embedded_case cases[] = {
      {LAUNCHER_FILE_NAME,
       {DEFAULT_FORWARD_ARGUMENTS != 0, DEFAULT_FAILURE_DIALOG != 0, DEFAULT_EXPAND_APPDIR != 0,
        DEFAULT_TRANSACTIONAL_UPDATE != 0, DEFAULT_USER_FLAGS != 0, DEFAULT_APP_ID, DEFAULT_SINGLE_INSTANCE != 0}},
      // Without single-instance: its tests that start the same launcher at once would meet
      // each other's instances.
      {L"launcher_all_options.exe", {true, true, true, false, false, "Example.Launcher.AllOptions"}},
      {L"launcher_all_options_console.exe", {true, true, true, false, false, "Example.Launcher.AllOptions"}},
      {L"launcher_desktop.exe", {false, false, true, false, true, "Example.Launcher.Desktop"}},
  };
  for (const embedded_case& c : cases) {
    SCOPED_TRACE(test_support::narrow(c.file));
    resource_module image(c.file);
    ASSERT_NE(image.module, nullptr) << "error " << ::GetLastError();
    EXPECT_EQ(read_options_resource(image.module), canonical_launcher_options(c.options));

    std::vector<WORD> languages;
    ::EnumResourceLanguagesW(image.module, MAKEINTRESOURCEW(10), options_resource_name, collect_language,
                             reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(languages, std::vector<WORD>{0}) << "one resource, LANG_NEUTRAL/SUBLANG_NEUTRAL";
  }
}

// A module without the resource reads as empty text, which is all off.
TEST(OptionsResource, MissingResourceIsEmpty) {
  resource_module image(L"stand_in_java.exe");
  ASSERT_NE(image.module, nullptr);
  EXPECT_EQ(read_options_resource(image.module), "");
}

}  // namespace
