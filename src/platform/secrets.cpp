#include "platform/secrets.h"

#include <libsecret/secret.h>
#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "build_settings.h"

namespace tbn::platform {
namespace {

using Clock = std::chrono::steady_clock;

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

// One call handed to the worker. Its answer is written by the worker before `done` is set under the
// queue's lock, and read by the caller only after it saw `done` there.
struct Call {
  std::function<void(Secrets&)> run;
  bool done = false;
  bool dropped = false;  // the caller left before the worker took it
};

}  // namespace

struct BoundedSecrets::Queue {
  Queue(Secrets& store, Clock::duration wait) : inner(store), limit(wait) {}

  Secrets& inner;
  const Clock::duration limit;
  std::mutex mutex;
  std::condition_variable waiting_call;
  std::condition_variable answered;
  std::deque<std::shared_ptr<Call>> calls;
  // A call ran out of time and the store hasn't answered since.
  bool overdue = false;
  bool given_up = false;
  bool ended = false;

  void serve() {
    for (;;) {
      std::unique_lock lock(mutex);
      waiting_call.wait(lock, [this] { return ended || !calls.empty(); });
      if (ended) return;
      std::shared_ptr<Call> call = std::move(calls.front());
      calls.pop_front();
      if (call->dropped) continue;
      lock.unlock();
      call->run(inner);
      lock.lock();
      overdue = false;
      call->done = true;
      answered.notify_all();
    }
  }

  // The answer, or none when the store didn't give it in time.
  template <class R>
  std::optional<R> ask(std::function<R(Secrets&)> work) {
    auto answer = std::make_shared<std::optional<R>>();
    auto call = std::make_shared<Call>();
    call->run = [answer, work = std::move(work)](Secrets& store) { *answer = work(store); };
    std::unique_lock lock(mutex);
    if (given_up || overdue) return std::nullopt;
    calls.push_back(call);
    waiting_call.notify_one();
    answered.wait_for(lock, limit, [&] { return call->done || given_up; });
    if (!call->done) {
      call->dropped = true;
      overdue = true;
      return std::nullopt;
    }
    return std::move(*answer);
  }
};

BoundedSecrets::BoundedSecrets(Secrets& inner, Clock::duration limit)
    : queue_(std::make_shared<Queue>(inner, limit)), worker_([queue = queue_] {
        pthread_setname_np(pthread_self(), "secrets");
        queue->serve();
      }) {}

BoundedSecrets::~BoundedSecrets() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->given_up = true;
    queue_->ended = true;
  }
  queue_->waiting_call.notify_all();
  queue_->answered.notify_all();
  worker_.join();
}

void BoundedSecrets::give_up() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->given_up = true;
  }
  queue_->answered.notify_all();
}

std::optional<std::string> BoundedSecrets::store(std::string_view key, std::string_view label,
                                                 std::string_view secret) {
  auto answer = queue_->ask<std::optional<std::string>>(
      [k = std::string(key), l = std::string(label), s = std::string(secret)](Secrets& inner) {
        return inner.store(k, l, s);
      });
  return answer ? std::move(*answer) : std::string(secrets_no_answer);
}

Secrets::Found BoundedSecrets::lookup(std::string_view key) {
  auto answer = queue_->ask<Found>([k = std::string(key)](Secrets& inner) { return inner.lookup(k); });
  return answer ? std::move(*answer) : Found{std::nullopt, std::string(secrets_no_answer)};
}

std::optional<std::string> BoundedSecrets::remove(std::string_view key) {
  auto answer = queue_->ask<std::optional<std::string>>(
      [k = std::string(key)](Secrets& inner) { return inner.remove(k); });
  return answer ? std::move(*answer) : std::string(secrets_no_answer);
}

namespace {

// GLib deadlocks when one thread registers a type with interfaces (GDBusConnection, on its first
// use) while another, inside a class's set-up, waits for that type: the GUI thread's first settings
// lookup against the worker's first SecretService. The classes the worker uses are made here, before
// it starts.
void make_secret_classes() {
  for (GType type : {G_TYPE_DBUS_CONNECTION, SECRET_TYPE_SERVICE, SECRET_TYPE_COLLECTION, SECRET_TYPE_ITEM}) {
    g_type_class_unref(g_type_class_ref(type));
  }
}

// Never destroyed: a call the store never answers keeps its thread until the process ends.
BoundedSecrets& bounded_secret_service() {
  static BoundedSecrets* const service = [] {
    make_secret_classes();
    return new BoundedSecrets(*new SecretService, secret_service_limit);
  }();
  return *service;
}

}  // namespace

Secrets& secret_service() {
  return bounded_secret_service();
}

void give_up_secret_service() {
  bounded_secret_service().give_up();
}

}  // namespace tbn::platform
