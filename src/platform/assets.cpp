/*
 * Looks up the web pages' files in a sorted table, decompresses them when asked for and answers
 * requests by path. serve turns a path into a list of candidate keys, stops at the first one in
 * the table, and takes its bytes from get and its type from content_type. The table itself isn't
 * changed by any of this.
 */
#include "platform/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "core/text_table.h"

namespace tbn::platform {

const AssetTable& AssetTable::embedded() {
  // Built on the first call and kept until the program ends; get compares its own address with
  // this one.
  static const AssetTable table(embedded_asset_data);
  return table;
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  auto entries = data_.entries;
  // The binary search relies on the entries being sorted in byte order; an unsorted table would
  // make present keys look missing.
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  return it != entries.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  std::string bytes(entry->size, '\0');
  // Goes in as the room in the buffer and comes back as the bytes written, so a stream shorter
  // than its entry says is caught too.
  std::size_t size = bytes.size();
  auto result = BrotliDecoderDecompress(entry->compressed_size, entry->data, &size,
                                        reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry->size) {
    log::error("assets", "assets: {} doesn't decompress to its {} bytes", key, entry->size);
    return std::nullopt;
  }
  // The pages load their assets once: the program image's compressed bytes needn't stay in memory
  // after. Only the image's: other tables' bytes may be anyone's memory.
  if (this == &embedded())
    unmap_embedded_pages({reinterpret_cast<const char*>(entry->data), entry->compressed_size});
  return bytes;
}

std::span<const std::string_view> AssetTable::page_scripts(std::string_view page) const {
  for (const auto& p : data_.pages) {
    if (p.page == page) return p.digests;
  }
  return {};
}

std::string_view content_type(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/vnd.microsoft.icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/markdown; charset=utf-8"},
      {".bin", "application/octet-stream"},
  }};
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  // A dot counts only after the last slash: "/v1.2/readme" has no extension and gets the general
  // binary type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(key.substr(dot));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, type] : types) {
      if (e == ext) return type;
    }
  }
  return "application/octet-stream";
}

namespace {}  // namespace

std::optional<Served> serve(const AssetTable& table, std::string_view path) {
  // Removed before decoding, so an escaped slash at the end stays part of the name.
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string name = text::percent_decode(path);
  if (name.starts_with('/')) name.erase(0, 1);
  if (name.empty()) name = "index.html";

  // "/map" tries "/map", "/map.html", "/map/index.html" and then "/index.html".
  const std::string tries[] = {"/" + name, "/" + name + ".html", "/" + name + "/index.html", "/index.html"};
  for (std::size_t i = 0; i < std::size(tries); ++i) {
    if (table.find(tries[i]) != nullptr) {
      auto body = table.get(tries[i]);
      // An asset that is present but won't decode ends the search; no later candidate stands in
      // for it.
      if (!body) return std::nullopt;
      // The type follows the key found, so "/map" answered by "/map.html" is sent as HTML.
      return Served{tries[i], std::move(*body), content_type(tries[i])};
    }
    if (i + 1 < std::size(tries)) {
      log::target("assets").debug("assets: no {}, trying {}", tries[i], tries[i + 1]);
    }
  }
  return std::nullopt;
}

}  // namespace tbn::platform
