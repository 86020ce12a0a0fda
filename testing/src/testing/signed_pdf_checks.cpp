/*
 * Reads signed PDFs back and judges them with outside tools: qpdf, pdfsig, openssl, pdftotext and
 * pdftoppm. Signatures, the DSS and catalog entries are read in process with QPDF, while the other
 * checks write their input into a TempDir, run one command and interpret its exit code, its text
 * or both. extractSignatures feeds opensslVerifiesCms, which needs the original PDF bytes again
 * through the pointer kept in each signature. Where a function takes an output pointer, it may be
 * null; otherwise it receives the tool's text whether or not the check passes.
 */
#include "testing/signed_pdf_checks.hpp"

#include "handles/openssl_handles.hpp"
#include "testing/temp_dir.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>

#include <openssl/cms.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace velmora::testing {

// The byte range holds two pairs of offset and length, and the gap between them is the signature
// value itself. A range of 0, 100, 300, 50 gives 150 bytes: 0 to 99 and then 300 to 349. The
// document must still be alive here.
Bytes ExtractedSignature::signedContent() const {
  Bytes out(document->begin() + static_cast<std::ptrdiff_t>(byteRange[0]),
            document->begin() + static_cast<std::ptrdiff_t>(byteRange[0] + byteRange[1]));
  out.insert(out.end(), document->begin() + static_cast<std::ptrdiff_t>(byteRange[2]),
             document->begin() + static_cast<std::ptrdiff_t>(byteRange[2] + byteRange[3]));
  return out;
}

// Each result points at the caller's pdf instead of copying it, so that object must outlive the
// results and not be a temporary. Only direct entries of /Fields are looked at, in their order.
std::vector<ExtractedSignature> extractSignatures(const Bytes& pdf) {
  QPDF qpdf;
  qpdf.setSuppressWarnings(true);
  qpdf.processMemoryFile("signed.pdf", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  std::vector<ExtractedSignature> out;
  // The field list itself, not a widget-based view: document timestamps have no widget.
  QPDFObjectHandle fields = qpdf.getRoot().getKey("/AcroForm").getKey("/Fields");
  for (int i = 0; fields.isArray() && i < fields.getArrayNItems(); ++i) {
    QPDFObjectHandle field = fields.getArrayItem(i);
    if (!field.getKey("/FT").isName() || field.getKey("/FT").getName() != "/Sig") continue;
    QPDFObjectHandle value = field.getKey("/V");
    // A signature field that has not been signed yet has no value dictionary and is passed over.
    if (!value.isDictionary()) continue;
    ExtractedSignature signature;
    signature.document = &pdf;
    if (value.getKey("/SubFilter").isName())
      signature.subFilter = value.getKey("/SubFilter").getName();
    QPDFObjectHandle range = value.getKey("/ByteRange");
    for (int k = 0; k < 4 && k < range.getArrayNItems(); ++k) {
      signature.byteRange[static_cast<std::size_t>(k)] =
          static_cast<std::size_t>(range.getArrayItem(k).getIntValue());
    }
    std::string contents = value.getKey("/Contents").getStringValue();
    if (qpdf.isEncrypted() && !value.getKey("/Type").isNameAndEquals("/Sig")) {
      // QPDF decrypts every string but a /Sig dictionary's value; a document
      // timestamp's value, never encrypted either, is read from its gap.
      const std::size_t open = signature.byteRange[1];
      // Assumes the first range starts at 0, so its length is the offset of the opening angle
      // bracket. For 0, 100, 300, 50 the brackets lie at 100 and 299, and the 198 hex digits
      // between them make 99 bytes.
      const std::size_t close = signature.byteRange[2] - 1;
      const std::string hex(reinterpret_cast<const char*>(pdf.data()) + open + 1, close - open - 1);
      contents.clear();
      // Two hex digits make one byte, so "3082" gives 0x30 and 0x82. The zero padding is decoded
      // too and is cut off below.
      for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        contents.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
      }
    }
    // The CMS without the padding, in DER or in the BER other programs
    // write: as far as OpenSSL reads it.
    const Bytes raw(contents.begin(), contents.end());
    // The parser moves this pointer past the last byte it used. What lies between the start of raw
    // and the pointer is the CMS alone, copied as written and not encoded again.
    const unsigned char* cursor = raw.data();
    const UniqueHandle<CMS_ContentInfo> cms(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(raw.size())));
    // A value that cannot be parsed throws instead of being skipped, so a broken signature cannot
    // look like a missing one.
    if (!cms) throw std::runtime_error("a signature value that is no CMS");
    signature.cms.assign(raw.data(), cursor);
    out.push_back(std::move(signature));
  }
  return out;
}

