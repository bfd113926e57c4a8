#include "brand_io.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "brand_error.h"

namespace brand {
namespace {

// Paths are UTF-8, like every text of the command line: on Windows,
// brand.exe's manifest asks for UTF-8 arguments. Every file operation
// goes through the same conversion, so that the temporary file created
// is the one renamed or removed.
std::filesystem::path native_path(const std::string& path) { return std::filesystem::u8path(path); }

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

std::vector<std::uint8_t> read_file(const std::string& path, std::size_t max_bytes) {
  std::ifstream in(native_path(path), std::ios::binary);
  if (!in) throw Error("cannot open the file for reading");
  std::vector<std::uint8_t> bytes;
  char buffer[65536];
  while (in) {
    in.read(buffer, sizeof buffer);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got > max_bytes - bytes.size())
      throw Error("the file is larger than " + std::to_string(max_bytes >> 20) + " MiB");
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  if (in.bad()) throw Error("cannot read the file");
  return bytes;
}

void write_file_replacing(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // A random suffix: two runs writing into one folder do not share a
  // temporary file.
  std::random_device random;
  const std::string temporary_name = path + ".brand-" + std::to_string(random() % 1000000000u) + ".tmp";
  const std::filesystem::path temporary = native_path(temporary_name);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Error("cannot create the temporary file " + temporary_name);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // close flushes: a full disk may only show here.
    out.close();
    if (!out) {
      remove_quietly(temporary);
      throw Error("cannot write the temporary file " + temporary_name);
    }
  }
  // std::filesystem::rename replaces an existing file on Windows too,
  // where std::rename would fail.
  std::error_code error;
  std::filesystem::rename(temporary, native_path(path), error);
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
