#pragma once
// The version resource of a branded executable: the input's, with what the
// request gives set in its first string table, and how --print shows it.

#include <cstdint>
#include <string>
#include <vector>

#include "branding.h"

// The request's language when none is given and the input has no string
// table: U.S. English.
constexpr std::uint16_t default_version_language = 0x0409;

// The branded version resource, from the input's (empty: none). Every key
// and table the request does not set is kept in its order. Throws
// format_error when the input's resource is malformed or a text is too
// long for the format.
std::vector<std::uint8_t> brand_version_resource(const std::vector<std::uint8_t>& input, const brand_request& request);

// The lines --print shows for a version resource, each starting with two
// spaces. Throws format_error when it is malformed.
std::string describe_version_resource(const std::vector<std::uint8_t>& bytes);
