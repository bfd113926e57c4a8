#include "single_instance/single_instance.h"

#include <windows.h>
#include <ntsecapi.h>

#include "common/launch_error.h"
#include "common/report.h"
#include "single_instance/hand_over.h"
#include "single_instance/instance_message.h"
#include "single_instance/instance_name.h"

namespace {

void report(const char* step, const std::wstring& path, std::uint32_t code, std::uint32_t waited_ms = 0) {
  report_failure(describe_error(launch_error(step, path, std::wstring(), code, waited_ms)));
}

// The launcher never changes its current directory, so its length cannot
// change between the two calls.
std::wstring current_directory() {
  std::wstring directory(::GetCurrentDirectoryW(0, nullptr), L'\0');
  directory.resize(directory.empty() ? 0 : ::GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), &directory[0]));
  return directory;
}

// The first instance's pipes, threads and variable. Whatever fails is
// reported; the application runs either way.
std::unique_ptr<instance_service> serve_later_starts(const std::wstring& name, const owned_descriptor& security) {
  auto service = std::make_unique<instance_service>();
  const std::wstring pipe_name = instance_pipe_name(name);
  if (std::uint32_t code = create_local_pipe(pipe_name, true, security, service->instance_pipe)) {
    report("serve later starts: cannot create", pipe_name, code);
    return nullptr;
  }
  std::uint8_t random[16];
  std::wstring delivery_name;
  if (::RtlGenRandom(random, sizeof random)) delivery_name = delivery_pipe_name(name, random);
  std::uint32_t code = delivery_name.empty() ? ERROR_GEN_FAILURE
                                             : create_local_pipe(delivery_name, false, security, service->delivery_pipe);
  if (code == 0 && !::SetEnvironmentVariableW(instance_pipe_variable, delivery_name.c_str())) code = ::GetLastError();
  if (code != 0) {
    // Later starts still come to the front; their requests wait unread.
    report("hand requests to the application: cannot create", delivery_name, code);
    service->delivery_pipe.reset();
  }
  if ((code = start_instance_service(*service)) != 0) {
    report("serve later starts through", pipe_name, code);
    ::SetEnvironmentVariableW(instance_pipe_variable, nullptr);
    return nullptr;
  }
  return service;
}

}  // namespace

instance_turn::instance_turn() = default;
instance_turn::instance_turn(instance_turn&&) noexcept = default;
instance_turn& instance_turn::operator=(instance_turn&&) noexcept = default;
instance_turn::~instance_turn() = default;

instance_turn take_instance_turn(const std::string& narrow_app_id, const std::vector<std::wstring>& arguments) {
  const std::wstring app_id(narrow_app_id.begin(), narrow_app_id.end());
  instance_turn turn;
  // A variable inherited from another instance's runtime names a pipe that
  // is not this application's; only a first instance sets its own.
  ::SetEnvironmentVariableW(instance_pipe_variable, nullptr);
  user_identity identity;
  owned_descriptor security;
  std::uint32_t code = read_user_identity(identity);
  if (code == 0) code = make_user_only_descriptor(identity, security);
  if (code != 0) {
    report("start normally: cannot read the user for the instance of", app_id, code);
    return turn;
  }
  const std::wstring name = instance_name(app_id, identity.session, identity.sid_text);
  const std::wstring mutex_name = instance_mutex_name(name);
  const std::string frame = encode_instance_request(current_directory(), arguments);
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    ::SetLastError(0);
    turn.mutex = unique_handle(::CreateMutexW(&security.attributes, FALSE, mutex_name.c_str()));
    code = ::GetLastError();
    if (!turn.mutex.valid()) {
      // Access denied: a mutex of that name that the user may not open.
      report("start normally: cannot take the instance name", mutex_name, code);
      return turn;
    }
    if (code != ERROR_ALREADY_EXISTS) {
      turn.service = serve_later_starts(name, security);
      return turn;
    }
    code = check_object_owner(turn.mutex.get(), identity);
    turn.mutex.reset();
    if (code != 0) {
      report("start normally: another user holds the instance name", mutex_name, code);
      return turn;
    }
    const std::wstring pipe_name = instance_pipe_name(name);
    const hand_over_result handed = hand_over_request(pipe_name, identity, frame, start, hand_over_bound_ms);
    turn.handed_over = handed.code == 0;
    if (handed.code != ERROR_FILE_NOT_FOUND) {
      if (handed.code != 0) report(handed.step, pipe_name, handed.code, handed.waited_ms);
      return turn;
    }
    // No pipe yet: the first start is between its mutex and its pipe, or
    // it is ending, and this start may be the first once its mutex goes.
    ::Sleep(20);
  }
}
