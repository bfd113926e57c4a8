// Properties of the command-line scans over arbitrary wide command lines:
// where the first token ends, and how the forwarded arguments split and
// are made safe for the ANSI code page.

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "launch/application_arguments.h"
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

// Stand-ins for the system: a code page that holds ASCII only, and a file
// system where every value that starts with "F" is a file whose short name
// has a space (so that it needs quoting).
bool ascii(const std::wstring& character) { return character.size() == 1 && character[0] < 0x80; }
std::uint32_t f_files(const std::wstring& path, std::wstring& short_path) {
  if (path.empty() || path[0] != L'F') return 2;
  short_path = L"F~" + std::to_wstring(path.size()) + L" X\\";
  return 0;
}

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The arguments split in order, without overlap, blanks alone between
// them, and each value quotes back to itself.
void check_split(const std::wstring& text, const std::vector<argument_span>& spans) {
  std::size_t at = 0;
  for (const argument_span& span : spans) {
    FUZZ_CHECK(at <= span.begin && span.begin < span.end && span.end <= text.size());
    for (std::size_t i = at; i < span.begin; ++i) FUZZ_CHECK(is_blank(text[i]));
    FUZZ_CHECK(!is_blank(text[span.begin]));
    const std::vector<argument_span> back = split_arguments(quote_argument(span.value));
    FUZZ_CHECK(back.size() == 1 && back[0].value == span.value);
    at = span.end;
  }
  for (std::size_t i = at; i < text.size(); ++i) FUZZ_CHECK(is_blank(text[i]));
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

  // The forwarded arguments: the safe form holds only exact characters,
  // splits into as many arguments, keeps every argument whose text was
  // exact, and gives an existing file its short name; text that is exact
  // throughout passes unchanged.
  const std::wstring arguments = scan_application_arguments(line);
  const std::vector<argument_span> spans = split_arguments(arguments);
  check_split(arguments, spans);
  const std::wstring safe = ansi_safe_arguments(arguments, argument_forms{ascii, f_files});
  for (wchar_t c : safe) FUZZ_CHECK(c < 0x80);
  const std::vector<argument_span> safe_spans = split_arguments(safe);
  check_split(safe, safe_spans);
  FUZZ_CHECK(safe_spans.size() == spans.size());
  bool all_exact = true;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const std::wstring text = arguments.substr(spans[i].begin, spans[i].end - spans[i].begin);
    bool exact = true;
    for (wchar_t c : text) exact = exact && c < 0x80;
    all_exact = all_exact && exact;
    if (exact) {
      FUZZ_CHECK(safe.compare(safe_spans[i].begin, safe_spans[i].end - safe_spans[i].begin, text) == 0);
    } else if (spans[i].value[0] == L'F') {
      FUZZ_CHECK(safe_spans[i].value == L"F~" + std::to_wstring(spans[i].value.size()) + L" X\\");
    }
  }
  if (all_exact) FUZZ_CHECK(safe == arguments);
  return 0;
}
