// Properties of the single-instance request frame over arbitrary bytes: the
// check never reads outside them, and every frame it passes is exactly the
// encoding of the request it holds, so the running instance forwards only
// what a later start could have written.

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "single_instance/instance_message.h"

namespace {

std::uint32_t u32_at(const std::uint8_t* data, std::size_t at) {
  return static_cast<std::uint32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16)) |
         (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

std::wstring units_at(const std::uint8_t* data, std::size_t at, std::uint32_t count) {
  std::wstring text;
  for (std::uint32_t i = 0; i < count; ++i) text += static_cast<wchar_t>(data[at + 2 * i] | (data[at + 2 * i + 1] << 8));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view frame(reinterpret_cast<const char*>(data), size);
  if (!valid_instance_frame(frame)) return 0;
  FUZZ_CHECK(size <= instance_frame_max_size && u32_at(data, 0) == size - 4 && u32_at(data, 4) == 1);
  // Decoded by the documented layout, which the check has just vouched for.
  const std::uint32_t directory_units = u32_at(data, 8), count = u32_at(data, 12);
  std::size_t at = 16;
  const std::wstring directory = units_at(data, at, directory_units);
  at += 2 * directory_units;
  std::vector<std::wstring> arguments;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t units = u32_at(data, at);
    arguments.push_back(units_at(data, at + 4, units));
    at += 4 + 2 * std::size_t{units};
  }
  FUZZ_CHECK(at == size);
  FUZZ_CHECK(encode_instance_request(directory, arguments) == std::string(frame));
  return 0;
}
