/*
 * Loads a signing key and its certificate through OpenSSL, from PEM files or a PKCS#12 file, and
 * offers the key as a callback that signs digests. Both loaders end with the same three parts: the
 * shared key, the certificate as DER, and the other certificates as its chain. A password is
 * requested only when the key material turns out to need one. OpenSSL objects are put under owning
 * handles so that a later exception releases them.
 */
#include "cli/software_key.hpp"

#include "exceptions/sig_card_exception.hpp"
#include "models/qes_certificate_from_der.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velmora::cli {
namespace {

// Reports the oldest queued error and empties the rest of the queue, so a later failure does not
// pick up a message left over from this one.
std::string openSslError() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "unknown OpenSSL error";
  char text[256];
  ERR_error_string_n(code, text, sizeof(text));
  ERR_clear_error();
  return text;
}

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + path);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // tellg gives -1 when the size cannot be found; that and an empty file both yield an empty
  // buffer, which the parsers then reject.
  Bytes bytes(static_cast<std::size_t>(size > 0 ? size : 0));
  if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    throw std::runtime_error("cannot read " + path);
  }
  return bytes;
}

// Travels through OpenSSL as a plain pointer. The source is borrowed and must outlive the PEM
// read; asked lets fromPem suggest a wrong password only if one was actually requested.
struct PasswordContext {
  const PasswordSource* source;
  bool asked = false;
  std::exception_ptr failure;  // exceptions must not cross OpenSSL's C frames
};

// OpenSSL asks for the pass phrase only when the key is encrypted.
int passwordCallback(char* buffer, int size, int, void* user) {
  auto* context = static_cast<PasswordContext*>(user);
  if (context->source == nullptr || !*context->source) return -1;
  context->asked = true;
  try {
    std::string password = (*context->source)();
    // A password that does not fit is refused, not cut short: a truncated one would only look like
    // a wrong password.
    if (password.size() >= static_cast<std::size_t>(size)) return -1;
    std::copy(password.begin(), password.end(), buffer);
    const int length = static_cast<int>(password.size());
    // OpenSSL has its copy in the buffer by now, so the local one is wiped before its memory is
    // released.
    OPENSSL_cleanse(password.data(), password.size());
    return length;
  } catch (...) {
    context->failure = std::current_exception();
    return -1;
  }
}

// Given a null pointer, i2d_X509 allocates the output itself; it is copied into Bytes and released
// with OpenSSL's own function.
Bytes derOf(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(certificate, &der);
  if (length <= 0 || der == nullptr) throw std::runtime_error("Cannot encode a certificate");
  Bytes bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

}  // namespace

SoftwareKey SoftwareKey::fromPem(const std::string& keyPath, const std::string& certificatePath,
                                 const PasswordSource& password) {
  const Bytes keyFile = readFile(keyPath);
  // The BIO reads straight from keyFile without copying, so the buffer has to stay alive and
  // unchanged for as long as the BIO is used.
  UniqueHandle<BIO> keyBio(BIO_new_mem_buf(keyFile.data(), static_cast<int>(keyFile.size())));
  PasswordContext context{&password, false, nullptr};
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio.get(), nullptr, &passwordCallback, &context);
  // Looked at before the null key, so the user sees why the password could not be obtained and not
  // a generic read error.
  if (context.failure) std::rethrow_exception(context.failure);
  if (key == nullptr) {
    throw std::runtime_error("Cannot read the private key in " + keyPath +
                             (context.asked ? " (wrong password?)" : "") + ": " + openSslError());
  }
  std::shared_ptr<EVP_PKEY> owned(key, EVP_PKEY_free);

  const Bytes certificateFile = readFile(certificatePath);
  UniqueHandle<BIO> certBio(
      BIO_new_mem_buf(certificateFile.data(), static_cast<int>(certificateFile.size())));
  // PEM is tried first; a file without a PEM certificate is then parsed as DER from its first
  // byte.
  UniqueHandle<X509> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  if (!cert) {
    const unsigned char* cursor = certificateFile.data();
    cert.reset(d2i_X509(nullptr, &cursor, static_cast<long>(certificateFile.size())));
  }
  if (!cert) throw std::runtime_error("Cannot read the certificate in " + certificatePath);
  // Catches a mixed-up pair at load time, before any document is signed with it.
  if (X509_check_private_key(cert.get(), key) != 1) {
    throw std::runtime_error("The private key does not belong to the certificate");
  }
  Bytes certificateDer = derOf(cert.get());
  // What follows the certificate in a PEM file is its chain; the end of the
  // file (or anything that is not a certificate) ends it.
  std::vector<Bytes> chain;
  // The BIO still stands just behind the first certificate, so the loop continues from there. A
  // repeated copy of the signing certificate is left out of the chain.
  while (UniqueHandle<X509> more{PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr)}) {
    Bytes der = derOf(more.get());
    if (der != certificateDer) chain.push_back(std::move(der));
  }
  ERR_clear_error();  // the read past the last certificate leaves an error queued
  return SoftwareKey(std::move(owned), std::move(certificateDer), std::move(chain));
}

