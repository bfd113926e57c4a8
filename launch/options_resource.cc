#include "launch/options_resource.h"

std::string read_options_resource(HMODULE module) {
  // Resources of the module itself need no freeing: LoadResource returns a
  // pointer into the mapped image.
  HRSRC found = ::FindResourceW(module, options_resource_name, MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return std::string();
  DWORD size = ::SizeofResource(module, found);
  HGLOBAL loaded = ::LoadResource(module, found);
  if (loaded == nullptr || size == 0) return std::string();
  const char* bytes = static_cast<const char*>(::LockResource(loaded));
  if (bytes == nullptr) return std::string();
  // A text longer than the format allows reads as all off; one byte past the
  // limit is enough to tell.
  if (size > launcher_options_max_size + 1) size = launcher_options_max_size + 1;
  return std::string(bytes, size);
}

launcher_options read_launcher_options() { return parse_launcher_options(read_options_resource(nullptr)); }
