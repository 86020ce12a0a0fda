// ltv-bench PDF KEY CERT [CHAIN]: signs PDF to the highest level the configured
// trust services allow and prints the engine's wall time, the part of it spent
// in HTTP exchanges, and the process's peak memory. CHAIN (PEM certificates)
// is what a PKCS#12 would bring along with the key: candidate issuers.

#include "devlog/dev_log.hpp"
#include "engine/pdf_signer.hpp"
#include "engine/qes_icon.hpp"
#include "http/http_client.hpp"
#include "models/qes_certificate_from_der.hpp"

#include <openssl/pem.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: ltv-bench PDF KEY.pem CERT.pem [CHAIN.pem]\n";
    return 2;
  }
  devlog::setStderrEnabled(false);
  std::ifstream in(argv[1], std::ios::binary);
  const Bytes pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FILE* keyFile = std::fopen(argv[2], "r");
  FILE* certFile = std::fopen(argv[3], "r");
  if (keyFile == nullptr || certFile == nullptr) return 2;
  EVP_PKEY* key = PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr);
  X509* cert = PEM_read_X509(certFile, nullptr, nullptr, nullptr);
  std::fclose(keyFile);
  std::fclose(certFile);
  if (key == nullptr || cert == nullptr) return 2;
  // With a null pointer passed in, i2d_X509 allocates the buffer itself. The bytes are copied into
  // certificateDer before OPENSSL_free releases it.
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  const Bytes certificateDer(der, der + length);
  OPENSSL_free(der);
  X509_free(cert);

  // Stands in for the token: signs a finished SHA-256 digest with the key from the file. The
  // lambda holds only the raw pointer, so the key must outlive every call the engine makes.
  const auto signData = [key](const Bytes& digest, const Bytes&,
                              const std::optional<std::string>&) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_sign_init(ctx);
    // EVP_PKEY_sign does not hash its input; naming the digest here lets an RSA signature record
    // which hash was used.
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
    std::size_t size = 0;
    // The call without a buffer only asks for the largest possible size. The second call sets the
    // real one, which can be smaller: a P-256 ECDSA signature may take 70 of 72 bytes, hence the
    // resize.
    EVP_PKEY_sign(ctx, nullptr, &size, digest.data(), digest.size());
    Bytes signature(size);
    EVP_PKEY_sign(ctx, signature.data(), &size, digest.data(), digest.size());
    EVP_PKEY_CTX_free(ctx);
    signature.resize(size);
    return signature;
  };

  const sigcard::SigningConfig config(sigcard::qesCertificateFromDer(certificateDer),
                                      sigcard::qesIconPng());
  sigcard::EngineOptions options;
  // Held by shared pointer, so the issuers added below reach the engine through the same cache
  // object.
  options.fetchCache = std::make_shared<sigcard::TrustFetchCache>();
  if (argc == 5) {
    FILE* chainFile = std::fopen(argv[4], "r");
    if (chainFile == nullptr) return 2;
    std::vector<Bytes> chain;
    // A null result, as at the end of the file, ends the loop; a file without certificates gives
    // an empty list.
    while (X509* member = PEM_read_X509(chainFile, nullptr, nullptr, nullptr)) {
      unsigned char* memberDer = nullptr;
      const int memberLength = i2d_X509(member, &memberDer);
      chain.emplace_back(memberDer, memberDer + memberLength);
      OPENSSL_free(memberDer);
      X509_free(member);
    }
    std::fclose(chainFile);
    options.fetchCache->addCandidateIssuers(chain);
  }

  // The clock starts once the files are parsed and stops after dispose, so the engine's
  // construction and teardown count but reading the input does not.
  const auto started = std::chrono::steady_clock::now();
  sigcard::DirEzezoz engine(std::make_unique<sigcard::CertificateChainBuilder>(), options);
  const auto result = engine.sign(config, pdf, signData);
  engine.dispose();
  const auto wall = std::chrono::steady_clock::now() - started;
  // Freed only now, because signData used it during the signing.
  EVP_PKEY_free(key);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double wallSeconds = std::chrono::duration<double>(wall).count();
  const double networkSeconds = std::chrono::duration<double>(http::totalExchangeTime()).count();
  // Linux gives ru_maxrss in kilobytes, so 204800 prints as 200.0 MB. A wall time of 2.5 s with
  // 1.8 s of exchanges leaves 0.7 s without network.
  std::printf(
      "level %s  engine %.3f s  network %.3f s  engine without network %.3f s  peak %.1f MB\n",
      result.success() ? std::string(sigcard::label(result.level())).c_str() : "FAILED",
      wallSeconds, networkSeconds, wallSeconds - networkSeconds,
      static_cast<double>(usage.ru_maxrss) / 1024.0);
  // A failed signing still prints its timings and exits with 1; 2 is kept for wrong arguments and
  // unreadable key or certificate files.
  return result.success() ? 0 : 1;
}
