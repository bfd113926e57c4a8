// version_of FILE: prints FILE's version resource strings ProductName,
// ProductVersion, FileVersion and CompanyName (first translation), one
// "Key=Value" line each in UTF-8, and "icon_images=N,N,...", the sizes of
// its RT_ICON images in ascending order. Exits 1 when FILE has no version
// resource.
#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Passing -1 makes the conversion include the terminating NUL, so length counts it and pop_back
// drops it: "abc" converts to 4 bytes and leaves 3. A failed conversion gives length 0; the string
// then starts with one byte, so pop_back still has something to remove and the result is empty.
std::string utf8(const wchar_t* text) {
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length > 0 ? length : 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], length, nullptr, nullptr);
  out.pop_back();
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) {
    std::printf("no version resource: (%lu)\n", ::GetLastError());
    return 1;
  }
  std::vector<char> data(size);
  if (!::GetFileVersionInfoW(argv[1], 0, size, data.data())) return 1;
  struct translation {
    WORD language, code_page;
  }* translations = nullptr;
  UINT length = 0;
  // The pointer set here, like value in the loop below, points into data, which must stay alive
  // and unresized while they are used. A block too short for one entry exits before
  // translations[0] is read.
  if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(translation)) {
    return 1;
  }
  for (const wchar_t* key : {L"ProductName", L"ProductVersion", L"FileVersion", L"CompanyName"}) {
    wchar_t path[128];
    // Both numbers are padded to four hex digits, as the block's name requires: language 0x0409
    // with code page 1200 (0x04b0) gives 040904b0.
    std::swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language, translations[0].code_page, key);
    wchar_t* value = nullptr;
    UINT chars = 0;
    // A string the resource lacks prints no line and is not an error.
    if (::VerQueryValueW(data.data(), path, reinterpret_cast<void**>(&value), &chars)) {
      std::printf("%s=%s\n", utf8(key).c_str(), utf8(value).c_str());
    }
  }
  HMODULE module = ::LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return 1;
  std::vector<DWORD> sizes;
  ::EnumResourceNamesW(
      module, reinterpret_cast<LPCWSTR>(RT_ICON),
      [](HMODULE m, LPCWSTR type, LPWSTR name, LONG_PTR context) -> BOOL {
        // The callback captures nothing, so that it converts to a plain function pointer; the
        // vector reaches it through context.
        HRSRC found = ::FindResourceW(m, name, type);
        if (found) reinterpret_cast<std::vector<DWORD>*>(context)->push_back(::SizeofResource(m, found));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&sizes));
  std::sort(sizes.begin(), sizes.end());
  std::string list;
  // The comma goes in only once list has text, so no icons at all print "icon_images=" with
  // nothing after it.
  for (DWORD s : sizes) list += (list.empty() ? "" : ",") + std::to_string(s);
  std::printf("icon_images=%s\n", list.c_str());
  return 0;
}
