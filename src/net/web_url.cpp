/*
 * Parses text as an http or https address, rebuilds it in one normal form and decides whether that
 * form may be opened. The input is cleaned first; parse_special_url then cuts it into scheme,
 * authority and the rest, gives the host to parse_host and the path to parse_path, and writes the
 * address anew from the pieces. A step that fails returns nullopt, which passes straight up, so no
 * half-parsed address comes out. The checks in checked_web_url look at the rebuilt address and not
 * at the raw text.
 */
#include "net/web_url.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/text.h"

namespace tbn::net {
namespace {

constexpr std::size_t kLongestUrl = 2048;

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The URL parser's own clean-up: C0 controls and spaces off both ends, tabs and newlines anywhere.
std::string clean_input(std::string_view text) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
  // compare as below 0x20 and be cut off.
  auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

enum class EncodeSet { path, query, fragment };

// "%" is not listed, so escapes already in the text pass through: "%20" stays "%20" and doesn't
// become "%2520". Bytes above 0x7E are encoded one at a time, so the two UTF-8 bytes of "é" become
// "%C3%A9".
bool needs_encoding(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  switch (b) {
    case ' ':
    case '"':
    case '<':
    case '>':
      return true;
    case '#':
      return set != EncodeSet::fragment;
    case '\'':
      return set == EncodeSet::query;
    case '`':
      return set != EncodeSet::query;
    case '?':
    case '^':
    case '{':
    case '}':
      return set == EncodeSet::path;
    default:
      return false;
  }
}

void append_encoded(std::string& out, char c, EncodeSet set) {
  const auto b = static_cast<unsigned char>(c);
  if (!needs_encoding(b, set)) {
    out += c;
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

// Gives at least one part, so callers may use back() unchecked: "" yields one empty part, and
// "1.2." yields "1", "2" and an empty one.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// An IPv4 part: decimal, octal after a leading 0, hexadecimal after 0x. Saturates far above 2^32.
std::optional<std::uint64_t> ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  // The prefix comes off before the digits are read, so "0x" alone is 0, "010" is 8, and "08"
  // fails because 8 is no octal digit.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = text::hex_digit(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    // The cap keeps a long run of digits from wrapping round to a small number that would pass the
    // range checks; 2^40 times 16 still fits in 64 bits.
    value =
        std::min<std::uint64_t>(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                                std::uint64_t{1} << 40);
  }
  return value;
}

// Decides whether the host has to be an IPv4 address. Digits alone are enough, even where
// ipv4_number refuses them: "a.09" counts as numeric, so parse_host sends it to ipv4_host, which
// rejects it, and it can't pass as a domain name. One trailing dot is ignored.
bool ends_in_a_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> ipv4_host(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t n = numbers.size();
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// "[...]" with the longest run of zero pieces (the first of equals) shortened to "::".
std::optional<std::string> ipv6_host(std::string_view inside) {
  in6_addr address{};
  if (::inet_pton(AF_INET6, std::string(inside).c_str(), &address) != 1) return std::nullopt;
  std::array<std::uint16_t, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i)
    pieces[i] = static_cast<std::uint16_t>(address.s6_addr[2 * i] << 8 | address.s6_addr[2 * i + 1]);
  // Starting the best length at 1 means a single zero piece is not shortened; with no longer run,
  // best_start stays 8 and the writing loop never meets it.
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // The piece before the run has already written its colon, so one more completes "::"; at the
      // very start there is none yet. 1:0:0:0:0:0:0:1 grows as "1:", "1::", "1::1".
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::array<char, 8> piece{};
    std::snprintf(piece.data(), piece.size(), "%x", static_cast<unsigned>(pieces[i]));
    out += piece.data();
    if (i != 7) out += ':';
  }
  return out + "]";
}

const UIDNA* uts46() {
  // Initialised on first use, once even with several threads. A failed open is kept too: the
  // handle stays null and domain_to_ascii then refuses every domain.
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return U_SUCCESS(status) ? made : nullptr;
  }();
  return idna;
}

bool forbidden_in_domain(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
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
    case '|':
      return true;
    default:
      return false;
  }
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::nullopt;
  // Hyphen places and DNS lengths are not the URL parser's concern.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  std::string out(domain.size() * 4 + 64, '\0');
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const std::int32_t length =
      uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                             static_cast<std::int32_t>(out.size()), &info, &status);
  if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || length <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  // Checked after the mapping, because the mapping can produce a delimiter that was not in the
  // input, such as "/" from a full-width slash.
  for (char c : out) {
    if (forbidden_in_domain(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return out;
}

std::optional<std::string> parse_host(std::string_view text) {
  if (text.starts_with('[')) {
    if (!text.ends_with(']')) return std::nullopt;
    return ipv6_host(text.substr(1, text.size() - 2));
  }
  auto ascii = domain_to_ascii(text::percent_decode(text));
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return ipv4_host(*ascii);
  return ascii;
}

// Segments arrive here already encoded, but since "%" is left alone, dots written as "%2e" are
// still seen and climb a level as plain ones do.
bool double_dot(std::string_view s) {
  auto lowered = std::string(s);
  for (char& c : lowered) c = lower(c);
  return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}
bool single_dot(std::string_view s) {
  return s == "." || s == "%2e" || s == "%2E";
}

std::string parse_path(std::string_view text) {
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) text.remove_prefix(1);
  std::vector<std::string> segments;
  std::string buffer;
  // Runs one step past the end so that the last segment is closed by the same code as the others.
  // "/a/b/../c" pushes a and b, drops b, pushes c and gives "/a/c".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    if (end || text[i] == '/' || text[i] == '\\') {
      if (double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        // A dot segment at the end leaves an empty segment, which keeps the trailing slash:
        // "/a/b/.." becomes "/a/", not "/a".
        if (end) segments.emplace_back();
      } else if (single_dot(buffer)) {
        if (end) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
    } else {
      append_encoded(buffer, text[i], EncodeSet::path);
    }
  }
  std::string out;
  for (const auto& segment : segments) out += "/" + segment;
  return out;
}

