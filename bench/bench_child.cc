// The stand-in runtime of the benchmark, started by the launcher (as
// runtime\bin\java.exe, with its options from flags.txt) and by the bare
// programs with the same command line. One option says what it does:
//   --exit          exits 0 at once
//   --write MIB     writes MIB MiB of numbered 64-byte lines to standard
//                   output in 64 KiB writes, then exits 0
//   --update-once   exits 69 (update request) while a directory "update"
//                   stands beside the archive named after -jar, else 0
//   --stamped       with --update-once: appends "start <counter>" when it
//                   starts and "exit <counter>" right before it exits with
//                   69 to stamps.txt beside the archive (the performance
//                   counter, one clock for every process of the machine)
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/output_lines.h"

namespace {

int write_lines(std::uint64_t mebibytes) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  static char block[64 * 1024];
  const std::uint64_t lines_per_block = sizeof block / line_size;
  const std::uint64_t blocks = mebibytes * 1024 * 1024 / sizeof block;
  std::uint64_t index = 0;
  for (std::uint64_t b = 0; b < blocks; ++b) {
    for (std::uint64_t i = 0; i < lines_per_block; ++i) make_line(index++, block + i * line_size);
    const char* data = block;
    DWORD left = sizeof block;
    while (left > 0) {
      DWORD written = 0;
      if (!::WriteFile(out, data, left, &written, nullptr) || written == 0) return 2;
      data += written;
      left -= written;
    }
  }
  return 0;
}

void stamp(const std::string& base, const char* what) {
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  std::string line = std::string(what) + " " + std::to_string(counter.QuadPart) + "\n";
  HANDLE file = ::CreateFileA((base + "stamps.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;  // the benchmark finds the stamp missing and says so
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
}

int update_once(const char* archive, bool stamped) {
  std::string base(archive);
  std::size_t slash = base.find_last_of("\\/");
  base = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
  if (stamped) stamp(base, "start");
  DWORD attributes = ::GetFileAttributesA((base + "update").c_str());
  bool staged = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (staged && stamped) stamp(base, "exit");
  return staged ? 69 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* archive = "";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-jar") == 0) archive = argv[i + 1];
  bool stamped = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--stamped") == 0) stamped = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--exit") == 0) return 0;
    if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc) return write_lines(std::strtoull(argv[i + 1], nullptr, 10));
    if (std::strcmp(argv[i], "--update-once") == 0) return update_once(archive, stamped);
  }
  return 3;  // no known option: a broken benchmark set-up
}
