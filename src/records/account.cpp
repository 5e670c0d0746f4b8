#include "records/account.h"

#include <string>

namespace tbn::account {

Account Account::from_json(const nlohmann::ordered_json& value) {
  // The record encoding also reads a record from an array of its members; the site's is an object.
  if (!value.is_object())
    throw rec::Error("invalid type: " + std::string(value.type_name()) + ", expected an account");
  return rec::read_value<Account>(value, kStrict);
}

}  // namespace tbn::account
