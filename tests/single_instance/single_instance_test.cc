// Launchers with the single-instance option, run as a user would start
// them, in one installation with the stand-in runtime: who is first, what
// a later start hands over, and what it refuses to hand to a pipe that is
// not the user's.
#include <windows.h>
#include <sddl.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "install_fixture.h"
#include "single_instance/instance_message.h"
#include "single_instance/instance_name.h"
#include "single_instance/instance_security.h"

namespace {

using test_support::installation;

// A launcher of the installation started in the background with these
// arguments and current directory, its standard output and error in files.
struct started {
  HANDLE process = nullptr;
  std::wstring output_path;

  started(const installation& install, const std::string& arguments, const std::wstring& directory,
          const std::wstring& name) {
    output_path = install.scratch / (name + L".err");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = ::CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::wstring line = L"\"" + install.base + L"\\launcher.exe\" " + test_support::widen(arguments);
    PROCESS_INFORMATION child{};
    for (int attempt = 0; attempt < 2 && process == nullptr; ++attempt)
      if (::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                           directory.empty() ? nullptr : directory.c_str(), &startup, &child)) {
        ::CloseHandle(child.hThread);
        process = child.hProcess;
      }
    ::CloseHandle(output);
    EXPECT_NE(process, nullptr) << "cannot start the launcher, error " << ::GetLastError();
  }
  ~started() {
    if (process != nullptr) {
      ::TerminateProcess(process, 0xDEAD);
      ::CloseHandle(process);
    }
  }
  // Its exit status, or 0xDEAD when it has not ended within the bound.
  DWORD wait(DWORD timeout_ms = 60000) {
    DWORD status = 0xDEAD;
    if (process != nullptr && ::WaitForSingleObject(process, timeout_ms) == WAIT_OBJECT_0)
      ::GetExitCodeProcess(process, &status);
    return status;
  }
  std::string report() const {
    std::string text;
    test_support::read_file(output_path, &text);
    return text;
  }
};

// An installation whose launcher has the option on, with forwarded
// arguments and an app id of its own, so that tests running at once never
// meet each other's instances.
struct SingleInstance : testing::Test {
  installation install;
  std::wstring app_id;
  test_support::scratch_directory elsewhere;  // another current directory
  const wchar_t* more_options = L"";

  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    app_id = L"Test.SingleInstance." + test_support::widen(test->name()) + L"." + std::to_wstring(::GetCurrentProcessId());
    const std::wstring brand = test_support::bin_directory() + L"\\brand.exe";
    const std::wstring command = L"\"" + brand + L"\" --app-id " + app_id +
                                 L" --single-instance --forward-arguments " + more_options + L" \"" + test_support::bin_directory() +
                                 L"\\" LAUNCHER_FILE_NAME L"\" \"" + install.base + L"\\launcher.exe\"";
    test_support::process_result branded = test_support::run_process(command);
    ASSERT_EQ(branded.status, 0u) << branded.output << branded.error;
  }

  // The names the launcher derives for this user and session.
  std::wstring instance() const {
    user_identity identity;
    EXPECT_EQ(read_user_identity(identity), 0u);
    return instance_name(app_id, identity.session, identity.sid_text);
  }

  std::string record(const std::wstring& name) const {
    std::string text;
    test_support::read_file(install / name, &text);
    return text;
  }

  // Waits until the stand-in has made a file (the first run is up).
  void await(const std::wstring& name) const {
    for (int i = 0; i < 3000 && !test_support::file_exists(install / name); ++i) ::Sleep(20);
    ASSERT_TRUE(test_support::file_exists(install / name)) << test_support::narrow(name) << " never came";
  }
  void signal(const std::wstring& name) const { test_support::write_file(install / name, "go"); }

  // A later start, run to its end from `directory`; its status.
  DWORD run_later(const std::string& arguments, const std::wstring& directory = std::wstring()) {
    started later(install, arguments, directory.empty() ? install.base : directory, L"later");
    const DWORD status = later.wait();
    EXPECT_EQ(later.report(), "") << "a handed-over start reports nothing";
    return status;
  }
};

std::string cwd_line(const std::wstring& directory) { return "request " + test_support::narrow(directory) + "\n"; }

