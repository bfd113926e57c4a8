#pragma once
// Branding as a pure function of bytes: the executable with its icon,
// version resource and options resource replaced, and the description
// --print shows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ico_file.h"

namespace brand {

struct BrandRequest {
  std::optional<std::vector<IconImage>> icon;  // the .ico's images
  std::optional<std::string> version;
  std::optional<std::string> product_version;
  std::optional<std::string> product_name;
  std::optional<std::string> description;
  std::optional<std::string> company;
  std::optional<std::string> copyright;
  std::optional<bool> forward_arguments;
  std::optional<bool> failure_dialog;
  std::optional<bool> expand_appdir;
  std::string output_file_name;  // OUTPUT's file name, "MyApp.exe"
  bool strip_signature = false;
};

// Checks what the request says on its own: the versions' form and texts of
// one line. Throws brand::Error whose message starts with the option's
// name ("--version: ...").
void check_brand_request(const BrandRequest& request);

// The branded executable. Throws brand::Error about the input: every error
// of read_pe_image, read_resources and replace_resource_section, a signed
// input without strip_signature, a malformed icon group or version
// resource.
std::vector<std::uint8_t> brand_executable(std::vector<std::uint8_t> input, const BrandRequest& request);

// What an executable carries, as lines of text: its version fields, its
// icon images and its options. Throws brand::Error as brand_executable.
std::string describe_executable(std::vector<std::uint8_t> input);

}  // namespace brand
