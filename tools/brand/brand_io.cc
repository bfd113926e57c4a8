#include "brand_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "windows_api.h"
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "brand_error.h"

namespace {

// Paths are UTF-8, like every text of the command line: on Windows,
// brand.exe's manifest asks for UTF-8 arguments. Every file operation
// goes through the same conversion, so that the temporary file created
// is the one renamed or removed.
std::filesystem::path native_path(const std::string& path) { return std::filesystem::u8path(path); }

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// The system's words for the errno a failed stream operation left, or
// nothing when it left none.
std::string errno_reason(int error) {
  return error == 0 ? std::string() : ": " + std::generic_category().message(error);
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

#ifdef _WIN32
std::string last_error_text(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

// The volume and file ID of an existing file; false when it does not exist.
bool file_identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  const std::wstring wide = native_path(path).wstring();
  // No access to the content is needed; FILE_FLAG_BACKUP_SEMANTICS opens
  // directories too, and every share mode keeps others undisturbed.
  HANDLE file = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    throw brand_error(path + ": cannot open it to compare it: (" + std::to_string(error) + ") " + last_error_text(error));
  }
  const BOOL got = ::GetFileInformationByHandle(file, &info);
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (!got) throw brand_error(path + ": cannot read its file ID: (" + std::to_string(error) + ") " + last_error_text(error));
  return true;
}
#else
bool file_identity(const std::string& path, struct stat& info) {
  if (::stat(path.c_str(), &info) == 0) return true;
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return false;
  throw brand_error(path + ": cannot compare it" + errno_reason(error));
}
#endif

}  // namespace

std::vector<std::uint8_t> read_file(const std::string& path, std::size_t max_bytes) {
  errno = 0;
  std::ifstream in(native_path(path), std::ios::binary);
  if (!in) throw brand_error("cannot open the file for reading" + errno_reason(errno));
  std::vector<std::uint8_t> bytes;
  char buffer[65536];
  while (in) {
    errno = 0;
    in.read(buffer, sizeof buffer);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got > max_bytes - bytes.size())
      throw brand_error("the file is larger than " + std::to_string(max_bytes >> 20) + " MiB, the most brand reads");
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  if (in.bad()) throw brand_error("cannot read the file" + errno_reason(errno));
  return bytes;
}

void write_file_replacing(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // A random name of its own in OUTPUT's folder: two runs writing into one
  // folder do not share a temporary file, and its length does not depend
  // on OUTPUT's, so an output name at the file system's limit still has
  // room beside it.
  std::random_device random;
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
  const std::string temporary_name = folder_of(path) + ".brand-" + suffix + ".tmp";
  const std::filesystem::path temporary = native_path(temporary_name);
  {
    errno = 0;
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      // Read before the message is put together, whose allocations may set it.
      const int error = errno;
      throw brand_error("cannot create the temporary file " + temporary_name + errno_reason(error));
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // close flushes: a full disk may only show here.
    out.close();
    if (!out) {
      const int error = errno;
      remove_quietly(temporary);
      throw brand_error("cannot write the temporary file " + temporary_name + errno_reason(error));
    }
  }
  // std::filesystem::rename replaces an existing file on Windows too,
  // where std::rename would fail.
  std::error_code error;
  std::filesystem::rename(temporary, native_path(path), error);
  if (error) {
    remove_quietly(temporary);
    throw brand_error("cannot rename the temporary file " + temporary_name + " over it: " + error.message());
  }
}

bool same_file(const std::string& a, const std::string& b) {
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  if (!file_identity(a, first) || !file_identity(b, second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
#else
  struct stat first {}, second {};
  if (!file_identity(a, first) || !file_identity(b, second)) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
#endif
}

std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
