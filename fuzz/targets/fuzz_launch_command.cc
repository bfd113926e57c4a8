// Properties of the launch command composed from arbitrary narrow pieces.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_support.h"
#include "launch/command_line.h"
#include "launch/launch_command.h"

namespace {

std::wstring units_of(const std::string& bytes) {
  std::wstring units;
  for (char c : bytes) units += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string runtime = provider.ConsumeRandomLengthString();
  const std::string archive = provider.ConsumeRandomLengthString();
  const std::string flags = provider.ConsumeRemainingBytesAsString();

  const std::string quoted = quote_path(runtime);
  FUZZ_CHECK(quoted.size() == runtime.size() + 2);
  FUZZ_CHECK(quoted.front() == '"' && quoted.back() == '"');
  FUZZ_CHECK(quoted.compare(1, runtime.size(), runtime) == 0);

  const std::string command = compose_launch_command(runtime, flags, archive);
  const std::string head = quoted + " ";
  const std::string tail = " -jar " + quote_path(archive);
  FUZZ_CHECK(command.size() == head.size() + flags.size() + tail.size());
  FUZZ_CHECK(command.compare(0, head.size(), head) == 0);
  FUZZ_CHECK(command.compare(command.size() - tail.size(), tail.size(), tail) == 0);
  // The flags text stands between the two, byte for byte: no trimming, and
  // its blanks, quotes, CR, LF and NUL bytes stay.
  FUZZ_CHECK(command.compare(head.size(), flags.size(), flags) == 0);

  // A runtime path without quotes (no Windows path has one) is what a
  // command-line scan finds first, whatever the flags text holds. The scan
  // reads wide text: each byte stands for the unit of the same value, which
  // keeps quotes, spaces and tabs where they are.
  if (runtime.find('"') == std::string::npos)
    FUZZ_CHECK(scan_invocation_path(units_of(command)) == units_of(runtime));
  return 0;
}
