/*
 * Lays out the installations that the transactional update tests start, and reads back what a
 * start left behind. The constructor turns one fixture of the static table into files: the old
 * tree, the staged update below update\, its removal list and its seal. run() then starts one of
 * the launchers, and the application's script writes the manifest that seen() returns, so seen()
 * is meaningful only after a run that started the application. leftovers() looks at the disk at
 * the time of the call.
 */
#include "transactional_fixture.h"

#include <gtest/gtest.h>

namespace transactional {

namespace {

// The content goes first, since a file already marked read-only could not be opened for writing.
// Letters combine, so "hs" sets hidden and system; others are ignored. A failed ASSERT leaves only
// this helper, and the constructor goes on.
void write_with_attributes(const std::wstring& path, const tree_file& file) {
  test_support::write_file(path, file.content);
  DWORD attributes = 0;
  for (char c : file.attributes) {
    if (c == 'r') attributes |= FILE_ATTRIBUTE_READONLY;
    if (c == 'h') attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (c == 's') attributes |= FILE_ATTRIBUTE_SYSTEM;
  }
  if (attributes != 0) {
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), attributes)) << ::GetLastError();
  }
}

void copy_tool(const std::wstring& from, const std::wstring& to) {
  BOOL copied = ::CopyFileW((test_support::bin_directory() + L"\\" + from).c_str(), to.c_str(), FALSE);
  // Read at once, before narrow() and the message can overwrite it.
  DWORD code = ::GetLastError();
  ASSERT_TRUE(copied) << test_support::narrow(to) << " error " << code;
}

}  // namespace

const std::vector<std::wstring>& unlisted_names() {
  static const std::vector<std::wstring> names = {L"start.exe",   L"kill.exe",      L"update.outcome",
                                                  L"update.lock", L"update.backup", L"update.probation"};
  return names;
}

// Tests pick the first entry by its index 0, so ReplaceAddRemove has to stay at the front.
const std::vector<update_fixture>& fixtures() {
  static const std::vector<update_fixture> table = {
      // Files replaced, added in new folders, and a removal list with a file
      // and a whole directory tree (with a hidden file inside).
      {"ReplaceAddRemove",
       {{L"lib\\a.jar", "old a", ""},
        {L"lib\\b.jar", "old b", ""},
        {L"docs\\readme.txt", "old readme", ""},
        {L"plugins\\old\\one.jar", "old one", ""},
        {L"plugins\\old\\sub\\two.jar", "old two", "h"},
        {L"keep.txt", "kept", ""}},
       {{L"app.jar", "new app", ""},
        {L"lib\\a.jar", "new a", ""},
        {L"plugins\\new\\deep\\three.jar", "new three", ""},
        {L"fonts\\f.ttf", "new font", ""}},
       "docs/readme.txt\r\nplugins\\old\n"},
      // Read-only destinations replaced by hidden and system files, and a
      // staged read-only file in a new folder.
      {"ReadOnlyAndHidden",
       {{L"runtime\\lib\\modules", "old modules", "r"},
        {L"runtime\\release", "old release", "r"},
        {L"settings.ini", "old settings", "h"}},
       {{L"runtime\\lib\\modules", "new modules", "h"},
        {L"runtime\\release", "new release", "hs"},
        {L"settings.ini", "new settings", ""},
        {L"runtime\\conf\\security\\policy", "new policy", "r"}},
       ""},
      // The launcher's own executable, running while it is replaced.
      {"OwnExecutable", {{L"lib\\a.jar", "old a", ""}}, {{L"lib\\a.jar", "new a", ""}}, "", true},
  };
  return table;
}

installation::installation(const update_fixture& fixture) : layout(true, L"App", L"launcher-kill-points.exe") {
  copy_tool(L"launcher-transactional.exe", layout / L"start.exe");
  copy_tool(L"launcher-kill-points.exe", layout / L"kill.exe");
  for (const tree_file& file : fixture.old_files) write_with_attributes(layout / file.path, file);
  for (const tree_file& file : fixture.staged) write_with_attributes(layout / (L"update\\" + file.path), file);
  if (fixture.replaces_launcher) {
    // A launcher that still runs, with different bytes at its end.
    std::string image = test_support::read_file(test_support::bin_directory() + L"\\launcher-kill-points.exe");
    test_support::write_file(layout / L"update\\launcher.exe", image + "new launcher");
  }
  // An empty list writes no file at all, so such a fixture stages an update without
  // update\.remove.
  if (!fixture.removal_list.empty()) test_support::write_file(layout / L"update\\.remove", fixture.removal_list);
  // The seal lets a plain start apply the update; its text returns in update.outcome as
  // "update=test-app 2.0 7".
  test_support::write_file(layout / L"update\\.sealed", "test-app 2.0 7\n");
  layout.script("snapshot runtime\\bin\\seen.txt\n");
}

std::string installation::seen() const {
  return test_support::read_file(layout / L"runtime\\bin\\seen.txt");
}

// Copies the manifest line by line, dropping lines by prefix, which also covers entries below
// update.backup. The counts 13 and 16 are the lengths of the two names and must change with them.
std::string installation::seen_without_backup() const {
  const std::string manifest = seen();
  std::string kept;
  for (std::size_t at = 0; at < manifest.size();) {
    std::size_t end = manifest.find('\n', at);
    // A last line without a line end stops at the size; npos + 1 would wrap to 0 and restart the
    // loop forever.
    end = end == std::string::npos ? manifest.size() : end + 1;
    // The previous version that an update on probation keeps goes too.
    if (manifest.compare(at, 13, "update.backup") != 0 && manifest.compare(at, 16, "update.probation") != 0)
      kept += manifest.substr(at, end - at);
    at = end;
  }
  return kept;
}

// The launcher inherits LAUNCHER_KILL_AT from this process, so it is set before the start and
// removed afterwards, lest it reach a later run. A kill_at of 0 removes it beforehand too. Being
// process-wide, it rules out overlapping runs with different values.
test_support::process_result installation::run(const wchar_t* program, unsigned kill_at) const {
  ::SetEnvironmentVariableW(L"LAUNCHER_KILL_AT", kill_at != 0 ? std::to_wstring(kill_at).c_str() : nullptr);
  test_support::process_result result = test_support::run_process(L"\"" + (layout / program) + L"\"");
  ::SetEnvironmentVariableW(L"LAUNCHER_KILL_AT", nullptr);
  return result;
}

// Names come back in the order of this list, so tests can compare the whole vector, as with
// {"update"}.
std::vector<std::string> installation::leftovers() const {
  std::vector<std::string> found;
  for (const wchar_t* name : {L"update.journal", L"update.journal.new", L"update.backup", L"update",
                              L"update.probation", L"update.confirmed"})
    if (::GetFileAttributesW((layout / name).c_str()) != INVALID_FILE_ATTRIBUTES)
      found.push_back(test_support::narrow(name));
  return found;
}

}  // namespace transactional
