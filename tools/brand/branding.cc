#include "branding.h"

#include <algorithm>
#include <set>

#include "brand_error.h"
#include "options_text.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "utf_text.h"
#include "version_resource.h"

namespace brand {
namespace {

constexpr std::uint16_t kVersionId = 1;
constexpr std::uint16_t kEnglishUs = 0x0409;
constexpr std::uint16_t kLanguageNeutral = 0;
const std::u16string kOptionsName = u"LAUNCHER_OPTIONS";

bool is_type(const Resource& resource, std::uint16_t type) {
  return !resource.type.is_string && resource.type.id == type;
}

// The first resource of a type (and name, when given), or end.
std::vector<Resource>::iterator find_resource(std::vector<Resource>& resources, std::uint16_t type,
                                              const ResourceName* name = nullptr) {
  return std::find_if(resources.begin(), resources.end(), [&](const Resource& r) {
    return is_type(r, type) && (name == nullptr || r.name == *name);
  });
}

Resource& find_or_add(std::vector<Resource>& resources, std::uint16_t type, const ResourceName& name,
                      std::uint16_t language) {
  auto found = find_resource(resources, type, &name);
  if (found != resources.end()) return *found;
  Resource added;
  added.type = ResourceName::number(type);
  added.name = name;
  added.language = ResourceName::number(language);
  resources.push_back(std::move(added));
  return resources.back();
}

// The group keeps its id and language; the RT_ICON images it listed go,
// the new images come in under ids no other icon uses.
void replace_icon(std::vector<Resource>& resources, const std::vector<IconImage>& images) {
  Resource& group = find_or_add(resources, kRtGroupIcon, ResourceName::number(1), kEnglishUs);
  const ResourceName language = group.language;
  std::set<std::uint16_t> old_ids;
  if (!group.data.empty())
    for (const IconGroupEntry& entry : read_icon_group(group.data)) old_ids.insert(entry.icon_id);
  group.data = {};  // the group may move when icons are erased below; it is found again

  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [&](const Resource& r) {
                                   return is_type(r, kRtIcon) && !r.name.is_string && old_ids.count(r.name.id) != 0;
                                 }),
                  resources.end());
  std::set<std::uint16_t> used;
  for (const Resource& r : resources)
    if (is_type(r, kRtIcon) && !r.name.is_string) used.insert(r.name.id);
  std::vector<std::uint16_t> ids;
  std::uint16_t next = 1;
  for (const IconImage& image : images) {
    while (used.count(next) != 0) ++next;
    if (next == 0) throw Error("no free icon ids left");
    Resource icon;
    icon.type = ResourceName::number(kRtIcon);
    icon.name = ResourceName::number(next);
    icon.language = language;
    icon.data = image.data;
    resources.push_back(std::move(icon));
    ids.push_back(next++);
  }
  find_resource(resources, kRtGroupIcon)->data = build_icon_group(images, ids);
}

// InternalName is the file name without its extension, as the build sets it.
std::string internal_name(const std::string& file_name) {
  const std::size_t dot = file_name.rfind('.');
  return dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
}

// Gives every resource of this type and name (one per language) the same
// data: whichever language a reader picks, it finds the branded one.
void set_in_every_language(std::vector<Resource>& resources, std::uint16_t type, const ResourceName& name,
                           const std::vector<std::uint8_t>& data) {
  for (Resource& resource : resources)
    if (is_type(resource, type) && resource.name == name) resource.data = data;
}

// The values come from the first language's resource.
void replace_version(std::vector<Resource>& resources, const BrandRequest& request) {
  Resource& resource = find_or_add(resources, kRtVersion, ResourceName::number(kVersionId), kEnglishUs);
  VersionInfo info;
  if (!resource.data.empty()) {
    try {
      info = read_version_info(resource.data);
    } catch (const Error& error) {
      throw Error(std::string("the version resource is malformed: ") + error.what());
    }
  }
  if (request.version) {
    info.file_version = parse_version(*request.version);
    set_version_string(info, "FileVersion", *request.version);
  }
  const std::optional<std::string> product_version = request.product_version ? request.product_version : request.version;
  if (product_version) {
    info.product_version = parse_version(*product_version);
    set_version_string(info, "ProductVersion", *product_version);
  }
  const std::optional<std::string> description = request.description ? request.description : request.product_name;
  if (request.product_name) set_version_string(info, "ProductName", *request.product_name);
  if (description) set_version_string(info, "FileDescription", *description);
  if (request.company) set_version_string(info, "CompanyName", *request.company);
  if (request.copyright) set_version_string(info, "LegalCopyright", *request.copyright);
  set_version_string(info, "OriginalFilename", request.output_file_name);
  set_version_string(info, "InternalName", internal_name(request.output_file_name));
  set_in_every_language(resources, kRtVersion, ResourceName::number(kVersionId), build_version_info(info));
}

