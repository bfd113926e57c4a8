/*
 * Converts between the resource directory tree of a PE image and a flat list of resources. Reading
 * descends from the root table by recursion, keeps the keys met on the way in one path array, and
 * appends a resource to the shared reader at each leaf. Writing sorts and groups pointers to the
 * resources, fixes the offset of every table, then fills the tables and appends names and data.
 * Tables, data entries and names are addressed from the start of the directory, but resource data
 * by RVA.
 */
#include "resource_tree.h"

#include <algorithm>
#include <set>

#include "formats/format_error.h"
#include "formats/byte_cursor.h"
#include "formats/byte_writer.h"

namespace {

// In an entry's first field this bit marks the offset of a name string, in its second the offset
// of a further table; the other 31 bits are the offset.
constexpr std::uint32_t high_bit = 0x80000000u;
constexpr int levels = 3;  // type, name, language

struct tree_reader {
  const pe_image& image;
  byte_cursor section;  // from the resource directory to the end of its section's data
  std::vector<pe_resource> resources;
  std::set<std::uint32_t> tables_seen;
  // This count and data_bytes run over the whole tree, not one table, so many small tables cannot
  // add up past the limits.
  std::size_t entries = 0;
  std::uint64_t data_bytes = 0;
};

resource_name read_entry_name(const tree_reader& reader, std::uint32_t field) {
  if ((field & high_bit) == 0) {
    // The id is kept in 16 bits: without this check 0x10001 would be cut to 1 and pass for another
    // resource.
    if (field > 0xFFFF) throw format_error("a resource id above 65535");
    return resource_name::number(static_cast<std::uint16_t>(field));
  }
  const std::uint32_t at = field & ~high_bit;
  // The length counts UTF-16 units, not bytes, and comes before the text: with at = 0x200 and
  // length 3, the units are read at 0x202, 0x204 and 0x206.
  const std::uint16_t length = reader.section.u16(at, "a resource name");
  std::u16string text;
  for (std::uint32_t i = 0; i < length; ++i)
    text += static_cast<char16_t>(reader.section.u16(at + 2 + 2 * std::uint64_t{i}, "a resource name"));
  return resource_name::string(std::move(text));
}

void read_data_entry(tree_reader& reader, std::uint32_t at, const resource_name (&path)[levels]) {
  const std::uint32_t rva = reader.section.u32(at, "a resource data entry");
  const std::uint32_t size = reader.section.u32(at + 4, "a resource data entry");
  // Added before the data is copied, so an oversized tree is refused before its memory is taken.
  // Entries that share the same data count it each time.
  reader.data_bytes += size;
  if (reader.data_bytes > max_resource_bytes) throw format_error("the resources hold more than 256 MiB");
  // The data is found by RVA and may lie outside the directory's own section, so the offset is one
  // into the whole file and is read from image.bytes, not from reader.section.
  const std::uint64_t offset = file_offset_of_rva(reader.image, rva, size, "a resource's data");
  pe_resource resource;
  resource.type = path[0];
  resource.name = path[1];
  resource.language = path[2];
  resource.code_page = reader.section.u32(at + 8, "a resource data entry");
  resource.data = byte_cursor(reader.image.bytes).bytes(offset, size, "a resource's data");
  reader.resources.push_back(std::move(resource));
}

void read_table(tree_reader& reader, std::uint32_t at, int level, resource_name (&path)[levels]) {
  // Each table is read once: a tree whose entries point back up or share a
  // table would otherwise repeat or never end.
  if (!reader.tables_seen.insert(at).second) throw format_error("a resource directory table is reached twice");
  // Named and numbered entries follow the header as one run. The sum is taken in 32 bits, since
  // two 16-bit counts can reach 131070.
  const std::uint32_t count = std::uint32_t{reader.section.u16(at + 12, "a resource directory table")} +
                              reader.section.u16(at + 14, "a resource directory table");
  reader.entries += count;
  if (reader.entries > max_resource_entries) throw format_error("more than 10000 resource directory entries");
  reader.section.require(at + std::uint64_t{16}, std::uint64_t{count} * 8, "a resource directory table");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = at + std::uint64_t{16} + 8 * std::uint64_t{i};
    // Each level overwrites only its own slot, and deeper slots are set again before a leaf reads
    // them, so one array serves the whole walk.
    path[level] = read_entry_name(reader, reader.section.u32(entry, ""));
    const std::uint32_t target = reader.section.u32(entry + 4, "");
    const bool is_table = (target & high_bit) != 0;
    // Levels 0 and 1 must lead to tables and level 2 to a data entry. This also stops the
    // recursion at three levels and keeps level inside path.
    if (is_table != (level + 1 < levels))
      throw format_error("the resource tree is not three levels deep (type, name, language)");
    if (is_table)
      read_table(reader, target & ~high_bit, level + 1, path);
    else
      read_data_entry(reader, target, path);
  }
}

