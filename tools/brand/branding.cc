/*
 * Rewrites a launcher's icons, version resource and options resource in memory, and describes the
 * same parts as text. brand_executable parses the image, drops or refuses a signature, reads the
 * resources into one flat vector and sorts it; the replace functions then edit that vector in
 * turn, and the resource section is rebuilt from it. The sort has to come before the edits,
 * because lookups take the first match. The edits add and erase elements, so references into the
 * vector do not outlast them. describe_executable uses the same sort and lookups without changing
 * anything. check_brand_request looks at the request alone and can run before any file is read.
 */
#include "branding.h"

#include <algorithm>
#include <set>

#include "brand_error.h"
#include "formats/format_error.h"
#include "formats/launcher_options.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "utf_text.h"
#include "version_branding.h"
#include "version_number.h"

namespace {

constexpr std::uint16_t version_resource_id = 1;
// This language and the neutral one below are only for resources that have to be added; an
// existing resource keeps its own language.
constexpr std::uint16_t english_us = 0x0409;
constexpr std::uint16_t language_neutral = 0;
const std::u16string options_resource_name = u"LAUNCHER_OPTIONS";

// A type given as a string never matches, whatever its id field holds.
bool is_type(const pe_resource& resource, std::uint16_t type) {
  return !resource.type.is_string && resource.type.id == type;
}

// The first resource of a type (and name, when given), or end.
std::vector<pe_resource>::iterator find_resource(std::vector<pe_resource>& resources, std::uint16_t type,
                                                 const resource_name* name = nullptr) {
  // One type and name can occur once per language. On the sorted vector the match is the first of
  // those languages.
  return std::find_if(resources.begin(), resources.end(), [&](const pe_resource& r) {
    return is_type(r, type) && (name == nullptr || r.name == *name);
  });
}

// Any language of an existing resource will do; the language argument counts only for a new one,
// which starts with empty data at the end of the vector. Adding may reallocate, so references and
// iterators taken earlier must not be used after this call.
pe_resource& find_or_add(std::vector<pe_resource>& resources, std::uint16_t type, const resource_name& name,
                         std::uint16_t language) {
  auto found = find_resource(resources, type, &name);
  if (found != resources.end()) return *found;
  pe_resource added;
  added.type = resource_name::number(type);
  added.name = name;
  added.language = resource_name::number(language);
  resources.push_back(std::move(added));
  return resources.back();
}

// The names of the icon groups, in the format's order: index 0 is the
// application's icon, 1 the one "MyApp.exe,1" names.
std::vector<resource_name> icon_group_names(const std::vector<pe_resource>& resources) {
  // A group present in several languages is listed once, so an index counts groups and not
  // resources.
  std::vector<resource_name> names;
  for (const pe_resource& r : resources)
    if (is_type(r, rt_group_icon) && std::find(names.begin(), names.end(), r.name) == names.end())
      names.push_back(r.name);
  // Sorted here as well, since a group that was just added sits at the end of the vector. Groups 5
  // and 1 give 1, 5, and index 1 means group 5.
  std::stable_sort(names.begin(), names.end(), resource_name_less);
  return names;
}

// The name a new icon group at `index` takes: one that sorts after every
// group there is, so that it lands at that index.
resource_name new_group_name(const std::vector<resource_name>& names) {
  // One above the highest numeric id: groups 1 and 7 give 8. With no numeric names it stays 1,
  // which still sorts last because the format puts string names before ids.
  std::uint16_t id = 1;
  for (const resource_name& name : names)
    if (!name.is_string) {
      // Adding 1 to 0xFFFF would wrap to 0 in 16 bits and sort first instead of last.
      if (name.id == 0xFFFF) throw format_error("no free icon group id left");
      id = std::max<std::uint16_t>(id, static_cast<std::uint16_t>(name.id + 1));
    }
  return resource_name::number(id);
}

// The RT_ICON ids that the groups other than `group` list.
std::set<std::uint16_t> ids_of_other_groups(const std::vector<pe_resource>& resources, const resource_name& group) {
  // Each other group is parsed, in all its languages, so a malformed group can make the
  // replacement of a different one fail.
  std::set<std::uint16_t> ids;
  for (const pe_resource& r : resources)
    if (is_type(r, rt_group_icon) && r.name != group)
      for (const icon_group_entry& entry : read_icon_group(r.data)) ids.insert(entry.icon_id);
  return ids;
}

// The group at `index` keeps its name and language; the RT_ICON images
// only it listed go, the new images come in under ids no other icon uses.
void replace_icon(std::vector<pe_resource>& resources, std::size_t index, const std::vector<icon_image>& images) {
  std::vector<resource_name> names = icon_group_names(resources);
  // An index may name an existing group or the one just past the end. Index 1 with no group at all
  // is refused, as the new group would land at index 0 and become the application's icon.
  if (index > names.size()) throw brand_error("--document-icon needs an application icon in the input");
  const resource_name group_name = index < names.size() ? names[index] : new_group_name(names);
  // A new group takes the first group's language, or U.S. English when it is the first.
  const std::uint16_t default_language = names.empty() ? english_us : find_resource(resources, rt_group_icon, &names[0])->language.id;
  pe_resource& group = find_or_add(resources, rt_group_icon, group_name, default_language);
  // A copy, because the erase and the additions below leave the group reference dangling.
  const resource_name language = group.language;
  std::set<std::uint16_t> old_ids;
  // A group that was just added has no data yet and therefore no old images to parse.
  if (!group.data.empty())
    for (const icon_group_entry& entry : read_icon_group(group.data)) old_ids.insert(entry.icon_id);
  // Images shared with another group stay. If this group lists 1, 2, 3 and another lists 3, 4,
  // only 1 and 2 are removed; three new images then get the ids 1, 2 and 5.
  for (std::uint16_t shared : ids_of_other_groups(resources, group_name)) old_ids.erase(shared);
  // The group may move when icons are erased below; it is found again.
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [&](const pe_resource& r) {
                                   return is_type(r, rt_icon) && !r.name.is_string && old_ids.count(r.name.id) != 0;
                                 }),
                  resources.end());
  // Collected after the erase, so that the ids just freed can be used again.
  std::set<std::uint16_t> used;
  for (const pe_resource& r : resources)
    if (is_type(r, rt_icon) && !r.name.is_string) used.insert(r.name.id);
  std::vector<std::uint16_t> ids;
  std::uint16_t next = 1;
  for (const icon_image& image : images) {
    while (used.count(next) != 0) ++next;
    // After 0xFFFF the 16-bit counter wraps to 0, the sign that the ids have run out. The test
    // comes before an id is used, so a last image that takes 0xFFFF still passes.
    if (next == 0) throw format_error("no free icon ids left");
    pe_resource icon;
    icon.type = resource_name::number(rt_icon);
    icon.name = resource_name::number(next);
    icon.language = language;
    icon.data = image.data;
    resources.push_back(std::move(icon));
    // ids runs parallel to images: ids[i] is the resource id of images[i], as build_icon_group
    // needs them below.
    ids.push_back(next++);
  }
  find_resource(resources, rt_group_icon, &group_name)->data = build_icon_group(images, ids);
}

