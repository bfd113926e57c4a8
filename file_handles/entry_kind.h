#pragma once

#include <windows.h>

// What the walks make of an entry: a link (never entered, deleted or moved
// as itself) or a directory to enter. Both walks decide from the entry's
// own open handle; the listing only says which entries need asking.

// Whether an entry with these attributes and this reparse tag is a link: a
// reparse point whose tag is a name surrogate (IsReparseTagNameSurrogate),
// that is one that stands for another name: symbolic links, junctions, and
// others such as WSL's links. Other reparse points (cloud-file placeholders,
// deduplicated files) hold their own data and are no links. The tag counts
// only when the reparse-point attribute is set. A reparse point whose tag
// is 0 is a link too: the tag is reserved and never real, so such an answer
// hides the kind (some SMB servers give it), and treating it as a link can
// only keep the walks out of something.
bool is_link(DWORD attributes, DWORD reparse_tag);

// Whether such an entry is a directory to enter: a directory that is no
// link, whatever a link points to.
bool is_directory_to_enter(DWORD attributes, DWORD reparse_tag);

// The kind of a listed entry as its own handle (opened without following
// links) reports it in `opened` (FileAttributeTagInfo). The handle decides:
// the entry may have changed since it was listed. One case needs the
// listing as well: a listed reparse point with tag 0 whose handle reports
// tag 0 too is a link, even when the handle shows no reparse point at all
// (Wine lists its unix links to directories so, and its handles follow
// them).
bool opened_is_link(DWORD listed_attributes, DWORD listed_tag, const FILE_ATTRIBUTE_TAG_INFO& opened);
bool opened_is_directory_to_enter(DWORD listed_attributes, DWORD listed_tag, const FILE_ATTRIBUTE_TAG_INFO& opened);
