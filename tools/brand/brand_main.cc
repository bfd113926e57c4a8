// brand: gives a prebuilt launcher an application's icon, version
// information and options, without a compiler.

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "brand_error.h"
#include "brand_io.h"
#include "branding.h"
#include "ico_file.h"

namespace {

constexpr std::size_t kMaxExecutableBytes = 256u << 20;

const char kUsage[] =
    "usage: brand [options] INPUT.exe OUTPUT.exe\n"
    "       brand --print FILE.exe\n"
    "\n"
    "Writes OUTPUT.exe: INPUT.exe (a 64-bit launcher) with the icon, version\n"
    "information and launcher options given; everything else stays as it was.\n"
    "OUTPUT is replaced in one step (written beside it, then renamed).\n"
    "\n"
    "  --icon FILE.ico          the icon: every image of the file, PNG ones too\n"
    "                           (at most 64 images and 16 MiB)\n"
    "  --version 1.2.3[.4]      file version: 1 to 4 numbers of 0-65535\n"
    "  --product-version V      product version (default: --version)\n"
    "  --product-name TEXT      product name\n"
    "  --description TEXT       file description, Task Manager's name for it\n"
    "                           (default: --product-name)\n"
    "  --company TEXT           company name\n"
    "  --copyright TEXT         copyright notice\n"
    "  --forward-arguments, --no-forward-arguments\n"
    "  --failure-dialog, --no-failure-dialog\n"
    "  --expand-appdir, --no-expand-appdir\n"
    "                           turn a launcher option on or off\n"
    "  --strip-signature        remove the input's signature (sign the output anew)\n"
    "  --print FILE.exe         show the version, icon images and options a file carries\n"
    "  --help                   show this text\n"
    "\n"
    "What is not given keeps the input's value. OriginalFilename and InternalName\n"
    "come from OUTPUT's name. Texts are UTF-8, one line each. The input must not\n"
    "be signed (brand first, then sign) nor carry data after its last section.\n";

struct Arguments {
  brand::BrandRequest request;
  std::string icon_path;
  std::string print_path;
  std::vector<std::string> files;
  bool help = false;
};

// Options that take a value, and where the value goes.
std::optional<std::string>* text_option(brand::BrandRequest& request, const std::string& name) {
  if (name == "--version") return &request.version;
  if (name == "--product-version") return &request.product_version;
  if (name == "--product-name") return &request.product_name;
  if (name == "--description") return &request.description;
  if (name == "--company") return &request.company;
  if (name == "--copyright") return &request.copyright;
  return nullptr;
}

std::optional<bool>* switch_option(brand::BrandRequest& request, const std::string& name) {
  if (name == "forward-arguments") return &request.forward_arguments;
  if (name == "failure-dialog") return &request.failure_dialog;
  if (name == "expand-appdir") return &request.expand_appdir;
  return nullptr;
}

Arguments parse_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw brand::Error(argument + ": a value is missing");
      return argv[++i];
    };
    if (argument == "--help" || argument == "-h") {
      arguments.help = true;
    } else if (argument == "--icon") {
      arguments.icon_path = value();
    } else if (argument == "--print") {
      arguments.print_path = value();
    } else if (argument == "--strip-signature") {
      arguments.request.strip_signature = true;
    } else if (std::optional<std::string>* text = text_option(arguments.request, argument)) {
      *text = value();
    } else if (argument.rfind("--no-", 0) == 0 && switch_option(arguments.request, argument.substr(5))) {
      *switch_option(arguments.request, argument.substr(5)) = false;
    } else if (argument.rfind("--", 0) == 0 && switch_option(arguments.request, argument.substr(2))) {
      *switch_option(arguments.request, argument.substr(2)) = true;
    } else if (argument.rfind("-", 0) == 0 && argument != "-") {
      throw brand::Error(argument + ": unknown option (see brand --help)");
    } else {
      arguments.files.push_back(argument);
    }
  }
  return arguments;
}

// Runs one step whose errors are about one file: "brand: FILE: message".
template <typename Step>
auto about(const std::string& path, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const brand::Error& error) {
    throw brand::Error(path + ": " + error.what());
  }
}

int print(const std::string& path) {
  const std::string text = about(path, [&] {
    return brand::describe_executable(brand::read_file(path, kMaxExecutableBytes));
  });
  std::fputs((path + "\n" + text).c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int run(int argc, char** argv) {
  Arguments arguments = parse_arguments(argc, argv);
  if (arguments.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!arguments.print_path.empty()) {
    if (!arguments.files.empty()) throw brand::Error("--print takes one file and nothing else");
    return print(arguments.print_path);
  }
  if (arguments.files.size() != 2) throw brand::Error("give INPUT.exe and OUTPUT.exe (see brand --help)");
  const std::string& input = arguments.files[0];
  const std::string& output = arguments.files[1];
  brand::BrandRequest& request = arguments.request;
  request.output_file_name = brand::file_name_of(output);
  brand::check_brand_request(request);
  if (!arguments.icon_path.empty())
    request.icon = about(arguments.icon_path, [&] {
      return brand::read_ico_file(brand::read_file(arguments.icon_path, brand::kMaxIconFileBytes));
    });
  const std::vector<std::uint8_t> branded =
      about(input, [&] { return brand::brand_executable(brand::read_file(input, kMaxExecutableBytes), request); });
  about(output, [&] { brand::write_file_replacing(output, branded); });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "brand: %s\n", error.what());
    return 1;
  }
}
