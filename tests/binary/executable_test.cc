// The built launcher executable itself: what kind of image it is, which
// DLLs it needs, and the icon and manifest it carries. By default the
// build's launcher; `binary_tests [gtest options] FILE.exe` checks another
// file (a branded copy) instead.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

std::wstring file_under_test;

std::wstring launcher_path() {
  return file_under_test.empty() ? test_support::bin_directory() + L"\\" LAUNCHER_FILE_NAME : file_under_test;
}

// The executable's bytes with the headers located: enough to read the
// import table as the loader would.
struct pe_image {
  std::string bytes;
  const IMAGE_NT_HEADERS64* nt = nullptr;

  // File offset of a relative virtual address, or 0 when no section has it.
  std::size_t offset_of(DWORD rva) const {
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
      DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
      if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size)
        return rva - section->VirtualAddress + section->PointerToRawData;
    }
    return 0;
  }
  std::string string_at(DWORD rva) const {
    std::size_t at = offset_of(rva);
    return at == 0 ? std::string() : std::string(bytes.c_str() + at);
  }
};

pe_image read_image() {
  pe_image image;
  image.bytes = test_support::read_file(launcher_path());
  if (image.bytes.size() < sizeof(IMAGE_DOS_HEADER)) return image;
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.bytes.data());
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 ||
      static_cast<std::size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > image.bytes.size())
    return image;
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.bytes.data() + dos->e_lfanew);
  if (nt->Signature == IMAGE_NT_SIGNATURE) image.nt = nt;
  return image;
}

// The DLL names of one import directory (ordinary or delay-load), lower case.
std::vector<std::string> imported_dlls(const pe_image& image) {
  std::vector<std::string> names;
  const IMAGE_DATA_DIRECTORY& directory = image.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::size_t at = image.offset_of(directory.VirtualAddress);
  for (; at != 0 && at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= image.bytes.size();
       at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR entry;
    std::memcpy(&entry, image.bytes.data() + at, sizeof entry);
    if (entry.Name == 0) break;
    std::string name = image.string_at(entry.Name);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    names.push_back(name);
  }
  return names;
}

bool is_system_dll(const std::string& name) {
  // advapi32 holds the security calls of the single-instance option (the
  // user's SID, the pipes' descriptors); like the others it is a KnownDLL.
  static const char* const system[] = {"kernel32.dll", "user32.dll", "advapi32.dll", "msvcrt.dll", "ntdll.dll",
                                       "ucrtbase.dll"};
  for (const char* known : system)
    if (name == known) return true;
  return name.compare(0, 11, "api-ms-win-") == 0;  // the system's API sets (a native build's C runtime)
}

