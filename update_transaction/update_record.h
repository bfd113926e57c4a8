#pragma once

#include <string>

// What a transactional attempt did with a staged update, as update.outcome
// records it beside the staging directory.
enum class update_result { applied, rolled_back, deferred, on_probation };

// The staged update's seal: the first line of update\.sealed (without its
// line end, at most 256 bytes), or false when the update is not sealed.
bool read_seal(const std::wstring& staging_directory, std::string* seal);

// Before an attempt changes anything: proves that its end can be recorded,
// by writing update.outcome as rolled-back with the failed attempts so far
// (unchanged: a kill, a power cut, is no failure of the update) and a
// reason saying it began and did not finish, which the attempt's end
// replaces. Throws launch_error when the record cannot be read or written:
// the attempt could then not be counted, and a plain start must not try it
// (a fault that also stops the record would otherwise be met at every
// start for ever).
void begin_update_attempt(const std::wstring& base_directory, const std::string& seal);

// Records how an attempt ended in update.outcome: the result, the seal
// (empty for an unsealed update), the failed attempts of this same update
// so far (one more than the record holds for the same seal when rolled
// back; as it was when deferred; 0 when applied or on probation) and the
// report line (empty when applied or on probation). Both keep the seal of
// the last reverted update from the record before. Returns false when the
// record cannot be written; that changes nothing else.
bool record_update_result(const std::wstring& base_directory, update_result result, const std::string& seal,
                          const std::wstring& reason);

// Whether a plain start may try the sealed update `seal`: not when the
// record holds three or more failed attempts of the same seal.
bool plain_start_may_try(const std::wstring& base_directory, const std::string& seal);

// Whether the sealed update `seal` is the one the record says was reverted
// (update_transaction/probation.h): it is never applied again.
bool was_reverted(const std::wstring& base_directory, const std::string& seal);
