#pragma once
// The request that a second start hands to the running instance, framed as
// it travels on both pipes: the second start's pipe to the first launcher,
// and the first launcher's pipe to its runtime (the update library's
// org.launcher.instance reads the same bytes). All numbers little-endian:
//
//   u32 payload size (bytes after this field)
//   u32 format, 1
//   u32 current directory length, in UTF-16 units (at least 1)
//   u32 argument count
//   the current directory, UTF-16LE
//   per argument: u32 length in UTF-16 units, then its UTF-16LE units
//
// Pure bytes: no windows.h, so it also builds natively.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint32_t instance_request_format = 1;

// The largest frame either side accepts: a full command line and a full
// current directory (32767 UTF-16 units each) with their counts fit in it.
constexpr std::size_t instance_frame_max_size = 256 * 1024;

// What the first instance keeps for a runtime that does not take requests
// yet: at most this many, and at most this many bytes of frames in all.
// A request beyond either bound is dropped.
constexpr std::size_t instance_queue_max_requests = 64;
constexpr std::size_t instance_queue_max_bytes = 1024 * 1024;

// The frame of one request. Each wchar_t is taken as one UTF-16 unit (as
// on Windows). Empty when it would be larger than instance_frame_max_size.
std::string encode_instance_request(const std::wstring& current_directory, const std::vector<std::wstring>& arguments);

// Whether bytes are exactly one well-formed frame: its size field matches,
// format 1, a current directory of at least one unit, every length inside
// the frame, nothing after the last argument, no NUL unit and no unpaired
// surrogate in any text, and at most instance_frame_max_size bytes in all.
// The first instance forwards only frames that pass.
bool valid_instance_frame(std::string_view frame);
