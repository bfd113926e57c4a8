// Hostile staged trees: paths past 260 characters, hidden and system
// entries, names that differ from installed ones only in case, names with
// trailing dots or spaces, 255-character names, and links. Each staged file
// either merges to its place or stops the launcher with the unrecoverable
// error; nothing lands outside the installation and nothing is lost.
#include <gtest/gtest.h>

#include <vector>

#include "reliability_fixture.h"

namespace reliability {
namespace {

using test_support::narrow;

// The entries of a directory whose names equal `name` ignoring case.
std::vector<std::wstring> names_like(const std::wstring& directory, const std::wstring& name) {
  std::vector<std::wstring> found;
  for (const auto& [relative, content] : snapshot(directory))
    if (relative.find(L'\\') == std::wstring::npos && ::lstrcmpiW(relative.c_str(), name.c_str()) == 0)
      found.push_back(relative);
  return found;
}

// Things beside the installation that no update may reach.
void put_outside(const installation& install) {
  put_file(install.scratch / L"outside\\notes.txt", "outside");
  put_file(install.scratch / L"notes.txt", "beside the installation");
  put_file(install.scratch / L"long", "beside the installation");
}

tree outside(const installation& install) { return snapshot(install.scratch.path, {L"App"}); }

// A staged tree whose destinations are far longer than 260 characters is
// merged completely, into directories that did not exist and over a file
// that did, and the staging tree is removed completely.
TEST(LongPaths, AreMergedAndTheStagingTreeRemoved) {
  if (!long_paths_allowed()) GTEST_SKIP() << long_paths_refused_reason;
  installation install;
  put_outside(install);
  tree before = outside(install);
  std::wstring deep;
  for (int level = 0; level < 6; ++level) deep += std::wstring(L"level") + std::to_wstring(level) + L"_" +
                                                  std::wstring(50, static_cast<wchar_t>(L'a' + level)) + L"\\";
  const std::vector<std::wstring> files = {deep + std::wstring(120, L'f') + L".txt",
                                           deep + L"short.txt", deep.substr(0, 4 * 58) + L"mid.txt",
                                           deep + std::wstring(60, L'x') + L"\\" + std::wstring(200, L'y')};
  put_file(install / files[1], "old");
  for (const std::wstring& relative : files) {
    ASSERT_GT((install / relative).size(), 260u);
    put_file(install.staged(relative), "new " + narrow(relative));
  }
  install.script(1, "exit 69");

  std::string error;
  EXPECT_EQ(run_launcher(install, nullptr, &error), 0u) << error;
  EXPECT_EQ(install.runs(), 2u);
  for (const std::wstring& relative : files) {
    std::string bytes;
    EXPECT_TRUE(get_file(install / relative, &bytes) && bytes == "new " + narrow(relative)) << narrow(relative);
  }
  EXPECT_EQ(attributes_of(install / L"update"), INVALID_FILE_ATTRIBUTES) << "the staging tree is still there";
  EXPECT_EQ(tree_difference(before, outside(install)), "");
}

// Hidden and system entries are merged like any other, keeping those
// attributes; a staged name that differs from an installed one only in
// case replaces the installed file (one entry, new content, the name's case
// as the platform keeps it) and fills the installed directory of that name.
TEST(HostileNames, HiddenSystemAndCaseOnlyDifferencesMergeInPlace) {
  installation install;
  put_file(install / L"Readme.TXT", "old readme");
  put_file(install / L"Lib\\old.dll", "old library");
  put_file(install.staged(L"README.txt"), "new readme");
  put_file(install.staged(L"LIB\\new.dll"), "new library");
  put_file(install.staged(L"cache.dat"), "hidden system file");
  ::SetFileAttributesW(install.staged(L"cache.dat").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  put_file(install.staged(L"secret\\key.bin"), "in a hidden folder");
  ::SetFileAttributesW(install.staged(L"secret").c_str(), FILE_ATTRIBUTE_HIDDEN);
  install.script(1, "exit 69");

  std::string error;
  EXPECT_EQ(run_launcher(install, nullptr, &error), 0u) << error;
  EXPECT_EQ(install.runs(), 2u);
  EXPECT_EQ(attributes_of(install / L"update"), INVALID_FILE_ATTRIBUTES);

  std::vector<std::wstring> readme = names_like(install.base, L"readme.txt");
  ASSERT_EQ(readme.size(), 1u) << "the installed file must be replaced, not joined by a second one";
  std::cout << "the replaced file is named " << narrow(readme[0]) << "\n";
  EXPECT_EQ(test_support::read_file(install / readme[0]), "new readme");
  std::vector<std::wstring> lib = names_like(install.base, L"lib");
  ASSERT_EQ(lib.size(), 1u);
  EXPECT_EQ(test_support::read_file(install / (lib[0] + L"\\old.dll")), "old library");
  EXPECT_EQ(test_support::read_file(install / (lib[0] + L"\\new.dll")), "new library");

  EXPECT_EQ(test_support::read_file(install / L"cache.dat"), "hidden system file");
  DWORD attributes = attributes_of(install / L"cache.dat");
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
  EXPECT_EQ(test_support::read_file(install / L"secret\\key.bin"), "in a hidden folder");
}

// The longest name a file system entry may have: 255 characters, for a
// folder and a file in it, replacing an installed file of that name.
TEST(HostileNames, LongestNamesAreMerged) {
  if (!long_paths_allowed()) GTEST_SKIP() << long_paths_refused_reason;
  installation install;
  const std::wstring relative = std::wstring(255, L'd') + L"\\" + std::wstring(251, L'f') + L".jar";
  put_file(install / relative, "old");
  put_file(install.staged(relative), "new");
  put_file(install.staged(std::wstring(255, L'g')), "top");
  install.script(1, "exit 69");

  std::string error;
  EXPECT_EQ(run_launcher(install, nullptr, &error), 0u) << error;
  EXPECT_EQ(install.runs(), 2u);
  std::string bytes;
  EXPECT_TRUE(get_file(install / relative, &bytes) && bytes == "new");
  EXPECT_TRUE(get_file(install / std::wstring(255, L'g'), &bytes) && bytes == "top");
  EXPECT_EQ(attributes_of(install / L"update"), INVALID_FILE_ATTRIBUTES);
}

struct hostile_name {
  const char* name;
  const wchar_t* staged;  // relative to the staging directory, made with \\?\ .
  const wchar_t* twin;    // also staged: the name as Win32 would trim it
};

const hostile_name hostile_names[] = {
    {"TrailingDot", L"notes.txt.", nullptr},
    {"TrailingDots", L"notes.txt...", nullptr},
    {"TrailingSpace", L"notes.txt ", nullptr},
    {"TrailingDotBesideTheTrimmedName", L"notes.txt.", L"notes.txt"},
    {"TrailingSpaceBesideTheTrimmedName", L"notes.txt ", L"notes.txt"},
    {"DirectoryWithTrailingDot", L"docs.\\notes.txt", nullptr},
    {"DirectoryWithTrailingSpace", L"docs \\notes.txt", nullptr},
    {"NewDirectoryWithTrailingDot", L"help.\\index.html", nullptr},
    {"OnlyDots", L"...", nullptr},
    {"DirectoryOfOnlyDots", L"...\\notes.txt", nullptr},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const hostile_name& c, std::ostream* out) { *out << c.name; }

class TrailingDotsAndSpaces : public testing::TestWithParam<hostile_name> {};

// A name that Win32 path handling would trim is either merged under its
// exact name or stops the launcher with the unrecoverable error. Either way
// every staged file is still staged or at its exact destination, an
// installed file is replaced only by the staged file of its exact name, and
// nothing outside the installation changes.
TEST_P(TrailingDotsAndSpaces, MergeExactlyOrStopWithTheError) {
  const hostile_name& c = GetParam();
  installation install;
  put_outside(install);
  put_file(install / L"notes.txt", "installed notes");
  put_file(install / L"docs\\notes.txt", "installed docs");
  tree staged = {{L"plain.txt", "plain"}, {c.staged, "hostile"}};
  if (c.twin != nullptr) staged[c.twin] = "twin";
  for (const auto& [relative, content] : staged) put_file(install.staged(relative), content);
  const tree outside_before = outside(install);
  const tree installed_before = snapshot(install.base, {L"runtime\\bin", L"update"});
  install.script(1, "exit 69");

  std::string error;
  std::uint32_t status = run_launcher(install, nullptr, &error);
  if (status == 0) {
    EXPECT_EQ(install.runs(), 2u);
    EXPECT_EQ(attributes_of(install / L"update"), INVALID_FILE_ATTRIBUTES);
  } else {
    EXPECT_EQ(status, unrecoverable_error_status) << error;
    EXPECT_EQ(install.runs(), 1u) << "no further run may start after the failure";
    EXPECT_EQ(error.rfind("launcher: ", 0), 0u) << error;
    std::cout << "stopped: " << error;
  }

  const tree installed = snapshot(install.base, {L"runtime\\bin", L"update"});
  for (const auto& [relative, content] : staged) {
    std::string bytes;
    bool still_staged = get_file(install.staged(relative), &bytes) && bytes == content;
    auto at_destination = installed.find(relative);
    EXPECT_TRUE(still_staged || (at_destination != installed.end() && at_destination->second == content))
        << narrow(relative) << " is neither staged nor at its exact destination";
  }
  for (const auto& [relative, content] : installed) {
    auto before = installed_before.find(relative);
    auto own_update = staged.find(relative);
    bool unchanged = before != installed_before.end() && before->second == content;
    bool updated = own_update != staged.end() && own_update->second == content;
    EXPECT_TRUE(unchanged || updated || content == directory_marker)
        << narrow(relative) << " holds what no staged file of that name held";
  }
  EXPECT_EQ(tree_difference(outside_before, outside(install)), "");
}

INSTANTIATE_TEST_SUITE_P(Names, TrailingDotsAndSpaces, testing::ValuesIn(hostile_names),
                         [](const testing::TestParamInfo<hostile_name>& info) { return info.param.name; });

void make_link(const std::wstring& link, const std::wstring& target, bool directory) {
  DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2 /* ALLOW_UNPRIVILEGED_CREATE */;
  BOOL made = ::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags);
  DWORD code = ::GetLastError();
  ASSERT_TRUE(made) << narrow(link) << " -> " << narrow(target) << " error " << code;
}

bool is_reparse_point(const std::wstring& path) {
  DWORD attributes = attributes_of(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Links inside the staged tree: a link to a directory is neither moved nor
// entered and is deleted as a link; links to a file and dangling links are
// moved as themselves. Link targets and everything outside the
// installation stay byte for byte as they were.
TEST(NothingOutside, LinksInTheStagedTreeAreNeverFollowed) {
  if (!test_support::links_supported()) GTEST_SKIP() << test_support::links_unsupported_reason;
  installation install;
  put_outside(install);
  put_file(install.scratch / L"outside\\target\\a.txt", "target a");
  put_file(install.scratch / L"outside\\target\\sub\\b.txt", "target b");
  put_file(install.scratch / L"outside\\target.txt", "target file");
  put_file(install.staged(L"plain.txt"), "plain");
  put_directory(install.staged(L"links"));
  make_link(install.staged(L"links\\folder"), install.scratch / L"outside\\target", true);
  make_link(install.staged(L"links\\file.txt"), install.scratch / L"outside\\target.txt", false);
  make_link(install.staged(L"links\\dangling.txt"), install.scratch / L"outside\\missing.txt", false);
  const tree before = outside(install);
  install.script(1, "exit 69");

  std::string error;
  EXPECT_EQ(run_launcher(install, nullptr, &error), 0u) << error;
  EXPECT_EQ(install.runs(), 2u);
  EXPECT_EQ(tree_difference(before, outside(install)), "");
  EXPECT_EQ(attributes_of(install / L"update"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(test_support::read_file(install / L"plain.txt"), "plain");
  EXPECT_EQ(attributes_of(install / L"links\\folder"), INVALID_FILE_ATTRIBUTES) << "a directory link was merged";
  EXPECT_TRUE(is_reparse_point(install / L"links\\file.txt")) << "the file link must move as a link";
  EXPECT_EQ(test_support::read_file(install / L"links\\file.txt"), "target file");
  EXPECT_TRUE(is_reparse_point(install / L"links\\dangling.txt")) << "the dangling link must move as a link";
}

// A staging path that is itself a link to a directory elsewhere: its
// content is merged, then only the link is deleted; the target keeps its
// emptied folders and everything else outside stays as it was.
TEST(NothingOutside, AStagingPathThatIsALinkLosesOnlyItsMergedFiles) {
  if (!test_support::links_supported()) GTEST_SKIP() << test_support::links_unsupported_reason;
  installation install;
  put_outside(install);
  put_file(install.scratch / L"outside\\staged\\new.txt", "new");
  put_file(install.scratch / L"outside\\staged\\deep\\x.txt", "x");
  make_link(install / L"update", install.scratch / L"outside\\staged", true);
  tree expected_outside = outside(install);
  expected_outside.erase(L"outside\\staged\\new.txt");
  expected_outside.erase(L"outside\\staged\\deep\\x.txt");
  install.script(1, "exit 69");

  std::string error;
  EXPECT_EQ(run_launcher(install, nullptr, &error), 0u) << error;
  EXPECT_EQ(install.runs(), 2u);
  EXPECT_EQ(test_support::read_file(install / L"new.txt"), "new");
  EXPECT_EQ(test_support::read_file(install / L"deep\\x.txt"), "x");
  EXPECT_EQ(attributes_of(install / L"update"), INVALID_FILE_ATTRIBUTES) << "the link must be deleted";
  EXPECT_EQ(tree_difference(expected_outside, outside(install)), "");
}

struct junction_case {
  const char* what;
  bool staging_path_is_junction;
};

// Junctions, which any user may make, through the real launcher: one inside
// the staged tree is neither moved nor entered and is deleted as itself; a
// staging path that is a junction loses only its merged files. Nothing else
// outside the installation changes.
TEST(NothingOutside, JunctionsAreNeverFollowed) {
  if (!test_support::junctions_supported()) GTEST_SKIP() << test_support::junctions_unsupported_reason;
  for (const junction_case c : {junction_case{"junction in the staged tree", false},
                                junction_case{"staging path is a junction", true}}) {
    SCOPED_TRACE(c.what);
    installation install;
    put_outside(install);
    put_file(install.scratch / L"outside\\target\\a.txt", "target a");
    put_file(install.scratch / L"outside\\target\\sub\\b.txt", "target b");
    if (c.staging_path_is_junction) {
      put_file(install.scratch / L"outside\\target\\new.txt", "new");
      ASSERT_EQ(test_support::create_junction(install / L"update", install.scratch / L"outside\\target"), 0u);
    } else {
      put_file(install.staged(L"plain.txt"), "plain");
      put_directory(install.staged(L"links"));
      ASSERT_EQ(test_support::create_junction(install.staged(L"links\\folder"), install.scratch / L"outside\\target"),
                0u);
    }
    tree expected_outside = outside(install);
    if (c.staging_path_is_junction) {
      for (const wchar_t* merged : {L"outside\\target\\a.txt", L"outside\\target\\sub\\b.txt", L"outside\\target\\new.txt"})
        expected_outside.erase(merged);
    }
    install.script(1, "exit 69");

    std::string error;
    EXPECT_EQ(run_launcher(install, nullptr, &error), 0u) << error;
    EXPECT_EQ(install.runs(), 2u);
    EXPECT_EQ(tree_difference(expected_outside, outside(install)), "");
    EXPECT_EQ(attributes_of(install / L"update"), INVALID_FILE_ATTRIBUTES);
    if (c.staging_path_is_junction) {
      EXPECT_EQ(test_support::read_file(install / L"new.txt"), "new");
      EXPECT_EQ(test_support::read_file(install / L"sub\\b.txt"), "target b");
    } else {
      EXPECT_EQ(test_support::read_file(install / L"plain.txt"), "plain");
      EXPECT_EQ(attributes_of(install / L"links\\folder"), INVALID_FILE_ATTRIBUTES) << "a junction was merged";
    }
  }
}

}  // namespace
}  // namespace reliability
