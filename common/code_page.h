#pragma once

#include <cstdint>
#include <string>

// Conversions between wide paths and narrow strings in the file code page.
// The launcher's own conversion is strict: a path that has no exact form in
// the file code page is an unrecoverable error (launch_error with
// ERROR_NO_UNICODE_TRANSLATION), never a replacement or best-fit character.

// The code page the ANSI file functions use: CP_ACP, or CP_OEMCP while
// AreFileApisANSI says so (the launcher never switches it).
unsigned file_code_page();

// How a strict encoding into the file code page calls WideCharToMultiByte.
struct narrow_conversion {
  unsigned code_page;        // passed as this number, never as CP_ACP / CP_OEMCP
  unsigned long flags;       // the dwFlags argument
  bool ask_default_used;     // whether to pass a "default character used" flag
};

// The strict encoding for a file code page, from the system's ANSI and OEM
// code pages and whether the file APIs use the ANSI one. UTF-8 (the
// system-wide "use Unicode UTF-8" setting) is passed as CP_UTF8 by name with
// WC_ERR_INVALID_CHARS and no "default character used" flag:
// WideCharToMultiByte documents WC_ERR_INVALID_CHARS only for CP_UTF8 and
// 54936, and refuses WC_NO_BEST_FIT_CHARS and that flag for CP_UTF8. Every
// other code page takes WC_NO_BEST_FIT_CHARS and the flag. Pure.
narrow_conversion choose_narrow_conversion(unsigned ansi_code_page, unsigned oem_code_page, bool file_apis_ansi);

// Encodes a path in the file code page. Returns 0 and the narrow form when
// the path has an exact form there; otherwise returns the system error code
// (ERROR_NO_UNICODE_TRANSLATION when a character has no exact equivalent)
// and leaves `narrow` unspecified.
std::uint32_t encode_exactly(const std::wstring& path, std::string& narrow);

// Encodes a path in the file code page. Throws launch_error(step, path, ...)
// when a character has no exact equivalent there.
std::string to_narrow_strict(const std::wstring& path, const char* step);

// Encodes text in the ANSI code page, the one in which the runtime reads its
// command line (GetCommandLineA), with the same strictness: 0 and the
// narrow form, or the system error code (ERROR_NO_UNICODE_TRANSLATION when a
// character has no exact equivalent). The launcher never switches the file
// APIs to OEM, so this is the file code page too; it is named for the
// runtime's reading, which never follows that switch.
std::uint32_t encode_ansi_exactly(const std::wstring& text, std::string& narrow);

// Lossy forms for messages only: invalid input becomes replacement characters.
std::wstring widen_lossy(const std::string& text);
std::string utf8_lossy(const std::wstring& text);
