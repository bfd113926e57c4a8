#include "brand_io.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "brand_error.h"

namespace brand {
namespace {

// A FILE* that is closed on every path.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

void remove_quietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

std::vector<std::uint8_t> read_file(const std::string& path, std::size_t max_bytes) {
  UniqueFile file(std::fopen(path.c_str(), "rb"));
  if (!file) throw Error("cannot open the file for reading");
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    if (got > max_bytes - bytes.size())
      throw Error("the file is larger than " + std::to_string(max_bytes >> 20) + " MiB");
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get())) throw Error("cannot read the file");
  return bytes;
}

void write_file_replacing(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // A random suffix: two runs writing into one folder do not share a
  // temporary file.
  std::random_device random;
  const std::string temporary = path + ".brand-" + std::to_string(random() % 1000000000u) + ".tmp";
  UniqueFile file(std::fopen(temporary.c_str(), "wb"));
  if (!file) throw Error("cannot create the temporary file " + temporary);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // fclose flushes: a full disk may only show here.
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) {
    remove_quietly(temporary);
    throw Error("cannot write the temporary file " + temporary);
  }
  // std::filesystem::rename replaces an existing file on Windows too,
  // where std::rename would fail.
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    remove_quietly(temporary);
    throw Error("cannot rename the temporary file over it: " + error.message());
  }
}

std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace brand
