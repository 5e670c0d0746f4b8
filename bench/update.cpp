// A 100 MB release: checking its signature (BLAKE2b-512 over the whole download, then Ed25519 and
// the global signature), held to 400 ms; and the download held in memory piece by piece as the
// answer announced it, its peak resident memory held to 1.3 times the download's size.
#include "updates/update.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "platform/headless_shell.h"
#include "support/resident.h"
#include "updates/update_signature.h"

namespace {

using namespace tbn;
constexpr std::size_t kSize = 100 * 1000 * 1000;

std::string download_bytes() {
  std::string bytes(kSize, '\0');
  randombytes_buf_deterministic(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                                std::array<unsigned char, randombytes_SEEDBYTES>{7}.data());
  return bytes;
}

// A key and the signature of `bytes` as the signing tool makes them ("ED", prehashed).
std::pair<updates::PublicKey, updates::Signature> signed_by_a_key(std::string_view bytes) {
  unsigned char secret[crypto_sign_SECRETKEYBYTES];
  updates::PublicKey key;
  crypto_sign_keypair(key.key.data(), secret);
  key.id = {1, 2, 3, 4, 5, 6, 7, 8};
  updates::Signature signature;
  signature.id = key.id;
  unsigned char digest[crypto_generichash_BYTES_MAX];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()),
                     bytes.size(), nullptr, 0);
  crypto_sign_detached(signature.signature.data(), nullptr, digest, sizeof digest, secret);
  signature.trusted_comment = "timestamp:1700000000\tversion:0.5.2";
  std::string covered(reinterpret_cast<const char*>(signature.signature.data()), 64);
  covered += signature.trusted_comment;
  crypto_sign_detached(signature.global.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(covered.data()), covered.size(), secret);
  return {key, signature};
}

void BM_Verify100MBDownload(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("libsodium");
  const std::string bytes = download_bytes();
  const auto [key, signature] = signed_by_a_key(bytes);
  const app::Version running{0, 5, 1, "", ""};
  for (auto _ : state) {
    const auto verified = updates::verify_download(key, signature, bytes, "0.5.2", running);
    if (!verified.ok()) state.SkipWithError(verified.sentence().c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Verify100MBDownload)->Unit(benchmark::kMillisecond);

void BM_Hold100MBDownload(benchmark::State& state) {
  platform::HeadlessShell shell;
  Runtime runtime{1, 1};
  FakeClock clock;
  app::App app{shell, runtime, clock};
  app.manage<state::Store>();
  // What the network hands over: libcurl's pieces of 16 KiB.
  const std::string piece(16 * 1024, 'x');
  long peak_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const long idle = bench::idle_kib();
    state.ResumeTiming();
    updates::DownloadSink sink(app);
    for (std::size_t have = 0; have < kSize; have += piece.size()) {
      const std::size_t n = std::min(piece.size(), kSize - have);
      sink.take(std::string_view(piece).substr(0, n), kSize);
    }
    benchmark::DoNotOptimize(sink.bytes.data());
    state.PauseTiming();
    peak_kib = std::max(peak_kib, bench::status_kib("VmHWM:") - idle);
    state.ResumeTiming();
  }
  state.counters["peak / download"] = static_cast<double>(peak_kib) * 1024 / kSize;
}
BENCHMARK(BM_Hold100MBDownload)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
