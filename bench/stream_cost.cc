// The launcher's own share of the relay, measured inside one process and
// so free of the pipe's and the scheduler's noise:
//  1. allocations: the launcher's relay_output copies a pipe fed by a
//     writer thread into its output stream; every operator new during the
//     relay is counted, and any is a failure (nothing may be allocated per
//     chunk);
//  2. cost: the same lines, in 4096-byte chunks as a pipe delivers them,
//     written to a file through the launcher's output stream (text mode,
//     4096 bytes held) against one WriteFile per chunk, in alternation;
//  3. the same stream keeping the output's tail as well (the failure-dialog
//     option with nowhere for the output to go keeps the last 2 KiB).
//   bench_stream_cost.exe [--smoke] [--mib N] [--rounds N] [--work DIR]
// The exit status is 1 only when a check fails, never because of a figure.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench/output_lines.h"
#include "child/output_stream.h"
#include "child/run_child.h"
#include "bench/timing.h"
#include "bench/work_folder.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

int failures = 0;

std::vector<char> make_lines(std::uint64_t mebibytes) {
  std::vector<char> data(mebibytes * 1024 * 1024);
  for (std::uint64_t i = 0; i < data.size() / line_size; ++i) make_line(i, data.data() + i * line_size);
  return data;
}

HANDLE create_output(const std::wstring& path) {
  HANDLE out = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    std::printf("cannot create the output file (%lu)\n", ::GetLastError());
    std::exit(2);
  }
  return out;
}

// Whether the file behind `out` holds `expected` bytes.
void check_size(HANDLE out, std::uint64_t expected, const char* what) {
  LARGE_INTEGER size{};
  ::GetFileSizeEx(out, &size);
  if (static_cast<std::uint64_t>(size.QuadPart) == expected) return;
  std::printf("CHECK FAILED: %s wrote %lld bytes, not %llu\n", what, static_cast<long long>(size.QuadPart),
              static_cast<unsigned long long>(expected));
  ++failures;
}

struct feed {
  HANDLE write_end;
  const std::vector<char>* data;
};

DWORD WINAPI write_all(void* parameter) {
  feed& f = *static_cast<feed*>(parameter);
  const char* p = f.data->data();
  std::size_t left = f.data->size();
  while (left > 0) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(left, 64 * 1024));
    DWORD written = 0;
    if (!::WriteFile(f.write_end, p, piece, &written, nullptr)) break;
    p += written;
    left -= written;
  }
  ::CloseHandle(f.write_end);
  return 0;
}

// Relays the data through a real pipe with the launcher's relay_output and
// returns how many allocations happened during the relay.
long allocations_during_relay(const std::vector<char>& data, const std::wstring& out_path) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ::CreatePipe(&read_end, &write_end, nullptr, 0);
  HANDLE out = create_output(out_path);
  static output_stream stream;
  open_output_stream(stream, out);
  feed f{write_end, &data};
  HANDLE writer = ::CreateThread(nullptr, 0, write_all, &f, 0, nullptr);
  ::Sleep(50);  // the thread's own start-up allocations are not the relay's
  long before = allocations.load();
  relay_output(read_end, stream);
  flush_output(stream);
  long during = allocations.load() - before;
  ::WaitForSingleObject(writer, INFINITE);
  ::CloseHandle(writer);
  ::CloseHandle(read_end);
  check_size(out, data.size() / line_size * (line_size + 1), "the relay");
  ::CloseHandle(out);
  ::DeleteFileW(out_path.c_str());
  return during;
}

double time_stream(const std::vector<char>& data, const std::wstring& out_path, bool launcher_stream,
                   output_tail* tail = nullptr) {
  HANDLE out = create_output(out_path);
  static output_stream stream;
  open_output_stream(stream, out);
  stream.tail = tail;
  double start = now_seconds();
  for (std::size_t at = 0; at < data.size(); at += 4096) {
    DWORD length = static_cast<DWORD>(std::min<std::size_t>(4096, data.size() - at));
    if (launcher_stream) {
      write_output(stream, data.data() + at, length);
    } else {
      DWORD written = 0;
      ::WriteFile(out, data.data() + at, length, &written, nullptr);
    }
  }
  if (launcher_stream) flush_output(stream);
  double seconds = now_seconds() - start;
  check_size(out, launcher_stream ? data.size() / line_size * (line_size + 1) : data.size(),
             launcher_stream ? "the stream" : "WriteFile");
  ::CloseHandle(out);
  ::DeleteFileW(out_path.c_str());
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mib = 256;
  int rounds = 5;
  std::string given_work;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--smoke") {
      mib = 1;
      rounds = 1;
    } else if (arg == "--mib" && i + 1 < argc) {
      mib = std::max(1ull, std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--work" && i + 1 < argc) {
      given_work = argv[++i];
    }
  }
  const std::wstring work = prepare_work_folder(given_work, L"") + L'\\';
  const std::wstring out_path = work + L"stream-cost-" + std::to_wstring(::GetCurrentProcessId()) + L".bin";
  const std::vector<char> data = make_lines(mib);

  long during = allocations_during_relay(data, out_path);
  std::printf("%-22s %ld during the relay of %llu chunks of 4096 bytes  (must be 0)\n", "stream: allocations", during,
              static_cast<unsigned long long>(data.size() / 4096));
  if (during != 0) {
    std::printf("CHECK FAILED: the relay allocates\n");
    ++failures;
  }

  std::vector<double> ratios, stream_times, bare_times, tail_ratios, tail_times;
  static output_tail tail;
  for (int i = 0; i < rounds; ++i) {
    double a = time_stream(data, out_path, true);
    double b = time_stream(data, out_path, false);
    double c = time_stream(data, out_path, true, &tail);
    ratios.push_back(b / a);
    stream_times.push_back(a);
    bare_times.push_back(b);
    tail_ratios.push_back(a / c);
    tail_times.push_back(c);
  }
  const double chunks = static_cast<double>(data.size() / 4096);
  std::printf("%-22s %-32s median %.3f  min %.3f  max %.3f  (%d runs each)\n", "stream: to a file",
              "throughput, stream / WriteFile", median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), rounds);
  std::printf("%-22s %llu MiB in process: launcher stream %.2f us per chunk, one WriteFile %.2f us per chunk\n", "",
              static_cast<unsigned long long>(mib), median(stream_times) / chunks * 1e6,
              median(bare_times) / chunks * 1e6);
  std::printf("%-22s %-32s median %.3f  min %.3f  max %.3f  (%d runs each; %.2f us per chunk)\n",
              "stream: keeping tail", "throughput, with / without", median(tail_ratios),
              *std::min_element(tail_ratios.begin(), tail_ratios.end()),
              *std::max_element(tail_ratios.begin(), tail_ratios.end()), rounds, median(tail_times) / chunks * 1e6);
  return failures == 0 ? 0 : 1;
}
