/*
 * Reads who the current process runs as, and tests pipes and other kernel objects against that
 * identity. read_user_identity must succeed first: the descriptor is built from the SID's text,
 * while the owner and server checks compare the binary SID and the session. The checks return 0
 * for a match and an error code otherwise, so a caller can chain them and stop at the first that
 * is not 0.
 */
#include "single_instance/instance_security.h"

#include <aclapi.h>
#include <sddl.h>

#include "common/unique_handle.h"

namespace {

// The user SID of a token, read into `buffer` (a TOKEN_USER and its SID);
// nullptr when it cannot be read.
PSID token_user_sid(HANDLE token, std::uint8_t (&buffer)[sizeof(TOKEN_USER) + 68]) {
  DWORD size = 0;
  // The size is fixed, with no second call for a larger buffer: a token user that does not fit
  // counts as unreadable.
  if (!::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) return nullptr;
  return reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
}

bool same_sid(PSID sid, const user_identity& identity) {
  return sid != nullptr && ::IsValidSid(sid) && ::EqualSid(sid, identity.sid);
}

}  // namespace

std::uint32_t read_user_identity(user_identity& identity) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return ::GetLastError();
  unique_handle token(raw);
  // The SID points into identity.token_user, so it is valid only as long as `identity` itself.
  identity.sid = token_user_sid(token.get(), identity.token_user);
  if (identity.sid == nullptr) return ::GetLastError();
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(identity.sid, &text)) return ::GetLastError();
  // Copied before the system's buffer is freed on the next line.
  identity.sid_text = text;
  ::LocalFree(text);
  DWORD session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return ::GetLastError();
  identity.session = session;
  return 0;
}

std::uint32_t make_user_only_descriptor(const user_identity& identity, owned_descriptor& out) {
  // Owner: the user, set outright, so that an elevated launcher of the same
  // user (whose default owner is the Administrators group) is recognised
  // too. "P": the DACL takes nothing from a parent. GA: all access.
  const std::wstring sddl = L"O:" + identity.sid_text + L"D:P(A;;GA;;;" + identity.sid_text + L")(A;;GA;;;SY)";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &out.descriptor,
                                                              nullptr))
    return ::GetLastError();
  out.attributes.nLength = sizeof out.attributes;
  // The attributes only point at the descriptor, which `out` frees in its destructor, so `out`
  // must outlive each use of them.
  out.attributes.lpSecurityDescriptor = out.descriptor;
  out.attributes.bInheritHandle = FALSE;
  return 0;
}

std::uint32_t check_object_owner(HANDLE object, const user_identity& identity) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = ::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                 nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return code;
  // `owner` points into `descriptor`, so the comparison has to come before the descriptor is
  // freed.
  const bool ours = same_sid(owner, identity);
  ::LocalFree(descriptor);
  return ours ? 0 : ERROR_ACCESS_DENIED;
}

std::uint32_t check_pipe_server(HANDLE pipe, const user_identity& identity, DWORD& server_id) {
  server_id = 0;
  ULONG id = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &id)) return 0;
  // Set before the checks below, so the id is filled in even when they refuse the server; callers
  // must look at the returned code first.
  server_id = id;
  DWORD session = 0;
  if (!::ProcessIdToSessionId(id, &session) || session != identity.session) return ERROR_ACCESS_DENIED;
  unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  HANDLE raw = nullptr;
  if (!process.valid() || !::OpenProcessToken(process.get(), TOKEN_QUERY, &raw)) return ERROR_ACCESS_DENIED;
  unique_handle token(raw);
  alignas(void*) std::uint8_t buffer[sizeof(TOKEN_USER) + 68];
  return same_sid(token_user_sid(token.get(), buffer), identity) ? 0 : ERROR_ACCESS_DENIED;
}
