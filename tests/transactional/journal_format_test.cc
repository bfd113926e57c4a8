// The journal decodes only when it is whole and unchanged: a journal cut at
// any byte or altered anywhere counts as no journal, never as another plan.
#include "update_transaction/journal_format.h"

#include <gtest/gtest.h>

namespace {

// Three step kinds, one of them used twice, and a path with non-ASCII letters, so a round trip has
// to keep kinds, order and wide characters.
journal sample() {
  journal plan;
  plan.generation = L"3";
  plan.steps = {{journal_step_kind::remove_entry, L"docs\\old"},
                {journal_step_kind::create_directory, L"lib\\new"},
                {journal_step_kind::place_file, L"lib\\new\\\u00e9t\u00e9.jar"},
                {journal_step_kind::place_file, L"app.jar"}};
  return plan;
}

// Steps are compared index by index, so the same steps in another order count as different; the
// size check comes first because the loop indexes b by a's size.
bool same(const journal& a, const journal& b) {
  if (a.generation != b.generation || a.steps.size() != b.steps.size()) return false;
  for (std::size_t i = 0; i < a.steps.size(); ++i)
    if (a.steps[i].kind != b.steps[i].kind || a.steps[i].relative_path != b.steps[i].relative_path) return false;
  return true;
}

TEST(JournalFormat, RoundTripsThePlanInOrder) {
  journal decoded;
  ASSERT_TRUE(decode_journal(encode_journal(sample()), &decoded));
  EXPECT_TRUE(same(decoded, sample()));

  // decoded still holds the four steps of the first plan here, so an empty result also shows that
  // decoding replaces old steps instead of adding to them.
  journal empty;
  empty.generation = L"1";
  ASSERT_TRUE(decode_journal(encode_journal(empty), &decoded));
  EXPECT_TRUE(decoded.steps.empty());
}

TEST(JournalFormat, EveryCutIsRefused) {
  const std::string bytes = encode_journal(sample());
  journal decoded;
  // Runs from the empty input up to one byte short; the full length is left out because it must
  // decode.
  for (std::size_t size = 0; size < bytes.size(); ++size)
    EXPECT_FALSE(decode_journal(std::string_view(bytes).substr(0, size), &decoded)) << "cut at " << size;
}

TEST(JournalFormat, EveryChangedByteIsRefused) {
  const std::string bytes = encode_journal(sample());
  journal decoded;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string changed = bytes;
    // Flipping one bit always gives a different byte, for example 0x41 becomes 0x61, while the
    // length stays the same.
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    EXPECT_FALSE(decode_journal(changed, &decoded)) << "byte " << at;
  }
  EXPECT_FALSE(decode_journal(bytes + "x", &decoded));
}

TEST(JournalFormat, ImpossiblePlansAreRefused) {
  journal decoded;
  // Each plan below breaks one thing in an otherwise valid sample, and its bytes are neither cut
  // nor altered after encoding.
  journal no_generation = sample();
  no_generation.generation.clear();
  EXPECT_FALSE(decode_journal(encode_journal(no_generation), &decoded));
  journal empty_path = sample();
  empty_path.steps[1].relative_path.clear();
  EXPECT_FALSE(decode_journal(encode_journal(empty_path), &decoded));
  journal unknown_kind = sample();
  unknown_kind.steps[0].kind = static_cast<journal_step_kind>(9);
  EXPECT_FALSE(decode_journal(encode_journal(unknown_kind), &decoded));
}

}  // namespace
