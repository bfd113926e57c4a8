// Properties of the listing's record reader over arbitrary bytes, as a file
// system's answer: following the next-record chain from the start in either
// layout never reads outside the bytes, always moves forward, and every
// record read lies whole within them.

#include <cstdint>

#include "file_handles/listing_record.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (listing_layout layout : {listing_layout::id_both, listing_layout::full}) {
    std::size_t at = 0;
    for (;;) {
      listing_record record;
      if (read_listing_record(data, size, at, layout, &record) != listing_record_fault::ok) break;
      FUZZ_CHECK(!record.name.empty());
      FUZZ_CHECK(at + listing_name_offset(layout) + record.name.size() * 2 <= size);
      if (record.next_entry_offset == 0) break;
      FUZZ_CHECK(record.next_entry_offset >= listing_name_offset(layout) + record.name.size() * 2);
      at += record.next_entry_offset;
    }
  }
  return 0;
}
