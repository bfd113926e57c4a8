// The single-instance option's pure parts: the names the launchers of one
// application meet under, and the request frame both pipes carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "single_instance/instance_message.h"
#include "single_instance/instance_name.h"

namespace {

std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The frame of current directory C:\D and the arguments "a b" and
// U+00E9 U+1F600; the update library's tests (InstanceFramingTest) hold the
// same bytes.
const std::string golden_frame = from_hex(
    "2800000001000000040000000200000043003a005c0044000300000061002000620003000000e9003dd800de");

void put_u32(std::string& frame, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) frame[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The names keep a plain app id as it is, escape every other character so
// that no backslash or separator can reach them, and carry session and SID.
TEST(InstanceName, NamesFromAppIdSessionAndSid) {
  struct {
    std::wstring app_id;
    std::wstring body;
  } cases[] = {
      {L"Example.Viewer-2_x", L"Example.Viewer-2_x"},
      {L"a\\b", L"a%005cb"},
      {L"a b%", L"a%0020b%0025"},
      {L"\u0141\xD83D\xDE00", L"%0141%d83d%de00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(instance_name(c.app_id, 3, L"S-1-5-21-7-500"), L"launcher-instance." + c.body + L".3.S-1-5-21-7-500");
  const std::wstring name = instance_name(L"App", 0, L"S-1-5-18");
  EXPECT_EQ(instance_mutex_name(name), L"Local\\launcher-instance.App.0.S-1-5-18");
  EXPECT_EQ(instance_pipe_name(name), L"\\\\.\\pipe\\launcher-instance.App.0.S-1-5-18");
  const std::uint8_t random[16] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0xab, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
  EXPECT_EQ(delivery_pipe_name(name, random),
            L"\\\\.\\pipe\\launcher-instance.App.0.S-1-5-18.00017f80ffab00000000000000000010");
}

// The encoder writes the documented layout, byte for byte.
TEST(InstanceMessage, EncodesTheDocumentedFrame) {
  EXPECT_EQ(encode_instance_request(L"C:\\D", {L"a b", L"\u00e9\xD83D\xDE00"}), golden_frame);
  const std::string no_arguments = encode_instance_request(L"C:\\", {});
  EXPECT_EQ(no_arguments.size(), 16u + 6u);
  EXPECT_TRUE(valid_instance_frame(no_arguments));
  EXPECT_TRUE(valid_instance_frame(encode_instance_request(L"C:\\", {L"", L"x"}))) << "empty arguments are kept";
}

// Whatever is not exactly one well-formed frame is refused.
TEST(InstanceMessage, RefusesMalformedFrames) {
  ASSERT_TRUE(valid_instance_frame(golden_frame));
  struct {
    const char* what;
    std::string frame;
  } cases[] = {
      {"empty", std::string()},
      {"truncated", golden_frame.substr(0, golden_frame.size() - 1)},
      {"a byte after the last argument", golden_frame + '\0'},
      {"size field one more", [] { auto f = golden_frame; put_u32(f, 0, 0x29); return f; }()},
      {"size field one less", [] { auto f = golden_frame; put_u32(f, 0, 0x27); return f; }()},
      {"format 2", [] { auto f = golden_frame; put_u32(f, 4, 2); return f; }()},
      {"empty current directory", from_hex("0c000000010000000000000000000000")},
      {"one argument more than present", [] { auto f = golden_frame; put_u32(f, 12, 3); return f; }()},
      {"argument count near 2^32", [] { auto f = golden_frame; put_u32(f, 12, 0xFFFFFFFF); return f; }()},
      {"argument longer than the frame", [] { auto f = golden_frame; put_u32(f, 24, 0x7FFFFFFF); return f; }()},
      {"NUL inside an argument", [] { auto f = golden_frame; f[38] = 0; return f; }()},
      {"high surrogate without its low one", [] { auto f = golden_frame; f[42] = 'x'; f[43] = 0; return f; }()},
      {"low surrogate alone", [] { auto f = golden_frame; f[40] = 'x'; f[41] = 0; return f; }()},
  };
  for (const auto& c : cases) EXPECT_FALSE(valid_instance_frame(c.frame)) << c.what;
}

// A request larger than the bound is never framed, and a frame larger
// than the bound is refused even when it is consistent.
TEST(InstanceMessage, BoundsTheFrameSize) {
  // 16 bytes of header, the directory "C" and the argument's length field.
  const std::size_t fits = (instance_frame_max_size - 16 - 2 - 4) / 2;
  EXPECT_EQ(encode_instance_request(L"C", {std::wstring(fits, L'x')}).size(), instance_frame_max_size);
  EXPECT_EQ(encode_instance_request(L"C", {std::wstring(fits + 1, L'x')}), std::string());
  std::string over(instance_frame_max_size + 2, 'x');
  put_u32(over, 0, static_cast<std::uint32_t>(over.size() - 4));
  put_u32(over, 4, 1);
  put_u32(over, 8, static_cast<std::uint32_t>((over.size() - 16) / 2));
  put_u32(over, 12, 0);
  EXPECT_FALSE(valid_instance_frame(over));
}

}  // namespace
