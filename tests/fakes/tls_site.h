// The fake site over TLS, for clients that only speak https: a throwaway certificate authority and
// a certificate for the given host names (wildcards allowed) are made when it starts. A client
// trusts the authority through the test-only hook of tls_client_hook.h.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fake_site.h"

namespace tbn::testing {

namespace tls_detail {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

inline void add_extension(X509* cert, X509V3_CTX* context, int nid, const std::string& value) {
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
  if (extension == nullptr) throw std::runtime_error("certificate extension " + value);
  // X509_add_ext() appends a copy, so the extension made here still has to be freed.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key`, signed by the issuer (itself when there is none).
inline Cert make_certificate(EVP_PKEY* key, const std::string& name, long serial, X509* issuer,
                             EVP_PKEY* issuer_key, const std::vector<std::string>& hosts) {
  Cert cert(X509_new());
  // Versions count from 0, so 2 means X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour back keeps a slightly slow clock from finding the certificate not yet valid;
  // it lasts a week from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name.c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The authority is its own issuer. The public key must be set by now, because the subject key
  // identifier added next is a hash of it.
  X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  add_extension(cert.get(), &context, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(cert.get(), &context, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), &context, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    std::string names;
    // Hosts a.test and *.b.test give "DNS:a.test,DNS:*.b.test".
    for (const std::string& host : hosts) names += (names.empty() ? "DNS:" : ",DNS:") + host;
    add_extension(cert.get(), &context, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), &context, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(cert.get(), &context, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), &context, NID_subject_alt_name, names);
    // Taken from the issuer's subject key identifier, so the authority must already carry that
    // extension.
    add_extension(cert.get(), &context, NID_authority_key_identifier, "keyid:always");
  }
  // The signature covers the fields and extensions above, so it has to come last; a later change
  // would invalidate it.
  if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) throw std::runtime_error("certificate signing");
  return cert;
}

// The server's context with its certificate, and the authority's certificate as PEM.
class Context {
 public:
  // Makes the self-signed authority first, then the server certificate signed with its key. The
  // authority's private key is freed when the constructor ends, so no further certificates can be
  // issued. hosts needs at least one name: the first becomes the common name, and at(0) throws on
  // an empty list.
  explicit Context(const std::vector<std::string>& hosts) {
    // A client that hangs up mid-answer must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    const Key authority_key(EVP_EC_gen("P-256"));
    const Key server_key(EVP_EC_gen("P-256"));
    if (!authority_key || !server_key) throw std::runtime_error("key generation");
    const Cert authority =
        make_certificate(authority_key.get(), "Throwaway test authority", 1, nullptr, authority_key.get(), {});
    const Cert server =
        make_certificate(server_key.get(), hosts.at(0), 2, authority.get(), authority_key.get(), hosts);
    BIO* pem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(pem, authority.get());
    char* data = nullptr;
    const long size = BIO_get_mem_data(pem, &data);
    // data points into the BIO's own memory, so the text is copied out before BIO_free().
    authority_pem_.assign(data, static_cast<std::size_t>(size));
    BIO_free(pem);
    context_ = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to the certificate and key, so the smart pointers here
    // can release theirs.
    if (context_ == nullptr || SSL_CTX_use_certificate(context_, server.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context_, server_key.get()) != 1)
      throw std::runtime_error("TLS server context");
  }
  ~Context() { SSL_CTX_free(context_); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

 protected:
  SSL_CTX* context_ = nullptr;
  std::string authority_pem_;
};

// The server end of one TLS connection. SSL_set_fd() doesn't take ownership of the descriptor, so
// destroying the channel leaves the socket open for its owner to close.
class Channel final : public FakeSite::Channel {
 public:
  Channel(SSL_CTX* context, int fd) : ssl_(SSL_new(context)) { SSL_set_fd(ssl_, fd); }
  ~Channel() override { SSL_free(ssl_); }
  bool handshake() { return SSL_accept(ssl_) == 1; }
  // OpenSSL takes the size as an int, so it must fit in one. A result of 0 or less means that no
  // data was read.
  long read(char* data, std::size_t size) override { return SSL_read(ssl_, data, static_cast<int>(size)); }
  long write(const char* data, std::size_t size) override {
    return SSL_write(ssl_, data, static_cast<int>(size));
  }

 private:
  SSL* ssl_;
};

}  // namespace tls_detail

// Context must stay the first base: context_ is then ready when the lambda captures it for
// FakeSite, and is freed only after the FakeSite base is destroyed.
class TlsFakeSite : private tls_detail::Context, public FakeSite {
 public:
  explicit TlsFakeSite(const std::vector<std::string>& hosts)
      : tls_detail::Context(hosts), FakeSite([context = context_](int fd) -> std::unique_ptr<FakeSite::Channel> {
          auto channel = std::make_unique<tls_detail::Channel>(context, fd);
          // A failed handshake frees the channel and hands back null in its place.
          if (!channel->handshake()) return nullptr;
          return channel;
        }) {}

  // The authority's certificate, PEM-encoded, for the client to trust.
  const std::string& authority_pem() const { return authority_pem_; }
};

}  // namespace tbn::testing
