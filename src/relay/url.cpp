/*
 * Parses a URL string with no base into the scheme, host and port that Url keeps, following the
 * basic URL parser's states only as far as the end of the authority. parse trims the input into
 * UTF-32 text and reads the scheme. File URLs go to parse_file_host, special schemes to
 * parse_authority after any run of slashes, and other schemes reach parse_authority only after
 * "//". parse_authority removes userinfo, splits the host from the port and hands the host to
 * parse_host. parse_host picks a bracketed IPv6 address, an opaque host for non-special schemes,
 * or a domain, which is mapped label by label to ASCII and may turn out to be IPv4.
 */
#include "relay/url.h"

#include "runtime/utf8.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace korvane::url {
namespace {

using Text = std::u32string;
using TextView = std::u32string_view;
using Failure = std::unexpected<std::string>;

// The parser's failure carries no detail: callers report it with their own words.
Failure failure() { return op_error("invalid URL"); }

bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
// Expects a hex digit, as every caller checks first: 'F' lowers to 'f' and gives 'f' - 'a' + 10 =
// 15.
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - '0');
  return static_cast<int>(ascii_lower(c) - 'a' + 10);
}

// Checked directly for opaque hosts and, within the domain set, for domains; '%' is allowed here,
// so an opaque host keeps its escapes.
bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

// Applied to the ASCII result of domain_to_ascii, after percent-decoding and label mapping.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Special schemes treat a backslash as a slash, need a host and never get an opaque host.
bool is_special(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

// Always returns at least one part: empty text gives one empty part, "a..b" gives "a", "", "b",
// and a trailing separator gives an empty last part.
std::vector<TextView> split(TextView text, char32_t separator) {
  std::vector<TextView> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    if (end == TextView::npos) break;
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// IPv4 number parser. Values are capped above 2^32, which fails every caller's range check.
std::optional<uint64_t> parse_ipv4_number(TextView input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // "0x" or "0X" means hex, and a leading 0 followed by more digits means octal; a lone "0" stays
  // decimal, and "0x" alone leaves no digits and reads as 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (const char32_t c : input) {
    // In octal, '8' and '9' are not digits, so "08" fails.
    const bool digit = radix == 16 ? is_ascii_hex(c) : (c >= '0' && c < static_cast<char32_t>('0' + radix));
    if (!digit) return std::nullopt;
    // The cap keeps value * radix + digit below 2^64: at most 2^33 * 16 + 15. "0x100000000" gives
    // 2^32, too big for any position.
    value = std::min<uint64_t>(value * radix + hex_value(c), uint64_t{1} << 33);
  }
  return value;
}

// Looks at the last label, skipping one trailing empty label: "example.com." looks at "com" and
// gives false, and a lone empty label gives false.
bool ends_in_a_number(TextView input) {
  auto parts = split(input, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const TextView last = parts.back();
  // All decimal digits count even when the number parser refuses them: "09" ends in a number, so
  // parse_host sends it to parse_ipv4, which then fails.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

OpResult<std::string> parse_ipv4(TextView input) {
  auto parts = split(input, '.');
  // One trailing dot is allowed; any other empty part fails in parse_ipv4_number.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return failure();
  std::vector<uint64_t> numbers;
  for (const TextView part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return failure();
    numbers.push_back(*number);
  }
  // Each number before the last stands for one byte and must be at most 255.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return failure();
  }
  // With n numbers, the last fills the 5 - n low bytes: alone it must be below 2^32, and as the
  // fourth number below 256.
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return failure();
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

using Ipv6 = std::array<uint16_t, 8>;

// Reads the text between the brackets. at() returns 0 past the end, so a lookahead never leaves
// the input.
std::optional<Ipv6> parse_ipv6_pieces(TextView input) {
  Ipv6 address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  const auto at = [&](size_t i) -> char32_t { return i < input.size() ? input[i] : 0; };
  const auto at_end = [&] { return p >= input.size(); };
  // A leading colon must be half of "::". compress marks the piece where the zero run goes, and
  // piece 0 stays zero.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (!at_end()) {
    // Eight pieces are already filled and input is left over.
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" fails. The first colon of a mid-address "::" was already taken after the
      // previous piece.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // At most four hex digits. A fifth stays unread and fails below because it is not a colon.
    while (length < 4 && !at_end() && is_ascii_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    // A dot after digits starts an embedded IPv4 address: the digits are reread as decimal, and at
    // least two pieces must remain for it.
    if (!at_end() && at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!at_end()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at_end() || !is_ascii_digit(at(p))) return std::nullopt;
        while (!at_end() && is_ascii_digit(at(p))) {
          const unsigned number = at(p) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        // Every two IPv4 numbers fill one 16-bit piece.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      // The IPv4 part must end the address, with exactly four numbers.
      break;
    }
    if (!at_end() && at(p) == ':') {
      ++p;
      // A trailing single colon fails.
      if (at_end()) return std::nullopt;
    } else if (!at_end()) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  // Moves the pieces after compress to the end. For "1::2", piece 1 is skipped, 2 lands in piece
  // 2, and one swap moves it to piece 7, giving 1,0,0,0,0,0,0,2.
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialise_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<size_t> compress;
  // best starts at 1, so only runs of two or more zeros are compressed, and the strict comparison
  // keeps the first of equal runs.
  size_t best = 1;
  for (size_t i = 0; i < 8;) {
    size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) ++run;
    if (run > best) {
      best = run;
      compress = i;
    }
    i += run ? run : 1;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string output = "[";
  bool ignore_zero = false;
  for (size_t i = 0; i < 8; ++i) {
    // Skips the rest of the compressed run. 1,0,0,0,0,0,0,2 is written as "[1::2]".
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      output += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    // Lower-case hex with no leading zeros, and "0" for a zero piece.
    for (unsigned value = address[i]; value || piece.empty(); value >>= 4)
      piece.insert(piece.begin(), HEX[value & 0xF]);
    output += piece;
    if (i != 7) output += ':';
  }
  return output + "]";
}

// C0 controls, DEL and every non-ASCII code point are escaped.
bool in_c0_control_percent_encode_set(char32_t c) { return c <= 0x1F || c > 0x7E; }

std::string opaque_host(TextView input) {
  std::string output;
  static constexpr char HEX[] = "0123456789ABCDEF";
  // Each code point is encoded as UTF-8. One that must be escaped has every byte written as %XX in
  // upper case, so U+00E9 becomes "%C3%A9".
  for (const char32_t c : input) {
    const std::string bytes = utf8::encode(TextView(&c, 1));
    if (!in_c0_control_percent_encode_set(c)) {
      output += bytes;
      continue;
    }
    for (const unsigned char byte : bytes) {
      output += '%';
      output += HEX[byte >> 4];
      output += HEX[byte & 0xF];
    }
  }
  return output;
}

std::string percent_decode(const std::string& bytes) {
  std::string output;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A '%' without two following hex digits is kept as it is.
    if (bytes[i] == '%' && i + 2 < bytes.size() && is_ascii_hex(bytes[i + 1]) && is_ascii_hex(bytes[i + 2])) {
      output += static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2]));
      i += 2;
    } else {
      output += bytes[i];
    }
  }
  return output;
}

