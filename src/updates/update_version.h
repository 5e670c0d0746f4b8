// Release versions as the update endpoint and the signatures give them: a semantic version with any
// leading "v" dropped, ordered by semantic-version precedence.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.h"

namespace tbn::updates {

// The version without its leading "v" characters; none when the rest isn't a semantic version
// (each pre-release and build identifier non-empty, of ASCII letters, digits and "-", numeric
// pre-release identifiers without a leading zero).
std::optional<app::Version> parse_release_version(std::string_view text);

// "0.5.2-beta.1+7"
std::string version_text(const app::Version& version);

// Major, minor and patch; then the pre-release part (none ranks above any); then the build
// metadata as the last tie-break, so that only identical versions are equal.
std::strong_ordering compare_versions(const app::Version& a, const app::Version& b);

}  // namespace tbn::updates
