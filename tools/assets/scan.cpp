/*
 * Pulls literal paths out of JavaScript, CSS and HTML in one forward pass per text, with no syntax
 * tree. The small helpers keep no state: they take the text and an index, and answer with a new
 * index, a yes or no, or an optional result. scan_html finds the tags and hands inline script
 * bodies to scan_js and style bodies to scan_css, merging their references into the page's list.
 * Results own their strings, so they outlive the scanned text. The two path predicates stand apart
 * from the scanning and judge a path by its spelling alone.
 */
#include "scan.h"

#include <cctype>
#include <optional>

namespace tbn::assets_tool {
namespace {

bool ident_char(char c) {
  // The cast matters: the cctype functions are undefined for negative values, which a plain char
  // can hold for non-ASCII bytes.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

bool space(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::size_t skip_space(std::string_view t, std::size_t i) {
  while (i < t.size() && space(t[i])) ++i;
  return i;
}

// A whole word at i: not part of a longer name, and not a member ("x.fetch").
bool word_at(std::string_view t, std::size_t i, std::string_view word) {
  if (t.substr(i, word.size()) != word) return false;
  if (i > 0 && (ident_char(t[i - 1]) || t[i - 1] == '.')) return false;
  std::size_t end = i + word.size();
  return end == t.size() || !ident_char(t[end]);
}

bool starts_with_nocase(std::string_view t, std::size_t i, std::string_view prefix) {
  // Needs i <= t.size(), or the unsigned subtraction wraps. Only the text is lowered, so the
  // prefix must be given in lower case.
  if (t.size() - i < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(t[i + k])) != prefix[k]) return false;
  }
  return true;
}

std::size_t find_nocase(std::string_view t, std::size_t from, std::string_view needle) {
  for (std::size_t i = from; i + needle.size() <= t.size(); ++i) {
    if (starts_with_nocase(t, i, needle)) return i;
  }
  return std::string_view::npos;
}

struct Literal {
  std::string value;
  std::size_t end;  // just past the closing quote
};

// The string literal at i. A template with a substitution is no literal; quotes other than the
// backtick end at the line's end, where JavaScript ends them too.
std::optional<Literal> literal_at(std::string_view t, std::size_t i) {
  if (i >= t.size()) return std::nullopt;
  char quote = t[i];
  if (quote != '"' && quote != '\'' && quote != '`') return std::nullopt;
  std::string value;
  for (std::size_t k = i + 1; k < t.size(); ++k) {
    char c = t[k];
    if (c == quote) return Literal{std::move(value), k + 1};
    if (c == '\n' && quote != '`') return std::nullopt;
    // Runs before the "${" test, so an escaped quote does not end the literal and "\${" in a
    // template counts as plain text.
    if (c == '\\' && k + 1 < t.size()) {
      value += t[++k];
      continue;
    }
    if (quote == '`' && c == '$' && k + 1 < t.size() && t[k + 1] == '{') return std::nullopt;
    value += c;
  }
  return std::nullopt;
}

// Where the comment or string at i ends, or i when there is none there.
std::size_t skip_js_noise(std::string_view t, std::size_t i) {
  if (t.compare(i, 2, "//") == 0) {
    auto end = t.find('\n', i);
    return end == std::string_view::npos ? t.size() : end;
  }
  if (t.compare(i, 2, "/*") == 0) {
    auto end = t.find("*/", i + 2);
    return end == std::string_view::npos ? t.size() : end + 2;
  }
  char c = t[i];
  if (c == '"' || c == '\'' || c == '`') {
    for (std::size_t k = i + 1; k < t.size(); ++k) {
      if (t[k] == '\\') {
        ++k;
      } else if (t[k] == c) {
        return k + 1;
      } else if (t[k] == '\n' && c != '`') {
        // Stops on the newline itself, so a stray quote costs at most the rest of its line.
        return k;
      }
    }
    return t.size();
  }
  return i;
}

// After a keyword: an optional "(" and then a literal.
std::optional<Literal> call_literal(std::string_view t, std::size_t i, bool paren) {
  i = skip_space(t, i);
  // "from" takes its literal bare, while calls need the parenthesis. A variable as argument gives
  // no literal and so no reference.
  if (paren) {
    if (i >= t.size() || t[i] != '(') return std::nullopt;
    i = skip_space(t, i + 1);
  }
  return literal_at(t, i);
}

}  // namespace

bool is_outside(std::string_view path) {
  if (path.empty() || path[0] == '#' || path.substr(0, 2) == "//") return true;
  if (!std::isalpha(static_cast<unsigned char>(path[0]))) return false;
  for (char c : path) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-') return false;
  }
  return false;
}