SoftwareKey SoftwareKey::fromPkcs12(const std::string& path, const PasswordSource& password) {
  const Bytes file = readFile(path);
  const unsigned char* cursor = file.data();
  UniqueHandle<PKCS12> p12(d2i_PKCS12(nullptr, &cursor, static_cast<long>(file.size())));
  if (!p12) throw std::runtime_error("Not a PKCS#12 file: " + path);
  std::string secret;
  // "No password" can be encoded in a PKCS#12 file as an empty string or as none at all, and the
  // MAC differs between the two, so both are tried before the user is asked.
  if (PKCS12_verify_mac(p12.get(), "", 0) != 1 && PKCS12_verify_mac(p12.get(), nullptr, 0) != 1) {
    if (!password) throw std::runtime_error("The PKCS#12 file needs a password");
    secret = password();
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* others = nullptr;
  if (PKCS12_parse(p12.get(), secret.c_str(), &key, &cert, &others) != 1) {
    OPENSSL_cleanse(secret.data(), secret.size());
    throw std::runtime_error("Cannot open " + path + " (wrong password?)");
  }
  OPENSSL_cleanse(secret.data(), secret.size());
  // PKCS12_parse hands over ownership of all three results, so they are wrapped before anything
  // below can throw.
  std::shared_ptr<EVP_PKEY> owned(key, EVP_PKEY_free);
  UniqueHandle<X509> ownedCert(cert);
  UniqueX509Stack ownedOthers(others);
  // Parsing can succeed for a file that lacks a key or a certificate, so both pointers are
  // checked.
  if (!ownedCert || !owned) throw std::runtime_error(path + " holds no key and certificate");
  Bytes certificateDer = derOf(ownedCert.get());
  std::vector<Bytes> chain;
  // The stack is null when the file holds no further certificates. Its elements stay owned by the
  // stack; derOf copies their encoding.
  for (int i = 0; ownedOthers && i < sk_X509_num(ownedOthers.get()); ++i) {
    Bytes der = derOf(sk_X509_value(ownedOthers.get(), i));
    if (der != certificateDer) chain.push_back(std::move(der));
  }
  return SoftwareKey(std::move(owned), std::move(certificateDer), std::move(chain));
}

sigcard::QesCertificate SoftwareKey::certificate() const {
  return sigcard::qesCertificateFromDer(certificateDer_);
}

sigcard::SigningCallback SoftwareKey::signingCallback() const {
  // The callback holds its own share of the key and not a pointer to this object, so it may
  // outlive the SoftwareKey.
  std::shared_ptr<EVP_PKEY> key = key_;
  // Expects a finished SHA-256 digest of 32 bytes: EVP_PKEY_sign does not hash its input. The
  // other two arguments are not used with a software key.
  return [key](const Bytes& digest, const Bytes&, const std::optional<std::string>&) {
    UniqueHandle<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1) {
      throw sigcard::SigCardException("Cannot use the signing key: " + openSslError());
    }
    // Padding is an RSA setting; an elliptic curve key would reject the call.
    if (EVP_PKEY_base_id(key.get()) == EVP_PKEY_RSA &&
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
      throw sigcard::SigCardException("Cannot set RSA padding: " + openSslError());
    }
    std::size_t length = 0;
    // With a null output this only asks for the largest possible signature size.
    if (EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) != 1) {
      throw sigcard::SigCardException("Signing failed: " + openSslError());
    }
    Bytes signature(length);
    if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size()) != 1) {
      throw sigcard::SigCardException("Signing failed: " + openSslError());
    }
    // The second call sets the true length. An ECDSA signature varies in size: for P-256 the
    // buffer may be 72 bytes and the signature 70, and the spare bytes must not remain.
    signature.resize(length);
    return signature;
  };
}

}  // namespace velmora::cli