namespace {

// One argument for /bin/sh, whatever it holds (a password of blanks too).
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the text closes them, adds an
      // escaped quote and opens them again: a'b becomes 'a'\''b'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

// The strict form: a file that qpdf accepts with warnings counts as not passing.
bool qpdfCheckPasses(const Bytes& pdf, std::string* output) {
  return qpdfCheck(pdf, output) == QpdfCheck::passes;
}

QpdfCheck qpdfCheck(const Bytes& pdf, std::string* output, const std::string& password) {
  TempDir dir;
  writeBytes(dir / "check.pdf", pdf);
  // Without a password the option is left out altogether.
  const std::string opened = password.empty() ? "" : "--password=" + shellQuoted(password) + " ";
  const auto result = runCommand("qpdf " + opened + "--check " + (dir / "check.pdf").string());
  if (output != nullptr) *output = result.output;
  // qpdf's exit codes: 0 clean, 3 warnings only, anything else errors.
  if (result.exitCode == 0) return QpdfCheck::passes;
  return result.exitCode == 3 ? QpdfCheck::warnings : QpdfCheck::errors;
}

// Gives the text after the validation label for the named field, such as "Signature is Valid.".
// The result is empty both when no block has that name and when its block has no validation line.
// The line break in the search text makes the match exact at the end, so Sig1 does not find Sig10.
std::string PdfsigReport::validationOf(const std::string& field) const {
  // Each signature is a block from "Signature #n:" to the next one.
  const std::string named = "- Signature Field Name: " + field + "\n";
  for (std::size_t block = output.find("Signature #"); block != std::string::npos;) {
    // The search starts one past the current heading so as not to find it again. In the last block
    // it finds nothing, the text runs to the end of the output, and the loop then stops.
    const std::size_t next = output.find("Signature #", block + 1);
    const std::string text = output.substr(block, next == std::string::npos ? next : next - block);
    if (text.find(named) != std::string::npos) {
      const std::string key = "- Signature Validation: ";
      const std::size_t at = text.find(key);
      if (at == std::string::npos) return "";
      const std::size_t end = text.find('\n', at);
      return text.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
    }
    block = next;
  }
  return "";
}

// The report rests on pdfsig's printed text alone; its exit code is not looked at. total counts
// the signature headings and valid the success lines, so every signature holds when the two are
// equal and not zero.
PdfsigReport runPdfsig(const Bytes& pdf, const PdfsigOptions& options) {
  TempDir dir;
  writeBytes(dir / "sig.pdf", pdf);
  PdfsigReport report;
  std::string arguments;
  if (!options.password.empty()) arguments += "-upw " + shellQuoted(options.password) + " ";
  if (!options.checkCertificates) arguments += "-nocert ";
  report.output = runCommand("pdfsig " + arguments + (dir / "sig.pdf").string()).output;
  std::size_t pos = 0;
  while ((pos = report.output.find("Signature #", pos)) != std::string::npos) {
    ++report.total;
    // Steps past the start of this hit; without it the same one would be found forever.
    ++pos;
  }
  pos = 0;
  while ((pos = report.output.find("Signature is Valid.", pos)) != std::string::npos) {
    ++report.valid;
    ++pos;
  }
  return report;
}

bool opensslVerifiesCms(const ExtractedSignature& signature, std::string* output) {
  TempDir dir;
  writeBytes(dir / "sig.der", signature.cms);
  writeBytes(dir / "content.bin", signature.signedContent());
  // -noverify leaves out the certificate chain, so this proves only that the signature and digest
  // fit the content. -binary keeps openssl from translating line ends, which would change the
  // digest.
  const auto result = runCommand(
      "openssl cms -verify -binary -inform DER -in " + (dir / "sig.der").string() + " -content " +
      (dir / "content.bin").string() + " -noverify -purpose any -out /dev/null");
  if (output != nullptr) *output = result.output;
  return result.exitCode == 0 && result.output.find("Verification successful") != std::string::npos;
}

// A catalog without a /DSS dictionary gives an empty summary whose linked flag is not set here.
DssSummary readDss(const Bytes& pdf) {
  QPDF qpdf;
  qpdf.setSuppressWarnings(true);
  qpdf.processMemoryFile("dss.pdf", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  DssSummary summary;
  QPDFObjectHandle dss = qpdf.getRoot().getKey("/DSS");
  if (!dss.isDictionary()) return summary;
  summary.linked = true;
  auto streams = [&](const char* key, std::vector<Bytes>& out) {
    QPDFObjectHandle array = dss.getKey(key);
    for (int i = 0; array.isArray() && i < array.getArrayNItems(); ++i) {
      // Raw data is the stream as stored, with no filter undone, so a compressed stream would come
      // back compressed.
      auto data = array.getArrayItem(i).getRawStreamData();
      out.emplace_back(data->getBuffer(), data->getBuffer() + data->getSize());
    }
  };
  streams("/Certs", summary.certs);
  streams("/OCSPs", summary.ocsps);
  streams("/CRLs", summary.crls);
  QPDFObjectHandle vri = dss.getKey("/VRI");
  if (vri.isDictionary()) {
    // QPDF's key names include the slash, which is dropped: "/AB12" is listed as "AB12".
    for (const std::string& key : vri.getKeys()) summary.vriKeys.push_back(key.substr(1));
  }
  return summary;
}

bool opensslVerifiesTimestamp(BytesView token, BytesView data, bool isDigest,
                              const std::string& caPem, std::string* output) {
  TempDir dir;
  writeBytes(dir / "token.der", token);
  writeBytes(dir / "ca.pem", bytesOf(caPem));
  // -token_in says that the file is a bare token and not a whole time-stamp response.
  std::string command = "openssl ts -verify -token_in -in " + (dir / "token.der").string() +
                        " -CAfile " + (dir / "ca.pem").string();
  // A digest goes on the command line in hex and is compared as it is; other data goes into a file
  // that openssl hashes itself with the token's algorithm.
  if (isDigest) {
    command += " -digest " + toHexLower(data);
  } else {
    writeBytes(dir / "data.bin", data);
    command += " -data " + (dir / "data.bin").string();
  }
  const auto result = runCommand(command);
  if (output != nullptr) *output = result.output;
  return result.exitCode == 0 && result.output.find("Verification: OK") != std::string::npos;
}

bool opensslVerifiesOcsp(BytesView response, const std::string& caPem, const std::string& otherPem,
                         std::string* output) {
  TempDir dir;
  writeBytes(dir / "response.der", response);
  writeBytes(dir / "ca.pem", bytesOf(caPem));
  writeBytes(dir / "other.pem", bytesOf(otherPem));
  // -respin reads the response from the file, so no responder is contacted. The -verify_other
  // certificates only help to find the signer, whose chain must still lead to the CA file.
  // -resp_text adds the decoded response to the output.
  const auto result = runCommand("openssl ocsp -respin " + (dir / "response.der").string() +
                                 " -CAfile " + (dir / "ca.pem").string() + " -verify_other " +
                                 (dir / "other.pem").string() + " -resp_text");
  if (output != nullptr) *output = result.output;
  return result.exitCode == 0 && result.output.find("Response verify OK") != std::string::npos;
}

// Gives the status word openssl prints for the certificate, such as "good" or "revoked". The
// result is empty when the command fails, the response does not verify or no status line is found.
std::string opensslOcspStatus(BytesView response, const std::string& certPem,
                              const std::string& issuerPem, const std::string& caPem,
                              const std::string& otherPem, std::string* output) {
  TempDir dir;
  writeBytes(dir / "response.der", response);
  writeBytes(dir / "cert.pem", bytesOf(certPem));
  writeBytes(dir / "issuer.pem", bytesOf(issuerPem));
  writeBytes(dir / "ca.pem", bytesOf(caPem));
  writeBytes(dir / "other.pem", bytesOf(otherPem));
  // The order of options matters: -sha256 and -issuer apply to the -cert that follows them, and
  // together they form the certificate ID looked up in the response.
  const auto result = runCommand(
      "openssl ocsp -sha256 -respin " + (dir / "response.der").string() + " -issuer " +
      (dir / "issuer.pem").string() + " -cert " + (dir / "cert.pem").string() + " -CAfile " +
      (dir / "ca.pem").string() + " -verify_other " + (dir / "other.pem").string());
  if (output != nullptr) *output = result.output;
  if (result.exitCode != 0 || result.output.find("Response verify OK") == std::string::npos) {
    return "";
  }
  // The status line starts with the certificate's path exactly as it was passed, so the same path
  // string finds it. The status is the rest of that line.
  const std::string prefix = (dir / "cert.pem").string() + ": ";
  const auto at = result.output.find(prefix);
  if (at == std::string::npos) return "";
  const auto start = at + prefix.size();
  return result.output.substr(start, result.output.find_first_of("\r\n", start) - start);
}

bool opensslVerifiesCrl(BytesView crl, const std::string& issuersPem, std::string* output) {
  TempDir dir;
  writeBytes(dir / "crl.der", crl);
  writeBytes(dir / "issuers.pem", bytesOf(issuersPem));
  // -CAfile makes openssl check the CRL's signature against the issuers given, and -noout leaves
  // out the CRL itself. The verdict is read from the text as well as the exit code.
  const auto result = runCommand("openssl crl -inform DER -in " + (dir / "crl.der").string() +
                                 " -CAfile " + (dir / "issuers.pem").string() + " -noout");
  if (output != nullptr) *output = result.output;
  return result.exitCode == 0 && result.output.find("verify OK") != std::string::npos;
}

// An indirect value comes back as its reference, such as "7 0 R", and not as the object behind it.
// A missing key gives an empty string.
std::string catalogEntry(const Bytes& pdf, const std::string& key) {
  QPDF qpdf;
  qpdf.setSuppressWarnings(true);
  qpdf.processMemoryFile("catalog.pdf", reinterpret_cast<const char*>(pdf.data()), pdf.size());
  QPDFObjectHandle value = qpdf.getRoot().getKey(key);
  return value.isNull() ? "" : value.unparse();
}

std::vector<std::string> pdftotextLines(const Bytes& pdf) {
  TempDir dir;
  writeBytes(dir / "text.pdf", pdf);
  // The final dash sends the text to standard output, and -layout keeps columns by means of
  // spaces, so lines can start with blanks.
  const auto result = runCommand("pdftotext -layout " + (dir / "text.pdf").string() + " -");
  std::vector<std::string> lines;
  std::istringstream in(result.output);
  std::string line;
  while (std::getline(in, line)) {
    // Lines of nothing but blanks or a page break are dropped; the kept ones are not trimmed.
    if (line.find_first_not_of(" \t\f\r") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Counts dark pixels in a rectangle of one page. At 72 dpi a pixel is one point, so the edges are
// in points, but measured from the top left corner with y growing downwards, unlike PDF
// coordinates. The result is -1 when rendering fails or leaves no image, which differs from 0 for
// an empty area.
int inkPixels(const Bytes& pdf, int pageIndex, double left, double top, double right,
              double bottom) {
  TempDir dir;
  writeBytes(dir / "render.pdf", pdf);
  const std::string page = std::to_string(pageIndex + 1);
  const auto result = runCommand("pdftoppm -r 72 -gray -f " + page + " -l " + page + " " +
                                 (dir / "render.pdf").string() + " " + (dir / "page").string());
  if (result.exitCode != 0) return -1;
  // pdftoppm appends the page number to the file name, with a width that depends on the page
  // count, so the image is found by its extension. Only one page is rendered.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().extension() != ".pgm") continue;
    const Bytes image = readBytes(entry.path());
    // Binary PGM: "P5\n<w> <h>\n<max>\n" then one byte per pixel.
    std::istringstream header(std::string(textOf(image).substr(0, 64)));
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    header >> magic >> width >> height >> maxValue;
    // After the last number the stream stands on the single whitespace byte that ends the header,
    // and the pixels start one further. "P5", "595 842" and "255" with their line breaks take 15
    // bytes: the position is 14 and the data starts at 15.
    const std::size_t dataStart = static_cast<std::size_t>(header.tellg()) + 1;
    int count = 0;
    // Rounding outwards includes pixels that are only partly covered: a left of 10.2 and a right
    // of 12.5 read columns 10, 11 and 12.
    for (int y = static_cast<int>(std::floor(top)); y < static_cast<int>(std::ceil(bottom)); ++y) {
      for (int x = static_cast<int>(std::floor(left)); x < static_cast<int>(std::ceil(right));
           ++x) {
        // Parts of the rectangle outside the page are ignored, so a caller may pass a generous
        // margin.
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        const std::size_t at = dataStart + static_cast<std::size_t>(y * width + x);
        // White is 255, so the limit of 200 counts black and mid-grey, including the darker edges
        // of smoothed letters, and leaves out faint tints.
        if (at < image.size() && image[at] < 200) ++count;
      }
    }
    return count;
  }
  return -1;
}

}  // namespace velmora::testing
