#pragma once

#include <cstddef>
#include <string>

#include "common/unique_handle.h"

// A few directory handles that a run of renames opened, kept for the next
// renames, which come in walk order and so mostly share their folders. A
// kept handle holds the directory object it was opened on: reusing it is as
// safe as the walk's own held handles (no swap of a path since can redirect
// it), and saves the opens of every component on the way.
//
// A held handle of a directory keeps Windows from renaming or removing any
// directory above it, so the owner forgets every kept handle before it
// renames or removes a directory.

// A kept handle: the path it names, the walk root it was reached from
// (empty: opened by its path), and the handle.
struct kept_parent {
  std::wstring path;
  std::wstring root;
  unique_handle handle;
};

struct parent_cache {
  static constexpr std::size_t size = 4;  // the parents of both sides of two kinds of rename
  kept_parent slots[size];
  std::size_t next = 0;  // the slot to reuse next, the oldest
};

// Takes the handle kept for `path` reached from `root` out of the cache;
// an empty owner when none is kept.
unique_handle take_parent(parent_cache& cache, const std::wstring& path, const std::wstring& root);

// Keeps `handle` for `path` reached from `root`, in place of the oldest.
void keep_parent(parent_cache& cache, const std::wstring& path, const std::wstring& root, unique_handle handle);

// Closes every kept handle.
void forget_parents(parent_cache& cache);

// Closes the kept handles whose path is `path` or lies below it (names
// compared as the file system compares them), before `path` is renamed. A
// kept handle that lies below it under another name (reached through a
// link) makes the rename fail as "in use"; the owner's retry, which
// forgets every kept handle, then passes.
void forget_parents_below(parent_cache& cache, const std::wstring& path);
