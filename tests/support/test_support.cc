#include "test_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace test_support {

namespace {

std::wstring join(const std::wstring& directory, const std::wstring& name) {
  if (directory.empty()) return name;
  if (directory.back() == L'\\' || directory.back() == L'/') return directory + name;
  return directory + L"\\" + name;
}

std::wstring parent_of(const std::wstring& path) {
  std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

bool is_real_link(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

}  // namespace

scratch_directory::scratch_directory() {
  wchar_t temp[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  static unsigned counter = 0;
  for (;;) {
    std::wstring candidate = std::wstring(temp, length) + L"launcher-test-" +
                             std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path = candidate;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot create a scratch directory, error " << ::GetLastError();
      return;
    }
  }
}

scratch_directory::~scratch_directory() {
  if (!path.empty()) remove_all(path);
}

std::wstring scratch_directory::operator/(const std::wstring& relative) const {
  std::wstring result = join(path, relative);
  for (wchar_t& c : result)
    if (c == L'/') c = L'\\';
  return result;
}

void make_directories(const std::wstring& path) {
  if (path.empty() || directory_exists(path)) return;
  make_directories(parent_of(path));
  ::CreateDirectoryW(path.c_str(), nullptr);
}

void write_file(const std::wstring& path, const std::string& bytes) {
  make_directories(parent_of(path));
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "create " << narrow(path) << " error " << ::GetLastError();
  DWORD written = 0;
  BOOL ok = bytes.empty() || ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  ASSERT_TRUE(ok && written == bytes.size()) << "write " << narrow(path);
}

std::string read_file(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "open " << narrow(path) << " error " << ::GetLastError();
    return std::string();
  }
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  ::CloseHandle(file);
  return bytes;
}

bool file_exists(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool directory_exists(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void remove_all(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::DeleteFileW(path.c_str());
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW(join(path, L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring child = join(path, name);
        if (is_real_link(entry.dwFileAttributes, entry.dwReserved0) ||
            (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
          // Never descend into a link (nor into what Wine lists as one).
          if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ::RemoveDirectoryW(child.c_str());
          else
            ::DeleteFileW(child.c_str());
          continue;
        }
        remove_all(child);
      } while (::FindNextFileW(find, &entry));
      ::FindClose(find);
    }
  }
  ::RemoveDirectoryW(path.c_str());
}

std::wstring final_name(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "open " << narrow(path) << " error " << ::GetLastError();
    return path;
  }
  std::vector<wchar_t> buffer(32768);
  DWORD length = ::GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(handle);
  std::wstring name(buffer.data(), length);
  if (name.compare(0, 4, L"\\\\?\\") == 0) name.erase(0, 4);
  return name;
}

std::wstring bin_directory() {
  std::vector<wchar_t> buffer(32768);
  DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return parent_of(std::wstring(buffer.data(), length));
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int length = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                        nullptr);
  return result;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(), length);
  return result;
}

namespace {

void drain(HANDLE read_end, std::string* into) {
  char chunk[65536];
  DWORD got = 0;
  while (::ReadFile(read_end, chunk, sizeof chunk, &got, nullptr)) into->append(chunk, got);
}

bool start(const std::string& command_line, const std::wstring& directory, HANDLE out, HANDLE err,
           PROCESS_INFORMATION* child) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  std::string cwd = narrow(directory);
  return ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          directory.empty() ? nullptr : cwd.c_str(), &startup, child) != 0;
}

bool start(const std::wstring& command_line, const std::wstring& directory, HANDLE out, HANDLE err,
           PROCESS_INFORMATION* child) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::vector<wchar_t> line(command_line.begin(), command_line.end());
  line.push_back(L'\0');
  return ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          directory.empty() ? nullptr : directory.c_str(), &startup, child) != 0;
}

std::string describe(const std::string& command_line) { return command_line; }
std::string describe(const std::wstring& command_line) { return narrow(command_line); }

template <typename Text>
process_result run_captured(const Text& command_line, const std::wstring& directory) {
  process_result result;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  ::CreatePipe(&out_read, &out_write, &inherit, 0);
  ::CreatePipe(&err_read, &err_write, &inherit, 0);
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  PROCESS_INFORMATION child{};
  bool started = start(command_line, directory, out_write, err_write, &child);
  if (!started && ::GetLastError() == ERROR_INTERNAL_ERROR)
    started = start(command_line, directory, out_write, err_write, &child);
  DWORD start_error = ::GetLastError();
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (started) {
    std::thread error_reader(drain, err_read, &result.error);
    drain(out_read, &result.output);
    error_reader.join();
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(child.hProcess, &status);
    result.status = status;
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
  }
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  if (!started) ADD_FAILURE() << "cannot start [" << describe(command_line) << "], error " << start_error;
  return result;
}

}  // namespace

process_result run_process(const std::string& command_line, const std::wstring& directory) {
  return run_captured(command_line, directory);
}

process_result run_process(const std::wstring& command_line, const std::wstring& directory) {
  return run_captured(command_line, directory);
}

const char* const links_unsupported_reason =
    "this platform does not keep a link's target when the link is deleted (Wine 8 follows links on delete), "
    "so a link test would damage its own fixtures";

bool links_supported() {
  static int known = -1;
  if (known >= 0) return known == 1;
  scratch_directory scratch;
  std::wstring target = scratch / L"target";
  std::wstring link = scratch / L"link";
  make_directories(target);
  write_file(target + L"\\canary", "canary");
  bool ok = ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                  SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* ALLOW_UNPRIVILEGED_CREATE */) != 0;
  if (ok) {
    DWORD attributes = ::GetFileAttributesW(link.c_str());
    ok = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  if (ok) {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW(link.c_str(), &entry);
    ok = find != INVALID_HANDLE_VALUE && entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
  }
  if (ok) ok = ::RemoveDirectoryW(link.c_str()) && file_exists(target + L"\\canary");
  known = ok ? 1 : 0;
  return ok;
}

}  // namespace test_support
