// The credential store layer against a real Secret Service (a throwaway GNOME keyring on a private
// session bus, set up by the test's CTest wrapper).
#include "platform/secrets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/keyring.h"

namespace tbn::platform {
namespace {

// What the desktop's own tool finds under the key.
std::string looked_up_by_secret_tool(const std::string& key) {
  return tbn::testing::keyring_secret(key);
}

TEST(SecretService, StoresFindsReplacesAndRemovesASecret) {
  Secrets& store = secret_service();
  const std::string key = "test-" + std::to_string(::getpid());
  const std::string other = key + "-other";

  Secrets::Found none = store.lookup(key);
  EXPECT_FALSE(none.error.has_value()) << *none.error;
  EXPECT_FALSE(none.secret.has_value());

  EXPECT_EQ(store.store(key, "Tailbeacon test", "first secret"), std::nullopt);
  EXPECT_EQ(store.store(other, "Tailbeacon test", "another"), std::nullopt);
  EXPECT_EQ(store.lookup(key).secret, "first secret");
  EXPECT_EQ(looked_up_by_secret_tool(key), "first secret");

  EXPECT_EQ(store.store(key, "Tailbeacon test", "second secret"), std::nullopt);
  EXPECT_EQ(store.lookup(key).secret, "second secret");
  EXPECT_EQ(store.lookup(other).secret, "another");

  EXPECT_EQ(store.remove(key), std::nullopt);
  EXPECT_FALSE(store.lookup(key).secret.has_value());
  EXPECT_EQ(store.lookup(other).secret, "another");
  EXPECT_EQ(store.remove(key), std::nullopt) << "removing what isn't there is no failure";
  store.remove(other);
}

}  // namespace
}  // namespace tbn::platform