// Gives every resource of this type and name (one per language) the same
// data: whichever language a reader picks, it finds the branded one.
void set_in_every_language(std::vector<pe_resource>& resources, std::uint16_t type, const resource_name& name,
                           const std::vector<std::uint8_t>& data) {
  // Adds nothing when there is no match, so callers run find_or_add first. The data must not be a
  // reference to one of these resources' own bytes, which the loop overwrites.
  for (pe_resource& resource : resources)
    if (is_type(resource, type) && resource.name == name) resource.data = data;
}

// The values come from the first language's resource.
void replace_version(std::vector<pe_resource>& resources, const brand_request& request) {
  const resource_name name = resource_name::number(version_resource_id);
  const pe_resource& resource = find_or_add(resources, rt_version, name, english_us);
  // The new bytes are complete before the loop overwrites the resource they are computed from. A
  // version resource that was just added passes empty data here.
  set_in_every_language(resources, rt_version, name, brand_version_resource(resource.data, request));
}

void replace_options(std::vector<pe_resource>& resources, const brand_request& request) {
  const resource_name name = resource_name::string(options_resource_name);
  pe_resource& resource = find_or_add(resources, rt_rcdata, name, language_neutral);
  // Read exactly as the launcher reads it, so that what is not given keeps
  // the value the launcher sees.
  launcher_options options = parse_launcher_options(std::string(resource.data.begin(), resource.data.end()));
  // The optional says whether the option was given and its content which way, so a false from
  // --no-NAME overwrites a true in the input.
  for (std::size_t i = 0; i < request.options.size(); ++i)
    if (request.options[i]) options.*launcher_option_fields[i].field = *request.options[i];
  // The checks below see the merged options, not the request. --single-instance alone is accepted
  // when the input already has an id, and --app-id "" alone is refused when the input has
  // single-instance on.
  if (request.app_id) options.app_id = *request.app_id;
  if (request.probation_seconds) options.probation_seconds = *request.probation_seconds;
  if (request.probation_starts) options.probation_starts = *request.probation_starts;
  // The running instance is found by the application's id; a launcher would
  // read single-instance without one as off.
  if (options.single_instance && options.app_id.empty())
    throw brand_error("--single-instance is refused: the launcher has no app-id, and later starts find the "
                      "running instance by it (give --app-id ID as well)");
  // The added flags files are found by the application id; without one the
  // option would do nothing, which a packager would not notice.
  if (options.user_flags && options.app_id.empty())
    throw brand_error("--user-flags: needs an application id (--app-id), which names the folders its flags.txt "
                      "files are found in");
  const std::string text = canonical_launcher_options(options);
  set_in_every_language(resources, rt_rcdata, name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// An unset text passes, and so does an empty one. Length is counted in UTF-16 code units, so a
// character outside the basic plane, such as an emoji, counts as two.
void check_text(const char* option, const std::optional<std::string>& text) {
  if (!text) return;
  if (text->find_first_of("\r\n") != std::string::npos)
    throw brand_error(std::string(option) + ": the text must be one line (it holds a line break)");
  try {
    const std::u16string wide = utf8_to_utf16(*text);
    if (wide.size() > version_text_max_units)
      throw brand_error(std::string(option) + ": the text is " + std::to_string(wide.size()) +
                        " UTF-16 code units long; a version text may have at most " +
                        std::to_string(version_text_max_units));
  } catch (const format_error& error) {
    throw brand_error(std::string(option) + ": " + error.what());
  }
}

// Quotes keep a resource named "1" apart from the one with id 1.
std::string name_text(const resource_name& name) {
  return name.is_string ? "\"" + utf16_to_utf8(name.text) + "\"" : std::to_string(name.id);
}

void describe_icon_group(std::vector<pe_resource>& resources, const resource_name& name, std::size_t index,
                         std::string& out) {
  // Dereferenced without a check: the name must come from icon_group_names on the same resources.
  const pe_resource& group = *find_resource(resources, rt_group_icon, &name);
  const std::vector<icon_group_entry> entries = read_icon_group(group.data);
  out += std::string(index == 0 ? "icon group " : index == 1 ? "document icon group " : "other icon group ") +
         name_text(group.name) + ", language " + name_text(group.language) + ": " + std::to_string(entries.size()) +
         " images\n";
  for (const icon_group_entry& entry : entries) {
    const resource_name id = resource_name::number(entry.icon_id);
    const auto icon = find_resource(resources, rt_icon, &id);
    // An image that is listed but absent gets a line of its own instead of an error, so the rest
    // of the group is still shown.
    if (icon == resources.end()) {
      out += "  icon " + std::to_string(entry.icon_id) + ": missing\n";
      continue;
    }
    const icon_image_info info = describe_icon_image(entry.fields, icon->data);
    out += "  " + std::to_string(info.width) + "x" + std::to_string(info.height) + ", " +
           std::to_string(info.bit_depth) + "-bit, " + (info.png ? "PNG" : "BMP") + ", " +
           std::to_string(icon->data.size()) + " bytes\n";
  }
}

}  // namespace

void check_brand_request(const brand_request& request) {
  const auto check = [](const char* option, const std::optional<std::string>& text, bool free_text) {
    if (!text) return;
    try {
      // Called only for its exception; the parsed number is dropped. --version must be a version
      // as a whole, while --product-version is first cut to its leading numbers, so that
      // "3.2.1-beta" can pass.
      parse_version(free_text ? leading_version(*text) : *text);
    } catch (const format_error& error) {
      throw brand_error(std::string(option) + ": " + error.what());
    }
  };
  check("--version", request.version, false);
  check("--product-version", request.product_version, true);
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"--product-version", &request.product_version},
      {"--product-name", &request.product_name},
      {"--description", &request.description},
      {"--company", &request.company},
      {"--copyright", &request.copyright},
      {"--comments", &request.comments},
      {"--trademarks", &request.trademarks},
      {"--private-build", &request.private_build},
      {"--special-build", &request.special_build}};
  for (const auto& [option, text] : texts) check_text(option, *text);
  // An empty id skips the form check because it means none.
  if (request.app_id && !request.app_id->empty() && !is_valid_app_id(*request.app_id))
    throw brand_error("--app-id: \"" + *request.app_id + "\" is refused: " + std::string(app_id_rule));
  // The file name ends up in the version resource, so it has to meet the same limits as the texts.
  check_text("OUTPUT", request.output_file_name);
}

