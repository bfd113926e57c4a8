// Properties of the invocation path scan over arbitrary wide command lines.

#include <string>

#include "fuzz_support.h"
#include "launch/command_line.h"

namespace {

// The command line as Windows holds it: UTF-16 code units, taken from the
// fuzz bytes as little-endian pairs (a last odd byte is dropped), so every
// unit occurs, unpaired surrogates and NUL included. The kept inputs below
// regressions/command_line are UTF-16LE files.
std::wstring utf16_from_bytes(const std::uint8_t* data, std::size_t size) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
  return text;
}

std::wstring without_quotes(const std::wstring& text) {
  std::wstring kept;
  for (wchar_t c : text)
    if (c != L'"') kept += c;
  return kept;
}

// Where the first argument ends, stated by quote parity rather than by a
// toggling scan: the first space or tab with an even number of quotes before
// it, or the end of the line.
std::size_t first_argument_end(const std::wstring& line) {
  std::size_t quotes = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == L'"') ++quotes;
    if ((line[i] == L' ' || line[i] == L'\t') && quotes % 2 == 0) return i;
  }
  return line.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring line = utf16_from_bytes(data, size);
  const std::wstring path = scan_invocation_path(line);

  // Quotes only switch quoting; none reaches the path.
  FUZZ_CHECK(path.find(L'"') == std::wstring::npos);

  // The scan consumes a prefix and keeps its units in order, quotes removed.
  // That prefix stops before the first space or tab outside quotes, so no
  // such blank is in the path, and nothing after it is looked at.
  const std::size_t end = first_argument_end(line);
  FUZZ_CHECK(path == without_quotes(line.substr(0, end)));
  if (end < line.size()) FUZZ_CHECK(scan_invocation_path(line.substr(0, end) + L" tail\"x y") == path);

  // A path without quotes survives quoting and scanning again.
  FUZZ_CHECK(scan_invocation_path(L"\"" + path + L"\" rest") == path);
  return 0;
}
