/*
 * Keeps the newest bytes in a ring and later unrolls them, oldest first, into text; both functions
 * rely on next staying below capacity.
 */
#include "child/output_tail.h"

#include <cstring>

void keep_output_tail(output_tail& tail, const char* data, std::size_t size) {
  if (size >= output_tail::capacity) {
    std::memcpy(tail.ring, data + size - output_tail::capacity, output_tail::capacity);
    tail.next = 0;
    tail.wrapped = true;
    return;
  }
  // With next at 2000, 100 bytes split into 48 at the end and 52 at the front, leaving next at 52.
  std::size_t first = output_tail::capacity - tail.next;
  if (first > size) first = size;
  std::memcpy(tail.ring + tail.next, data, first);
  std::memcpy(tail.ring, data + first, size - first);
  tail.next += size;
  if (tail.next >= output_tail::capacity) {
    // One subtraction is enough: next and size were each below capacity.
    tail.next -= output_tail::capacity;
    tail.wrapped = true;
  }
}

std::string output_tail_text(const output_tail& tail) {
  std::string text;
  if (tail.wrapped) text.assign(tail.ring + tail.next, output_tail::capacity - tail.next);
  text.append(tail.ring, tail.next);

  if (tail.wrapped) {
    std::size_t line_break = text.find('\n');
    // If only line breaks follow, cutting here would leave an empty text after the trimming below.
    if (line_break != std::string::npos && text.find_first_not_of("\r\n", line_break) != std::string::npos)
      text.erase(0, line_break + 1);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}
