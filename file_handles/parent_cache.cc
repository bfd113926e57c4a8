/*
 * Directory handles circulate through a small ring of slots: taking one moves it out, keeping one
 * overwrites the slot at `next`, and forgetting leaves the strings behind, so validity alone marks
 * a slot as filled.
 */
#include "file_handles/parent_cache.h"

#include <windows.h>

#include <utility>

unique_handle take_parent(parent_cache& cache, const std::wstring& path, const std::wstring& root) {
  for (kept_parent& slot : cache.slots) {
    if (slot.handle.valid() && slot.path == path && slot.root == root) return std::move(slot.handle);
  }
  return unique_handle();
}

void keep_parent(parent_cache& cache, const std::wstring& path, const std::wstring& root, unique_handle handle) {
  kept_parent& slot = cache.slots[cache.next];
  // Advances by position, even when another slot stands empty.
  cache.next = (cache.next + 1) % parent_cache::size;
  slot.path = path;
  slot.root = root;
  slot.handle = std::move(handle);
}

void forget_parents(parent_cache& cache) {
  for (kept_parent& slot : cache.slots) slot.handle.reset();
}

void forget_parents_below(parent_cache& cache, const std::wstring& path) {
  for (kept_parent& slot : cache.slots) {
    if (!slot.handle.valid() || slot.path.size() < path.size()) continue;
    // For `C:\a`, `C:\ab` stops here at `b`, while `C:\a\b` goes on to the prefix comparison.
    if (slot.path.size() > path.size() && slot.path[path.size()] != L'\\') continue;
    if (::CompareStringOrdinal(slot.path.c_str(), static_cast<int>(path.size()), path.c_str(),
                               static_cast<int>(path.size()), TRUE) == CSTR_EQUAL)
      slot.handle.reset();
  }
}
