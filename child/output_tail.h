#pragma once

#include <cstddef>
#include <string>

// The last bytes the application wrote, kept for a failure message when the
// launcher's own standard output goes nowhere. One fixed ring: keeping a
// chunk copies it and allocates nothing, so the relay stays as fast.
struct output_tail {
  static constexpr std::size_t capacity = 2048;

  std::size_t next = 0;  // where the next byte goes
  bool wrapped = false;  // the ring has been filled at least once
  char ring[capacity];
};

// Keeps the raw bytes of one relayed chunk (the latest `capacity` of them
// win).
void keep_output_tail(output_tail& tail, const char* data, std::size_t size);

// The kept bytes in order, cut to whole lines where possible: once older
// output has been overwritten, the partial line at the front goes (unless
// it is all there is); trailing line breaks go; a NUL becomes a space, so
// that a message shows the text after it. Raw bytes, not decoded.
std::string output_tail_text(const output_tail& tail);
