/*
 * Parses, prints and orders release versions for the endpoint's answer and for the signature
 * check. `app::parse_version` does the splitting, and the identifiers of the pre-release and build
 * parts are then checked here, which the ordering relies on when it compares numeric pre-release
 * identifiers by length.
 */
#include "updates/update_version.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace tbn::updates {
namespace {

// Empty pieces are kept, so "a..b" gives three and empty text gives one empty piece. `well_formed`
// needs that to refuse stray dots.
std::vector<std::string_view> identifiers(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const auto dot = text.find('.', start);
    out.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

bool numeric(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool well_formed(std::string_view text, bool pre_release) {
  for (std::string_view id : identifiers(text)) {
    if (id.empty()) return false;
    const bool allowed = std::all_of(id.begin(), id.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
    // Only the pre-release part bars leading zeros: "1.0.0-rc.01" is refused, while "1.0.0-rc.0"
    // and "1.0.0+01" pass.
    if (!allowed || (pre_release && numeric(id) && id.size() > 1 && id[0] == '0')) return false;
  }
  return true;
}

// Numeric identifiers rank below alphanumeric ones and compare by value (no leading zeros, so by
// length first); a shorter list that begins the longer one ranks below it.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const auto left = identifiers(a);
  const auto right = identifiers(b);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    const bool ln = numeric(left[i]);
    const bool rn = numeric(right[i]);
    if (ln != rn) return ln ? std::strong_ordering::less : std::strong_ordering::greater;
    // Two numbers of unequal length are settled here, so "beta.2" ranks below "beta.10"; compared
    // as text, "2" would come out higher.
    if (ln && left[i].size() != right[i].size()) return left[i].size() <=> right[i].size();
    if (auto c = left[i].compare(right[i]); c != 0) return c <=> 0;
  }
  return left.size() <=> right.size();
}

}  // namespace

// Drops every leading "v", so "vv1.2.3" reads as 1.2.3; a capital "V" is left for the parser to
// judge.
std::optional<app::Version> parse_release_version(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  auto version = app::parse_version(text);
  if (!version) return std::nullopt;
  if (!version->pre_release.empty() && !well_formed(version->pre_release, true)) return std::nullopt;
  if (!version->build.empty() && !well_formed(version->build, false)) return std::nullopt;
  return version;
}

std::string version_text(const app::Version& v) {
  std::string text = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) text += "-" + v.pre_release;
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

// From low to high: 1.2.0-beta.2, 1.2.0-beta.10, 1.2.0, 1.2.0+1. Build metadata takes part, unlike
// in semantic-version precedence, so a release that differs only there can still count as newer.
std::strong_ordering compare_versions(const app::Version& a, const app::Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Two empty parts come out equal, as each splits into one empty identifier, and the build
  // metadata then decides.
  if (auto c = compare_identifiers(a.pre_release, b.pre_release); c != 0) return c;
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.build.empty() ? std::strong_ordering::equal : compare_identifiers(a.build, b.build);
}

}  // namespace tbn::updates
