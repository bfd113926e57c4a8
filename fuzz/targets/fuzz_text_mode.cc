// Properties of text-mode decoding over arbitrary file contents.

#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "launch/text_mode.h"

namespace {

// The decoding restated in two separate steps: cut at the first Ctrl-Z, then
// drop each CR that directly precedes an LF in the original bytes.
std::string reference_decode(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find('\x1a'));
  std::string kept;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) kept += text[i];
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = decode_text_mode(bytes);

  FUZZ_CHECK(text.size() <= bytes.size());
  FUZZ_CHECK(text.find('\x1a') == std::string::npos);
  FUZZ_CHECK(text == reference_decode(bytes));

  // "No CR directly before an LF" does not hold: CR CR LF decodes to CR LF,
  // because only the CR next to the LF goes. What does hold: every CR LF in
  // the text comes from a CR CR LF in the bytes, so a decoded text that has
  // no CR CR in it has no CR LF either.
  if (bytes.find("\r\r") == std::string_view::npos) FUZZ_CHECK(text.find("\r\n") == std::string::npos);

  // Bytes before the first Ctrl-Z that hold no CR come through unchanged.
  const std::string_view before_eof = bytes.substr(0, bytes.find('\x1a'));
  if (before_eof.find('\r') == std::string_view::npos) FUZZ_CHECK(text == before_eof);
  return 0;
}