std::optional<WebAddress> parse_special_url(const std::string& input) {
  // Scheme.
  if (input.empty() || !is_ascii_alpha(input[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < input.size() && (is_ascii_alpha(input[i]) || is_ascii_digit(input[i]) || input[i] == '+' ||
                              input[i] == '-' || input[i] == '.'))
    ++i;
  if (i == input.size() || input[i] != ':') return std::nullopt;
  std::string scheme;
  for (std::size_t k = 0; k < i; ++k) scheme += lower(input[k]);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = std::string_view(input).substr(i + 1);

  // Authority: every slash before it is passed over.
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  // Cutting the authority off first keeps an "@" or ":" in the path or query from being read as
  // credentials or a port.
  const std::size_t authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  bool credentials = false;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view given = authority.substr(0, at);
    // An "@" of the user name stays in it, so only ":" alone (or nothing) is no credentials.
    credentials = !given.empty() && given != ":";
    authority.remove_prefix(at + 1);
  }
  // Colons inside brackets belong to an IPv6 address: in "[::1]:8080" only the one after "]"
  // starts the port.
  bool inside_brackets = false;
  std::size_t port_colon = std::string_view::npos;
  for (std::size_t k = 0; k < authority.size(); ++k) {
    if (authority[k] == '[') inside_brackets = true;
    if (authority[k] == ']') inside_brackets = false;
    if (authority[k] == ':' && !inside_brackets) {
      port_colon = k;
      break;
    }
  }
  const std::string_view host_text = authority.substr(0, port_colon);
  if (host_text.empty()) return std::nullopt;
  std::string port;
  if (port_colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(port_colon + 1);
    if (!std::all_of(digits.begin(), digits.end(), is_ascii_digit)) return std::nullopt;
    // An empty port, as in "host:", is dropped. The cap stops long digit runs from wrapping, and a
    // capped value is above 65535 and so refused. Leading zeros vanish: "0080" is 80, which for
    // http is the default and isn't written.
    if (!digits.empty()) {
      std::uint64_t value = 0;
      for (char c : digits)
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1 << 20);
      if (value > 65535) return std::nullopt;
      const std::uint64_t default_port = scheme == "http" ? 80 : 443;
      if (value != default_port) port = std::to_string(value);
    }
  }
  auto host = parse_host(host_text);
  if (!host) return std::nullopt;

  // Path, query and fragment.
  const std::size_t fragment_at = rest.find('#');
  const std::string_view before_fragment = rest.substr(0, fragment_at);
  // Searched only in front of the fragment, so the "?" in "/a#b?c" belongs to the fragment and
  // there is no query.
  const std::size_t query_at = before_fragment.find('?');
  std::string out = scheme + "://" + *host;
  if (!port.empty()) out += ":" + port;
  out += parse_path(before_fragment.substr(0, query_at));
  if (query_at != std::string_view::npos) {
    out += '?';
    for (char c : before_fragment.substr(query_at + 1)) append_encoded(out, c, EncodeSet::query);
  }
  if (fragment_at != std::string_view::npos) {
    out += '#';
    for (char c : rest.substr(fragment_at + 1)) append_encoded(out, c, EncodeSet::fragment);
  }
  return WebAddress{std::move(scheme), std::move(*host), credentials, std::move(out)};
}

// Narrower than forbidden_in_domain, which lets characters such as "!" and "*" through; the colon
// and brackets are needed for IPv6 hosts.
bool allowed_host(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == ':' || c == '[' ||
           c == ']' || c == '_';
  });
}

}  // namespace

std::optional<WebAddress> parse_web_address(std::string_view text) {
  return parse_special_url(clean_input(text::trimmed_view(text)));
}

std::optional<std::string> checked_web_url(std::string_view text) {
  auto parsed = parse_web_address(text);
  if (!parsed || parsed->credentials || !allowed_host(parsed->host)) return std::nullopt;
  std::string& url = parsed->url;
  // Measured on the rebuilt address, since encoding makes three bytes of one and a shorter input
  // can still come out too long.
  if (url.size() > kLongestUrl) return std::nullopt;
  for (char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 33 || b > 126) return std::nullopt;
  }
  return url;
}

}  // namespace tbn::net
