#pragma once

// Independent checks of a signed PDF: qpdf, poppler's pdfsig and pdftoppm,
// and the openssl command, run on files in a temporary directory.

#include "bytes/bytes.hpp"

#include <array>
#include <string>
#include <vector>

namespace velmora::testing {

struct ExtractedSignature {
  std::string subFilter;
  std::array<std::size_t, 4> byteRange{};
  Bytes cms;  // the DER inside /Contents, without the zero padding
  Bytes signedContent() const;
  const Bytes* document = nullptr;
};

// Every signature dictionary of the file's form, in field order.
std::vector<ExtractedSignature> extractSignatures(const Bytes& pdf);

// "qpdf --check" passes.
bool qpdfCheckPasses(const Bytes& pdf, std::string* output = nullptr);
// What "qpdf --check" finds, opening a protected file with `password`.
enum class QpdfCheck { passes, warnings, errors };
QpdfCheck qpdfCheck(const Bytes& pdf, std::string* output = nullptr,
                    const std::string& password = "");
// The number of signatures pdfsig reports as "Signature is Valid." and in all.
struct PdfsigReport {
  int valid = 0;
  int total = 0;
  std::string output;
  // What pdfsig says of the signature in the field named `field` (its
  // "Signature Validation" line, "" when the field is not listed).
  std::string validationOf(const std::string& field) const;
};
struct PdfsigOptions {
  std::string password;  // the user password of a protected file
  // Off: the signatures alone, no certificate is checked and so nothing is
  // asked of the certificates' online services (real files name real ones).
  bool checkCertificates = true;
};
PdfsigReport runPdfsig(const Bytes& pdf, const PdfsigOptions& options = {});
// openssl cms -verify (signature and message digest; no trust decision).
bool opensslVerifiesCms(const ExtractedSignature& signature, std::string* output = nullptr);
// The Document Security Store the catalog links to, as the object model sees it.
struct DssSummary {
  bool linked = false;
  std::vector<Bytes> certs;
  std::vector<Bytes> ocsps;
  std::vector<Bytes> crls;
  std::vector<std::string> vriKeys;  // without the leading slash
};
DssSummary readDss(const Bytes& pdf);

// openssl ts -verify of a DER TimeStampToken over `data` (or, when `isDigest`,
// over that SHA-256 digest) against the CA certificate in PEM at `caPemPath`.
bool opensslVerifiesTimestamp(BytesView token, BytesView data, bool isDigest,
                              const std::string& caPem, std::string* output = nullptr);

// openssl ocsp -verify of a DER OCSPResponse: its signer chains to a CA of
// `caPem`, with intermediates from `otherPem`.
bool opensslVerifiesOcsp(BytesView response, const std::string& caPem, const std::string& otherPem,
                         std::string* output = nullptr);
// What openssl ocsp says of `certPem` in `response` ("good", "revoked",
// "unknown"), after verifying the response as above; "" when it does not verify
// or does not speak of the certificate.
std::string opensslOcspStatus(BytesView response, const std::string& certPem,
                              const std::string& issuerPem, const std::string& caPem,
                              const std::string& otherPem, std::string* output = nullptr);
// openssl crl -verify of a DER CRL against the issuer certificates in `issuersPem`.
bool opensslVerifiesCrl(BytesView crl, const std::string& issuersPem,
                        std::string* output = nullptr);

// The catalog's entry `key` as QPDF writes it ("" when absent).
std::string catalogEntry(const Bytes& pdf, const std::string& key);

// The non-empty lines pdftotext reads from the file (every page, layout kept).
std::vector<std::string> pdftotextLines(const Bytes& pdf);

// Pixels darker than light grey inside a rectangle of the rendered page
// (72 dpi, so points are pixels; the page as displayed, rotation applied).
int inkPixels(const Bytes& pdf, int pageIndex, double left, double top, double right,
              double bottom);

}  // namespace velmora::testing