// The ASCII dot and three other full-stop code points all end a label and are written as '.'.
bool is_label_separator(char32_t c) { return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

bool starts_with_ace_prefix(TextView label) {
  // The prefix matches in either case: "XN--" and "xn--" both count.
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// RFC 3492 decoding of what follows the ACE prefix; null when it is not valid Punycode or decodes
// to a code point outside Unicode scalar values.
std::optional<Text> punycode_decode(std::string_view input) {
  static constexpr uint32_t BASE = 36, T_MIN = 1, T_MAX = 26, SKEW = 38, DAMP = 700, LIMIT = 0x10FFFF;
  // Bias adaptation between code points; the first delta is damped by DAMP, later ones are halved.
  const auto adapt = [](uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / DAMP : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((BASE - T_MIN) * T_MAX) / 2) {
      delta /= BASE - T_MIN;
      k += BASE;
    }
    return k + (BASE - T_MIN + 1) * delta / (delta + SKEW);
  };
  const auto digit_value = [](char c) -> uint32_t {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return BASE;
  };
  // Everything before the last '-' is basic code points, copied as they are.
  const size_t delimiter = input.rfind('-');
  Text output;
  size_t in = 0;
  // A leading delimiter with nothing before it is not one: it fails as a digit below.
  if (delimiter != std::string_view::npos && delimiter > 0) {
    for (const char c : input.substr(0, delimiter)) output.push_back(static_cast<unsigned char>(c));
    in = delimiter + 1;
  }
  // Every quantity stays within LIMIT, far below the overflow of 64 bits.
  uint64_t n = 0x80, i = 0;
  uint32_t bias = 72;
  while (in < input.size()) {
    const uint64_t old_i = i;
    uint64_t w = 1;
    for (uint32_t k = BASE;; k += BASE) {
      if (in == input.size()) return std::nullopt;
      const uint32_t digit = digit_value(input[in++]);
      if (digit >= BASE) return std::nullopt;
      i += digit * w;
      // Stops before i grows beyond any position and code point that could still be valid, so the
      // 64-bit quantities cannot overflow.
      if (i > LIMIT * (output.size() + 1)) return std::nullopt;
      // The threshold t is k - bias, clamped to the range T_MIN to T_MAX.
      const uint32_t t = k <= bias ? T_MIN : k >= bias + T_MAX ? T_MAX : k - bias;
      if (digit < t) break;
      w *= BASE - t;
    }
    const uint64_t points = output.size() + 1;
    bias = adapt(static_cast<uint32_t>(i - old_i), static_cast<uint32_t>(points), old_i == 0);
    // i carries both values: i / points is added to the code point, and i % points is the position
    // where it is inserted.
    n += i / points;
    i %= points;
    if (n > LIMIT || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    // The next insertion counts from just after this one.
    ++i;
  }
  return output;
}

OpResult<std::string> unicode_label_to_ascii(TextView label) {
  // libidn2 reads a C string; a NUL could only ever fail as a forbidden code point.
  if (label.find(U'\0') != TextView::npos) return failure();
  char* output = nullptr;
  // The A-label round trip is skipped here; label_to_ascii does its own check on labels with the
  // ACE prefix.
  const int status =
      idn2_to_ascii_8z(utf8::encode(label).c_str(), &output, IDN2_NONTRANSITIONAL | IDN2_NO_ALABEL_ROUNDTRIP);
  // Owns whatever buffer libidn2 returned, on both success and failure.
  const std::unique_ptr<char, decltype(&idn2_free)> owned(output, &idn2_free);
  if (status != IDN2_OK) return failure();
  return std::string(output);
}

// UTS #46 ToASCII of one label (non-transitional, hyphens and DNS length unchecked). An ASCII
// label maps to its lower case; one with the ACE prefix must decode to a label that maps to
// itself, so that every label this gives reads back the same. Any other goes through libidn2.
OpResult<std::string> label_to_ascii(TextView label) {
  const bool ascii = std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; });
  if (!ascii) {
    // A label that its mapping turns into one with the ACE prefix is checked as such from there.
    const auto mapped = unicode_label_to_ascii(label);
    if (!mapped) return mapped;
    const Text mapped_text(mapped->begin(), mapped->end());
    // The mapped result is ASCII, so the recursive call takes the ASCII path once and returns.
    return starts_with_ace_prefix(mapped_text) ? label_to_ascii(mapped_text) : mapped;
  }
  std::string lowered;
  for (const char32_t c : label) lowered += static_cast<char>(ascii_lower(c));
  // A plain ASCII label is only lower-cased here; forbidden characters are caught later in
  // domain_to_ascii.
  if (!starts_with_ace_prefix(label)) return lowered;
  // libidn2's own decoder refuses ASCII other than letters, digits, hyphen and underscore, which
  // its encoder writes and the standard allows.
  const auto decoded = punycode_decode(std::string_view(lowered).substr(4));
  // An ACE label that decodes to pure ASCII fails, as does one that does not decode.
  if (!decoded || std::all_of(decoded->begin(), decoded->end(), [](char32_t c) { return c < 0x80; })) {
    return failure();
  }
  const auto encoded = unicode_label_to_ascii(*decoded);
  // Encoding the decoded label again must give back exactly the lower-cased input, so a
  // non-canonical encoding fails.
  if (!encoded || *encoded != lowered) return failure();
  return lowered;
}