// Two starts at the same moment give one runtime; the other start hands
// its arguments over and ends with 0.
TEST_F(SingleInstance, TwoStartsAtOnceGiveOneRuntime) {
  install.script(1, "listen 1 requests.txt\nexit 5\n");
  started first(install, "one", install.base, L"first");
  started second(install, "two", install.base, L"second");
  const DWORD statuses[2] = {first.wait(), second.wait()};
  EXPECT_EQ(install.runs(), 1u) << first.report() << second.report();
  // Either may be the first; the other is handed over (0), the first ends
  // with the runtime's 5.
  EXPECT_TRUE((statuses[0] == 5 && statuses[1] == 0) || (statuses[0] == 0 && statuses[1] == 5))
      << statuses[0] << " " << statuses[1] << "\n" << first.report() << second.report();
  const std::string forwarded = statuses[0] == 0 ? "one" : "two";
  EXPECT_EQ(record(L"requests.txt"), cwd_line(install.base) + "arg " + forwarded + "\n");
}

// Later starts' requests reach the application in the order they came,
// those sent before it listened included, with each start's own current
// directory and its arguments split as the C runtime splits them.
TEST_F(SingleInstance, DeliversEveryRequestInOrderOnceTheApplicationListens) {
  install.script(1, "write up.txt x\nvariable variable.txt\nawait go.txt\nlisten 3 requests.txt\nexit 7\n");
  started first(install, "", install.base, L"first");
  await(L"up.txt");
  EXPECT_EQ(run_later("one"), 0u);
  EXPECT_EQ(run_later("\"two three\" \"\\\"quoted\\\"\"", elsewhere.path), 0u);
  EXPECT_EQ(run_later(""), 0u);
  EXPECT_EQ(install.runs(), 1u);
  signal(L"go.txt");
  EXPECT_EQ(first.wait(), 7u) << first.report();
  EXPECT_EQ(record(L"requests.txt"), cwd_line(install.base) + "arg one\n" + cwd_line(elsewhere.path) +
                                          "arg two three\narg \"quoted\"\n" + cwd_line(install.base));
  EXPECT_EQ(record(L"variable.txt").rfind("\\\\.\\pipe\\" + test_support::narrow(instance()) + ".", 0), 0u)
      << record(L"variable.txt");
}

// A request that comes while the application restarts for an update waits
// for the restarted runtime.
TEST_F(SingleInstance, KeepsTheRequestsAcrossAnUpdatesRestart) {
  install.script(1, "write up.txt x\nstage new.txt new\nawait go.txt\nexit 69\n");
  install.script(2, "listen 1 requests.txt\nexit 0\n");
  started first(install, "", install.base, L"first");
  await(L"up.txt");
  EXPECT_EQ(run_later("document"), 0u);
  signal(L"go.txt");
  EXPECT_EQ(first.wait(), 0u) << first.report();
  EXPECT_EQ(install.runs(), 2u);
  EXPECT_EQ(record(L"new.txt"), "new");
  EXPECT_EQ(record(L"requests.txt"), cwd_line(install.base) + "arg document\n");
}