// Resources grouped by type, then name: one directory table per group.
struct name_group {
  // The groups point into the caller's resources, which must stay in place while the groups are
  // used.
  const resource_name* name;
  std::vector<const pe_resource*> languages;
};
struct type_group {
  const resource_name* type;
  std::vector<name_group> names;
};

// Needs sorted input: a resource is compared only with the last group, so an unsorted list would
// give one type two entries and let duplicates through.
std::vector<type_group> group_resources(const std::vector<const pe_resource*>& sorted) {
  std::vector<type_group> types;
  for (const pe_resource* resource : sorted) {
    if (types.empty() || *types.back().type != resource->type) types.push_back({&resource->type, {}});
    std::vector<name_group>& names = types.back().names;
    if (names.empty() || *names.back().name != resource->name) names.push_back({&resource->name, {}});
    if (!names.back().languages.empty() && names.back().languages.back()->language == resource->language)
      throw format_error("two resources with the same type, name and language");
    names.back().languages.push_back(resource);
  }
  return types;
}

bool resource_less(const pe_resource* a, const pe_resource* b) {
  if (a->type != b->type) return resource_name_less(a->type, b->type);
  if (a->name != b->name) return resource_name_less(a->name, b->name);
  return resource_name_less(a->language, b->language);
}

// Writes the 16-byte table header; the entries follow.
void write_table_header(std::vector<std::uint8_t>& out, std::size_t at, std::size_t named, std::size_t numbered) {
  put_u16(out, at + 12, static_cast<std::uint16_t>(named));
  put_u16(out, at + 14, static_cast<std::uint16_t>(numbered));
}

template <typename Item, typename NameOf>
void write_table_header_for(std::vector<std::uint8_t>& out, std::size_t at, const std::vector<Item>& items,
                            NameOf name_of) {
  std::size_t named = 0;
  for (const Item& item : items) named += name_of(item).is_string ? 1 : 0;
  write_table_header(out, at, named, items.size() - named);
}

// Names are written after the tables and data entries; this records each
// one's place so that the entry can point at it.
struct name_writer {
  std::vector<std::uint8_t> names;
  std::size_t base = 0;  // where names begins in the section

  std::uint32_t field(const resource_name& name) {
    if (!name.is_string) return name.id;
    // Taken before appending. With base 0x100 the name "AB" gets the field 0x80000100 and fills 6
    // bytes, so the next name starts at 0x106.
    const std::size_t at = base + names.size();
    append_u16(names, static_cast<std::uint16_t>(name.text.size()));
    for (char16_t c : name.text) append_u16(names, c);
    return static_cast<std::uint32_t>(at) | high_bit;
  }
};

}  // namespace

bool resource_name_less(const resource_name& a, const resource_name& b) {
  if (a.is_string != b.is_string) return a.is_string;
  return a.is_string ? a.text < b.text : a.id < b.id;
}

void sort_resources(std::vector<pe_resource>& resources) {
  std::stable_sort(resources.begin(), resources.end(),
                   [](const pe_resource& a, const pe_resource& b) { return resource_less(&a, &b); });
}

std::vector<pe_resource> read_resources(const pe_image& image) {
  const std::uint64_t start = file_offset_of_rva(image, image.resources.address, 16, "the resource directory");
  const int index = section_of_rva(image, image.resources.address, 16);
  // An index of -1 would turn into a huge number here, for which at() throws.
  const pe_section& section = image.sections.at(static_cast<std::size_t>(index));
  const std::uint64_t end = std::uint64_t{section.raw_pointer} + section.raw_size;
  tree_reader reader{image, byte_cursor(image.bytes).sub(start, end - start, "the resource section"), {}, {}, 0, 0};
  resource_name path[levels];
  read_table(reader, 0, 0, path);
  // A member of a local is not moved by a plain return; without std::move all resource data would
  // be copied.
  return std::move(reader.resources);
}

