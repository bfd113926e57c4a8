/*
 * Builds and checks the byte frame of a start request. Encoding works out the exact size first, so
 * an oversized request is refused before the frame is built, then appends the header fields and
 * texts in wire order. Checking walks the same order with one frame_reader, whose position carries
 * from read to read. The encoder does not look at its texts: an empty directory, a NUL or an
 * unpaired surrogate is encoded as it stands and fails only in the check.
 */
#include "single_instance/instance_message.h"

namespace {

void append_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void append_text(std::string& out, const std::wstring& text) {
  for (wchar_t c : text) {
    const auto unit = static_cast<std::uint16_t>(c);
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
}

// Reads a frame front to back; every read is checked against what is left.
struct frame_reader {
  std::string_view bytes;
  std::size_t at = 0;

  bool u32(std::uint32_t& value) {
    // The position never passes the end, so the subtraction cannot wrap.
    if (bytes.size() - at < 4) return false;
    value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    at += 4;
    return true;
  }

  // `units` UTF-16 units with no NUL and every surrogate paired.
  bool text(std::uint32_t units) {
    // Halving what is left, rather than doubling `units`, keeps a huge length from overflowing 32
    // bits.
    if ((bytes.size() - at) / 2 < units) return false;
    bool want_low = false;
    for (std::uint32_t i = 0; i < units; ++i, at += 2) {
      const unsigned unit = static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
      const bool high = unit >= 0xD800 && unit <= 0xDBFF;
      const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
      // A low surrogate must come exactly after a high one: D83D DE00 passes, DE00 alone or D83D
      // 0041 fails.
      if (unit == 0 || low != want_low) return false;
      want_low = high;
    }
    return !want_low;
  }
};

}  // namespace

std::string encode_instance_request(const std::wstring& current_directory, const std::vector<std::wstring>& arguments) {
  // 16 bytes hold the four header fields. A 3-unit directory and one 2-unit argument give 16 + 6 +
  // 4 + 4 = 30, with a payload size of 26.
  std::size_t size = 16 + 2 * current_directory.size();
  for (const std::wstring& argument : arguments) size += 4 + 2 * argument.size();
  if (size > instance_frame_max_size) return std::string();
  std::string frame;
  frame.reserve(size);
  append_u32(frame, static_cast<std::uint32_t>(size - 4));
  append_u32(frame, instance_request_format);
  append_u32(frame, static_cast<std::uint32_t>(current_directory.size()));
  append_u32(frame, static_cast<std::uint32_t>(arguments.size()));
  append_text(frame, current_directory);
  for (const std::wstring& argument : arguments) {
    append_u32(frame, static_cast<std::uint32_t>(argument.size()));
    append_text(frame, argument);
  }
  return frame;
}

bool valid_instance_frame(std::string_view frame) {
  if (frame.size() > instance_frame_max_size) return false;
  frame_reader reader{frame};
  std::uint32_t payload_size = 0, format = 0, directory_units = 0, count = 0;
  if (!reader.u32(payload_size) || payload_size != frame.size() - 4) return false;
  if (!reader.u32(format) || format != instance_request_format) return false;
  if (!reader.u32(directory_units) || !reader.u32(count) || directory_units == 0) return false;
  if (!reader.text(directory_units)) return false;
  // Each argument takes at least its 4-byte length, so the count is bounded
  // by the frame's size before the loop runs.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t units = 0;
    if (!reader.u32(units) || !reader.text(units)) return false;
  }
  return reader.at == frame.size();
}
