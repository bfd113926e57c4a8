#pragma once

#include <cstdint>

// The status by which the application asks for its staged update.
constexpr std::uint32_t update_request_status = 69;

// The launcher's own status after an unrecoverable error (a failed
// filesystem or conversion step): 0xE0000001, an application-defined error
// code that no crash and no ordinary System.exit value produces.
constexpr std::uint32_t unrecoverable_error_status = 0xE0000001u;
