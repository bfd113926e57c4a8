#pragma once
// The single-instance option: one running instance of the application per
// user and session takes every later start's arguments.

#include <memory>
#include <string>
#include <vector>

#include "common/unique_handle.h"
#include "single_instance/instance_service.h"

// The environment variable through which the first instance tells its
// runtime where to take the requests of later starts: the delivery pipe's
// name (\\.\pipe\launcher-instance.<...>.<32 hex digits>). Set only in
// the first instance, for its runtime.
constexpr const wchar_t* instance_pipe_variable = L"LAUNCHER_INSTANCE_PIPE";

// What a start with the option on does before its runtime starts.
struct instance_turn {
  // Another instance of the application took this start: end with 0.
  bool handed_over = false;
  // Held while this instance is first; goes after the service.
  unique_handle mutex;
  // This start is the first: it serves later starts until it goes. Empty
  // when it could not (the line on standard error says why); the start
  // then goes on as an ordinary one.
  std::unique_ptr<instance_service> service;

  instance_turn();
  instance_turn(instance_turn&&) noexcept;
  instance_turn& operator=(instance_turn&&) noexcept;
  // Out of line, so that the launch cycle carries no copy of the service's
  // shutdown.
  ~instance_turn();
};

// Decides who is first with a named mutex in the session's namespace,
// which both Windows and Wine honour (Wine ignores
// FILE_FLAG_FIRST_PIPE_INSTANCE): the start that creates it is first,
// serves the instance pipe and sets instance_pipe_variable; a later start
// hands its current directory and `arguments` to the first and ends. A
// name that another user holds, a pipe that is not the user's, or a first
// instance that does not answer within hand_over_bound_ms gives an
// ordinary start, with the reason on standard error. Never throws for
// platform failures.
// `app_id` is ASCII (is_valid_app_id).
instance_turn take_instance_turn(const std::string& app_id, const std::vector<std::wstring>& arguments);
