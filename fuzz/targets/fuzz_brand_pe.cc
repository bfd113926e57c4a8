// Properties of the branding tool's executable reader and writer over
// arbitrary files: reading the PE headers, the resource tree and the
// version resource never reads outside the file and either succeeds or
// throws format_error or brand_error; whatever brands without error reads back with the
// options and version asked for, and is a fixed point of branding.

#include <vector>

#include "branding.h"
#include <stdexcept>

#include "fuzz_support.h"
#include "formats/format_error.h"
#include "formats/launcher_options.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "formats/version_resource.h"

namespace {

// The request is constant, so the fuzz bytes vary only the executable and the checks below can
// name exact results. The numeric version and the product version text differ, which lets each be
// checked by itself.
brand_request fuzz_request() {
  brand_request request;
  request.version = "1.2.3";
  request.product_name = "Fuzz";
  request.options[0] = true;  // forward-arguments
  request.product_version = "1.2.3-fuzz";
  request.comments = "kept";
  request.output_file_name = "Fuzz.exe";
  request.strip_signature = true;
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  try {
    const pe_image image = read_pe_image(input);
    // The parsed results are dropped: this pass looks for crashes and for exceptions the handlers
    // below do not catch. It takes version resources under any name, while the check after
    // branding wants number 1.
    for (const pe_resource& resource : read_resources(image))
      if (!resource.type.is_string && resource.type.id == rt_version)
        read_version_info(resource.data.data(), resource.data.size());
    describe_executable(input);
  } catch (const format_error&) {
  } catch (const std::runtime_error&) {
  }

  std::vector<std::uint8_t> branded;
  try {
    branded = brand_executable(input, fuzz_request());
  } catch (const format_error&) {
    // Refusing the input is an allowed outcome. From here on nothing is caught, so output that
    // cannot be read back ends the run as a failure.
    return 0;
  } catch (const std::runtime_error&) {
    return 0;
  }
  const pe_image image = read_pe_image(branded);
  FUZZ_CHECK(image.certificates.size == 0);
  // The stored checksum is assembled from little-endian bytes. The top one is widened to unsigned
  // before its shift, as 0x80 << 24 does not fit in an int.
  FUZZ_CHECK(pe_checksum(branded, checksum_offset(image)) ==
             (branded[checksum_offset(image)] | branded[checksum_offset(image) + 1] << 8 |
              branded[checksum_offset(image) + 2] << 16 |
              static_cast<std::uint32_t>(branded[checksum_offset(image) + 3]) << 24));
  // Without these flags a branded file lacking either resource would pass, since the checks in the
  // loop would not run.
  bool options_found = false, version_found = false;
  for (const pe_resource& resource : read_resources(image)) {
    if (resource.type == resource_name::number(rt_rcdata) &&
        resource.name == resource_name::string(u"LAUNCHER_OPTIONS")) {
      const std::string text(resource.data.begin(), resource.data.end());
      FUZZ_CHECK(parse_launcher_options(text).forward_arguments);
      // The stored text must already be in canonical form, not merely parse to the right options.
      FUZZ_CHECK(text == canonical_launcher_options(parse_launcher_options(text)));
      options_found = true;
    }
    if (resource.type == resource_name::number(rt_version) &&
        resource.name == resource_name::number(1)) {
      const version_info info = read_version_info(resource.data.data(), resource.data.size());
      FUZZ_CHECK(info.fault.empty() && !info.string_tables.empty());
      // "1.2.3" has three parts, and the fourth is expected to be 0.
      FUZZ_CHECK(info.fixed.file_version == (binary_version{1, 2, 3, 0}));
      const std::u16string* name = find_version_string(info.string_tables[0], u"ProductName");
      const std::u16string* version = find_version_string(info.string_tables[0], u"ProductVersion");
      FUZZ_CHECK(name != nullptr && *name == u"Fuzz");
      FUZZ_CHECK(version != nullptr && *version == u"1.2.3-fuzz");
      version_found = true;
    }
  }
  FUZZ_CHECK(options_found && version_found);
  // Branding the result again with the same request must reproduce it byte for byte, so nothing
  // may accumulate from one run to the next.
  FUZZ_CHECK(brand_executable(branded, fuzz_request()) == branded);
  return 0;
}
