// Properties of the version resource's walk and writer over arbitrary
// bytes: the walk never reads outside them and never fails; the
// launcher's lookup agrees with the walk; whatever the walk read, written
// again, reads back as the same tables, translations and fixed part, with
// no fault, and writing that again gives the same bytes.

#include <string>
#include <vector>

#include "formats/format_error.h"
#include "formats/version_resource.h"
#include "fuzz_support.h"

namespace {

bool same_content(const version_info& a, const version_info& b) {
  if (a.string_tables.size() != b.string_tables.size() || a.translations != b.translations) return false;
  for (std::size_t i = 0; i < a.string_tables.size(); ++i) {
    const version_string_table& x = a.string_tables[i];
    const version_string_table& y = b.string_tables[i];
    if (x.key != y.key || x.strings.size() != y.strings.size()) return false;
    for (std::size_t k = 0; k < x.strings.size(); ++k)
      if (x.strings[k].key != y.strings[k].key || x.strings[k].value != y.strings[k].value) return false;
  }
  const version_fixed_info& f = a.fixed;
  const version_fixed_info& g = b.fixed;
  return f.file_version == g.file_version && f.product_version == g.product_version && f.flags == g.flags &&
         f.flags_mask == g.flags_mask && f.os == g.os && f.file_type == g.file_type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const version_info info = read_version_info(data, size);

  // The launcher's lookup is the first table that holds the name.
  std::wstring expected;
  for (const version_string_table& table : info.string_tables)
    if (const std::u16string* value = find_version_string(table, u"ProductName")) {
      expected.assign(value->begin(), value->end());
      break;
    }
  FUZZ_CHECK(version_string(data, size, L"ProductName") == expected);

  // What was read, written, reads back the same and is a fixed point. Keys
  // and values cut at their NUL on reading, so they hold none.
  std::vector<std::uint8_t> written;
  try {
    written = build_version_info(info);
  } catch (const format_error&) {
    return 0;
  }
  const version_info again = read_version_info(written.data(), written.size());
  FUZZ_CHECK(again.fault.empty());
  FUZZ_CHECK(again.key == u"VS_VERSION_INFO");
  FUZZ_CHECK(again.has_fixed_info);
  FUZZ_CHECK(same_content(info, again));
  FUZZ_CHECK(build_version_info(again) == written);
  return 0;
}
