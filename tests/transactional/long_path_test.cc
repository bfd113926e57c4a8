// The extended-length form of the transactional mode's paths: drive and
// UNC paths get their prefix, with the normalisation that the prefix turns
// off done first; what is already prefixed, or no full path, stays as it is.
#include "update_transaction/long_path.h"

#include <gtest/gtest.h>

namespace {

TEST(LongPathForm, Table) {
  struct example {
    const wchar_t* path;
    const wchar_t* expected;
  };
  const example examples[] = {
      {L"C:\\App", L"\\\\?\\C:\\App"},
      {L"c:\\App\\lib\\a.jar", L"\\\\?\\c:\\App\\lib\\a.jar"},
      {L"C:\\", L"\\\\?\\C:\\"},
      {L"C:\\App\\", L"\\\\?\\C:\\App"},
      {L"C:/App/lib//a.jar", L"\\\\?\\C:\\App\\lib\\a.jar"},
      {L"C:\\App\\.\\lib\\..\\update\\x", L"\\\\?\\C:\\App\\update\\x"},
      {L"C:\\..\\..\\App", L"\\\\?\\C:\\App"},
      {L"C:\\App\\name. \\x", L"\\\\?\\C:\\App\\name. \\x"},  // names kept exactly
      {L"\\\\server\\share\\App", L"\\\\?\\UNC\\server\\share\\App"},
      {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
      {L"//server/share/App/../x", L"\\\\?\\UNC\\server\\share\\x"},
      {L"\\\\server\\share\\..\\..\\App", L"\\\\?\\UNC\\server\\share\\App"},
      // Already in a long or device form: unchanged.
      {L"\\\\?\\C:\\App\\.\\x", L"\\\\?\\C:\\App\\.\\x"},
      {L"\\\\?\\UNC\\server\\share\\App", L"\\\\?\\UNC\\server\\share\\App"},
      {L"\\??\\C:\\App", L"\\??\\C:\\App"},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
      // No full path: unchanged.
      {L"", L""},
      {L"App\\x", L"App\\x"},
      {L"..\\App", L"..\\App"},
      {L"C:App", L"C:App"},
      {L"C:", L"C:"},
      {L"\\App", L"\\App"},
      {L"\\\\server", L"\\\\server"},
      {L"\\\\server\\", L"\\\\server\\"},
      {L"1:\\App", L"1:\\App"},
  };
  for (const example& e : examples) EXPECT_EQ(long_path_form(e.path), e.expected) << testing::PrintToString(std::wstring(e.path));
}

}  // namespace