void replace_options(std::vector<Resource>& resources, const BrandRequest& request) {
  Resource& resource = find_or_add(resources, kRtRcdata, ResourceName::string(kOptionsName), kLanguageNeutral);
  LauncherOptions options = parse_options_text(std::string(resource.data.begin(), resource.data.end()));
  if (request.forward_arguments) options.forward_arguments = *request.forward_arguments;
  if (request.failure_dialog) options.failure_dialog = *request.failure_dialog;
  if (request.expand_appdir) options.expand_appdir = *request.expand_appdir;
  const std::string text = options_text(options);
  set_in_every_language(resources, kRtRcdata, ResourceName::string(kOptionsName),
                        std::vector<std::uint8_t>(text.begin(), text.end()));
}

void check_one_line(const char* option, const std::optional<std::string>& text) {
  if (text && text->find_first_of("\r\n") != std::string::npos)
    throw Error(std::string(option) + ": the text must be one line (it holds a line break)");
}

std::string name_text(const ResourceName& name) {
  return name.is_string ? "\"" + utf16_to_utf8(name.text) + "\"" : std::to_string(name.id);
}

}  // namespace

void check_brand_request(const BrandRequest& request) {
  const auto check_version = [](const char* option, const std::optional<std::string>& text) {
    if (!text) return;
    try {
      parse_version(*text);
    } catch (const Error& error) {
      throw Error(std::string(option) + ": " + error.what());
    }
  };
  check_version("--version", request.version);
  check_version("--product-version", request.product_version);
  check_one_line("--product-name", request.product_name);
  check_one_line("--description", request.description);
  check_one_line("--company", request.company);
  check_one_line("--copyright", request.copyright);
  check_one_line("OUTPUT", request.output_file_name);
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"--product-name", &request.product_name}, {"--description", &request.description},
      {"--company", &request.company}, {"--copyright", &request.copyright}};
  for (const auto& [option, text] : texts) {
    try {
      if (*text) utf8_to_utf16(**text);
    } catch (const Error& error) {
      throw Error(std::string(option) + ": " + error.what());
    }
  }
}

std::vector<std::uint8_t> brand_executable(std::vector<std::uint8_t> input, const BrandRequest& request) {
  PeImage image = read_pe_image(std::move(input));
  if (image.certificates.address != 0 || image.certificates.size != 0) {
    if (!request.strip_signature)
      throw Error("the executable is signed; brand it first and sign afterwards, or pass --strip-signature");
    image = strip_certificates(image);
  }
  // "The first" group or version resource is the first in the format's
  // order, the one the output lists first: branding the output again then
  // finds the same one, even when the input's directory was not sorted.
  std::vector<Resource> resources = read_resources(image);
  sort_resources(resources);
  if (request.icon) replace_icon(resources, *request.icon);
  replace_version(resources, request);
  replace_options(resources, request);
  return replace_resource_section(image, [&](std::uint32_t rva) { return build_resource_section(resources, rva); });
}

std::string describe_executable(std::vector<std::uint8_t> input) {
  const PeImage image = read_pe_image(std::move(input));
  std::vector<Resource> resources = read_resources(image);
  sort_resources(resources);
  std::string out;
  if (image.certificates.size != 0) out += "signed (certificate table of " + std::to_string(image.certificates.size) + " bytes)\n";

  out += "version\n";
  const auto version = find_resource(resources, kRtVersion);
  if (version == resources.end()) {
    out += "  (none)\n";
  } else {
    const VersionInfo info = read_version_info(version->data);
    out += "  binary file version: " + format_version(info.file_version) + "\n";
    out += "  binary product version: " + format_version(info.product_version) + "\n";
    for (const auto& [key, value] : info.strings) out += "  " + key + ": " + value + "\n";
  }

  const auto group = find_resource(resources, kRtGroupIcon);
  if (group == resources.end()) {
    out += "icon\n  (none)\n";
  } else {
    const std::vector<IconGroupEntry> entries = read_icon_group(group->data);
    out += "icon group " + name_text(group->name) + ", language " + name_text(group->language) + ": " +
           std::to_string(entries.size()) + " images\n";
    for (const IconGroupEntry& entry : entries) {
      const ResourceName id = ResourceName::number(entry.icon_id);
      const auto icon = find_resource(resources, kRtIcon, &id);
      if (icon == resources.end()) {
        out += "  icon " + std::to_string(entry.icon_id) + ": missing\n";
        continue;
      }
      const IconImageInfo info = describe_icon_image(entry.fields, icon->data);
      out += "  " + std::to_string(info.width) + "x" + std::to_string(info.height) + ", " +
             std::to_string(info.bit_depth) + "-bit, " + (info.png ? "PNG" : "BMP") + ", " +
             std::to_string(icon->data.size()) + " bytes\n";
    }
  }

  out += "options\n";
  const ResourceName options_name = ResourceName::string(kOptionsName);
  const auto options = find_resource(resources, kRtRcdata, &options_name);
  if (options == resources.end()) out += "  (no options resource: all off)\n";
  const std::string text = options == resources.end() ? std::string() : std::string(options->data.begin(), options->data.end());
  const std::string canonical = options_text(parse_options_text(text));
  for (std::size_t start = canonical.find('\n') + 1; start < canonical.size();) {
    const std::size_t end = canonical.find('\n', start);
    out += "  " + canonical.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

}  // namespace brand
