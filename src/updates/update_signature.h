// The release's signature: a detached signature file made with the signing tool's Ed25519 keys, and
// the public key the build carries. Both come base64-encoded whole. The signature covers the whole
// download (prehashed with BLAKE2b-512 for the "ED" kind, the bytes themselves for the legacy "Ed"),
// and a second, global signature covers that signature and the trusted comment, whose "version:"
// field names the release it was made for.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/context.h"

namespace tbn::updates {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId id{};
  std::array<unsigned char, 32> key{};
};

struct Signature {
  bool prehashed = true;
  KeyId id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<unsigned char, 64> global{};
};

// The configured key: base64 of the key file's comment line and key line.
app::Result<PublicKey> read_public_key(std::string_view encoded);
// The release answer's "signature": base64 of the signature file's four lines.
app::Result<Signature> read_signature(std::string_view encoded);

// The version the trusted comment's "version:" field names, without leading "v"; empty when none.
std::string signed_version(const Signature& signature);

// Checks the download against the key, the global signature over the trusted comment, and that the
// signed version is the announced one and newer than the running one.
app::Result<void> verify_download(const PublicKey& key, const Signature& signature, std::string_view bytes,
                                  std::string_view announced, const app::Version& running);

}  // namespace tbn::updates
