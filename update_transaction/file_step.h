#pragma once

#include <cstdint>

// Every step of a transactional update that changes the file system (a
// write, a flush, a rename, a directory made or removed, a deletion) calls
// file_step() right before it. Only the test variant of the launcher arms
// it: that variant ends its own process, as a power cut or Task Manager
// would, right before its k-th step, so that a test can interrupt an update
// at every point. The shipped launcher never arms it and the call costs one
// comparison.
void file_step();

// Arms the kill: the process ends with kill_point_status right before the
// `k`-th call of file_step() from now on (1 for the very next). 0 disarms.
void arm_kill_point(std::uint32_t k);

// The exit status of a process that file_step() ended.
constexpr std::uint32_t kill_point_status = 0xDEAD;
