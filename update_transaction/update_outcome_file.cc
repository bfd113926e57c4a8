#include "update_transaction/update_outcome_file.h"

#include <windows.h>

#include "common/launch_error.h"
#include "common/path_text.h"
#include "common/unique_handle.h"
#include "file_handles/retry.h"

namespace {

constexpr std::string_view first_line = "launcher-update-outcome 1";
constexpr const wchar_t* outcome_name = L"update.outcome";
constexpr const wchar_t* temporary_name = L"update.outcome.new";
constexpr const char* write_step = "write update outcome";
constexpr const char* read_step = "read update outcome";

const char* result_text(outcome_kind result) {
  switch (result) {
    case outcome_kind::applied: return "applied";
    case outcome_kind::rolled_back: return "rolled-back";
    case outcome_kind::deferred: return "deferred";
    case outcome_kind::on_probation: return "on-probation";
    case outcome_kind::reverted: return "reverted";
  }
  return "applied";
}

std::string one_line(const std::string& text) {
  std::string line = text;
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

bool parse_result(std::string_view value, outcome_kind* result) {
  for (outcome_kind kind : {outcome_kind::applied, outcome_kind::rolled_back, outcome_kind::deferred,
                            outcome_kind::on_probation, outcome_kind::reverted}) {
    if (value == result_text(kind)) {
      *result = kind;
      return true;
    }
  }
  return false;
}

bool parse_count(std::string_view value, std::uint32_t* count) {
  if (value.empty() || value.size() > 10) return false;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number > 0xFFFFFFFFu) return false;
  *count = static_cast<std::uint32_t>(number);
  return true;
}

// Cuts the next line off `text`, without its LF and a CR before it.
std::string_view next_line(std::string_view* text) {
  const std::size_t end = text->find('\n');
  std::string_view line = text->substr(0, end);
  text->remove_prefix(end == std::string_view::npos ? text->size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

DWORD write_all(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(bytes.size() - done < 0x10000 ? bytes.size() - done : 0x10000);
    if (!::WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr)) return ::GetLastError();
    done += wrote;
  }
  return 0;
}

// Writes and flushes the temporary file; returns 0 or the system error.
DWORD write_temporary(const std::wstring& path, const std::string& bytes) {
  unique_handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
  if (!file.valid()) return ::GetLastError();
  if (DWORD code = write_all(file.get(), bytes)) return code;
  // The rename below must not reach the disk before the content does, or a
  // power cut could leave an empty record under the final name.
  if (!::FlushFileBuffers(file.get())) return ::GetLastError();
  return 0;
}

bool is_transient_rename_error(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

}  // namespace

std::string encode_update_outcome(const update_outcome_record& record) {
  std::string text(first_line);
  text += "\nresult=";
  text += result_text(record.result);
  text += "\nupdate=" + one_line(record.update);
  text += "\nattempts=" + std::to_string(record.attempts);
  text += "\nreason=" + one_line(record.reason);
  text += '\n';
  // Only where they mean something, so that the other records read as
  // they always have.
  if (record.result == outcome_kind::on_probation || record.result == outcome_kind::reverted) {
    text += "starts=";
    text += std::to_string(record.starts);
    text += "\nstatuses=";
    text += one_line(record.statuses);
    text += '\n';
  }
  if (!record.reverted.empty()) {
    text += "reverted=";
    text += one_line(record.reverted);
    text += '\n';
  }
  return text;
}

bool decode_update_outcome(std::string_view text, update_outcome_record* record) {
  if (next_line(&text) != first_line) return false;
  *record = update_outcome_record();
  bool have_result = false;
  while (!text.empty()) {
    const std::string_view line = next_line(&text);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "result") {
      if (!parse_result(value, &record->result)) return false;
      have_result = true;
    } else if (key == "update") {
      record->update.assign(value.data(), value.size());
    } else if (key == "attempts") {
      if (!parse_count(value, &record->attempts)) return false;
    } else if (key == "reason") {
      record->reason.assign(value.data(), value.size());
    } else if (key == "starts") {
      if (!parse_count(value, &record->starts)) return false;
    } else if (key == "statuses") {
      record->statuses.assign(value.data(), value.size());
    } else if (key == "reverted") {
      record->reverted.assign(value.data(), value.size());
    }
  }
  return have_result;
}

void write_update_outcome(const std::wstring& base_directory, const update_outcome_record& record) {
  const std::wstring temporary = path_join(base_directory, temporary_name);
  const std::wstring outcome = path_join(base_directory, outcome_name);
  if (DWORD code = write_temporary(temporary, encode_update_outcome(record))) {
    ::DeleteFileW(temporary.c_str());  // best effort: the failure to report is the write's
    throw launch_error(write_step, temporary, std::wstring(), code);
  }
  // MOVEFILE_WRITE_THROUGH is documented to flush only a move done as a
  // copy and delete, never a rename like this one; it is asked for in
  // case, and what a power cut keeps of the rename rests on NTFS's log
  // (README, "What survives a power cut").
  retry_result moved = retry_transient([&] {
    if (::MoveFileExW(temporary.c_str(), outcome.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return attempt_result{};
    DWORD code = ::GetLastError();
    return attempt_result{code, is_transient_rename_error(code)};
  });
  if (moved.code != 0) {
    ::DeleteFileW(temporary.c_str());  // best effort, as above
    throw launch_error(write_step, temporary, outcome, moved.code, moved.waited_ms);
  }
}

bool read_update_outcome(const std::wstring& base_directory, update_outcome_record* record) {
  const std::wstring path = path_join(base_directory, outcome_name);
  // Every sharing mode, so that reading never stands in the way of the
  // writer's rename over the file.
  unique_handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    DWORD code = ::GetLastError();
    if (is_not_found_error(code)) return false;
    throw launch_error(read_step, path, std::wstring(), code);
  }
  // A record is a few hundred bytes; anything far larger is none of ours.
  constexpr std::size_t most = 64 * 1024;
  std::string bytes;
  char chunk[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) {
      DWORD code = ::GetLastError();
      throw launch_error(read_step, path, std::wstring(), code);
    }
    if (got == 0) break;
    bytes.append(chunk, got);
    if (bytes.size() > most) return false;
  }
  return decode_update_outcome(bytes, record);
}
