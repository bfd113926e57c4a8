/*
 * Gives tests scratch directories, file helpers, captured program runs and probes for what the
 * platform can do with links. A scratch_directory creates a folder of its own under the temporary
 * folder and removes it with remove_all, which deletes links without entering them. Both
 * run_process overloads go through run_captured, which reads the two output pipes while the
 * program runs and bounds each wait. The link and junction probes try the real operation in a
 * scratch directory once and keep the answer for the rest of the process.
 */
#include "test_support.h"

#include "bounded_waits.h"

#include <gtest/gtest.h>

#include <winioctl.h>

#include <cstring>
#include <vector>

namespace test_support {

namespace {

std::wstring join(const std::wstring& directory, const std::wstring& name) {
  if (directory.empty()) return name;
  if (directory.back() == L'\\' || directory.back() == L'/') return directory + name;
  return directory + L"\\" + name;
}

// C:\a\b gives C:\a, and C:\a gives C:. A path without a separator gives an empty string, which
// ends the recursion in make_directories.
std::wstring parent_of(const std::wstring& path) {
  std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// The tag has a meaning only when the reparse attribute is set, so the attribute is tested first.
// Reparse points with other tags do not count here.
bool is_real_link(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

}  // namespace

namespace {

// The temporary folder in long names: on Windows it often comes as 8.3 names
// (C:\Users\RUNNER~1\...), while the launcher derives every path from final,
// long names; tests that compare the two need the same form on both sides.
std::wstring temporary_folder() {
  wchar_t temp[MAX_PATH + 1];
  DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  std::wstring folder(temp, length);
  std::vector<wchar_t> long_name(32768);
  DWORD long_length = ::GetLongPathNameW(folder.c_str(), long_name.data(), static_cast<DWORD>(long_name.size()));
  // The call returns 0 on failure and the needed size when the buffer is too small; in both cases
  // the folder keeps the name it came with.
  if (long_length > 0 && long_length < long_name.size()) folder.assign(long_name.data(), long_length);
  return folder;
}

}  // namespace

scratch_directory::scratch_directory() : scratch_directory(temporary_folder()) {}

// Names are made of the process id and a counter, such as launcher-test-4120-1 and then
// launcher-test-4120-2, so test programs running side by side do not collide. A folder left by an
// earlier process with the same id just moves the counter on. After another error `path` stays
// empty and the test has failed.
scratch_directory::scratch_directory(const std::wstring& root) {
  static unsigned counter = 0;
  for (;;) {
    std::wstring candidate = join(root, L"launcher-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                            std::to_wstring(++counter));
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path = candidate;
      return;
    }
    DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot create a scratch directory in " << narrow(root) << ", error " << code;
      return;
    }
  }
}

scratch_directory::~scratch_directory() {
  // An empty path means that no directory was created, so there is nothing to remove.
  if (!path.empty()) remove_all(path);
}

std::wstring scratch_directory::operator/(const std::wstring& relative) const {
  std::wstring result = join(path, relative);
  for (wchar_t& c : result)
    if (c == L'/') c = L'\\';
  return result;
}

// Climbs to the nearest existing directory, then creates the missing levels on the way back. The
// result of a creation is not checked here; in write_file a parent that is still missing shows up
// when the file is opened.
void make_directories(const std::wstring& path) {
  if (path.empty() || directory_exists(path)) return;
  make_directories(parent_of(path));
  ::CreateDirectoryW(path.c_str(), nullptr);
}

// Replaces whatever the file held before. It returns nothing because the ASSERT macros can only be
// used in void functions, so a caller learns of a failure through the test's state.
void write_file(const std::wstring& path, const std::string& bytes) {
  make_directories(parent_of(path));
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD code = ::GetLastError();
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "create " << narrow(path) << " error " << code;
  DWORD written = 0;
  // With no bytes nothing is written and `written` stays 0, which equals the size checked below.
  BOOL ok = bytes.empty() || ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  ASSERT_TRUE(ok && written == bytes.size()) << "write " << narrow(path);
}

// For files that must be there: a file that cannot be opened fails the test and gives an empty
// string.
std::string read_file(const std::wstring& path) {
  std::string bytes;
  if (!read_file(path, &bytes)) {
    DWORD code = ::GetLastError();
    ADD_FAILURE() << "open " << narrow(path) << " error " << code;
  }
  return bytes;
}

bool read_file(const std::wstring& path, std::string* bytes) {
  // Sharing everything lets a test read a file that another process still holds open for writing,
  // as long as that process shares reading.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // On this path *bytes keeps its old content; it is cleared only once the file is open.
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->clear();
  char chunk[65536];
  DWORD got = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes->append(chunk, got);
  ::CloseHandle(file);
  return true;
}

bool file_exists(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool directory_exists(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // for a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Removes a file, a link or a whole tree, children before their directory because RemoveDirectoryW
// takes only empty ones. A missing path is no error, and failed deletions are not reported, so a
// caller that depends on the removal has to check for itself.
void remove_all(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW refuses read-only files, so the flag goes first.
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::DeleteFileW(path.c_str());
    return;
  }
  // When the path itself is a directory link, its content belongs to the target: the listing is
  // skipped and the RemoveDirectoryW at the end removes just the link.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW entry;
    HANDLE find = ::FindFirstFileW(join(path, L"*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = entry.cFileName;
        // These two entries name the directory itself and its parent; following them would recurse
        // without end or leave the tree. In this do-while loop, continue still runs FindNextFileW.
        if (name == L"." || name == L"..") continue;
        std::wstring child = join(path, name);
        // For an entry with the reparse attribute, dwReserved0 holds the reparse tag.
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

// Opens the path, following links, and asks the system for the name of what was reached. Access 0
// is enough for that question, and FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory. A
// path that cannot be opened fails the test and comes back unchanged.
std::wstring final_name(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    ADD_FAILURE() << "open " << narrow(path) << " error " << code;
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

// A null module stands for the running executable, so this is the folder of the test program
// itself.
std::wstring bin_directory() {
  std::vector<wchar_t> buffer(32768);
  DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return parent_of(std::wstring(buffer.data(), length));
}

// Asks for the length first, because one wide character may need several bytes in the ANSI code
// page. The explicit input length keeps a terminating NUL out of the result. Empty text returns
// early, since the conversion treats a length of 0 as an error.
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

// How long one run of a program that a test starts may take, and how long
// its outputs may stay open after it ended (a grandchild may hold them; under
// Wine, a helper of the platform's that inherited them was measured holding
// them for up to a minute under load).
constexpr DWORD program_bound_ms = 120000;
constexpr DWORD output_end_bound_ms = 240000;

// No standard input is set, so the child gets a null handle for it. An empty directory means that
// the child starts in this process's current one.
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

// The wide overload hands the command line and directory over without a code page conversion, so
// characters outside the ANSI code page survive.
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

// The overloads let the template below put either kind of command line into its messages.
std::string describe(const std::string& command_line) { return command_line; }
std::string describe(const std::wstring& command_line) { return narrow(command_line); }

// Text is std::string or std::wstring, and the overloads of start and describe follow from it. The
// readers must be running before the wait: a program that fills a pipe nobody reads would block
// and never end.
template <typename Text>
process_result run_captured(const Text& command_line, const std::wstring& directory) {
  // Declared before the readers, whose sinks append to it, so that it outlives them.
  process_result result;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read, out_write, err_read, err_write;
  ::CreatePipe(&out_read, &out_write, &inherit, 0);
  ::CreatePipe(&err_read, &err_write, &inherit, 0);
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  PROCESS_INFORMATION child{};
  bool started = start(command_line, directory, out_write, err_write, &child);
  // Makes the same single second attempt as start_with_handles, and only for this error.
  if (!started && ::GetLastError() == ERROR_INTERNAL_ERROR)
    started = start(command_line, directory, out_write, err_write, &child);
  // Kept for the message, as the calls in between may change the last error.
  DWORD start_error = ::GetLastError();
  // Our copies of the write ends go now, or the reads would never end.
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  // The readers are made even after a failed start. Both write ends are closed by then, so they
  // find the end of their pipes straight away.
  pipe_reader output(out_read, [&result](const char* data, std::size_t size) { result.output.append(data, size); });
  pipe_reader error(err_read, [&result](const char* data, std::size_t size) { result.error.append(data, size); });
  if (!started) {
    ADD_FAILURE() << "cannot start [" << describe(command_line) << "], error " << start_error;
    return result;
  }
  ::CloseHandle(child.hThread);
  if (::WaitForSingleObject(child.hProcess, program_bound_ms) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "[" << describe(command_line) << "] did not end within " << program_bound_ms << " ms; ending it";
    end_process(child.hProcess, "[" + describe(command_line) + "]");
  }
  DWORD status = 0;
  if (!::GetExitCodeProcess(child.hProcess, &status)) {
    DWORD code = ::GetLastError();
    ADD_FAILURE() << "cannot read the exit status of [" << describe(command_line) << "], error " << code;
  }
  result.status = status;
  ::CloseHandle(child.hProcess);
  // The streams are finished in turn, each with its own bound. If the first does not end in time,
  // the || leaves the second unasked and one failure covers both.
  if (!output.finish(output_end_bound_ms) || !error.finish(output_end_bound_ms))
    ADD_FAILURE() << "the outputs of [" << describe(command_line) << "] did not end within " << output_end_bound_ms
                  << " ms of its end: a process it left behind still holds a pipe";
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
    "platform lacks real symbolic links: this platform does not keep a link's target when the link is deleted "
    "(Wine 8 follows links on delete), so a link test would damage its own fixtures";

DWORD set_junction_target(HANDLE directory, const std::wstring& target) {
  // The mount point layout of REPARSE_DATA_BUFFER (a driver-kit type): the
  // NT form of the target, then its printable form, each NUL-terminated.
  const std::wstring substitute = L"\\??\\" + target;
  const WORD substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD print_bytes = static_cast<WORD>(target.size() * sizeof(wchar_t));
  const WORD path_bytes = static_cast<WORD>(substitute_bytes + print_bytes + 2 * sizeof(wchar_t));
  // Eight bytes of header (tag, length, reserved) and eight for the four offsets and lengths come
  // before the names. The vector starts zeroed, which leaves the reserved word at offset 6 at 0.
  std::vector<unsigned char> buffer(8 + 8 + path_bytes);
  auto put_word = [&](std::size_t at, WORD value) { std::memcpy(&buffer[at], &value, sizeof value); };
  DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(&buffer[0], &tag, sizeof tag);
  // Counts what follows the eight-byte header: 36 of the 44 bytes in the C:\t example.
  put_word(4, static_cast<WORD>(8 + path_bytes));                       // ReparseDataLength
  put_word(8, 0);                                                       // SubstituteNameOffset
  put_word(10, substitute_bytes);                                       // SubstituteNameLength
  // The offset counts from the start of the names and steps over the first NUL: 16 + 2 = 18 in the
  // example, hence byte 34 of the buffer.
  put_word(12, static_cast<WORD>(substitute_bytes + sizeof(wchar_t)));  // PrintNameOffset
  put_word(14, print_bytes);                                            // PrintNameLength
  std::memcpy(&buffer[16], substitute.c_str(), substitute_bytes + sizeof(wchar_t));
  std::memcpy(&buffer[16 + substitute_bytes + sizeof(wchar_t)], target.c_str(), print_bytes + sizeof(wchar_t));

  DWORD returned = 0;
  BOOL ok = ::DeviceIoControl(directory, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                              nullptr, 0, &returned, nullptr);
  return ok ? 0 : ::GetLastError();
}

// A junction starts as an ordinary empty directory, which then gets its reparse data. Returns 0 or
// the error of the step that failed.
DWORD create_junction(const std::wstring& link, const std::wstring& target) {
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return ::GetLastError();
  // FILE_FLAG_BACKUP_SEMANTICS allows a directory to be opened, and FILE_FLAG_OPEN_REPARSE_POINT
  // opens the entry itself, not what it may point to.
  HANDLE handle = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
  DWORD code = set_junction_target(handle, target);
  ::CloseHandle(handle);
  return code;
}

const char* const junctions_unsupported_reason =
    "platform lacks real junctions: this platform does not create a junction that is listed as a mount point "
    "and leaves its target when it is removed (Wine 8 has no reparse points), so a junction test would "
    "damage its own fixtures";

bool junctions_supported() {
  // -1 means not probed yet, 0 no and 1 yes, so the disk is touched on the first call only.
  static int known = -1;
  if (known >= 0) return known == 1;
  scratch_directory scratch;
  std::wstring target = scratch / L"target";
  std::wstring link = scratch / L"junction";
  make_directories(target);
  write_file(target + L"\\canary", "canary");
  bool ok = create_junction(link, target) == 0;
  if (ok) {
    WIN32_FIND_DATAW entry;
    // Without a wildcard the search describes the link itself, with its tag in dwReserved0.
    HANDLE find = ::FindFirstFileW(link.c_str(), &entry);
    ok = find != INVALID_HANDLE_VALUE && (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         entry.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
  }
  // The order matters: the link is removed first, and only then does the canary show whether the
  // target survived.
  if (ok) ok = ::RemoveDirectoryW(link.c_str()) && file_exists(target + L"\\canary");
  known = ok ? 1 : 0;
  return ok;
}

// Builds a skip reason that starts like the fixed ones above: "links" and "why" give "platform
// lacks links: why".
std::string platform_lacks(const std::string& capability, const std::string& why) {
  return "platform lacks " + capability + ": " + why;
}

std::wstring fat_directory() {
  std::vector<wchar_t> buffer(32768);
  DWORD length = ::GetEnvironmentVariableW(fat_directory_variable, buffer.data(), static_cast<DWORD>(buffer.size()));
  // 0 means unset or empty, and a value that does not fit gives the needed size instead; both
  // count as no directory.
  if (length == 0 || length >= buffer.size()) return std::wstring();
  return std::wstring(buffer.data(), length);
}

// Probes in the same way as junctions_supported, with an answer of its own. A refused creation,
// for example for want of the privilege, also counts as unsupported.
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
    // The attribute alone does not tell a symbolic link from other reparse points, so the tag has
    // to match too.
    ok = find != INVALID_HANDLE_VALUE && entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
  }
  if (ok) ok = ::RemoveDirectoryW(link.c_str()) && file_exists(target + L"\\canary");
  known = ok ? 1 : 0;
  return ok;
}

}  // namespace test_support
