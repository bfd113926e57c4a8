/*
 * Turns an update's journal into one checksummed byte string and back. Encoding writes a body
 * (head magic, step count, generation, steps) and then a trailer that describes that body.
 * Decoding checks the trailer first and only then walks the body with a cursor, so a truncated or
 * altered journal is refused as a whole. Both directions must keep the same field order and
 * widths.
 */
#include "update_transaction/journal_format.h"

namespace {

constexpr std::string_view head_magic = "LJOURNL1";
constexpr std::string_view tail_magic = "LJEND001";
constexpr std::size_t trailer_size = 4 + 4 + 8;

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length prefix counts 16-bit units, not bytes, low byte first: a two-unit text takes 4 + 4 =
// 8 bytes.
void put_text(std::string& out, const std::wstring& text) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  for (wchar_t unit : text) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
  }
}

std::uint32_t fnv1a(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (char byte : bytes) {
    // Without the cast, a byte of 0x80 or more would sign-extend where char is signed and change
    // the hash.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 16777619u;
  }
  return hash;
}

// A bounds-checked reader over the body.
struct cursor {
  // `at` never passes the end, so the unsigned `bytes.size() - at` cannot wrap.
  std::string_view bytes;
  std::size_t at = 0;

  bool u8(std::uint8_t* value) {
    if (bytes.size() - at < 1) return false;
    *value = static_cast<unsigned char>(bytes[at++]);
    return true;
  }
  bool u32(std::uint32_t* value) {
    if (bytes.size() - at < 4) return false;
    *value = 0;
    for (int i = 0; i < 4; ++i) *value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    at += 4;
    return true;
  }
  bool text(std::wstring* value) {
    std::uint32_t length = 0;
    // Halving what remains, rather than doubling `length`, keeps a huge length from overflowing
    // the check. An empty text is refused, so a journal encoded with one does not decode.
    if (!u32(&length) || length == 0 || (bytes.size() - at) / 2 < length) return false;
    value->resize(length);
    for (std::uint32_t i = 0; i < length; ++i) {
      (*value)[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[at]) |
                                         (static_cast<unsigned char>(bytes[at + 1]) << 8));
      at += 2;
    }
    return true;
  }
};

}  // namespace

std::string encode_journal(const journal& plan) {
  std::string out(head_magic);
  put_u32(out, static_cast<std::uint32_t>(plan.steps.size()));
  put_text(out, plan.generation);
  for (const journal_step& step : plan.steps) {
    out += static_cast<char>(step.kind);
    put_text(out, step.relative_path);
  }
  // Taken before the trailer is appended: size and checksum cover the head magic through the last
  // step.
  const std::uint32_t body_size = static_cast<std::uint32_t>(out.size());
  const std::uint32_t checksum = fnv1a(out);
  put_u32(out, body_size);
  put_u32(out, checksum);
  out += tail_magic;
  return out;
}

bool decode_journal(std::string_view bytes, journal* plan) {
  // At least 8 + 16 = 24 bytes, which keeps the subtractions below from wrapping.
  if (bytes.size() < head_magic.size() + trailer_size) return false;
  if (bytes.substr(0, head_magic.size()) != head_magic) return false;
  if (bytes.substr(bytes.size() - tail_magic.size()) != tail_magic) return false;
  const std::string_view body = bytes.substr(0, bytes.size() - trailer_size);
  cursor trailer{bytes.substr(body.size(), 8)};
  std::uint32_t body_size = 0;
  std::uint32_t checksum = 0;
  if (!trailer.u32(&body_size) || !trailer.u32(&checksum)) return false;
  if (body_size != body.size() || checksum != fnv1a(body)) return false;

  cursor in{body, head_magic.size()};
  std::uint32_t count = 0;
  // From here on a false return can leave `plan` partly filled.
  if (!in.u32(&count) || !in.text(&plan->generation)) return false;
  // Each step takes at least 5 bytes, so a count beyond that is a lie that
  // must not reserve memory.
  if (count > (body.size() - in.at) / 5) return false;
  plan->steps.clear();
  plan->steps.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t kind = 0;
    journal_step step{journal_step_kind::place_file, std::wstring()};
    if (!in.u8(&kind) || kind < 1 || kind > 3 || !in.text(&step.relative_path)) return false;
    step.kind = static_cast<journal_step_kind>(kind);
    plan->steps.push_back(std::move(step));
  }
  // Bytes left over after the last step make the journal invalid too.
  return in.at == body.size();
}
