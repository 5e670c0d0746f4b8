#include "platform/secrets.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "build_settings.h"

namespace tbn::platform {
namespace {

// The program's items: the schema is named after the application, each item has one attribute.
const SecretSchema* schema() {
  static const std::string name = std::string(build::app_id) + ".Secret";
  static const SecretSchema made = [] {
    SecretSchema s{};
    s.name = name.c_str();
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &made;
}

std::string take_message(GError* error) {
  std::string text = error->message != nullptr ? error->message : "the credential store failed";
  g_error_free(error);
  return text;
}

class SecretService final : public Secrets {
 public:
  std::optional<std::string> store(std::string_view key, std::string_view label,
                                   std::string_view secret) override {
    const std::string k(key), l(label), s(secret);
    GError* error = nullptr;
    if (secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, l.c_str(), s.c_str(), nullptr, &error,
                                   "key", k.c_str(), nullptr))
      return std::nullopt;
    return error != nullptr ? take_message(error) : std::string("the credential store refused the secret");
  }

  Found lookup(std::string_view key) override {
    const std::string k(key);
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "key", k.c_str(), nullptr);
    if (error != nullptr) return {std::nullopt, take_message(error)};
    if (found == nullptr) return {};
    Found out{std::string(found), std::nullopt};
    secret_password_free(found);
    return out;
  }

  std::optional<std::string> remove(std::string_view key) override {
    const std::string k(key);
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "key", k.c_str(), nullptr);
    if (error != nullptr) return take_message(error);
    return std::nullopt;
  }
};

}  // namespace

Secrets& secret_service() {
  static SecretService service;
  return service;
}

}  // namespace tbn::platform
