// Finds what the pages, modules and style sheets load by literal path, so the build can refuse a
// reference to a file the asset table lacks. A scanner, not a parser: it knows the few forms our
// own files use and ignores everything else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tbn::assets_tool {

enum class Base {
  file,      // relative to the referring file's folder (imports, new URL(.., import.meta.url), CSS)
  document,  // relative to the page that runs the code (fetch, workers): our pages sit at the top
};

struct Reference {
  std::string what;  // "imports", "fetches", ... for the error message
  std::string path;  // as written
  Base base = Base::file;
  bool code = false;    // a script: it must come from the table, never from a host or a bare name
  std::size_t end = 0;  // in scan_js: just past the literal's closing quote
};

struct InlineScript {
  std::string text;  // exactly as between the tags, which is what the policy's digest covers
  bool import_map = false;
};

// The references of one JavaScript module or classic script.
std::vector<Reference> scan_js(std::string_view text);

// The references of one style sheet.
std::vector<Reference> scan_css(std::string_view text);

// The references of one page: its tags' src and href, its inline scripts' and styles' own
// references, and the inline scripts themselves.
struct Page {
  std::vector<Reference> references;
  std::vector<InlineScript> scripts;
};
Page scan_html(std::string_view text);

// A path with a scheme ("https:", "data:"), protocol-relative ("//host"), or only a fragment.
bool is_outside(std::string_view path);

// "./x", "../x" or "/x": the only forms a module specifier may take without an import map.
bool is_relative_specifier(std::string_view path);

}  // namespace tbn::assets_tool
