/*
 * Turns the bytes of a flight plan file into a FilePlan, and holds the cleaning helpers for names,
 * runways and numbers. read_plan_file checks the size, gets UTF-8 text, skips leading white space
 * and lets the first character choose: `<` goes through parse_xml to a reader picked by the root
 * element's name, anything else goes to read_fms. parse_xml runs expat with a TreeBuilder as user
 * data, so the callbacks share one stack of open elements and one `failed` flag. Bad input comes
 * back as a Failure holding a sentence.
 */
#include "plan/plan_file.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <memory>

#include "core/text.h"

namespace tbn::plan {
namespace {

bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Needs `pos` inside the text and valid UTF-8: `b2 <= 0x8A` has no lower bound because a
// continuation byte starts at 0x80. So E2 80 80 to E2 80 8A, which are U+2000 to U+200A, give 3. A
// sequence cut short by the end of the text gives 0.
std::size_t space_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(pos);
  if (ascii_space(static_cast<char>(c))) return 1;
  if (c == 0xC2 && pos + 1 < text.size() && (byte(pos + 1) == 0x85 || byte(pos + 1) == 0xA0)) return 2;
  if (pos + 2 >= text.size()) return 0;
  const unsigned b1 = byte(pos + 1), b2 = byte(pos + 2);
  if (c == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
  if (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

// U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3, giving C3, and the low six bits, 0x29, give
// A9. Surrogates aren't checked here; decode_utf16 pairs or refuses them before it calls.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::string> decode_text(std::string_view bytes) {
  const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  // In UTF-16 an ASCII character has a zero byte as one half, so a zero byte is refused only when
  // no UTF-16 mark opens the text.
  if (bytes.find('\0') != std::string_view::npos && !starts("\xFF\xFE") && !starts("\xFE\xFF"))
    return std::nullopt;
  // The mark is taken off so that read_plan_file finds the first real character at the front.
  if (starts("\xEF\xBB\xBF")) {
    const auto rest = bytes.substr(3);
    if (!text::is_utf8(rest)) return std::nullopt;
    return std::string(rest);
  }
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    auto text = decode_utf16(bytes.substr(2), bytes[0] == '\xFE');
    if (!text.ok()) return std::nullopt;
    return std::move(text.value());
  }
  if (!text::is_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::string local_name(const char* name) {
  const std::string_view full(name);
  const auto colon = full.find(':');
  return std::string(colon == std::string_view::npos ? full : full.substr(colon + 1));
}

// Builds the element tree from the reader's events; the first refusal stops the reader.
struct TreeBuilder {
  XML_Parser parser = nullptr;
  // The front is the document's own node, put there by parse_xml; the rest are the open elements,
  // outermost first. An element stays here until its end tag moves it into its parent, which keeps
  // siblings in file order.
  std::vector<XmlElement> stack;
  std::size_t count = 0;
  bool failed = false;

  // XML_FALSE makes the stop final, so XML_Parse returns an error. Expat may still deliver an
  // event or so after a stop, which is why the handlers that touch the stack return early on
  // `failed`.
  void fail() {
    if (!failed) XML_StopParser(parser, XML_FALSE);
    failed = true;
  }

  static void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& self = *static_cast<TreeBuilder*>(data);
    if (self.failed) return;
    // The document node takes one place, hence the + 1: with 16 elements open the size is 17 and
    // another start tag is refused. `count` never goes down, so closed elements still use up their
    // limit.
    if (self.stack.size() >= kMaxXmlDepth + 1 || self.count >= kMaxXmlElements) return self.fail();
    XmlElement element;
    element.name = local_name(name);
    // Expat passes names and values in turn, ended by a null pointer, so the step is two.
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2)
      element.attributes.emplace_back(local_name(attributes[i]), attributes[i + 1]);
    self.stack.push_back(std::move(element));
    ++self.count;
  }

  static void on_end(void* data, const XML_Char*) {
    auto& self = *static_cast<TreeBuilder*>(data);
    if (self.failed) return;
    // The document node must stay on the stack, as the element being closed needs a parent to move
    // into.
    if (self.stack.size() < 2) return self.fail();
    XmlElement done = std::move(self.stack.back());
    self.stack.pop_back();
    self.stack.back().children.push_back(std::move(done));
  }

  // Expat may hand over one run of text in several pieces, without a terminating null, so each
  // piece is appended by its length. Text on both sides of a child element ends up joined in the
  // parent.
  static void on_text(void* data, const XML_Char* text, int length) {
    auto& self = *static_cast<TreeBuilder*>(data);
    if (self.failed) return;
    self.stack.back().text.append(text, static_cast<std::size_t>(length));
  }

  // A DOCTYPE is where entities are declared, so refusing it keeps entity expansion out of the
  // tree.
  static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<TreeBuilder*>(data)->fail();
  }

