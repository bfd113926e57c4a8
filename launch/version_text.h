#pragma once

#include <cstddef>
#include <string>

// A string of a version resource (the bytes of RT_VERSION, VS_VERSION_INFO):
// the value named `name` in the first string table of StringFileInfo that
// holds it, for example L"ProductName". Text is UTF-16 code units, one per
// wchar_t (so the function also builds where wchar_t is wider). Empty when the resource has no such
// value. The bytes are untrusted: every length and offset is checked against
// the buffer before use, and a malformed resource gives an empty result.
std::wstring version_string(const unsigned char* data, std::size_t size, const std::wstring& name);