std::vector<std::uint8_t> brand_executable(std::vector<std::uint8_t> input, const brand_request& request) {
  pe_image image = read_pe_image(std::move(input));
  // Either field being nonzero counts as signed. Stripping happens before the resources are read,
  // so all later steps work on the unsigned image.
  if (image.certificates.address != 0 || image.certificates.size != 0) {
    if (!request.strip_signature)
      throw brand_error("the executable is signed; brand it first and sign afterwards, or pass --strip-signature");
    image = strip_certificates(image);
  }
  // "The first" group or version resource is the first in the format's
  // order, the one the output lists first: branding the output again then
  // finds the same one, even when the input's directory was not sorted.
  std::vector<pe_resource> resources = read_resources(image);
  sort_resources(resources);
  // The application's icon goes first. In an input without icon groups it creates group 1, and the
  // document icon then finds an index 0 before it and becomes group 2.
  if (request.icon) replace_icon(resources, 0, *request.icon);
  if (request.document_icon) replace_icon(resources, 1, *request.document_icon);
  // Runs even when no version option was given, because the output's file name goes into this
  // resource as well.
  replace_version(resources, request);
  replace_options(resources, request);
  // The format's data entries hold addresses relative to the image, so the section can only be
  // built once its own address is known; the callback receives it.
  return replace_resource_section(image, [&](std::uint32_t rva) { return build_resource_section(resources, rva); });
}

