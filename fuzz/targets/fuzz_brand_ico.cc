// Properties of the branding tool's .ico reader over arbitrary files: it
// never reads outside the file and either throws format_error or gives 1 to
// 64 non-empty images, each a byte range of the file, that survive the
// icon group's round trip.

#include <algorithm>
#include <vector>

#include "formats/format_error.h"
#include "fuzz_support.h"
#include "ico_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> file(data, data + size);
  std::vector<icon_image> images;
  try {
    images = read_ico_file(file);
  } catch (const format_error&) {
    return 0;
  }
  FUZZ_CHECK(!images.empty() && images.size() <= max_icon_images);
  std::vector<std::uint16_t> ids;
  for (const icon_image& image : images) {
    FUZZ_CHECK(!image.data.empty());
    FUZZ_CHECK(std::search(file.begin(), file.end(), image.data.begin(), image.data.end()) != file.end());
    describe_icon_image(image, image.data);
    ids.push_back(static_cast<std::uint16_t>(ids.size() + 1));
  }
  const std::vector<icon_group_entry> group = read_icon_group(build_icon_group(images, ids));
  FUZZ_CHECK(group.size() == images.size());
  for (std::size_t i = 0; i < group.size(); ++i) {
    FUZZ_CHECK(group[i].icon_id == ids[i]);
    FUZZ_CHECK(group[i].bytes == images[i].data.size());
    FUZZ_CHECK(group[i].fields.width == images[i].width && group[i].fields.bit_count == images[i].bit_count);
  }
  return 0;
}
