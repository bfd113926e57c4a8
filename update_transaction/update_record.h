#pragma once

#include <string>

// What a transactional attempt did with a staged update, as update.outcome
// records it beside the staging directory.
enum class update_result { applied, rolled_back, deferred };

// The staged update's seal: the first line of update\.sealed (without its
// line end, at most 256 bytes), or false when the update is not sealed.
bool read_seal(const std::wstring& staging_directory, std::string* seal);

// Counts an attempt before it changes anything: records it in
// update.outcome as failed (result rolled-back, one attempt more than the
// record holds for the same seal, a reason saying it did not finish), so
// that every way an attempt can end short of "applied" is counted, a kill
// or a crash included; the attempt's end replaces the record. Throws
// launch_error when the record cannot be read or written: then the attempt
// could not be counted, and a plain start must not try it (else a fault
// that also stops the record would have every start try again for ever).
void begin_update_attempt(const std::wstring& base_directory, const std::string& seal);

// Records how an attempt ended in update.outcome: the result, the seal
// (empty for an unsealed update), the failed attempts of this same update
// so far (as begin_update_attempt counted them, at least 1, when rolled
// back; as they were when deferred; 0 when applied) and the report line
// (empty when applied). Returns false when the record cannot be written;
// that changes nothing else (the count begin_update_attempt wrote stands).
bool record_update_result(const std::wstring& base_directory, update_result result, const std::string& seal,
                          const std::wstring& reason);

// Whether a plain start may try the sealed update `seal`: not when the
// record holds three or more failed attempts of the same seal.
bool plain_start_may_try(const std::wstring& base_directory, const std::string& seal);
