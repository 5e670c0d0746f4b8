// A credential store that keeps nothing and finds nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/secrets.h"

namespace tbn::testing {

class NoSecrets final : public platform::Secrets {
 public:
  std::optional<std::string> store(std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }
  Found lookup(std::string_view) override { return {}; }
  std::optional<std::string> remove(std::string_view) override { return std::nullopt; }
};

}  // namespace tbn::testing