// Frames that are malformed or larger than the bound get no answer and
// reach nobody; the instance goes on serving.
TEST_F(SingleInstance, DropsMalformedAndOversizedRequests) {
  install.script(1, "write up.txt x\nawait go.txt\nlisten 1 requests.txt\nexit 0\n");
  started first(install, "", install.base, L"first");
  await(L"up.txt");
  const std::wstring pipe_name = instance_pipe_name(instance());
  std::string valid = encode_instance_request(L"C:\\", {L"bad"});
  std::string bad_format = valid;
  bad_format[4] = 2;
  std::string oversized(instance_frame_max_size + 1, 'x');
  for (const std::string* frame : {&bad_format, &oversized, &valid}) {
    HANDLE pipe = ::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    for (int i = 0; i < 100 && pipe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_PIPE_BUSY; ++i) {
      ::WaitNamedPipeW(pipe_name.c_str(), 1000);
      pipe = ::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << ::GetLastError();
    DWORD written = 0, got = 0;
    char answer = 0;
    const bool answered = (frame == &valid ? ::WriteFile(pipe, frame->data(), static_cast<DWORD>(frame->size() - 1), &written, nullptr)
                                           : ::WriteFile(pipe, frame->data(), static_cast<DWORD>(frame->size()), &written, nullptr)) &&
                          ::ReadFile(pipe, &answer, 1, &got, nullptr) && got == 1;
    // The last one is a valid frame cut short by one byte.
    EXPECT_FALSE(answered) << frame->size();
    ::CloseHandle(pipe);
  }
  EXPECT_EQ(run_later("good"), 0u);
  signal(L"go.txt");
  EXPECT_EQ(first.wait(), 0u) << first.report();
  EXPECT_EQ(record(L"requests.txt"), cwd_line(install.base) + "arg good\n");
}

// The user's SID in its string form.
std::wstring own_sid() {
  user_identity identity;
  EXPECT_EQ(read_user_identity(identity), 0u);
  return identity.sid_text;
}

// A stand-in for a first instance that is not what it claims: it holds
// the mutex and serves the instance pipe itself, with the descriptor given,
// and counts what reaches it. Under Wine an owner other than the user can
// be set, as another user's process or a service would have it.
struct fake_instance {
  HANDLE mutex = nullptr;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  std::thread reader;
  DWORD received = 0;
  bool connected = false;

  fake_instance(const std::wstring& name, const std::wstring& sddl, bool reads) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // The mutex is the user's, as a first instance's would be.
    PSECURITY_DESCRIPTOR users = nullptr;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW((L"O:" + own_sid() + L"D:(A;;GA;;;WD)").c_str(),
                                                                       SDDL_REVISION_1, &users, nullptr));
    SECURITY_ATTRIBUTES user_attributes{sizeof user_attributes, users, FALSE};
    mutex = ::CreateMutexW(&user_attributes, FALSE, instance_mutex_name(name).c_str());
    pipe = ::CreateNamedPipeW(instance_pipe_name(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                              PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536, 65536, 0, &attributes);
    ::LocalFree(descriptor);
    ::LocalFree(users);
    EXPECT_NE(pipe, INVALID_HANDLE_VALUE) << ::GetLastError();
    reader = std::thread([this, reads] {
      // Bounded, so that a start that never connects cannot hang the test.
      OVERLAPPED io{};
      io.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
      DWORD got = 0;
      connected = ::ConnectNamedPipe(pipe, &io) || ::GetLastError() == ERROR_PIPE_CONNECTED ||
                  (::GetLastError() == ERROR_IO_PENDING && ::WaitForSingleObject(io.hEvent, 20000) == WAIT_OBJECT_0 &&
                   ::GetOverlappedResult(pipe, &io, &got, FALSE));
      if (!connected) {
        ::CancelIoEx(pipe, &io);
        ::GetOverlappedResult(pipe, &io, &got, TRUE);
      }
      if (connected && !reads) ::Sleep(8000);  // hung: holds the connection, never reads
      char buffer[4096];
      while (connected && reads) {
        BOOL ok = ::ReadFile(pipe, buffer, sizeof buffer, nullptr, &io);
        DWORD error = ok ? 0 : ::GetLastError();
        if (error == ERROR_IO_PENDING && ::WaitForSingleObject(io.hEvent, 20000) != WAIT_OBJECT_0) {
          ::CancelIoEx(pipe, &io);
          ::GetOverlappedResult(pipe, &io, &got, TRUE);
          break;
        }
        if (!::GetOverlappedResult(pipe, &io, &got, FALSE) && ::GetLastError() != ERROR_MORE_DATA) break;
        received += got;
      }
      ::CloseHandle(io.hEvent);
    });
  }
  // Waits for the reader; what reached the pipe.
  DWORD finish() {
    if (reader.joinable()) reader.join();
    return received;
  }
  ~fake_instance() {
    finish();
    ::CloseHandle(pipe);
    ::CloseHandle(mutex);
  }
};