// Sorted as in brand_executable, so the groups labelled "icon group" and "document icon group" are
// the ones --icon and --document-icon would replace.
std::string describe_executable(std::vector<std::uint8_t> input) {
  const pe_image image = read_pe_image(std::move(input));
  std::vector<pe_resource> resources = read_resources(image);
  sort_resources(resources);
  std::string out;
  if (image.certificates.size != 0)
    out += "signed (certificate table of " + std::to_string(image.certificates.size) + " bytes)\n";

  out += "version\n";
  const auto version = find_resource(resources, rt_version);
  out += version == resources.end() ? "  (none)\n" : describe_version_resource(version->data);

  const std::vector<resource_name> groups = icon_group_names(resources);
  if (groups.empty()) out += "icon\n  (none)\n";
  for (std::size_t i = 0; i < groups.size(); ++i) describe_icon_group(resources, groups[i], i, out);

  out += "options\n";
  const resource_name options_name = resource_name::string(options_resource_name);
  const auto options = find_resource(resources, rt_rcdata, &options_name);
  if (options == resources.end()) out += "  (no options resource: all off)\n";
  const std::string text =
      options == resources.end() ? std::string() : std::string(options->data.begin(), options->data.end());
  // A missing resource goes through the parser as empty text, so the defaults are listed in the
  // same form as options that were read.
  const std::string canonical = canonical_launcher_options(parse_launcher_options(text));
  // Starts after the first line, which is not an option. The loop relies on every line of the
  // canonical text ending in '\n'; without the last one, end + 1 would wrap to 0 and start over.
  for (std::size_t start = canonical.find('\n') + 1; start < canonical.size();) {
    const std::size_t end = canonical.find('\n', start);
    out += "  " + canonical.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}
