#pragma once

#include <cstdint>

// Brings the first top-level window of the given process to the top of the
// Z order, keeping its position and size. One EnumWindows walk, made at
// once: a process that has no top-level window yet is not raised, and
// nothing tries again later. Failures are ignored; nothing is reported.
void raise_child_window(std::uint32_t process_id);
