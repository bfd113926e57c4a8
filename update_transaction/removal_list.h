#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The removal list of a staged update (update\.remove): installation-relative
// paths of files or directory trees to take away when the update applies.
// Pure text work, so that it builds natively and is fuzzed; the check that no
// listed path passes through a link is update_transaction/removal_links.h.

// Why a list was refused: the 1-based line (counting every line, empty ones
// and the one after a byte-order mark included), the line's bytes as written
// (without its line end) and the reason in words.
struct removal_list_refusal {
  std::size_t line = 0;
  std::string written;
  std::string reason;
};

// A parsed list: either the paths, or the refusal of the whole list.
struct removal_list {
  // Each path's components, as written, joined with '\'; UTF-16 code units
  // whatever the width of wchar_t. In the order listed.
  std::vector<std::wstring> paths;
  bool refused = false;
  removal_list_refusal refusal;
};

// Parses the bytes of a removal list: UTF-8, a leading byte-order mark
// skipped, one path per line, LF or CR LF line ends, empty lines ignored,
// '\' or '/' between components. The whole list is refused at the first
// line that:
//   - is not valid UTF-8 or holds a NUL or another control character;
//   - is absolute or rooted (starts with a separator: "\x", "\\server",
//     "\\?\"), names a drive ("C:") or a stream (any ':');
//   - has an empty component ("a\\b", a trailing separator) or a '.' or
//     '..' component (even one that would stay inside: none is needed);
//   - has a component with a trailing dot or space (Windows strips them, so
//     the name would alias another), a character Windows forbids in names
//     (<>"|?*), or more than 255 UTF-16 units;
//   - has a component that is a device name (CON, PRN, AUX, NUL, COM0-9,
//     LPT0-9 and their superscript-digit forms, CONIN$, CONOUT$), in any
//     case, with or without an extension;
//   - names the staging directory or a launcher control file (update,
//     update.journal, update.backup, update.lock, update.outcome), or a
//     name that could be one's 8.3 short name, or anything below them;
//   - repeats an earlier path, names compared as same_name_key folds them.
// Never throws for any input but on memory exhaustion.
removal_list parse_removal_list(std::string_view bytes);

// The key under which two listed paths count as the same: each UTF-16 unit
// upper-cased as NTFS's upcase table does for the Latin, Greek and Cyrillic
// letters of the Basic Multilingual Plane's first blocks (ASCII, Latin-1,
// Latin Extended-A, Greek, Cyrillic, fullwidth Latin); every other unit is
// compared exactly. A pair of names that differ only in the case of some
// other script is let through as two paths, which is harmless: removing the
// first leaves nothing for the second to find.
std::wstring same_name_key(const std::wstring& path);

// One line for a report: `line N "<written>": <reason>`, with the double
// quote and bytes outside printable ASCII written as \xNN, so that the text
// stays one line and its end shows.
std::string describe_refusal(const removal_list_refusal& refusal);
