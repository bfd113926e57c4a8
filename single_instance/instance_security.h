#pragma once
// Who may take part in one user's instance: the user's own processes and
// SYSTEM, in the user's own session. The first launcher creates its mutex
// and pipes with a descriptor that says so; a second start trusts a pipe
// only when the pipe and the process serving it belong to the same user.

#include <windows.h>

#include <cstdint>
#include <string>

// The user this launcher runs as, and its session.
struct user_identity {
  // The token's TOKEN_USER with the SID behind it (at most
  // SECURITY_MAX_SID_SIZE, 68 bytes); pointer-aligned.
  alignas(void*) std::uint8_t token_user[sizeof(TOKEN_USER) + 68];
  PSID sid = nullptr;     // inside token_user
  std::wstring sid_text;  // its string form, S-1-5-21-...
  std::uint32_t session = 0;
  user_identity() = default;
  user_identity(const user_identity&) = delete;
  user_identity& operator=(const user_identity&) = delete;
};

// Reads the process token's user and the session. Returns 0, or the system
// error code of the step that failed.
std::uint32_t read_user_identity(user_identity& identity);

// A security descriptor whose owner is the user and whose protected DACL
// grants all access to the user and to SYSTEM only, for the mutex and both
// pipes; freed with LocalFree.
struct owned_descriptor {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{};  // not inheritable
  owned_descriptor() = default;
  owned_descriptor(const owned_descriptor&) = delete;
  owned_descriptor& operator=(const owned_descriptor&) = delete;
  ~owned_descriptor() {
    if (descriptor != nullptr) ::LocalFree(descriptor);
  }
};
std::uint32_t make_user_only_descriptor(const user_identity& identity, owned_descriptor& out);

// Whether a kernel object (a mutex, a pipe) is owned by the user: 0 when it
// is, ERROR_ACCESS_DENIED when another SID owns it, or the error code of a
// query that failed.
std::uint32_t check_object_owner(HANDLE object, const user_identity& identity);

// Whether the process that serves a connected pipe runs as the user in the
// user's session: 0 when it does, or when the platform does not name the
// server (GetNamedPipeServerProcessId fails; the owner check then stands
// alone); ERROR_ACCESS_DENIED when it runs as someone else, in another
// session, or its token cannot be read. `server_id` gets its id, or 0.
std::uint32_t check_pipe_server(HANDLE pipe, const user_identity& identity, DWORD& server_id);
