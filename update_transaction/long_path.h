#pragma once

#include <string>

// The extended-length form of a full path, for the transactional mode's
// file steps: "C:\App" -> "\\?\C:\App", "\\server\share\App" ->
// "\\?\UNC\server\share\App". With the prefix no MAX_PATH limit applies
// whether or not the system has long paths enabled, so that a deep tree
// is neither refused nor rolled back (and counted as a failed attempt).
//
// The prefix also turns off the platform's normalisation, so this does it
// for what is left of it: '/' becomes '\', repeated separators are one,
// "." is dropped and ".." takes the name before it away (never the drive
// or the server and share). Trailing dots and spaces of a name are kept:
// the names joined to the base come from listings, exactly as stored.
// Give it a path that GetFullPathNameW has made whole.
//
// A path already in a "\\?\", "\??\" or "\\.\" form, and any path that is
// not a full drive or UNC path (relative, "C:x", "\x", "\\server" without
// a share), is returned unchanged. Pure.
std::wstring long_path_form(const std::wstring& full_path);
