// The command line: a good run replaces OUTPUT and leaves no temporary
// file; every error is one line "brand: WHAT: why", a non-zero exit, and
// OUTPUT exactly as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

#include "test_pe.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What brand wrote to a text stream, with Windows' text-mode CR LF read as
// the LF it wrote.
std::string read_text(const fs::path& path) {
  std::string text = read(path);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

class BrandCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests run side by side: each gets a folder of its own.
    dir_ = fs::temp_directory_path() /
           ("brand_cli_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(std::random_device()()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write(dir_ / "launcher.exe", test_pe::make_test_pe(test_pe::launcher_like_resources()));
    write(dir_ / "app.ico", test_pe::make_ico({{0, true, 100}}));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs brand with these arguments (paths relative to the test folder are
  // made absolute by the caller); returns the exit status, keeps stderr.
  int run(const std::string& arguments) {
    std::string command = std::string("\"") + BRAND_EXECUTABLE + "\" " + arguments + " >\"" +
                          (dir_ / "stdout.txt").string() + "\" 2>\"" + (dir_ / "stderr.txt").string() + "\"";
#ifdef _WIN32
    // std::system runs cmd /c, which strips the first and the last quote
    // of a line with more than two: one more pair keeps the line's own.
    command = "\"" + command + "\"";
#endif
    const int status = std::system(command.c_str());
    errors_ = read_text(dir_ / "stderr.txt");
    output_ = read_text(dir_ / "stdout.txt");
    fs::remove(dir_ / "stderr.txt");
    fs::remove(dir_ / "stdout.txt");
    return status;
  }
  std::string at(const char* name) const { return "\"" + (dir_ / name).string() + "\""; }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::string errors_, output_;
};

TEST_F(BrandCli, ReplacesOutputAndLeavesNoTemporaryFile) {
  write(dir_ / "MyApp.exe", {'o', 'l', 'd'});
  ASSERT_EQ(run("--icon " + at("app.ico") + " --version 1.2 --product-name App " + at("launcher.exe") + " " +
                at("MyApp.exe")),
            0)
      << errors_;
  EXPECT_EQ(errors_, "");
  ASSERT_EQ(run("--print " + at("MyApp.exe")), 0) << errors_;
  EXPECT_NE(output_.find("  OriginalFilename: MyApp.exe\n"), std::string::npos) << output_;
  EXPECT_EQ(output_.find("probation"), std::string::npos) << "defaults are not listed: " << output_;
  ASSERT_EQ(run("--probation-seconds 5 --probation-starts 3 " + at("MyApp.exe") + " " + at("Trial.exe")), 0)
      << errors_;
  ASSERT_EQ(run("--print " + at("Trial.exe")), 0) << errors_;
  EXPECT_NE(output_.find("  probation-seconds=5\n  probation-starts=3\n"), std::string::npos) << output_;
  fs::remove(dir_ / "Trial.exe");
  EXPECT_NE(output_.find("  256x256, 32-bit, PNG, 100 bytes\n"), std::string::npos) << output_;
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) files += entry.is_regular_file();
  EXPECT_EQ(files, 3u) << "launcher.exe, app.ico, MyApp.exe and nothing else";
}

TEST_F(BrandCli, ReportsEachErrorOnOneLineAndLeavesOutputAlone) {
  write(dir_ / "MyApp.exe", {'o', 'l', 'd'});
  write(dir_ / "text.exe", {'h', 'e', 'l', 'l', 'o'});
  write(dir_ / "empty.ico", test_pe::make_ico({}));
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {at("text.exe") + " " + at("MyApp.exe"), "brand: " + path("text.exe") + ": not a PE file (no MZ header)"},
      {at("missing.exe") + " " + at("MyApp.exe"),
       "brand: " + path("missing.exe") + ": cannot open the file for reading: " +
           std::generic_category().message(ENOENT)},
      {"--icon " + at("empty.ico") + " " + at("launcher.exe") + " " + at("MyApp.exe"),
       "brand: " + path("empty.ico") + ": the icon file holds no images"},
      {"--version 1.x " + at("launcher.exe") + " " + at("MyApp.exe"),
       "brand: --version: \"1.x\" is not one to four numbers of 0 to 65535 separated by dots"},
      {"--app-id \"My App\" " + at("launcher.exe") + " " + at("MyApp.exe"),
       "brand: --app-id: \"My App\" is refused: an application id is 1 to 128 characters"},
      {"--bogus " + at("launcher.exe") + " " + at("MyApp.exe"), "brand: --bogus: unknown option (see brand --help)"},
      {"--probation-starts 11 " + at("launcher.exe") + " " + at("MyApp.exe"),
       "brand: --probation-starts: \"11\" is not a number from 1 to 10"},
      {"--probation-seconds 0 " + at("launcher.exe") + " " + at("MyApp.exe"),
       "brand: --probation-seconds: \"0\" is not a number from 1 to 86400"},
      {at("launcher.exe"), "brand: give INPUT.exe and OUTPUT.exe (see brand --help)"},
      {at("launcher.exe") + " " + at("missing-dir/MyApp.exe"),
       "brand: " + path("missing-dir/MyApp.exe") + ": cannot create the temporary file " + path("missing-dir/") +
           ".brand-"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(run(c.arguments), 0) << c.arguments;
    EXPECT_EQ(errors_.substr(0, c.message.size()), c.message) << c.arguments;
    EXPECT_EQ(errors_.find('\n'), errors_.size() - 1) << "one line: " << errors_;
    EXPECT_EQ(read(dir_ / "MyApp.exe"), "old");
  }
}

TEST_F(BrandCli, HelpListsEveryOptionWithItsDefault) {
  ASSERT_EQ(run("--help"), 0);
  EXPECT_NE(output_.find("at most 64 images and 16 MiB"), std::string::npos) << output_;
  for (const char* option :
       {"--icon", "--document-icon", "--version", "--product-version", "--product-name", "--description", "--company",
        "--copyright", "--trademarks", "--comments", "--private-build", "--special-build", "--app-id", "--language",
        "--prerelease, --no-prerelease", "--forward-arguments, --no-forward-arguments",
        "--failure-dialog, --no-failure-dialog", "--expand-appdir, --no-expand-appdir",
        "--transactional-update, --no-transactional-update", "--user-flags, --no-user-flags", "--probation-seconds",
        "--probation-starts", "--strip-signature", "--print", "--tool-version",
        "--help", "  --  "})
    EXPECT_NE(output_.find(option), std::string::npos) << option;
  EXPECT_NE(output_.find("default: --product-name"), std::string::npos);
  EXPECT_NE(output_.find("U.S. English"), std::string::npos);
  EXPECT_NE(output_.find("off in a launcher as built"), std::string::npos);
  ASSERT_EQ(run("--tool-version"), 0);
  EXPECT_EQ(output_.rfind("brand ", 0), 0u) << output_;
  EXPECT_EQ(output_.back(), '\n');
}

// OUTPUT must not be INPUT, by its name, through a symbolic link, or as a
// hard link of it: brand never changes its input.
TEST_F(BrandCli, RefusesAnOutputThatIsTheInput) {
  const std::string input = read(dir_ / "launcher.exe");
  std::error_code no_links;
  fs::create_symlink(dir_ / "launcher.exe", dir_ / "symbolic.exe", no_links);
  fs::create_hard_link(dir_ / "launcher.exe", dir_ / "hard.exe", no_links);
  for (const char* output : {"launcher.exe", "symbolic.exe", "hard.exe"}) {
    if (!fs::exists(dir_ / output)) continue;  // no links on this file system
    EXPECT_NE(run("--version 9 " + at("launcher.exe") + " " + at(output)), 0) << output;
    EXPECT_NE(errors_.find("OUTPUT is INPUT"), std::string::npos) << errors_;
    EXPECT_EQ(read(dir_ / "launcher.exe"), input) << output;
  }
}

// "--" ends the options, so a file named like one can be branded; an
// output name at the usual 255-byte limit still has room for the
// temporary file beside it.
TEST_F(BrandCli, TakesFileNamesAfterDashDashAndLongNames) {
  fs::copy_file(dir_ / "launcher.exe", dir_ / "--print");
  ASSERT_EQ(run("--product-name Dashed -- " + at("--print") + " " + at("-out.exe")), 0) << errors_;
  ASSERT_EQ(run("--print " + at("-out.exe")), 0) << errors_;
  EXPECT_NE(output_.find("  ProductName: Dashed\n"), std::string::npos) << output_;
  const std::string long_name = std::string(240, 'n') + ".exe";
  ASSERT_EQ(run(at("launcher.exe") + " " + at(long_name.c_str())), 0) << errors_;
  EXPECT_TRUE(fs::exists(dir_ / long_name));
}

}  // namespace
