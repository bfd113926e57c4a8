// Properties of the journal decoder over arbitrary bytes: it never reads
// out of bounds, and what it accepts is exactly what the encoder writes for
// the plan it decoded, so no other bytes can pass for a journal.

#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "update_transaction/journal_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  journal plan;
  if (!decode_journal(bytes, &plan)) return 0;
  FUZZ_CHECK(!plan.generation.empty());
  for (const journal_step& step : plan.steps) FUZZ_CHECK(!step.relative_path.empty());
  FUZZ_CHECK(encode_journal(plan) == bytes);
  return 0;
}
