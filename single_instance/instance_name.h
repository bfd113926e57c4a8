#pragma once
// The names through which the launchers of one application find each other:
// one named mutex that decides which start is first, and the named pipe
// that the first one serves. Both are named from the application's id, the
// Windows session and the user's SID, so that two users, or one user in two
// sessions (a second remote desktop), each get an instance of their own.
// Pure text: no windows.h, so it also builds natively.

#include <cstdint>
#include <string>

// "launcher-instance.<app id>.<session>.<SID>": the app id with every
// character outside A-Z, a-z, 0-9, '.', '-' and '_' written as '%' and four
// hex digits of its UTF-16 unit (so no backslash, which would end a
// namespace, can reach the name, and no two app ids give one name), the
// session id in decimal and the SID in its string form (S-1-5-21-...), which
// holds no '.'.
std::wstring instance_name(const std::wstring& app_id, std::uint32_t session_id, const std::wstring& sid_text);

// The mutex in the session's own namespace, which both Windows and Wine
// honour: "Local\" and the instance name.
std::wstring instance_mutex_name(const std::wstring& name);

// The first instance's pipe: "\\.\pipe\" and the instance name.
std::wstring instance_pipe_name(const std::wstring& name);

// The pipe through which the first instance hands requests to its own
// runtime: the instance pipe's name, "." and 32 lower-case hex digits of
// the 16 random bytes, which no other process can guess.
std::wstring delivery_pipe_name(const std::wstring& name, const std::uint8_t (&random)[16]);