bool is_relative_specifier(std::string_view path) {
  return path.substr(0, 2) == "./" || path.substr(0, 3) == "../" ||
         (path.substr(0, 1) == "/" && path.substr(0, 2) != "//");
}

std::vector<Reference> scan_js(std::string_view t) {
  std::vector<Reference> found;
  auto add = [&](const char* what, const Literal& lit, Base base, bool code) {
    Reference r{what, lit.value, base, code};
    r.end = lit.end;
    found.push_back(std::move(r));
  };
  std::size_t i = 0;
  while (i < t.size()) {
    // Noise goes first, so keywords inside comments and unrelated strings are never matched.
    if (std::size_t past = skip_js_noise(t, i); past != i) {
      i = past;
      continue;
    }
    std::optional<Literal> lit;
    // In "import a from './x.js'" no literal follows "import", so the scan moves on and the "from"
    // branch reports the path. A bare "import './x.js'" and a call "import('./x.js')" are caught
    // here.
    if (word_at(t, i, "import")) {
      std::size_t j = skip_space(t, i + 6);
      if (j < t.size() && t[j] == '(') {
        if ((lit = call_literal(t, j, true))) add("imports", *lit, Base::file, true);
      } else if ((lit = literal_at(t, j))) {
        add("imports", *lit, Base::file, true);
      }
    } else if (word_at(t, i, "from")) {
      if ((lit = call_literal(t, i + 4, false))) add("imports", *lit, Base::file, true);
    } else if (word_at(t, i, "fetch")) {
      if ((lit = call_literal(t, i + 5, true))) add("fetches", *lit, Base::document, false);
    } else if (word_at(t, i, "new")) {
      std::size_t j = skip_space(t, i + 3);
      if (word_at(t, j, "URL")) {
        if ((lit = call_literal(t, j + 3, true))) {
          std::size_t k = skip_space(t, lit->end);
          // Without import.meta.url as the second argument nothing is added, because the base
          // would not be this file. The 15 is the length of that text.
          if (k < t.size() && t[k] == ',' && t.compare(skip_space(t, k + 1), 15, "import.meta.url") == 0) {
            add("loads", *lit, Base::file, false);
          }
        }
      } else if (word_at(t, j, "Worker") || word_at(t, j, "SharedWorker")) {
        // Searching for "(" serves both names despite their different lengths. For "new Worker(new
        // URL('./w.js', import.meta.url))" no literal follows the parenthesis, so the scan goes on
        // and the inner "new URL" is reported instead.
        std::size_t name_end = t.find('(', j);
        if (name_end != std::string_view::npos && (lit = call_literal(t, name_end, true))) {
          add("starts the worker", *lit, Base::document, true);
        }
      }
    }
    // A literal taken as a reference is skipped whole, so its text is never read as code.
    i = lit ? lit->end : i + 1;
  }
  return found;
}

std::vector<Reference> scan_css(std::string_view t) {
  std::vector<Reference> found;
  std::size_t i = 0;
  while (i < t.size()) {
    if (t.compare(i, 2, "/*") == 0) {
      auto end = t.find("*/", i + 2);
      i = end == std::string_view::npos ? t.size() : end + 2;
    } else if (starts_with_nocase(t, i, "url(")) {
      std::size_t j = skip_space(t, i + 4);
      if (auto lit = literal_at(t, j)) {
        found.push_back({"uses", lit->value, Base::file, false});
        i = lit->end;
      } else {
        // The unquoted form runs to the next ")", with blanks trimmed at both ends: "url( a.png )"
        // gives "a.png".
        std::size_t close = t.find(')', j);
        if (close == std::string_view::npos) break;
        std::string_view raw = t.substr(j, close - j);
        while (!raw.empty() && space(raw.back())) raw.remove_suffix(1);
        found.push_back({"uses", std::string(raw), Base::file, false});
        i = close + 1;
      }
    } else if (starts_with_nocase(t, i, "@import")) {
      if (auto lit = literal_at(t, skip_space(t, i + 7))) {
        found.push_back({"imports", lit->value, Base::file, false});
        i = lit->end;
      } else {
        // Steps over the keyword only, so "@import url(x.css)" is picked up by the url branch on a
        // later turn, as "uses".
        i += 7;
      }
    } else if (t[i] == '"' || t[i] == '\'') {
      // Skips other strings whole, so "url(" inside a content value is not taken for a reference.
      i = skip_js_noise(t, i);
    } else {
      ++i;
    }
  }
  return found;
}

