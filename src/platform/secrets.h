// The user's credential store. Secrets (tokens, keys) live there and nowhere else: a module that
// finds one in plain text in its own file stores it here first and removes the plain copy only once
// the store took it. There is no plain-file fallback: where no store answers, storing fails.
//
// Every call waits on the store (a D-Bus round trip), for a bounded time: call it from the blocking
// pool, never from the GUI thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

// How long the desktop's store is waited for on a call: long enough for a keyring daemon started on
// demand; a store that takes longer is taken for absent.
inline constexpr std::chrono::seconds secret_service_limit{10};

// The error of a call the store didn't answer in time.
inline constexpr std::string_view secrets_no_answer = "the credential store didn't answer in time";

// Another store whose calls are made one at a time, in order, on a thread of its own, and waited
// for at most `limit` each. A store that never answers (libsecret autolaunching a session bus that
// never comes, a keyring daemon that hangs) can't be interrupted, so the call is left to it: the
// caller fails with `secrets_no_answer`, the late answer is dropped, and until the store answers
// again every new call fails at once instead of queueing behind it.
class BoundedSecrets final : public Secrets {
 public:
  BoundedSecrets(Secrets& inner, std::chrono::steady_clock::duration limit);
  // Gives up, then waits for the call the inner store is answering: let it answer first.
  ~BoundedSecrets() override;
  BoundedSecrets(const BoundedSecrets&) = delete;
  BoundedSecrets& operator=(const BoundedSecrets&) = delete;

  std::optional<std::string> store(std::string_view key, std::string_view label,
                                   std::string_view secret) override;
  Found lookup(std::string_view key) override;
  std::optional<std::string> remove(std::string_view key) override;

  // The calls waiting now and every later one fail at once: the program is ending.
  void give_up();

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
  std::thread worker_;
};

// The Secret Service (GNOME Keyring, KWallet) of the user's session, one for the process, each call
// bounded as BoundedSecrets says.
Secrets& secret_service();
// The exit's step: nothing waits on the Secret Service any longer (BoundedSecrets::give_up).
void give_up_secret_service();

}  // namespace tbn::platform
