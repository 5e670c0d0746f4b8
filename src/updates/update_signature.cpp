/*
 * Decodes the public key and the signature file, then decides whether a download may be installed.
 * Both readers undo an outer base64 layer, split the text into lines and decode the base64 inside
 * them, checking lengths before copying into the fixed arrays. `verify_download` takes the results
 * and goes in order: key id, signature over the download, global signature over the comment, and
 * only then the version named in that comment, which means nothing until the global signature
 * holds.
 */
#include "updates/update_signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "updates/update_version.h"

namespace tbn::updates {
namespace {

// The buffer is a little larger than needed (56 characters get 45 bytes for a 42-byte key) and is
// cut to the decoded length. Line ends are skipped, as the encoded text may be wrapped. Since
// `end` is passed, libsodium can stop early and still report success, so the text counts only when
// all of it was consumed.
std::optional<std::string> from_base64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        "\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The views point into `text`, so the decoded file must outlive them. A final newline adds no
// empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies N bytes without looking at the length, so callers must have checked the size first.
template <std::size_t N>
void copy_into(std::array<unsigned char, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

constexpr std::string_view kTrusted = "trusted comment: ";

// Initialises libsodium once, at the first call; a failure is remembered and not tried again. A
// result of 1, already initialised, counts as ready.
bool ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

app::Result<PublicKey> read_public_key(std::string_view encoded) {
  const auto file = from_base64(encoded);
  if (!file) return app::Failure("the update key isn't base64");
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment: ")) return app::Failure("the update key isn't a key");
  const auto raw = from_base64(lines[1]);
  // 42 bytes are the 2-byte kind, the 8-byte key id and the 32-byte key.
  if (!raw || raw->size() != 42 || !raw->starts_with("Ed")) return app::Failure("the update key isn't an Ed25519 key");
  PublicKey key;
  copy_into(key.id, std::string_view(*raw).substr(2, 8));
  copy_into(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

app::Result<Signature> read_signature(std::string_view encoded) {
  const auto file = from_base64(encoded);
  if (!file) return app::Failure("the signature isn't base64");
  const auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment: ") || !lines[2].starts_with(kTrusted))
    return app::Failure("the signature isn't a signature file");
  const auto raw = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  // 74 bytes are the 2-byte kind, the 8-byte key id and the 64-byte signature; the global
  // signature is 64 bytes with no prefix.
  if (!raw || raw->size() != 74 || !global || global->size() != 64)
    return app::Failure("the signature isn't a signature file");
  Signature signature;
  if (raw->starts_with("ED"))
    signature.prehashed = true;
  else if (raw->starts_with("Ed"))
    signature.prehashed = false;
  else
    return app::Failure("the signature is of an unknown kind");
  copy_into(signature.id, std::string_view(*raw).substr(2, 8));
  copy_into(signature.signature, std::string_view(*raw).substr(10, 64));
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(signature.global, *global);
  return signature;
}

// Walks the tab-separated fields and takes the first that starts with "version:", so
// "timestamp:1\tversion:v1.2.0" gives "1.2.0". A field with nothing after the colon gives the same
// empty text as no field, and `verify_download` refuses both.
std::string signed_version(const Signature& signature) {
  std::string_view rest = signature.trusted_comment;
  while (true) {
    const auto tab = rest.find('\t');
    std::string_view field = rest.substr(0, tab);
    if (field.starts_with("version:")) {
      field.remove_prefix(8);
      while (field.starts_with('v')) field.remove_prefix(1);
      return std::string(field);
    }
    if (tab == std::string_view::npos) return {};
    rest.remove_prefix(tab + 1);
  }
}

app::Result<void> verify_download(const PublicKey& key, const Signature& signature, std::string_view bytes,
                                  std::string_view announced, const app::Version& running) {
  if (!ready()) return app::Failure("the signature can't be checked here");
  if (key.id != signature.id) return app::Failure("the download was signed with another key");

  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  const auto* message = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t message_length = bytes.size();
  // For the prehashed kind the signed message is the 64-byte digest, not the download; `digest` is
  // declared outside this block because `message` goes on pointing into it.
  if (signature.prehashed) {
    crypto_generichash(digest.data(), digest.size(), message, message_length, nullptr, 0);
    message = digest.data();
    message_length = digest.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_length, key.key.data()) != 0)
    return app::Failure("the download's signature doesn't match it");

  // The signature's 64 raw bytes come first and the comment follows without its "trusted comment:
  // " prefix; any other order or extra byte fails the check.
  std::string covered(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  covered += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global.data(), reinterpret_cast<const unsigned char*>(covered.data()),
                                  covered.size(), key.key.data()) != 0)
    return app::Failure("the signature's trusted comment was changed after signing");

  const std::string named = signed_version(signature);
  if (named.empty()) return app::Failure("the signature names no version");
  const auto signed_as = parse_release_version(named);
  const auto offered = parse_release_version(announced);
  // The versions are compared parsed, not as text, so a leading "v" in `announced` makes no
  // difference. Build metadata counts: "1.2.0+1" doesn't match "1.2.0".
  if (!signed_as || !offered || compare_versions(*signed_as, *offered) != std::strong_ordering::equal)
    return app::Failure("the signature is for version " + named + ", not " + std::string(announced));
  if (compare_versions(*signed_as, running) != std::strong_ordering::greater)
    return app::Failure("the signed version " + named + " isn't newer than this one");
  return {};
}

}  // namespace tbn::updates