// A 64-bit image of the GUI subsystem, so that starting it opens no console.
TEST(Executable, IsAGuiSubsystemX64Image) {
  pe_image image = read_image();
  ASSERT_NE(image.nt, nullptr) << "not a PE image";
  EXPECT_EQ(image.nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(image.nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(image.nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(image.nt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
}

// One file with no DLL of its own beside it: every import is a system DLL
// (no C++ runtime or threads DLL), kernel32 among them, and nothing is
// delay-loaded.
TEST(Executable, ImportsOnlySystemDlls) {
  pe_image image = read_image();
  ASSERT_NE(image.nt, nullptr) << "not a PE image";
  std::vector<std::string> dlls = imported_dlls(image);
  EXPECT_NE(std::find(dlls.begin(), dlls.end(), "kernel32.dll"), dlls.end());
  for (const std::string& dll : dlls) EXPECT_TRUE(is_system_dll(dll)) << dll << " is no system DLL";
  EXPECT_EQ(image.nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress, 0u);
}

// The executable's resources, loaded as data (nothing of it runs).
struct resource_module {
  HMODULE module = ::LoadLibraryExW(launcher_path().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ~resource_module() {
    if (module != nullptr) ::FreeLibrary(module);
  }
  std::string bytes(LPCWSTR type, LPCWSTR name) const {
    HRSRC found = ::FindResourceW(module, name, type);
    if (found == nullptr) return std::string();
    HGLOBAL loaded = ::LoadResource(module, found);
    const char* data = static_cast<const char*>(::LockResource(loaded));
    return data == nullptr ? std::string() : std::string(data, ::SizeofResource(module, found));
  }
};

BOOL CALLBACK collect_name(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
  reinterpret_cast<std::vector<ULONG_PTR>*>(names)->push_back(reinterpret_cast<ULONG_PTR>(name));
  return TRUE;
}

std::vector<ULONG_PTR> resource_ids(const resource_module& r, LPCWSTR type) {
  std::vector<ULONG_PTR> ids;
  ::EnumResourceNamesW(r.module, type, collect_name, reinterpret_cast<LONG_PTR>(&ids));
  return ids;
}

#pragma pack(push, 2)
struct icon_group_header {
  WORD reserved, type, count;
};
struct icon_group_entry {
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD size;
  WORD id;
};
#pragma pack(pop)

// Exactly one application icon, and every image it lists is there.
TEST(Executable, CarriesOneIconGroupWithItsImages) {
  resource_module r;
  ASSERT_NE(r.module, nullptr) << "error " << ::GetLastError();
  std::vector<ULONG_PTR> groups = resource_ids(r, RT_GROUP_ICON);
  ASSERT_EQ(groups.size(), 1u);

  std::string group = r.bytes(RT_GROUP_ICON, reinterpret_cast<LPCWSTR>(groups[0]));
  ASSERT_GE(group.size(), sizeof(icon_group_header));
  icon_group_header header;
  std::memcpy(&header, group.data(), sizeof header);
  EXPECT_EQ(header.type, 1) << "an icon, not a cursor";
  ASSERT_GE(header.count, 1);
  ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(icon_group_entry));
  for (WORD i = 0; i < header.count; ++i) {
    icon_group_entry entry;
    std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
    std::string image = r.bytes(RT_ICON, MAKEINTRESOURCEW(entry.id));
    EXPECT_EQ(image.size(), entry.size) << "icon image " << entry.id;
  }
}

// The attribute `name` of the first element `element` in an XML text, or
// empty. Enough for a manifest that this build writes.
std::string attribute(const std::string& xml, const std::string& element, const std::string& name) {
  std::size_t start = xml.find("<" + element);
  if (start == std::string::npos) return std::string();
  std::size_t end = xml.find('>', start);
  std::string tag = xml.substr(start, end - start);
  std::size_t at = tag.find(" " + name + "=");
  if (at == std::string::npos) return std::string();
  at += name.size() + 2;
  char quote = tag[at];
  return tag.substr(at + 1, tag.find(quote, at + 1) - at - 1);
}

// One manifest, the one the loader reads for a process (id 1): it asks
// for no elevation and declares the launcher long-path aware.
TEST(Executable, ManifestAsksForAsInvokerAndLongPaths) {
  resource_module r;
  ASSERT_NE(r.module, nullptr) << "error " << ::GetLastError();
  std::vector<ULONG_PTR> manifests = resource_ids(r, RT_MANIFEST);
  ASSERT_EQ(manifests.size(), 1u);
  EXPECT_EQ(manifests[0], reinterpret_cast<ULONG_PTR>(CREATEPROCESS_MANIFEST_RESOURCE_ID));

  std::string manifest = r.bytes(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
  EXPECT_EQ(attribute(manifest, "requestedExecutionLevel", "level"), "asInvoker") << manifest;
  EXPECT_EQ(attribute(manifest, "requestedExecutionLevel", "uiAccess"), "false") << manifest;
  std::size_t long_path = manifest.find("<longPathAware");
  ASSERT_NE(long_path, std::string::npos) << manifest;
  std::size_t value = manifest.find('>', long_path) + 1;
  EXPECT_EQ(manifest.substr(value, manifest.find('<', value) - value), "true") << manifest;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);  // removes the options it knows
  if (argc > 2) {
    std::fprintf(stderr, "usage: binary_tests [gtest options] [FILE.exe]\n");
    return 2;
  }
  if (argc == 2) file_under_test = test_support::widen(argv[1]);
  return RUN_ALL_TESTS();
}
