// The size-query loop behind the module file name, the final path name and
// the short name: it takes the name once it fits, follows a needed size, and
// ends, with an error, against a query that keeps asking for more.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/growing_buffer.h"

namespace {

static_assert(growing_buffer_exhausted == ERROR_INSUFFICIENT_BUFFER, "the loop's own error is the system's");

// A stand-in for the system call: it answers `answer(size)` and, when that
// is below the size, writes the name; every buffer size it saw is kept.
struct stand_in {
  std::wstring name;
  std::uint32_t (*answer)(std::uint32_t size, std::uint32_t name_length);
  std::vector<std::uint32_t> sizes;

  std::uint32_t run(std::wstring& result) {
    return read_into_growing_buffer(
        [this](wchar_t* buffer, std::uint32_t size, std::uint32_t& length) -> std::uint32_t {
          sizes.push_back(size);
          if (sizes.size() > 100) return 0xDEAD;  // the loop did not end by itself
          length = answer(size, static_cast<std::uint32_t>(name.size()));
          if (length < size) name.copy(buffer, length);
          return 0;
        },
        result);
  }
};

// GetFinalPathNameByHandleW and GetShortPathNameW: the length without the
// NUL when it fits, the size needed with the NUL when it does not.
std::uint32_t needed_size(std::uint32_t size, std::uint32_t length) { return length < size ? length : length + 1; }
// GetModuleFileNameW: a truncated name fills the buffer.
std::uint32_t truncated(std::uint32_t size, std::uint32_t length) { return length < size ? length : size; }
// Broken contracts: "too small" forever, a needed size no larger than the
// buffer, and an absurd needed size.
std::uint32_t always_full(std::uint32_t size, std::uint32_t) { return size; }
std::uint32_t needs_one_more(std::uint32_t size, std::uint32_t length) { return length < size ? length : size + 1; }
std::uint32_t needs_everything(std::uint32_t, std::uint32_t) { return 0xFFFFFFFFu; }

TEST(ReadIntoGrowingBuffer, HonestQueriesGiveTheWholeName) {
  for (auto answer : {needed_size, truncated}) {
    for (std::uint32_t length : {0u, 5u, 259u, 260u, 261u, 1000u, 32767u}) {
      stand_in query{std::wstring(length, L'x'), answer, {}};
      if (length > 0) query.name[length - 1] = L'y';
      std::wstring result;
      EXPECT_EQ(query.run(result), 0u) << length;
      EXPECT_EQ(result, query.name) << length;
      EXPECT_LE(query.sizes.size(), 9u) << length;
    }
  }
  // A needed size larger than double is taken at once.
  stand_in big{std::wstring(20000, L'x'), needed_size, {}};
  std::wstring result;
  EXPECT_EQ(big.run(result), 0u);
  EXPECT_EQ(big.sizes, (std::vector<std::uint32_t>{260, 20001}));
}

TEST(ReadIntoGrowingBuffer, EndsAgainstABrokenContract) {
  for (auto answer : {always_full, needs_everything}) {
    stand_in query{L"never delivered", answer, {}};
    std::wstring result;
    EXPECT_EQ(query.run(result), growing_buffer_exhausted);
    ASSERT_FALSE(query.sizes.empty());
    EXPECT_EQ(query.sizes.back(), growing_buffer_limit);
    for (std::size_t i = 1; i < query.sizes.size(); ++i)
      EXPECT_TRUE(query.sizes[i] >= 2 * query.sizes[i - 1] || query.sizes[i] == growing_buffer_limit);
  }
  // A "needed" size that is no larger than the buffer still doubles it.
  stand_in creeping{std::wstring(3000, L'x'), needs_one_more, {}};
  std::wstring result;
  EXPECT_EQ(creeping.run(result), 0u);
  EXPECT_EQ(creeping.sizes, (std::vector<std::uint32_t>{260, 520, 1040, 2080, 4160}));
}

// A failing call ends the loop with its code.
TEST(ReadIntoGrowingBuffer, PassesTheQuerysError) {
  std::wstring result = L"untouched";
  std::uint32_t code = read_into_growing_buffer(
      [](wchar_t*, std::uint32_t, std::uint32_t&) -> std::uint32_t { return ERROR_ACCESS_DENIED; }, result);
  EXPECT_EQ(code, static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(result, L"untouched");
}

}  // namespace