  // A skipped entity would leave a silent gap in the text, so the file is refused instead.
  static void on_skipped_entity(void* data, const XML_Char*, int) { static_cast<TreeBuilder*>(data)->fail(); }
};

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

std::size_t white_space_at(std::string_view text, std::size_t pos) {
  return space_at(text, pos);
}

std::string not_a_plan_file() {
  return "That isn't a flight plan file: open an MSFS .pln, an X-Plane .fms or a Little Navmap .lnmpln";
}

// `count` limits the characters kept, not those looked at: "KSEA (16L)" gives "KSEA16L". The bytes
// of a multi-byte character are all dropped, so the result is plain ASCII.
std::string keep_name_chars(std::string_view text, std::size_t count) {
  std::string out;
  for (const char c : text) {
    if (out.size() >= count) break;
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '+' || c == '.' || c == '/';
    if (keep) out += c;
  }
  return out;
}

std::string leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return std::string(text.substr(0, n));
}

namespace {
void to_upper_ascii(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}
}  // namespace

// Trims ASCII white space only; a no-break space stays, though space_at would count it.
std::string trim_space(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && ascii_space(text[begin])) ++begin;
  while (end > begin && ascii_space(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::optional<std::string> clean_ident(std::string_view text) {
  std::string kept = keep_name_chars(text, 12);
  if (kept.empty()) return std::nullopt;
  to_upper_ascii(kept);
  return kept;
}

// Gives two digits and at most one letter: " rw4 left" becomes "RW4 LEFT", then "4 LEFT", then
// number 4 and word "LEFT", so "04L". An unknown word after the number refuses the whole runway
// rather than dropping the side.
std::optional<std::string> clean_runway(std::string_view text, std::optional<std::string_view> designator) {
  std::string t = trim_space(text);
  to_upper_ascii(t);
  if (t.size() >= 2 && t.starts_with("RW")) t = trim_space(std::string_view(t).substr(2));
  const std::string digits = leading_digits(t);
  if (digits.empty()) return std::nullopt;
  std::uint32_t number = 0;
  // A run of digits too long for 32 bits comes back as an error, and is refused just like 0 or 37.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc{} || end != digits.data() + digits.size() || number < 1 || number > 36)
    return std::nullopt;
  // A given designator alone decides the side; what follows the digits in `text` is then not
  // looked at.
  std::string word =
      designator ? trim_space(*designator) : trim_space(std::string_view(t).substr(digits.size()));
  to_upper_ascii(word);
  std::string suffix;
  if (word.empty() || word == "NONE") {
  } else if (word == "L" || word == "LEFT") {
    suffix = "L";
  } else if (word == "R" || word == "RIGHT") {
    suffix = "R";
  } else if (word == "C" || word == "CENTER" || word == "CENTRE") {
    suffix = "C";
  } else {
    return std::nullopt;
  }
  std::string out = number < 10 ? "0" : "";
  return out + std::to_string(number) + suffix;
}

// An end waypoint moves out of the list only if it's an airport and its ident agrees with the one
// given, if any. With KSEA, OLM, KPDX and both airports named, OLM alone stays. If the idents
// differ, the waypoint stays and an end not yet set is made from the name, without a position. A
// lone airport is taken as the origin first, so the list is checked for emptiness again before the
// destination.
void settle_plan_ends(FilePlan& plan, const std::optional<std::string>& origin_ident,
                      const std::optional<std::string>& destination_ident) {
  const auto take = [](std::optional<FilePoint>& end, FilePoint point) {
    // The waypoint replaces an end read earlier, but must not lose the position that end already
    // had.
    if (!point.position) point.position = end ? end->position : std::nullopt;
    point.airport = true;
    end = std::move(point);
  };
  auto& w = plan.waypoints;
  if (!w.empty() && w.front().airport && (!origin_ident || *origin_ident == w.front().ident)) {
    FilePoint first = std::move(w.front());
    w.erase(w.begin());
    take(plan.origin, std::move(first));
  }
  if (!w.empty() && w.back().airport && (!destination_ident || *destination_ident == w.back().ident)) {
    FilePoint last = std::move(w.back());
    w.pop_back();
    take(plan.destination, std::move(last));
  }
  const auto named = [](const std::string& ident) {
    FilePoint point;
    point.ident = ident;
    point.airport = true;
    return point;
  };
  if (!plan.origin && origin_ident) plan.origin = named(*origin_ident);
  if (!plan.destination && destination_ident) plan.destination = named(*destination_ident);
}

std::optional<double> parse_finite(std::string_view text) {
  std::string t = trim_space(text);
  std::string_view v = t;
  // from_chars takes no leading plus, so one is removed. It stays when another sign follows, or
  // "+-5" would be read as -5.
  if (v.size() > 1 && v[0] == '+' && v[1] != '-' && v[1] != '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value);
  // The whole text must be used up, so "12ft" is refused, and from_chars also accepts "inf" and
  // "nan", which isfinite turns away.
  if (error != std::errc{} || end != v.data() + v.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

Result<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return big_endian ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return Failure(not_a_plan_file());
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units) return Failure(not_a_plan_file());
      const std::uint32_t low = unit(i + 1);
      if (low < 0xDC00 || low > 0xDFFF) return Failure(not_a_plan_file());
      // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200,
      // which is 0x1F600. A half without its partner has already failed the file.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

Result<XmlElement> parse_xml(std::string_view text) {
  // Naming the encoding overrides the one in the XML declaration. Text converted from UTF-16 may
  // still declare UTF-16, though it's UTF-8 by now.
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return Failure(not_a_plan_file());
  TreeBuilder builder;
  builder.parser = parser.get();
  builder.stack.emplace_back();
  XML_SetUserData(parser.get(), &builder);
  XML_SetElementHandler(parser.get(), &TreeBuilder::on_start, &TreeBuilder::on_end);
  XML_SetCharacterDataHandler(parser.get(), &TreeBuilder::on_text);
  XML_SetStartDoctypeDeclHandler(parser.get(), &TreeBuilder::on_doctype);
  XML_SetSkippedEntityHandler(parser.get(), &TreeBuilder::on_skipped_entity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // The length goes in as an int. read_plan_file starts from at most 1048576 bytes, and going from
  // UTF-16 to UTF-8 adds at most half, so it fits; another caller must keep to that range too.
  const auto status = XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
  if (status != XML_STATUS_OK || builder.failed || builder.stack.size() != 1)
    return Failure(not_a_plan_file());
  auto& document = builder.stack.front();
  if (document.children.empty()) return Failure(not_a_plan_file());
  return std::move(document.children.front());
}

Result<FilePlan> read_plan_file(std::string_view bytes) {
  if (bytes.size() > kMaxPlanFileBytes) return Failure(std::string(kPlanFileTooBig));
  auto decoded = decode_text(bytes);
  if (!decoded) return Failure(not_a_plan_file());
  std::string_view text = *decoded;
  std::size_t skip = 0;
  // An XML declaration is only allowed at the very start, and the test for `<` looks at one
  // character, so leading white space has to go first.
  while (skip < text.size()) {
    const std::size_t n = space_at(text, skip);
    if (n == 0) break;
    skip += n;
  }
  text.remove_prefix(skip);
  // The content picks the reader, never a file name. All readers return through this one lambda,
  // so the checks for an empty and an overlong plan below hold for each kind.
  auto plan = [&]() -> Result<FilePlan> {
    if (!text.starts_with('<')) return read_fms(text);
    auto root = parse_xml(text);
    if (!root.ok()) return Failure(root.sentence());
    if (root.value().name == "SimBase.Document") return read_pln(root.value().children);
    if (root.value().name == "LittleNavmap") return read_lnmpln(root.value().children);
    return Failure(not_a_plan_file());
  }();
  if (!plan.ok()) return plan;
  const FilePlan& read = plan.value();
  if (!read.origin && !read.destination && read.waypoints.empty())
    return Failure(std::string(kPlanFileEmpty));
  if (read.waypoints.size() > kMaxPlanWaypoints) return Failure(std::string(kPlanFileTooLong));
  return plan;
}

Result<FilePlan> read_plan_file(std::span<const std::uint8_t> bytes) {
  return read_plan_file(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Copying byte by byte is fine for multi-byte characters: space_at matches lead bytes only, so it
// can't find a space in the middle of one.
std::string without_whitespace(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = space_at(text, i);
    if (n > 0) {
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace tbn::plan
