#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "installation.h"
#include "common/unique_handle.h"
#include "staged_update/apply_staged_update.h"
#include "file_handles/entry_kind.h"
#include "file_handles/relative_open.h"
#include "file_handles/remove_tree.h"
#include "test_support.h"

// Links in and around the staged tree. Each test makes real links, which
// only platforms with real link semantics keep apart from their targets;
// elsewhere (Wine 8) deleting a link deletes its target, so they skip.

namespace {

using staged_update_test::after_complete_merge;
using staged_update_test::installation;
using staged_update_test::is_reparse_point;
using staged_update_test::make_junction;
using staged_update_test::make_symbolic_link;
using staged_update_test::snapshot;
using staged_update_test::tree;
using test_support::directory_exists;
using test_support::read_file;

#define SKIP_WITHOUT_LINKS()                                                      \
  if (!test_support::links_supported()) GTEST_SKIP() << test_support::links_unsupported_reason

// A directory with content outside the installation, for links to point at.
struct link_target {
  test_support::scratch_directory scratch;
  link_target() {
    test_support::write_file(scratch / L"inner.txt", "target content");
    test_support::write_file(scratch / L"sub\\deeper.txt", "deeper target content");
  }
};

// Directory links inside the staged tree, a symbolic link and a junction,
// at the top and deeper: neither moved nor entered, deleted as links at
// removal, and their targets keep every file.
TEST(StagedLinks, DirectoryLinksAreNeitherMovedNorEntered) {
  SKIP_WITHOUT_LINKS();
  installation inst;
  link_target symlinked, junctioned;
  const tree symlinked_before = snapshot(symlinked.scratch.path);
  const tree junctioned_before = snapshot(junctioned.scratch.path);
  inst.install(L"app.jar", "old app");
  inst.stage(L"sub\\real.txt", "real");
  make_symbolic_link(inst.staging + L"\\linked", symlinked.scratch.path, true);
  make_junction(inst.staging + L"\\sub\\junction", junctioned.scratch.path);

  EXPECT_EQ(apply_staged_update(inst.base), update_outcome::applied);
  EXPECT_EQ(snapshot(inst.base),
            (tree{{L"app.jar", "old app"}, {L"sub", staged_update_test::directory_mark}, {L"sub\\real.txt", "real"}}));
  EXPECT_EQ(snapshot(symlinked.scratch.path), symlinked_before);
  EXPECT_EQ(snapshot(junctioned.scratch.path), junctioned_before);
}

// A file link is moved by its own path to where its relative path points,
// replacing what stands there; a link whose target is absent is moved like
// a file. The targets are untouched and the moved links still lead there.
TEST(StagedLinks, FileLinksAndDanglingLinksAreMovedAsThemselves) {
  SKIP_WITHOUT_LINKS();
  installation inst;
  test_support::scratch_directory elsewhere;
  test_support::write_file(elsewhere / L"real.cfg", "link target");
  inst.install(L"conf\\tool.cfg", "installed");
  test_support::make_directories(inst.staging + L"\\conf");
  make_symbolic_link(inst.staging + L"\\conf\\tool.cfg", elsewhere / L"real.cfg", false);
  make_symbolic_link(inst.staging + L"\\gone.cfg", elsewhere / L"absent.cfg", false);

  EXPECT_EQ(apply_staged_update(inst.base), update_outcome::applied);
  EXPECT_TRUE(is_reparse_point(inst.at(L"conf\\tool.cfg")));
  EXPECT_EQ(read_file(inst.at(L"conf\\tool.cfg")), "link target");
  EXPECT_TRUE(is_reparse_point(inst.at(L"gone.cfg")));
  EXPECT_EQ(snapshot(elsewhere.path), (tree{{L"real.cfg", "link target"}}));
  EXPECT_FALSE(is_reparse_point(inst.staging) || directory_exists(inst.staging));
}

struct staging_link_case {
  const char* what;
  bool junction;
};

// A staging path that is a link to a directory elsewhere: the target's
// content is merged with relative paths taken below the staging path, only
// the link is deleted, and the target keeps its emptied directories.
TEST(StagedLinks, StagingPathThatIsALinkMergesItsTarget) {
  SKIP_WITHOUT_LINKS();
  for (const staging_link_case c : {staging_link_case{"symbolic link", false}, staging_link_case{"junction", true}}) {
    SCOPED_TRACE(c.what);
    installation inst;
    link_target target;
    inst.install(L"inner.txt", "installed");
    if (c.junction)
      make_junction(inst.staging, target.scratch.path);
    else
      make_symbolic_link(inst.staging, target.scratch.path, true);

    EXPECT_EQ(apply_staged_update(inst.base), update_outcome::applied);
    EXPECT_EQ(snapshot(inst.base), (tree{{L"inner.txt", "target content"},
                                         {L"sub", staged_update_test::directory_mark},
                                         {L"sub\\deeper.txt", "deeper target content"}}));
    EXPECT_EQ(snapshot(target.scratch.path), (tree{{L"sub", staged_update_test::directory_mark}}));
  }
}

struct link_at_staging_path_case {
  const char* what;
  bool to_existing_file;
};

// A link at the staging path that does not lead to a directory (a file, or
// nothing) means nothing is staged; it stays, and so does its target.
TEST(StagedLinks, LinkAtStagingPathToNoDirectoryMeansNothingStaged) {
  SKIP_WITHOUT_LINKS();
  for (const link_at_staging_path_case c :
       {link_at_staging_path_case{"link to a file", true}, link_at_staging_path_case{"dangling link", false}}) {
    SCOPED_TRACE(c.what);
    installation inst;
    test_support::scratch_directory elsewhere;
    if (c.to_existing_file) test_support::write_file(elsewhere / L"file", "target");
    inst.install(L"app.jar", "old app");
    make_symbolic_link(inst.staging, elsewhere / L"file", false);
    const tree elsewhere_before = snapshot(elsewhere.path);

    EXPECT_EQ(apply_staged_update(inst.base), update_outcome::nothing_staged);
    EXPECT_TRUE(is_reparse_point(inst.staging));
    EXPECT_EQ(snapshot(inst.base), (tree{{L"app.jar", "old app"}, {L"update", staged_update_test::link_mark}}));
    EXPECT_EQ(snapshot(elsewhere.path), elsewhere_before);
  }
}

// An installed directory that is a link to a directory is used as the
// directory it leads to: the staged file lands in the link's target.
TEST(StagedLinks, InstalledDirectoryLinkReceivesFilesInItsTarget) {
  if (!test_support::junctions_supported()) GTEST_SKIP() << test_support::junctions_unsupported_reason;
  installation inst;
  link_target target;
  make_junction(inst.at(L"plugins"), target.scratch.path);
  inst.stage(L"plugins\\sub\\new.jar", "new jar");

  EXPECT_EQ(apply_staged_update(inst.base), update_outcome::applied);
  EXPECT_TRUE(is_reparse_point(inst.at(L"plugins")));
  EXPECT_EQ(read_file(target.scratch / L"sub\\new.jar"), "new jar");
  EXPECT_EQ(read_file(target.scratch / L"inner.txt"), "target content");
}

// remove_tree deletes links below the path as links, and a path that is a
// link as the link alone; targets keep all their content.
TEST(StagedLinks, RemoveTreeNeverFollowsLinks) {
  SKIP_WITHOUT_LINKS();
  test_support::scratch_directory scratch;
  link_target directory_target, junction_target, path_target;
  test_support::write_file(scratch / L"tree\\file.txt", "file");
  make_symbolic_link(scratch / L"tree\\linked", directory_target.scratch.path, true);
  make_junction(scratch / L"tree\\junction", junction_target.scratch.path);
  make_symbolic_link(scratch / L"tree\\file-link", directory_target.scratch / L"inner.txt", false);
  make_symbolic_link(scratch / L"path-link", path_target.scratch.path, true);
  const tree target_before = snapshot(directory_target.scratch.path);

  remove_tree(scratch / L"tree");
  remove_tree(scratch / L"path-link");
  EXPECT_EQ(snapshot(scratch.path), tree{});
  EXPECT_EQ(snapshot(directory_target.scratch.path), target_before);
  EXPECT_EQ(snapshot(junction_target.scratch.path), target_before);
  EXPECT_EQ(snapshot(path_target.scratch.path), target_before);
}

// The walks decide whether to descend from the entry itself: a link opened
// as itself reports its own reparse tag, a name surrogate, so it is deleted
// as a link and never emptied, whatever its target is.
TEST(StagedLinks, AnEntryOpenedAsItselfReportsTheLink) {
  SKIP_WITHOUT_LINKS();
  test_support::scratch_directory scratch;
  link_target target;
  make_junction(scratch / L"junction", target.scratch.path);
  make_symbolic_link(scratch / L"symlink", target.scratch.path, true);
  for (const wchar_t* name : {L"junction", L"symlink"}) {
    SCOPED_TRACE(test_support::narrow(name));
    unique_handle entry;
    FILE_ATTRIBUTE_TAG_INFO kind{};
    ASSERT_EQ(open_path(scratch / name, FILE_READ_ATTRIBUTES, link_handling::open_link_itself, &entry), 0u);
    ASSERT_EQ(read_kind(entry.get(), &kind), 0u);
    EXPECT_NE(kind.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_TRUE(is_link(kind.FileAttributes, kind.ReparseTag)) << std::hex << kind.ReparseTag;
    EXPECT_FALSE(is_directory_to_enter(kind.FileAttributes, kind.ReparseTag));
  }
}

}  // namespace
