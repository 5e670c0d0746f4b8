// The user's credential store. Secrets (tokens, keys) live there and nowhere else: a module that
// finds one in plain text in its own file stores it here first and removes the plain copy only once
// the store took it. There is no plain-file fallback: where no store answers, storing fails.
//
// Every call waits on the store (a D-Bus round trip): call it from the blocking pool, or from the
// GUI thread only where the secret is known not to have changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tbn::platform {

class Secrets {
 public:
  struct Found {
    std::optional<std::string> secret;  // none when the store holds nothing under the key
    std::optional<std::string> error;   // the store couldn't be asked
  };

  virtual ~Secrets() = default;
  // Keeps `secret` under the program's `key`, replacing what was there; `label` is what the
  // user's keyring manager shows. Gives the error's text, or nothing once the store holds it.
  virtual std::optional<std::string> store(std::string_view key, std::string_view label,
                                           std::string_view secret) = 0;
  virtual Found lookup(std::string_view key) = 0;
  // Gives the error's text, or nothing once no secret is kept under the key.
  virtual std::optional<std::string> remove(std::string_view key) = 0;
};

// The Secret Service (GNOME Keyring, KWallet) of the user's session, one for the process.
Secrets& secret_service();

}  // namespace tbn::platform