OpResult<std::string> domain_to_ascii(TextView domain) {
  std::string result;
  size_t start = 0;
  // i == size acts as a final separator. "a.b." gives the labels "a", "b" and "", so the trailing
  // dot stays.
  for (size_t i = 0; i <= domain.size(); ++i) {
    if (i < domain.size() && !is_label_separator(domain[i])) continue;
    auto label = label_to_ascii(domain.substr(start, i - start));
    if (!label) return label;
    result += *label;
    if (i < domain.size()) result += '.';
    start = i + 1;
  }
  // An empty result fails.
  if (result.empty()) return failure();
  for (const char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return failure();
  }
  return result;
}

OpResult<std::string> parse_host(TextView input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // An opening bracket without a closing one fails, and so does a lone "[".
    if (input.back() != ']') return failure();
    const auto address = parse_ipv6_pieces(input.substr(1, input.size() - 2));
    if (!address) return failure();
    return serialise_ipv6(*address);
  }
  if (is_opaque) {
    for (const char32_t c : input) {
      if (is_forbidden_host_code_point(c)) return failure();
    }
    return opaque_host(input);
  }
  // Percent escapes are decoded before mapping: "%41" becomes "A" and then "a".
  const Text domain = utf8::decode(percent_decode(utf8::encode(input)));
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return ascii_domain;
  const Text ascii_text(ascii_domain->begin(), ascii_domain->end());
  // A numeric last label makes the whole host an IPv4 address or a failure.
  if (ends_in_a_number(ascii_text)) return parse_ipv4(ascii_text);
  return ascii_domain;
}

