#pragma once
// Version numbers as the command line gives them: the binary form of the
// version resource's fixed part, from "1.2.3" or from the leading numbers
// of a free text such as "3.2.1-beta".

#include <string>

#include "formats/version_resource.h"

// "1.2.3" -> {1, 2, 3, 0}. Throws format_error unless the text is one to
// four numbers of 0-65535 separated by dots.
binary_version parse_version(const std::string& text);

// The leading numbers of a free text, up to four, separated by dots:
// "3.2.1-beta" and "3.2.1.SNAPSHOT" give "3.2.1", "2026.1 EAP" gives
// "2026.1". Throws format_error when the text does not start with a
// number, or a leading number is above 65535.
std::string leading_version(const std::string& text);

// {1, 2, 3, 0} -> "1.2.3.0".
std::string format_version(const binary_version& version);
