#include "bounded_waits.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace test_support {

namespace {

DWORD WINAPI read_to_end(void* context) {
  auto* reader = static_cast<pipe_reader*>(context);
  std::vector<char> chunk(65536);
  DWORD got = 0;
  // Ends with ERROR_BROKEN_PIPE once every writer is gone, or with
  // ERROR_OPERATION_ABORTED when finish cancels the read.
  while (!reader->stopping &&
         ::ReadFile(reader->read_end, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
    if (got > 0) reader->sink(chunk.data(), got);
  }
  return 0;
}

// Makes a reader that is still reading stop: no new read starts, and the
// pending one is cancelled, again and again, since a cancel that comes
// while the thread is between two reads finds nothing to cancel.
void stop_reader(pipe_reader& reader) {
  reader.stopping = true;
  for (DWORD waited = 0; waited < termination_bound_ms; waited += 50) {
    ::CancelSynchronousIo(reader.thread);
    if (::WaitForSingleObject(reader.thread, 50) == WAIT_OBJECT_0) return;
  }
  // A read that no cancel reaches: the thread is blocked in ReadFile,
  // holding no lock of this process, and is ended so that the sink's
  // storage can go.
  ::TerminateThread(reader.thread, 0);
  ::WaitForSingleObject(reader.thread, termination_bound_ms);
}

}  // namespace

pipe_reader::pipe_reader(HANDLE pipe, std::function<void(const char*, std::size_t)> chunks)
    : read_end(pipe), sink(std::move(chunks)) {
  thread = ::CreateThread(nullptr, 0, read_to_end, this, 0, nullptr);
  if (thread == nullptr) {
    DWORD code = ::GetLastError();
    ADD_FAILURE() << "cannot start a thread to read a pipe, error " << code;
  }
}

pipe_reader::~pipe_reader() {
  if (thread != nullptr) {
    if (::WaitForSingleObject(thread, 0) != WAIT_OBJECT_0) stop_reader(*this);
    ::CloseHandle(thread);
  }
  if (read_end != nullptr) ::CloseHandle(read_end);
}

bool pipe_reader::finish(DWORD timeout_ms) {
  if (thread == nullptr) return true;
  if (::WaitForSingleObject(thread, timeout_ms) == WAIT_OBJECT_0) return true;
  stop_reader(*this);
  return false;
}

void end_process(HANDLE process, const std::string& what) {
  if (!::TerminateProcess(process, 0xDEAD)) {
    DWORD code = ::GetLastError();
    // A process that has ended already cannot be terminated (5).
    if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return;
    ADD_FAILURE() << "cannot end " << what << ", error " << code;
    return;
  }
  if (::WaitForSingleObject(process, termination_bound_ms) != WAIT_OBJECT_0)
    ADD_FAILURE() << what << " did not end within " << termination_bound_ms << " ms of TerminateProcess";
}

}  // namespace test_support
