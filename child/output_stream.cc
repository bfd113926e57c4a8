#include "child/output_stream.h"

#include <cstring>

void open_output_stream(output_stream& stream, HANDLE handle) {
  stream.handle = handle;
  stream.held = 0;
  stream.failed = handle == nullptr || handle == INVALID_HANDLE_VALUE;
  stream.immediate = !stream.failed && ::GetFileType(handle) == FILE_TYPE_CHAR;
}

void flush_output(output_stream& stream) {
  const char* data = stream.buffer;
  std::size_t left = stream.held;
  stream.held = 0;
  while (left > 0 && !stream.failed) {
    DWORD written = 0;
    if (!::WriteFile(stream.handle, data, static_cast<DWORD>(left), &written, nullptr) || written == 0) {
      stream.failed = true;
      break;
    }
    data += written;
    left -= written;
  }
}

namespace {

void put_byte(output_stream& stream, char c) {
  stream.buffer[stream.held++] = c;
  if (stream.held == output_stream::capacity) flush_output(stream);
}

}  // namespace

void write_output(output_stream& stream, const char* data, std::size_t size) {
  const char* end = data + size;
  while (data < end && !stream.failed) {
    // Copy the run up to the next LF in as few pieces as the buffer allows.
    const char* line_feed = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
    const char* run_end = line_feed != nullptr ? line_feed : end;
    while (data < run_end && !stream.failed) {
      std::size_t room = output_stream::capacity - stream.held;
      std::size_t piece = static_cast<std::size_t>(run_end - data);
      if (piece > room) piece = room;
      std::memcpy(stream.buffer + stream.held, data, piece);
      stream.held += piece;
      data += piece;
      if (stream.held == output_stream::capacity) flush_output(stream);
    }
    if (line_feed != nullptr && !stream.failed) {
      put_byte(stream, '\r');
      put_byte(stream, '\n');
      ++data;
    }
  }
  if (stream.immediate) flush_output(stream);
}