namespace {

struct Tag {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::size_t end;  // just past ">"

  // The first of duplicate attributes wins. An attribute without a value gives a pointer to an
  // empty string, and only an absent one gives null. The pointer is into this Tag and lives no
  // longer than it.
  const std::string* attribute(std::string_view wanted) const {
    for (const auto& [name, value] : attributes) {
      if (name == wanted) return &value;
    }
    return nullptr;
  }
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Expects "<" at i. Closing tags, "<!doctype" and a lone "<" have no name character next and give
// nothing, as does a tag whose ">" or closing quote is never found.
std::optional<Tag> tag_at(std::string_view t, std::size_t i) {
  Tag tag;
  std::size_t k = i + 1;
  while (k < t.size() && (std::isalnum(static_cast<unsigned char>(t[k])) || t[k] == '-')) ++k;
  if (k == i + 1) return std::nullopt;
  tag.name = lower(t.substr(i + 1, k - i - 1));
  while (k < t.size()) {
    k = skip_space(t, k);
    if (k >= t.size()) break;
    if (t[k] == '>') {
      tag.end = k + 1;
      return tag;
    }
    if (t[k] == '/') {
      ++k;
      continue;
    }
    std::size_t name_start = k;
    while (k < t.size() && !space(t[k]) && t[k] != '=' && t[k] != '>' && t[k] != '/') ++k;
    std::string name = lower(t.substr(name_start, k - name_start));
    std::string value;
    std::size_t after = skip_space(t, k);
    if (after < t.size() && t[after] == '=') {
      k = skip_space(t, after + 1);
      if (k < t.size() && (t[k] == '"' || t[k] == '\'')) {
        // Jumps straight to the matching quote, so a ">" inside a quoted value does not end the
        // tag.
        std::size_t close = t.find(t[k], k + 1);
        if (close == std::string_view::npos) return std::nullopt;
        value = std::string(t.substr(k + 1, close - k - 1));
        k = close + 1;
      } else {
        // An unquoted value may hold slashes, as in href=/a/b.css, so only a blank or ">" ends it.
        std::size_t start = k;
        while (k < t.size() && !space(t[k]) && t[k] != '>') ++k;
        value = std::string(t.substr(start, k - start));
      }
    }
    tag.attributes.emplace_back(std::move(name), std::move(value));
  }
  return std::nullopt;
}

}  // namespace

Page scan_html(std::string_view t) {
  Page page;
  std::size_t i = 0;
  while ((i = t.find('<', i)) != std::string_view::npos) {
    if (t.compare(i, 4, "<!--") == 0) {
      auto end = t.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    auto tag = tag_at(t, i);
    if (!tag) {
      ++i;
      continue;
    }
    i = tag->end;
    if (tag->name == "script") {
      // The body is raw text up to the closing tag, so markup inside it is not scanned as tags. An
      // unclosed script takes the rest of the page.
      std::size_t close = find_nocase(t, i, "</script");
      if (close == std::string_view::npos) close = t.size();
      if (const auto* src = tag->attribute("src")) {
        page.references.push_back({"loads the script", *src, Base::file, true});
      } else {
        const auto* type = tag->attribute("type");
        std::string kind = type ? lower(*type) : "";
        InlineScript script{std::string(t.substr(i, close - i)), kind == "importmap"};
        // Other types, import maps included, are not read as JavaScript but are still kept in
        // page.scripts.
        if (kind.empty() || kind == "module" || kind == "text/javascript") {
          // Must run before script is moved from below. The end of these references counts from
          // the start of the inline script, not of the page.
          for (auto& r : scan_js(script.text)) page.references.push_back(std::move(r));
        }
        page.scripts.push_back(std::move(script));
      }
      // Lands on the closing tag, which tag_at rejects, so the search resumes just after its "<".
      i = close;
    } else if (tag->name == "style") {
      std::size_t close = find_nocase(t, i, "</style");
      if (close == std::string_view::npos) close = t.size();
      for (auto& r : scan_css(t.substr(i, close - i))) page.references.push_back(std::move(r));
      i = close;
    } else if (tag->name == "link") {
      if (const auto* href = tag->attribute("href"))
        page.references.push_back({"links", *href, Base::file, false});
    } else if (tag->name == "img") {
      if (const auto* src = tag->attribute("src"))
        page.references.push_back({"shows", *src, Base::file, false});
    }
  }
  return page;
}

}  // namespace tbn::assets_tool
