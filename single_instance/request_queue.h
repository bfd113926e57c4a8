#pragma once
// The requests that the first instance keeps for its runtime until the
// runtime takes them, in order and bounded (instance_message.h): the serving
// thread adds, the delivering thread takes.

#include <windows.h>

#include <cstddef>
#include <vector>
#include <string>

#include "common/unique_handle.h"

struct request_queue {
  SRWLOCK lock = SRWLOCK_INIT;
  std::vector<std::string> frames;  // at most 64: erasing the first is cheap
  std::size_t bytes = 0;
  // Auto-reset, set whenever a frame is added.
  unique_handle added{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

// Appends a frame and signals `added`; false, with nothing kept, when the
// queue already holds instance_queue_max_requests frames or the frame
// would take it past instance_queue_max_bytes.
bool add_request(request_queue& queue, std::string frame);

// A copy of the oldest frame, which stays in the queue until
// drop_oldest_request; false when the queue is empty.
bool oldest_request(request_queue& queue, std::string& frame);
void drop_oldest_request(request_queue& queue);
