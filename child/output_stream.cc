#include "child/output_stream.h"

#include <cstdint>
#include <cstring>

#include "common/write_all.h"

void open_output_stream(output_stream& stream, HANDLE handle) {
  stream.handle = handle;
  stream.held = 0;
  stream.failed = handle == nullptr || handle == INVALID_HANDLE_VALUE;
  stream.immediate = !stream.failed && ::GetFileType(handle) == FILE_TYPE_CHAR;
}

void flush_output(output_stream& stream) {
  std::size_t held = stream.held;
  stream.held = 0;
  // Only a failed write fails the stream; a full PIPE_NOWAIT pipe that takes
  // nothing for a moment is waited for (see common/write_all.h).
  if (held > 0 && !stream.failed && !write_all(stream.handle, stream.buffer, held)) stream.failed = true;
}

namespace {

void put_byte(output_stream& stream, char c) {
  stream.buffer[stream.held++] = c;
  if (stream.held == output_stream::capacity) flush_output(stream);
}

// Copies bytes from `data` to `out` with each LF as CR LF, for as long as
// the next of them surely fits below `out_end`, and advances both: it stops
// at `end` or with fewer than two places left. Eight bytes at a time where
// there is room for sixteen: a word without an LF, the common case, is
// copied whole.
void translate(const char*& data, const char* end, char*& out, char* out_end) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  constexpr std::uint64_t line_feeds = ones * '\n';
  while (end - data >= 8 && out_end - out >= 16) {
    std::uint64_t word;
    std::memcpy(&word, data, 8);
    std::uint64_t x = word ^ line_feeds;  // a zero byte where an LF is
    if (((x - ones) & ~x & highs) == 0) {
      std::memcpy(out, data, 8);
      out += 8;
      data += 8;
      continue;
    }
    for (const char* stop = data + 8; data < stop; ++data) {
      if (*data == '\n') *out++ = '\r';
      *out++ = *data;
    }
  }
  for (; data < end && out_end - out >= 2; ++data) {
    if (*data == '\n') *out++ = '\r';
    *out++ = *data;
  }
}

}  // namespace

void write_output(output_stream& stream, const char* data, std::size_t size) {
  if (stream.tail != nullptr) keep_output_tail(*stream.tail, data, size);
  const char* end = data + size;
  while (data < end && !stream.failed) {
    char* out = stream.buffer + stream.held;
    translate(data, end, out, stream.buffer + output_stream::capacity);
    stream.held = static_cast<std::size_t>(out - stream.buffer);
    if (data < end && stream.held == output_stream::capacity - 1) {
      // One place left: the buffer is still written out only when full, so
      // a CR LF is split across the write, as byte by byte.
      if (*data == '\n') put_byte(stream, '\r');
      if (!stream.failed) put_byte(stream, *data);
      ++data;
    } else if (stream.held == output_stream::capacity) {
      flush_output(stream);
    }
  }
  if (stream.immediate) flush_output(stream);
}
