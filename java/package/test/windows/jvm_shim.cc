// jvm_shim: plays runtime\bin\java.exe with the build machine's real
// (Linux) JVM under Wine. Wine starts a Unix program from CreateProcessW
// but neither waits for it nor gives it Windows handles, so the shim runs
// /bin/sh, which runs the JVM named in jvm.txt beside the shim (a Unix
// path) with the shim's arguments, Windows paths among them turned into
// Unix ones, its output into a file and its status into another, written
// last; the shim waits for that file, copies the output to its standard
// output and exits with the status. For the installer tests only.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using unix_name_function = char*(CDECL*)(LPCWSTR);

std::wstring widen(const std::string& text) {
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], n);
  out.pop_back();
  return out;
}

// The command-line form of ARG that CommandLineToArgvW reads back as ARG.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

bool read_file(const std::wstring& path, std::string* bytes) {
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  fclose(f);
  return true;
}

}  // namespace

int main() {
  auto unix_name = reinterpret_cast<unix_name_function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) {
    std::fprintf(stderr, "jvm_shim: not under Wine\n");
    return 250;
  }
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self);
  dir.resize(dir.find_last_of(L'\\') + 1);
  std::string jvm;
  if (!read_file(dir + L"jvm.txt", &jvm)) return 250;
  while (!jvm.empty() && (jvm.back() == '\n' || jvm.back() == '\r')) jvm.pop_back();
  wchar_t temp[MAX_PATH], out_file[MAX_PATH], exit_file[MAX_PATH];
  ::GetTempPathW(MAX_PATH, temp);
  ::GetTempFileNameW(temp, L"jvm", 0, out_file);
  ::GetTempFileNameW(temp, L"jvx", 0, exit_file);
  ::DeleteFileW(exit_file);
  // Existing paths are resolved on the Unix side: a JVM cannot load a jar through dosdevices' links.
  std::wstring command = L"sh -c " + quoted(L"o=$1; e=$2; shift 2; n=$#; while [ $n -gt 0 ]; do a=$1; shift; "
                                            L"[ -e \"$a\" ] && a=$(realpath \"$a\"); set -- \"$@\" \"$a\"; n=$((n-1)); done; "
                                            L"\"$@\" >\"$o\" 2>&1; echo $? >\"$e.tmp\"; mv \"$e.tmp\" \"$e\"") +
                         L" sh " + quoted(widen(unix_name(out_file))) + L" " + quoted(widen(unix_name(exit_file))) +
                         L" " + quoted(widen(jvm));
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    bool windows_path = arg.size() > 2 && arg[1] == L':' && arg[2] == L'\\';
    command += L" " + quoted(windows_path ? widen(unix_name(arg.c_str())) : arg);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(L"Z:\\bin\\sh", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "jvm_shim: CreateProcessW: (%lu)\n", ::GetLastError());
    return 250;
  }
  std::string status;
  for (int waited = 0; !read_file(exit_file, &status); waited += 50) {
    if (waited > 120000) return 251;
    ::Sleep(50);
  }
  std::string output;
  read_file(out_file, &output);
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), output.data(), static_cast<DWORD>(output.size()), &written, nullptr);
  ::DeleteFileW(out_file);
  ::DeleteFileW(exit_file);
  return std::atoi(status.c_str());
}
