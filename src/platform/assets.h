// The web interface carried inside the program: every file of app/src and the npm files the pages
// use, each one brotli stream, keyed by its path ("/index.html", "/vendor/maplibre/maplibre-gl.js").
// The build makes the table (tools/assets); this unit looks assets up, decompresses them on demand
// and answers the windows' requests for paths.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tbn::platform {

// Where the pages live. The shell registers these schemes (secure, CORS-enabled) in the one web
// context; the content-security policy and the navigation guard name the same origins.
inline constexpr std::string_view page_scheme = "tailbeacon";
inline constexpr std::string_view page_host = "localhost";
inline constexpr std::string_view page_origin = "tailbeacon://localhost";
// Raw-body calls are posted to this origin ("ipc://localhost/<command>").
inline constexpr std::string_view ipc_scheme = "ipc";
inline constexpr std::string_view ipc_origin = "ipc://localhost";
// Screenshots, thumbnails and whiteboard pictures.
inline constexpr std::string_view shot_scheme = "shot";
inline constexpr std::string_view shot_origin = "shot://localhost";

struct AssetEntry {
  std::string_view key;
  const unsigned char* data;  // one brotli stream
  std::size_t compressed_size;
  std::size_t size;  // decompressed
};

// The digests of one page's inline scripts, in the policy's hash-source form.
struct PageScripts {
  std::string_view page;
  std::span<const std::string_view> digests;
};

struct AssetTableData {
  std::span<const AssetEntry> entries;  // sorted by key, byte order
  // "'sha256-<base64>'" of every ".js" asset, for the policy's script-src.
  std::span<const std::string_view> script_digests;
  std::span<const PageScripts> pages;  // every ".html" asset, with or without inline scripts
  std::string_view digest;             // changes whenever any key or asset does: an ETag for all
};

// Made by the build from app/src and app/vendor.json.
extern const AssetTableData embedded_asset_data;

class AssetTable {
 public:
  explicit AssetTable(AssetTableData data) : data_(data) {}

  // The table built into the program.
  static const AssetTable& embedded();

  // The entry with exactly this key (byte for byte: no case folding, no "./" or ".."), or null.
  const AssetEntry* find(std::string_view key) const;
  // The asset's bytes, decompressed now. None for a missing key, or a stream that won't decode
  // (logged: the table is broken).
  std::optional<std::string> get(std::string_view key) const;

  std::span<const AssetEntry> entries() const { return data_.entries; }
  std::span<const std::string_view> script_digests() const { return data_.script_digests; }
  // The page's inline-script digests; empty for a page without any, or for a key that is no page.
  std::span<const std::string_view> page_scripts(std::string_view page) const;
  std::string_view digest() const { return data_.digest; }

 private:
  AssetTableData data_;
};

// The content type the pages get for a key, by its extension ("text/javascript; charset=utf-8").
std::string_view content_type(std::string_view key);

// What the shell sends back for one request.
struct Served {
  std::string key;  // the asset that answered, after the fallbacks
  std::string body;
  std::string_view content_type;
};

// Answers a window's request for `path` (the URL's path, still percent-encoded): one trailing
// "/" removed, escapes decoded, the leading "/" removed, empty meaning "index.html"; then the keys
// "/"+path, "/"+path+".html", "/"+path+"/index.html" and last "/index.html", each fallback logged
// at debug level. None only when the table has no "/index.html" or an asset won't decode.
std::optional<Served> serve(const AssetTable& table, std::string_view path);

}  // namespace tbn::platform
