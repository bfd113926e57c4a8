/*
 * Keeps frames first in, first out under one lock, with `bytes` equal to their summed sizes.
 * Reading the front and removing it are separate calls, so a frame whose delivery fails is still
 * queued.
 */
#include "single_instance/request_queue.h"

#include "single_instance/instance_message.h"

bool add_request(request_queue& queue, std::string frame) {
  ::AcquireSRWLockExclusive(&queue.lock);
  // `bytes` never passes the maximum, so this subtraction cannot wrap.
  const bool room = queue.frames.size() < instance_queue_max_requests &&
                    frame.size() <= instance_queue_max_bytes - queue.bytes;
  if (room) {
    // Counted before the move, which leaves the size of `frame` unspecified.
    queue.bytes += frame.size();
    queue.frames.push_back(std::move(frame));
  }
  ::ReleaseSRWLockExclusive(&queue.lock);
  if (room) ::SetEvent(queue.added.get());
  return room;
}

bool oldest_request(request_queue& queue, std::string& frame) {
  ::AcquireSRWLockExclusive(&queue.lock);
  const bool any = !queue.frames.empty();
  if (any) frame = queue.frames.front();
  ::ReleaseSRWLockExclusive(&queue.lock);
  return any;
}

void drop_oldest_request(request_queue& queue) {
  ::AcquireSRWLockExclusive(&queue.lock);
  if (!queue.frames.empty()) {
    queue.bytes -= queue.frames.front().size();
    queue.frames.erase(queue.frames.begin());
  }
  ::ReleaseSRWLockExclusive(&queue.lock);
}
