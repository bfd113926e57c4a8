#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/code_page.h"

namespace {

struct conversion_case {
  const char* name;
  unsigned ansi_code_page;
  unsigned oem_code_page;
  bool file_apis_ansi;
  narrow_conversion expected;
};

// The strict encoding names the file code page by number and takes the
// flags that WideCharToMultiByte documents for it: UTF-8 by name with
// WC_ERR_INVALID_CHARS and no "default character used" flag (the other
// flags are refused there), every other code page WC_NO_BEST_FIT_CHARS with
// that flag. The OEM code page counts only while the file APIs use it.
TEST(ChooseNarrowConversion, NamesTheFileCodePageWithItsDocumentedFlags) {
  const conversion_case cases[] = {
      {"western", 1252, 850, true, {1252, WC_NO_BEST_FIT_CHARS, true}},
      {"japanese", 932, 932, true, {932, WC_NO_BEST_FIT_CHARS, true}},
      {"utf8_ansi", CP_UTF8, 437, true, {CP_UTF8, WC_ERR_INVALID_CHARS, false}},
      {"utf8_ansi_and_oem", CP_UTF8, CP_UTF8, true, {CP_UTF8, WC_ERR_INVALID_CHARS, false}},
      {"oem_file_apis", 1252, 850, false, {850, WC_NO_BEST_FIT_CHARS, true}},
      {"oem_file_apis_utf8_ansi", CP_UTF8, 437, false, {437, WC_NO_BEST_FIT_CHARS, true}},
      {"oem_file_apis_utf8_oem", 1252, CP_UTF8, false, {CP_UTF8, WC_ERR_INVALID_CHARS, false}},
  };
  for (const conversion_case& c : cases) {
    narrow_conversion chosen = choose_narrow_conversion(c.ansi_code_page, c.oem_code_page, c.file_apis_ansi);
    EXPECT_EQ(chosen.code_page, c.expected.code_page) << c.name;
    EXPECT_EQ(chosen.flags, c.expected.flags) << c.name;
    EXPECT_EQ(chosen.ask_default_used, c.expected.ask_default_used) << c.name;
  }
}

// Every conversion chosen for this system is one the platform accepts, and
// it is strict: a character outside the code page is refused, never given a
// best-fit or default character.
TEST(EncodeExactly, RefusesCharactersOutsideTheCodePage) {
  // The CTest entry launch_code_page_932 runs this under a Japanese locale.
  if (const char* wanted = std::getenv("LAUNCHER_TEST_CODE_PAGE")) {
    ASSERT_EQ(::GetACP(), static_cast<UINT>(std::atoi(wanted))) << "the locale did not give the wanted code page";
  }
  std::string narrow;
  EXPECT_EQ(encode_exactly(L"C:\\App\\runtime\\bin\\java.exe", narrow), 0u);
  EXPECT_EQ(narrow, "C:\\App\\runtime\\bin\\java.exe");
  EXPECT_EQ(encode_exactly(L"", narrow), 0u);
  EXPECT_EQ(narrow, "");
  // An unpaired surrogate has no form in any code page, UTF-8 included.
  EXPECT_EQ(encode_exactly(L"C:\\\xD800\\app.jar", narrow), static_cast<std::uint32_t>(ERROR_NO_UNICODE_TRANSLATION));
  if (::GetACP() == 1252 || ::GetACP() == 932) {
    // U+0141 and U+017A are in neither 1252 nor 932; best fit would give "L" and "z".
    // U+6F22 U+5B57 are in 932 only.
    EXPECT_EQ(encode_exactly(L"C:\\\u0141\u00F3d\u017A\\app.jar", narrow),
              static_cast<std::uint32_t>(ERROR_NO_UNICODE_TRANSLATION))
        << "code page " << ::GetACP() << " gave [" << narrow << "]";
    EXPECT_EQ(encode_exactly(L"\u6F22\u5B57", narrow) == 0, ::GetACP() == 932) << ::GetACP();
    if (::GetACP() == 932) {
      EXPECT_EQ(narrow, "\x8A\xBF\x8E\x9A");
    }
  }
}

}  // namespace