std::vector<std::uint8_t> build_resource_section(const std::vector<pe_resource>& resources, std::uint32_t rva) {
  if (resources.size() > max_resource_entries) throw format_error("more than 10000 resources");
  std::vector<const pe_resource*> sorted;
  for (const pe_resource& resource : resources) sorted.push_back(&resource);
  // Sorting pointers leaves the caller's list in its order and copies no data.
  std::stable_sort(sorted.begin(), sorted.end(), resource_less);
  const std::vector<type_group> types = group_resources(sorted);

  // Offsets of every table, breadth first: the root, the name tables, the
  // language tables; then the data entries, names and data.
  std::size_t size = 16 + 8 * types.size();
  // With one type, one name and one language, the root takes 24 bytes, the name table starts at
  // 24, the language table at 48, the data entry at 72 and the names at 88.
  std::vector<std::size_t> name_tables, language_tables;
  for (const type_group& type : types) {
    name_tables.push_back(size);
    size += 16 + 8 * type.names.size();
  }
  for (const type_group& type : types)
    for (const name_group& name : type.names) {
      // One flat list over all types; language_index below must walk it in this same order and is
      // therefore not reset for each type.
      language_tables.push_back(size);
      size += 16 + 8 * name.languages.size();
    }
  const std::size_t data_entries = size;
  size += 16 * sorted.size();

  std::vector<std::uint8_t> out(size, 0);
  name_writer names;
  // Must be set before the first call of field(), which builds its offsets on it, and must equal
  // the size of out when the names are appended.
  names.base = size;
  write_table_header_for(out, 0, types, [](const type_group& g) -> const resource_name& { return *g.type; });
  std::size_t language_index = 0, leaf = 0;
  // Data follows the names, whose total length is known only after the tables are filled, so the
  // data entries wait here until then.
  std::vector<std::pair<std::size_t, const pe_resource*>> leaves;  // data entry offset, resource
  for (std::size_t t = 0; t < types.size(); ++t) {
    put_u32(out, 16 + 8 * t, names.field(*types[t].type));
    put_u32(out, 16 + 8 * t + 4, static_cast<std::uint32_t>(name_tables[t]) | high_bit);
    const std::vector<name_group>& group = types[t].names;
    write_table_header_for(out, name_tables[t], group, [](const name_group& g) -> const resource_name& { return *g.name; });
    for (std::size_t n = 0; n < group.size(); ++n, ++language_index) {
      const std::size_t entry = name_tables[t] + 16 + 8 * n;
      const std::size_t table = language_tables[language_index];
      put_u32(out, entry, names.field(*group[n].name));
      put_u32(out, entry + 4, static_cast<std::uint32_t>(table) | high_bit);
      const std::vector<const pe_resource*>& languages = group[n].languages;
      write_table_header_for(out, table, languages, [](const pe_resource* r) -> const resource_name& { return r->language; });
      for (std::size_t l = 0; l < languages.size(); ++l, ++leaf) {
        put_u32(out, table + 16 + 8 * l, names.field(languages[l]->language));
        // The high bit stays clear, which marks a data entry rather than a table. leaf counts
        // across the whole tree, as the data entries form one array.
        put_u32(out, table + 16 + 8 * l + 4, static_cast<std::uint32_t>(data_entries + 16 * leaf));
        leaves.emplace_back(data_entries + 16 * leaf, languages[l]);
      }
    }
  }
  out.insert(out.end(), names.names.begin(), names.names.end());
  for (const auto& [entry, resource] : leaves) {
    pad_to(out, 8);
    // Summed in 64 bits and checked before the casts below, which would otherwise cut the address
    // or size without notice.
    if (std::uint64_t{rva} + out.size() + resource->data.size() > 0xFFFFFFFFu)
      throw format_error("the resources do not fit in a 4 GiB image");
    // In the example above, a 6-byte name ends at 94, so the data starts at 96 and the entry holds
    // rva + 96.
    put_u32(out, entry, rva + static_cast<std::uint32_t>(out.size()));
    put_u32(out, entry + 4, static_cast<std::uint32_t>(resource->data.size()));
    put_u32(out, entry + 8, resource->code_page);
    out.insert(out.end(), resource->data.begin(), resource->data.end());
  }
  pad_to(out, 8);
  return out;
}

