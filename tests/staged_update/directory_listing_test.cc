#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/launch_error.h"
#include "common/unique_handle.h"
#include "file_handles/directory_listing.h"
#include "file_handles/listing_record.h"
#include "file_handles/relative_open.h"
#include "file_handles/remove_tree.h"
#include "installation.h"
#include "test_support.h"

// The listing reads only the bytes the file system returned, and lists the
// same entries on a file system that answers only the older
// directory-information class.

namespace {

using staged_update_test::installation;

// A listing answer built by hand: records of either layout, each with its
// next offset as given (kept: the next-chain is what is under test).
struct answer {
  listing_layout layout;
  std::vector<unsigned char> bytes;

  // Appends a record at the current end (8-byte aligned) and returns its
  // offset.
  std::size_t add(const std::wstring& name, std::uint32_t attributes, std::uint32_t next,
                  std::uint32_t name_length_field) {
    std::size_t at = (bytes.size() + 7) / 8 * 8;
    bytes.resize(at + listing_name_offset(layout) + name.size() * 2, 0);
    put(at, next);
    put(at + 56, attributes);
    put(at + 60, name_length_field);
    put(at + 64, 0xA000000Cu);  // the tag, read only for a reparse point
    for (std::size_t i = 0; i < name.size(); ++i) {
      bytes[at + listing_name_offset(layout) + 2 * i] = static_cast<unsigned char>(name[i] & 0xFF);
      bytes[at + listing_name_offset(layout) + 2 * i + 1] = static_cast<unsigned char>(name[i] >> 8);
    }
    return at;
  }
  std::size_t add(const std::wstring& name, std::uint32_t next) {
    return add(name, FILE_ATTRIBUTE_ARCHIVE, next, static_cast<std::uint32_t>(name.size() * 2));
  }
  void put(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
  }
};

// Follows the chain from offset 0 as the listing does; returns the names
// read and the first fault.
listing_record_fault read_chain(const answer& a, std::size_t size, std::vector<std::wstring>* names) {
  std::size_t at = 0;
  for (;;) {
    listing_record record;
    listing_record_fault fault = read_listing_record(a.bytes.data(), size, at, a.layout, &record);
    if (fault != listing_record_fault::ok) return fault;
    names->push_back(record.name);
    if (record.next_entry_offset == 0) return fault;
    at += record.next_entry_offset;
  }
}

struct chain_case {
  const char* what;
  listing_layout layout;
  // Builds the answer; returns the size the file system "returned".
  std::size_t (*build)(answer&);
  listing_record_fault fault;
  std::vector<std::wstring> names;  // read before the fault (all, when ok)
};

std::size_t three_records(answer& a) {
  std::size_t first = a.add(L"a.jar", 0);
  std::size_t second = a.add(L"lib", 0);
  std::size_t third = a.add(L"\x0141\x00f3" L"d\x017a", 0);  // non-ASCII units come through whole
  a.put(first, static_cast<std::uint32_t>(second - first));
  a.put(second, static_cast<std::uint32_t>(third - second));
  return a.bytes.size();
}

std::size_t next_past_end(answer& a) {
  std::size_t first = a.add(L"a.jar", 0);
  a.put(first, 4096);
  return a.bytes.size();
}

std::size_t next_inside_own_name(answer& a) {
  std::size_t first = a.add(L"a-long-name.jar", 0);
  a.put(first, 8);  // would read the same bytes again as a record
  a.bytes.resize(a.bytes.size() + 256, 0);
  return a.bytes.size();
}

std::size_t next_leaves_no_header(answer& a) {
  std::size_t first = a.add(L"a.jar", 0);
  a.bytes.resize(a.bytes.size() + 40, 0);  // less than a record header after it
  a.put(first, static_cast<std::uint32_t>((listing_name_offset(a.layout) + 10 + 7) / 8 * 8));
  return a.bytes.size();
}

std::size_t name_past_end(answer& a) {
  a.add(L"a.jar", FILE_ATTRIBUTE_ARCHIVE, 0, 4000);
  return a.bytes.size();
}

std::size_t name_past_returned_bytes(answer& a) {
  // The buffer holds the whole name, but the file system said it returned
  // less: the bytes past that are not the answer's.
  a.add(L"a.jar", 0);
  return a.bytes.size() - 2;
}

std::size_t header_past_end(answer& a) {
  a.add(L"a.jar", 0);
  return listing_name_offset(a.layout) - 1;
}

std::size_t zero_length_name(answer& a) {
  a.add(L"", FILE_ATTRIBUTE_ARCHIVE, 0, 0);
  return a.bytes.size();
}

std::size_t odd_length_name(answer& a) {
  a.add(L"ab", FILE_ATTRIBUTE_ARCHIVE, 0, 3);
  return a.bytes.size();
}

std::size_t nothing_returned(answer& a) {
  a.add(L"a.jar", 0);
  return 0;
}

std::size_t second_record_bad(answer& a) {
  std::size_t first = a.add(L"a.jar", 0);
  std::size_t second = a.add(L"lib", FILE_ATTRIBUTE_DIRECTORY, 0, 0x7FFFFFF0);
  a.put(first, static_cast<std::uint32_t>(second - first));
  return a.bytes.size();
}

TEST(ListingRecordTest, ReadsOnlyWhatTheAnswerHolds) {
  const std::vector<chain_case> cases = {
      {"good chain, both layouts", listing_layout::id_both, three_records, listing_record_fault::ok,
       {L"a.jar", L"lib", L"\x0141\x00f3" L"d\x017a"}},
      {"good chain, full layout", listing_layout::full, three_records, listing_record_fault::ok,
       {L"a.jar", L"lib", L"\x0141\x00f3" L"d\x017a"}},
      {"next offset past the end", listing_layout::id_both, next_past_end, listing_record_fault::next_past_end, {}},
      {"next offset inside the record", listing_layout::full, next_inside_own_name,
       listing_record_fault::next_past_end, {}},
      {"next offset leaves no room for a header", listing_layout::full, next_leaves_no_header,
       listing_record_fault::next_past_end, {}},
      {"name length past the end", listing_layout::id_both, name_past_end, listing_record_fault::name_past_end, {}},
      {"name past the bytes returned", listing_layout::full, name_past_returned_bytes,
       listing_record_fault::name_past_end, {}},
      {"header past the bytes returned", listing_layout::id_both, header_past_end,
       listing_record_fault::header_past_end, {}},
      {"zero-length name", listing_layout::id_both, zero_length_name, listing_record_fault::bad_name_length, {}},
      {"odd name length", listing_layout::full, odd_length_name, listing_record_fault::bad_name_length, {}},
      {"zero bytes returned", listing_layout::id_both, nothing_returned, listing_record_fault::header_past_end, {}},
      {"a good record, then one past the end", listing_layout::id_both, second_record_bad,
       listing_record_fault::name_past_end, {L"a.jar"}},
  };
  for (const chain_case& c : cases) {
    answer a{c.layout, {}};
    std::size_t size = c.build(a);
    std::vector<std::wstring> names;
    EXPECT_EQ(read_chain(a, size, &names), c.fault) << c.what;
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST(ListingRecordTest, ReadsAttributesAndTagFieldOfEitherLayout) {
  for (listing_layout layout : {listing_layout::id_both, listing_layout::full}) {
    answer a{layout, {}};
    a.add(L"link", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 0, 8);
    listing_record record;
    ASSERT_EQ(read_listing_record(a.bytes.data(), a.bytes.size(), 0, layout, &record), listing_record_fault::ok);
    EXPECT_EQ(record.name, L"link");
    EXPECT_EQ(record.attributes, static_cast<std::uint32_t>(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(record.ea_size, 0xA000000Cu);
  }
}

// The stand-in for a file system that refuses a class: which class numbers
// it refuses, and with what.
std::uint32_t refused_code = 0;
int refused_class = 0;
std::vector<int> asked_classes;

std::uint32_t refuse_class(int information_class) {
  asked_classes.push_back(information_class);
  return information_class == refused_class || refused_class == -1 ? refused_code : 0;
}

struct refusing {
  refusing(int information_class, std::uint32_t code) {
    refused_class = information_class;
    refused_code = code;
    asked_classes.clear();
    listing_query_test_hook = refuse_class;
  }
  ~refusing() { listing_query_test_hook = nullptr; }
  refusing(const refusing&) = delete;
  refusing& operator=(const refusing&) = delete;
};

// Lists `path` through its handle; the names sorted.
std::vector<std::wstring> list(const std::wstring& path) {
  unique_handle directory;
  EXPECT_EQ(open_path(path, FILE_LIST_DIRECTORY, link_handling::follow, &directory), 0u);
  directory_listing listing;
  std::vector<std::wstring> names;
  for (open_listing(listing, directory.get(), path, "list"); !listing.at_end; advance_listing(listing, "list"))
    names.push_back(listing.entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

constexpr int id_both_class = 37;
constexpr int full_class = 2;

TEST(DirectoryListingFallbackTest, ListsTheSameEntriesWhenTheNewerClassIsRefused) {
  installation inst;
  // More than one batch of 16 KiB: the fallback must go on in its class.
  for (int i = 0; i < 300; ++i) inst.install(L"many\\file-with-a-long-name-" + std::to_wstring(i) + L".jar", "x");
  inst.install(L"many\\sub\\inner.txt", "inner");
  const std::vector<std::wstring> expected = list(inst.at(L"many"));
  ASSERT_EQ(expected.size(), 301u);
  for (std::uint32_t code : {ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION}) {
    refusing file_system(id_both_class, code);
    EXPECT_EQ(list(inst.at(L"many")), expected) << code;
    EXPECT_EQ(asked_classes.front(), id_both_class);
    EXPECT_EQ(asked_classes.back(), full_class);
  }
}

TEST(DirectoryListingFallbackTest, OtherRefusalsAndARefusedFallbackAreErrorsNamingTheDirectory) {
  installation inst;
  inst.install(L"d\\a.txt", "a");
  struct refusal_case {
    int information_class;
    std::uint32_t code;
  };
  for (refusal_case c : {refusal_case{id_both_class, ERROR_ACCESS_DENIED}, refusal_case{-1, ERROR_NOT_SUPPORTED}}) {
    refusing file_system(c.information_class, c.code);
    try {
      list(inst.at(L"d"));
      ADD_FAILURE() << "listed despite refusal " << c.code;
    } catch (const launch_error& error) {
      EXPECT_EQ(error.code, c.code);
      EXPECT_EQ(error.path, inst.at(L"d"));
    }
  }
}

TEST(DirectoryListingFallbackTest, RemoveTreeWorksOnTheOlderClass) {
  installation inst;
  inst.install(L"tree\\a.txt", "a");
  inst.install(L"tree\\sub\\b.txt", "b");
  refusing file_system(id_both_class, ERROR_INVALID_PARAMETER);
  remove_tree(inst.at(L"tree"));
  EXPECT_EQ(::GetFileAttributesW(inst.at(L"tree").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