bool is_scheme_code_point(char32_t c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

bool is_windows_drive_letter(TextView text) {
  return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// The input with leading and trailing C0 controls and spaces trimmed and every tab and newline
// removed, as the parser's first steps do.
Text preprocess(std::string_view input) {
  const Text decoded = utf8::decode(input);
  size_t begin = 0;
  size_t end = decoded.size();
  while (begin < end && decoded[begin] <= 0x20) ++begin;
  while (end > begin && decoded[end - 1] <= 0x20) --end;
  Text text;
  for (size_t i = begin; i < end; ++i) {
    if (decoded[i] != 0x09 && decoded[i] != 0x0A && decoded[i] != 0x0D) text.push_back(decoded[i]);
  }
  return text;
}

// The authority of a special or "//"-introduced URL: userinfo skipped, then host and port.
OpResult<Url> parse_authority(Url url, TextView rest) {
  const bool special = is_special(url.scheme);
  const auto ends_authority = [special](char32_t c) {
    return c == '/' || c == '?' || c == '#' || (special && c == '\\');
  };
  size_t end = 0;
  while (end < rest.size() && !ends_authority(rest[end])) ++end;
  TextView authority = rest.substr(0, end);
  // The last '@' ends the userinfo, so the userinfo may itself contain '@'. An empty host after it
  // fails.
  if (const size_t at_sign = authority.rfind('@'); at_sign != TextView::npos) {
    authority.remove_prefix(at_sign + 1);
    if (authority.empty()) return failure();
  }
  // Host ends at the first colon outside brackets.
  size_t colon = 0;
  bool inside_brackets = false;
  for (; colon < authority.size(); ++colon) {
    const char32_t c = authority[colon];
    if (c == ':' && !inside_brackets) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  const TextView host_text = authority.substr(0, colon);
  if (host_text.empty() && (special || colon < authority.size())) return failure();
  auto host = parse_host(host_text, !special);
  if (!host) return failure();
  url.host = std::move(*host);
  if (colon == authority.size()) return url;
  const TextView port_text = authority.substr(colon + 1);
  if (port_text.empty()) return url;
  uint32_t port = 0;
  for (const char32_t c : port_text) {
    if (!is_ascii_digit(c)) return failure();
    // Capping at 65536 prevents overflow while still failing the range check below.
    port = std::min<uint32_t>(port * 10 + (c - '0'), 65536);
  }
  if (port > 65535) return failure();
  if (default_port(url.scheme) != port) url.port = static_cast<uint16_t>(port);
  return url;
}

// The file host state: a Windows drive letter is a path, "localhost" an empty host.
OpResult<Url> parse_file_host(Url url, TextView rest) {
  size_t end = 0;
  while (end < rest.size() && rest[end] != '/' && rest[end] != '\\' && rest[end] != '?' && rest[end] != '#') ++end;
  const TextView buffer = rest.substr(0, end);
  // A drive letter such as "C:" or an empty buffer keeps the empty host that parse set.
  if (is_windows_drive_letter(buffer) || buffer.empty()) return url;
  auto host = parse_host(buffer, false);
  if (!host) return failure();
  if (*host != "localhost") url.host = std::move(*host);
  return url;
}

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

OpResult<Url> parse(std::string_view input) {
  const Text text = preprocess(input);
  TextView rest = text;
  // Scheme start and scheme states; without a base URL, no scheme is a failure.
  if (rest.empty() || !is_ascii_alpha(rest.front())) return failure();
  size_t colon = 0;
  while (colon < rest.size() && is_scheme_code_point(rest[colon])) ++colon;
  if (colon == rest.size() || rest[colon] != ':') return failure();
  Url url;
  for (size_t i = 0; i < colon; ++i) url.scheme += static_cast<char>(ascii_lower(rest[i]));
  rest.remove_prefix(colon + 1);

  const auto is_slash = [](char32_t c) { return c == '/' || c == '\\'; };
  if (url.scheme == "file") {
    // File, file slash and file host states; a host only after two slashes.
    url.host = "";
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]))
      return parse_file_host(std::move(url), rest.substr(2));
    return url;
  }
  if (is_special(url.scheme)) {
    // Special authority slashes: any run of slashes and backslashes before the authority.
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    return parse_authority(std::move(url), rest);
  }
  // Path or authority: a non-special URL has a host only after "//".
  if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') return parse_authority(std::move(url), rest.substr(2));
  return url;
}

}  // namespace korvane::url
