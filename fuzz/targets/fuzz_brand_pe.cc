// Properties of the branding tool's executable reader and writer over
// arbitrary files: reading the PE headers, the resource tree and the
// version resource never reads outside the file and either succeeds or
// throws brand::Error; whatever brands without error reads back with the
// options and version asked for, and is a fixed point of branding.

#include <vector>

#include "branding.h"
#include "brand_error.h"
#include "fuzz_support.h"
#include "options_text.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "version_resource.h"

namespace {

brand::BrandRequest fuzz_request() {
  brand::BrandRequest request;
  request.version = "1.2.3";
  request.product_name = "Fuzz";
  request.forward_arguments = true;
  request.output_file_name = "Fuzz.exe";
  request.strip_signature = true;
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  try {
    const brand::PeImage image = brand::read_pe_image(input);
    for (const brand::Resource& resource : brand::read_resources(image))
      if (!resource.type.is_string && resource.type.id == brand::kRtVersion) brand::read_version_info(resource.data);
    brand::describe_executable(input);
  } catch (const brand::Error&) {
  }

  std::vector<std::uint8_t> branded;
  try {
    branded = brand::brand_executable(input, fuzz_request());
  } catch (const brand::Error&) {
    return 0;
  }
  const brand::PeImage image = brand::read_pe_image(branded);
  FUZZ_CHECK(image.certificates.size == 0);
  FUZZ_CHECK(brand::pe_checksum(branded, brand::checksum_offset(image)) ==
             (branded[brand::checksum_offset(image)] | branded[brand::checksum_offset(image) + 1] << 8 |
              branded[brand::checksum_offset(image) + 2] << 16 |
              static_cast<std::uint32_t>(branded[brand::checksum_offset(image) + 3]) << 24));
  bool options_found = false, version_found = false;
  for (const brand::Resource& resource : brand::read_resources(image)) {
    if (resource.type == brand::ResourceName::number(brand::kRtRcdata) &&
        resource.name == brand::ResourceName::string(u"LAUNCHER_OPTIONS")) {
      const std::string text(resource.data.begin(), resource.data.end());
      FUZZ_CHECK(brand::parse_options_text(text).forward_arguments);
      FUZZ_CHECK(text == brand::options_text(brand::parse_options_text(text)));
      options_found = true;
    }
    if (resource.type == brand::ResourceName::number(brand::kRtVersion) &&
        resource.name == brand::ResourceName::number(1)) {
      const brand::VersionInfo info = brand::read_version_info(resource.data);
      FUZZ_CHECK(info.file_version == (brand::BinaryVersion{1, 2, 3, 0}));
      FUZZ_CHECK(brand::version_string(info, "ProductName") == "Fuzz");
      version_found = true;
    }
  }
  FUZZ_CHECK(options_found && version_found);
  FUZZ_CHECK(brand::brand_executable(branded, fuzz_request()) == branded);
  return 0;
}
