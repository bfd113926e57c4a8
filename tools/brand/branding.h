#pragma once
// Branding as a pure function of bytes: the executable with its icons,
// version resource and options resource replaced, and the description
// --print shows.

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "formats/launcher_options.h"
#include "ico_file.h"

// One value per option of launcher_option_fields, in that order; unset
// keeps the input's value.
using option_request = std::array<std::optional<bool>, std::size(launcher_option_fields)>;

struct brand_request {
  std::optional<std::vector<icon_image>> icon;           // the .ico's images
  std::optional<std::vector<icon_image>> document_icon;  // the second icon group's
  std::optional<std::string> version;
  std::optional<std::string> product_version;  // free text, its leading numbers the binary version
  std::optional<std::string> product_name;
  std::optional<std::string> description;
  std::optional<std::string> company;
  std::optional<std::string> copyright;
  std::optional<std::string> comments;
  std::optional<std::string> trademarks;
  std::optional<std::string> private_build;  // empty: none, the flag cleared
  std::optional<std::string> special_build;  // empty: none, the flag cleared
  std::optional<bool> prerelease;
  std::optional<std::uint16_t> language;  // a LANGID for the version resource's strings
  option_request options;
  std::optional<std::string> app_id;  // the options' application id; empty: none
  // The probation numbers (launcher_number_fields), in their ranges.
  std::optional<std::uint32_t> probation_seconds;
  std::optional<std::uint32_t> probation_starts;
  std::string output_file_name;  // OUTPUT's file name, "MyApp.exe"
  bool strip_signature = false;
};

// Checks what the request says on its own: the versions' form and texts of
// one line. Throws brand_error whose message starts with the option's
// name ("--version: ...").
void check_brand_request(const brand_request& request);

// The branded executable. Throws format_error or brand_error about the
// input: every error of read_pe_image, read_resources and
// replace_resource_section, a signed input without strip_signature, a
// malformed icon group or version resource.
std::vector<std::uint8_t> brand_executable(std::vector<std::uint8_t> input, const brand_request& request);

// What an executable carries, as lines of text: its version fields, its
// icon groups with their images and its options. Throws as
// brand_executable.
std::string describe_executable(std::vector<std::uint8_t> input);