// A pipe made by someone else under the instance's name gets nothing, not
// even the request: the start goes on as an ordinary one and says why.
TEST_F(SingleInstance, SendsNothingToAPipeOfAnotherOwner) {
  install.script("exit 4\n");
  DWORD received = 0;
  std::string report;
  {
    // Owned by SYSTEM, open to everyone: a squatter's pipe.
    fake_instance squatter(instance(), L"O:SYD:(A;;GA;;;WD)", true);
    started start(install, "secret", install.base, L"start");
    EXPECT_EQ(start.wait(), 4u);
    report = start.report();
    // The start connected, looked and went: the squatter's read ends.
    received = squatter.finish();
    EXPECT_TRUE(squatter.connected);
  }
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(install.runs(), 1u);
  EXPECT_NE(report.find("launcher: start normally: the instance pipe belongs to another user \\\\.\\pipe\\"),
            std::string::npos)
      << report;
}

// A first instance that takes the connection and never answers holds a
// later start up only for the bound; then it starts normally and says so.
TEST_F(SingleInstance, StartsNormallyWhenTheRunningInstanceDoesNotAnswer) {
  install.script("exit 4\n");
  fake_instance hung(instance(), L"O:" + own_sid() + L"D:(A;;GA;;;" + own_sid() + L")", false);
  const ULONGLONG start_time = ::GetTickCount64();
  started start(install, "doc", install.base, L"start");
  EXPECT_EQ(start.wait(), 4u);
  EXPECT_GE(::GetTickCount64() - start_time, 4900u);
  EXPECT_EQ(install.runs(), 1u);
  const std::string report = start.report();
  EXPECT_NE(report.find("launcher: start normally: no running instance answered through \\\\.\\pipe\\"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("(1460)"), std::string::npos) << report;
  EXPECT_NE(report.find("(gave up after 5."), std::string::npos) << report;
}

// The first instance's pipes admit the user and SYSTEM alone, and are the
// user's own.
TEST_F(SingleInstance, PipesAreTheUsersAlone) {
  install.script(1, "write up.txt x\nvariable variable.txt\nawait go.txt\n");
  started first(install, "", install.base, L"first");
  await(L"up.txt");
  const std::wstring delivery = test_support::widen(record(L"variable.txt"));
  user_identity identity;
  ASSERT_EQ(read_user_identity(identity), 0u);
  for (const std::wstring& name : {instance_pipe_name(instance()), delivery}) {
    // Read through a connection of our own: the instance takes it for a
    // later start that sends nothing, the delivery pipe for its runtime.
    HANDLE pipe = ::CreateFileW(name.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << test_support::narrow(name) << " " << ::GetLastError();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    DWORD code = ::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   &owner, nullptr, &dacl, nullptr, &descriptor);
    ::CloseHandle(pipe);
    if (code == 0 && dacl == nullptr) {
      ::LocalFree(descriptor);
      signal(L"go.txt");
      GTEST_SKIP() << test_support::platform_lacks("named pipe DACLs", "no DACL is reported for the pipe");
    }
    ASSERT_EQ(code, 0u) << test_support::narrow(name);
    wchar_t* text = nullptr;
    ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
    const std::wstring sddl = text;
    ::LocalFree(text);
    ::LocalFree(descriptor);
    // All access, as given (GA) or as Windows stores it for a pipe, mapped
    // to the file rights (FA).
    const auto expected = [&](const wchar_t* all) {
      return L"O:" + identity.sid_text + L"D:P(A;;" + all + L";;;" + identity.sid_text + L")(A;;" + all + L";;;SY)";
    };
    EXPECT_TRUE(sddl == expected(L"GA") || sddl == expected(L"FA")) << test_support::narrow(sddl);
  }
  signal(L"go.txt");
  EXPECT_EQ(first.wait(), 0u);
}

// A later start brings the application's window to the front, whether or
// not the application listens for requests.
TEST_F(SingleInstance, BringsTheApplicationToTheFront) {
  install.script(1, "window\nwrite up.txt x\nawait go.txt\nforeground front.txt 5000\n");
  started first(install, "", install.base, L"first");
  await(L"up.txt");
  // Something else in front first: a window of this test's own.
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = ::DefWindowProcW;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"single_instance_test";
  ::RegisterClassW(&window_class);
  HWND own = ::CreateWindowExW(0, window_class.lpszClassName, L"test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                               nullptr, nullptr, window_class.hInstance, nullptr);
  ::SetForegroundWindow(own);
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  const bool in_front = own != nullptr && ::GetForegroundWindow() == own;
  if (!in_front) {
    if (own != nullptr) ::DestroyWindow(own);
    signal(L"go.txt");
    GTEST_SKIP() << test_support::platform_lacks("foreground rights for the test",
                                                 "this test process cannot bring a window of its own to the front");
  }
  EXPECT_EQ(run_later("document"), 0u);
  signal(L"go.txt");
  EXPECT_EQ(first.wait(), 0u);
  ::DestroyWindow(own);
  EXPECT_EQ(record(L"front.txt"), "yes");
}

// Whether the platform names a pipe's client process, probed on a pipe of
// this test's own.
bool pipe_client_named() {
  const std::wstring name = L"\\\\.\\pipe\\single-instance-probe." + std::to_wstring(::GetCurrentProcessId());
  HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512, 512, 0, nullptr);
  HANDLE client = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ULONG id = 0;
  const bool named = ::GetNamedPipeClientProcessId(server, &id) && id == ::GetCurrentProcessId();
  ::CloseHandle(client);
  ::CloseHandle(server);
  return named;
}

// A process that knows the delivery pipe's name but was not started by the
// launcher is dropped and gets nothing; the runtime gets the request.
TEST_F(SingleInstance, HandsRequestsOnlyToItsOwnRuntime) {
  if (!pipe_client_named())
    GTEST_SKIP() << test_support::platform_lacks("GetNamedPipeClientProcessId", "it does not name the client");
  install.script(1, "write up.txt x\nvariable variable.txt\nawait go.txt\nlisten 1 requests.txt\nexit 0\n");
  started first(install, "", install.base, L"first");
  await(L"up.txt");
  EXPECT_EQ(run_later("document"), 0u);
  const std::wstring delivery = test_support::widen(record(L"variable.txt"));
  HANDLE outsider = ::CreateFileW(delivery.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(outsider, INVALID_HANDLE_VALUE) << ::GetLastError();
  DWORD available = 0;
  bool dropped = false;
  for (int i = 0; i < 250 && !dropped && available == 0; ++i) {
    dropped = !::PeekNamedPipe(outsider, nullptr, 0, nullptr, &available, nullptr);
    if (!dropped && available == 0) ::Sleep(20);
  }
  ::CloseHandle(outsider);
  EXPECT_EQ(available, 0u) << "a frame reached a process the launcher did not start";
  EXPECT_TRUE(dropped);
  signal(L"go.txt");
  EXPECT_EQ(first.wait(), 0u) << first.report();
  EXPECT_EQ(record(L"requests.txt"), cwd_line(install.base) + "arg document\n");
}

// With transactional updates the decision comes after the start's turn
// through the installation's lock; a later start still hands over, and an
// update's restart still keeps the pipe.
struct SingleInstanceTransactional : SingleInstance {
  SingleInstanceTransactional() { more_options = L"--transactional-update"; }
};

TEST_F(SingleInstanceTransactional, HandsOverAndKeepsTheRequestsAcrossTheRestart) {
  install.script(1, "write up.txt x\nawait go.txt\nstage new.txt new\nstage .sealed test-app 2.0 7\\n\nexit 69\n");
  install.script(2, "listen 2 requests.txt\nexit 0\n");
  started first(install, "", install.base, L"first");
  await(L"up.txt");
  EXPECT_EQ(run_later("before"), 0u);
  signal(L"go.txt");
  // The second run may be up or not yet: either way the request waits.
  EXPECT_EQ(run_later("after"), 0u);
  EXPECT_EQ(first.wait(), 0u) << first.report();
  EXPECT_EQ(install.runs(), 2u);
  EXPECT_EQ(record(L"new.txt"), "new");
  EXPECT_EQ(record(L"requests.txt"), cwd_line(install.base) + "arg before\n" + cwd_line(install.base) + "arg after\n");
}

// Without the option nothing changes: a second start starts its own
// runtime, and no runtime learns of a pipe.
TEST(SingleInstanceOff, EveryStartStartsItsRuntime) {
  installation install;
  install.script("variable variable.txt\n");
  EXPECT_EQ(install.run(" one").status, 0u);
  EXPECT_EQ(install.run(" two").status, 0u);
  EXPECT_EQ(install.runs(), 2u);
  std::string variable;
  test_support::read_file(install / L"variable.txt", &variable);
  EXPECT_EQ(variable, "no variable");
}

}  // namespace
