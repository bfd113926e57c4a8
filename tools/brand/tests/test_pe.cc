#include "test_pe.h"

#include "byte_writer.h"
#include "ico_file.h"
#include "options_text.h"
#include "version_resource.h"

namespace brand_test {
namespace {

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;

struct TestSection {
  const char* name;
  std::uint32_t rva;
  std::vector<std::uint8_t> data;
  std::uint32_t characteristics;
};

void write_section_header(std::vector<std::uint8_t>& out, std::size_t at, const TestSection& section,
                          std::uint32_t raw_pointer) {
  for (std::size_t i = 0; section.name[i] != '\0'; ++i) out[at + i] = static_cast<std::uint8_t>(section.name[i]);
  put_u32(out, at + 8, static_cast<std::uint32_t>(section.data.size()));
  put_u32(out, at + 12, section.rva);
  put_u32(out, at + 16, static_cast<std::uint32_t>(brand::align_up(section.data.size(), kFileAlignment)));
  put_u32(out, at + 20, raw_pointer);
  put_u32(out, at + 36, section.characteristics);
}

}  // namespace

void put_u16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) { brand::put_u16(bytes, at, value); }
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) { brand::put_u32(bytes, at, value); }
std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 | std::uint32_t{bytes.at(at + 3)} << 24;
}

std::vector<std::uint8_t> make_test_pe(const std::vector<brand::Resource>& resources, const TestPeLayout& layout) {
  std::vector<TestSection> sections;
  std::vector<std::uint8_t> code(0x300);
  for (std::size_t i = 0; i < code.size(); ++i) code[i] = static_cast<std::uint8_t>(i * 7 + 1);
  sections.push_back({".text", 0x1000, code, 0x60000020});
  sections.push_back({".rsrc", 0x2000, brand::build_resource_section(resources, 0x2000), 0x40000040});
  if (layout.reloc_after_resources) {
    const std::uint32_t rva = static_cast<std::uint32_t>(0x2000 + brand::align_up(sections[1].data.size(), kSectionAlignment));
    sections.push_back({".reloc", rva, std::vector<std::uint8_t>(12, 0xAB), 0x42000040});
  }

  std::vector<std::uint8_t> out(layout.section_table_room, 0);
  out[0] = 'M', out[1] = 'Z';
  put_u32(out, 0x3C, kPeOffset);
  put_u32(out, kPeOffset, 0x00004550);
  put_u16(out, kCoffOffset, 0x8664);
  put_u16(out, kCoffOffset + 2, static_cast<std::uint16_t>(sections.size()));
  put_u16(out, kCoffOffset + 16, 240);
  put_u16(out, kCoffOffset + 18, 0x0022);
  put_u16(out, kOptionalOffset, 0x20B);
  put_u32(out, kOptionalOffset + 8, 0);  // SizeOfInitializedData, summed below
  put_u32(out, kOptionalOffset + 16, 0x1000);
  put_u32(out, kOptionalOffset + 32, kSectionAlignment);
  put_u32(out, kOptionalOffset + 36, kFileAlignment);
  put_u32(out, kOptionalOffset + 60, layout.section_table_room);
  put_u16(out, kOptionalOffset + 68, 2);
  put_u32(out, kOptionalOffset + 108, 16);
  put_u32(out, kOptionalOffset + 112 + 16, sections[1].rva);
  put_u32(out, kOptionalOffset + 112 + 20, static_cast<std::uint32_t>(sections[1].data.size()));

  std::uint32_t initialized = 0, image_end = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::uint32_t raw_pointer = static_cast<std::uint32_t>(out.size());
    write_section_header(out, kSectionTable + 40 * i, sections[i], raw_pointer);
    out.insert(out.end(), sections[i].data.begin(), sections[i].data.end());
    brand::pad_to(out, kFileAlignment);
    if (i > 0) initialized += static_cast<std::uint32_t>(out.size() - raw_pointer);
    image_end = static_cast<std::uint32_t>(brand::align_up(sections[i].rva + sections[i].data.size(), kSectionAlignment));
  }
  put_u32(out, kOptionalOffset + 8, initialized);
  put_u32(out, kOptionalOffset + 56, image_end);
  return out;
}

brand::Resource numbered_resource(std::uint16_t type, std::uint16_t name, std::uint16_t language,
                                  std::vector<std::uint8_t> data) {
  brand::Resource resource;
  resource.type = brand::ResourceName::number(type);
  resource.name = brand::ResourceName::number(name);
  resource.language = brand::ResourceName::number(language);
  resource.data = std::move(data);
  return resource;
}

std::vector<brand::Resource> launcher_like_resources() {
  std::vector<brand::Resource> resources;
  std::vector<brand::IconImage> images(2);
  images[0].width = images[0].height = 16;
  images[1].width = images[1].height = 32;
  for (brand::IconImage& image : images) {
    image.planes = 1, image.bit_count = 32;
    image.data.assign(40 + image.width * 4u, static_cast<std::uint8_t>(image.width));
  }
  resources.push_back(numbered_resource(brand::kRtIcon, 1, 0x409, images[0].data));
  resources.push_back(numbered_resource(brand::kRtIcon, 2, 0x409, images[1].data));
  resources.push_back(numbered_resource(brand::kRtGroupIcon, 1, 0x409, brand::build_icon_group(images, {1, 2})));
  brand::VersionInfo info;
  info.file_version = info.product_version = {1, 0, 0, 0};
  for (const char* key : brand::kVersionStringKeys) brand::set_version_string(info, key, "");
  brand::set_version_string(info, "FileVersion", "1.0.0.0");
  brand::set_version_string(info, "ProductName", "launcher");
  resources.push_back(numbered_resource(brand::kRtVersion, 1, 0x409, brand::build_version_info(info)));
  const std::string manifest = "<assembly/>";
  resources.push_back(numbered_resource(24, 1, 0x409, std::vector<std::uint8_t>(manifest.begin(), manifest.end())));
  brand::Resource options;
  options.type = brand::ResourceName::number(brand::kRtRcdata);
  options.name = brand::ResourceName::string(u"LAUNCHER_OPTIONS");
  options.language = brand::ResourceName::number(0);
  const std::string text = brand::options_text({});
  options.data.assign(text.begin(), text.end());
  resources.push_back(options);
  return resources;
}

std::vector<std::uint8_t> make_ico(const std::vector<TestIconImage>& images) {
  std::vector<std::uint8_t> out;
  brand::append_u16(out, 0);
  brand::append_u16(out, 1);
  brand::append_u16(out, static_cast<std::uint16_t>(images.size()));
  std::vector<std::uint8_t> data;
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const TestIconImage& image = images[i];
    out.push_back(image.size), out.push_back(image.size), out.push_back(0), out.push_back(0);
    brand::append_u16(out, 1);
    brand::append_u16(out, 32);
    brand::append_u32(out, static_cast<std::uint32_t>(image.bytes));
    brand::append_u32(out, offset + static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> bytes(image.bytes, static_cast<std::uint8_t>(i + 1));
    if (image.png) {
      const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      std::copy(signature, signature + 8, bytes.begin());
    }
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace brand_test
