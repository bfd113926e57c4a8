#include "brand_io.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "brand_error.h"

namespace brand {

std::vector<std::uint8_t> read_file(const std::string& path, std::size_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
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
  const std::string temporary = path + ".brand-" + std::to_string(random() % 1000000000u) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Error("cannot create the temporary file " + temporary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw Error("cannot write the temporary file " + temporary);
    }
  }
  // std::filesystem::rename replaces an existing file on Windows too,
  // where std::rename would fail.
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw Error("cannot rename the temporary file over it: " + error.message());
  }
}

std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace brand
