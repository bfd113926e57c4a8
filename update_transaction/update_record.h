#pragma once

#include <string>

// What a transactional attempt did with a staged update, as update.outcome
// records it beside the staging directory.
enum class update_result { applied, rolled_back, deferred, on_probation };

// The staged update's seal: the first line of update\.sealed (without its
// line end, at most 256 bytes), or false when the update is not sealed.
bool read_seal(const std::wstring& staging_directory, std::string* seal);

// Records an attempt in update.outcome: the result, the seal (empty for an
// unsealed update), the failed attempts of this same update so far (one
// more than the record holds for the same seal when rolled back; as it was
// when deferred; 0 when applied or on probation) and the report line
// (empty when applied or on probation). The seal of the last reverted
// update is carried over from the record before. Best effort: a record
// that cannot be written changes nothing else.
void record_update_result(const std::wstring& base_directory, update_result result, const std::string& seal,
                          const std::wstring& reason);

// Whether a plain start may try the sealed update `seal`: not when the
// record holds three or more failed attempts of the same seal.
bool plain_start_may_try(const std::wstring& base_directory, const std::string& seal);

// Whether the sealed update `seal` is the one the record says was reverted
// (update_transaction/probation.h): it is never applied again.
bool was_reverted(const std::wstring& base_directory, const std::string& seal);
