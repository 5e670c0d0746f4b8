// Test programs only: sends the program's https transfers to a TLS fake on loopback and trusts
// the fake's throwaway certificate authority. The hook is a symbol that only test programs define
// (tls_client_hook.cpp, linked into them); the program itself has none, so its clients can't be
// pointed elsewhere.
#pragma once

#include <cstdint>
#include <string>

namespace tbn::testing {

// Every transfer to port 443, whatever the host, connects to 127.0.0.1:`port` instead (the host
// name still goes in the TLS handshake and is checked against the certificate).
void route_tls_to(std::uint16_t port, const std::string& authority_pem);
void stop_routing_tls();

}  // namespace tbn::testing
