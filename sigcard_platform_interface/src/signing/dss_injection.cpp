#include "signing/dss_injection.hpp"

#include "dev_log.hpp"
#include "pdf_document.hpp"
#include "signing/incremental_update.hpp"

#include <cctype>
#include <memory>

namespace velmora::sigcard {
namespace {

std::string reference(int number) { return std::to_string(number) + " 0 R"; }

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

// The offset just after the "<<" of the last "R 0 obj<<" (R not preceded by a digit).
std::optional<std::size_t> findCatalogByText(std::string_view text, int root) {
  const std::string header = std::to_string(root) + " 0 obj";
  std::size_t at = text.size();
  while (at > 0 && (at = text.rfind(header, at - 1)) != std::string_view::npos) {
    if (at == 0 || !std::isdigit(static_cast<unsigned char>(text[at - 1]))) {
      std::size_t pos = at + header.size();
      while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
      if (text.substr(pos).starts_with("<<")) return pos + 2;
    }
    if (at == 0) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Bytes> injectDssDictionary(const LtvData& ltvData, BytesView pdf) {
  const std::string_view text = textOf(pdf);
  if (text.rfind("%%EOF") == std::string_view::npos) return std::nullopt;

  // The object model is opened only where the text cannot answer.
  std::unique_ptr<pdf::PdfDocument> model;
  auto document = [&]() -> pdf::PdfDocument& {
    if (!model) model = pdf::PdfDocument::open(pdf);
    return *model;
  };

  auto increment = incremental::openIncrement(pdf);
  if (!increment && incremental::lastStartXref(text)) {
    // A trailer without /Size: new numbers go above every number in use.
    try {
      increment = incremental::openIncrement(pdf, document().highestObjectNumber());
    } catch (const std::exception&) {
    }
  }
  if (!increment) return std::nullopt;

  // The catalog's entries: from the last classic section, else by text search,
  // else (cross-reference and object streams) from the object model.
  std::optional<std::string> catalog;
  std::optional<std::size_t> start;
  if (const auto offset = incremental::findObjectOffsetInXref(text, increment->previousOffset,
                                                              increment->rootNumber)) {
    const std::size_t open = text.find("<<", *offset);
    if (open != std::string_view::npos) start = open + 2;
  }
  if (!start) start = findCatalogByText(text, increment->rootNumber);
  if (start)
    catalog = incremental::normaliseLineEnds(incremental::extractDictContent(text, *start));

  std::optional<pdf::PdfDocument::StoredDss> stored;
  try {
    if (!catalog || catalog->find("/DSS") != std::string::npos) {
      stored = document().existingDss();
      catalog = document().catalogContent(true);
    }
  } catch (const std::exception& error) {
    devlog::warning(std::string("DSS: cannot read the catalog: ") + error.what(), "sigcard");
    return std::nullopt;
  }

  const DssDictionary& dss = ltvData.dss;
  int next = increment->size;
  auto writeStream = [&](const Bytes& bytes) {
    const int number = next++;
    increment->offsets[number] = increment->buffer.size();
    incremental::writeAscii(increment->buffer, std::to_string(number) + " 0 obj\n<</Length " +
                                                   std::to_string(bytes.size()) + ">>\nstream\n");
    increment->buffer.insert(increment->buffer.end(), bytes.begin(), bytes.end());
    incremental::writeAscii(increment->buffer, "\nendstream\nendobj\n");
    return reference(number);
  };

  std::vector<std::string> allCerts;
  std::vector<std::string> signatureCerts;
  if (stored) {
    for (const auto& [bytes, ref] : stored->certs) allCerts.push_back(ref);
  }
  for (const Bytes& cert : dss.certs()) {
    std::optional<std::string> existing;
    if (stored) {
      for (const auto& [bytes, ref] : stored->certs) {
        if (bytes == cert) existing = ref;
      }
    }
    if (existing) {
      signatureCerts.push_back(*existing);
    } else {
      signatureCerts.push_back(writeStream(cert));
      allCerts.push_back(signatureCerts.back());
    }
  }
  std::vector<std::string> ocsps;
  for (const Bytes& response : dss.ocsps()) ocsps.push_back(writeStream(response));
  std::vector<std::string> crls;
  for (const Bytes& crl : dss.crls()) crls.push_back(writeStream(crl));

  const int vri = next++;
  std::string vriBody = "<</Cert [" + joined(signatureCerts) + "]";
  if (!ocsps.empty()) vriBody += " /OCSP [" + joined(ocsps) + "]";
  if (!crls.empty()) vriBody += " /CRL [" + joined(crls) + "]";
  increment->writeObject(vri, vriBody + ">>");

  std::vector<std::string> allOcsps;
  std::vector<std::string> allCrls;
  std::string vriEntries = "/" + ltvData.vri.key + " " + reference(vri);
  if (stored) {
    allOcsps = stored->ocsps;
    allCrls = stored->crls;
    for (const std::string& entry : stored->vriEntries) {
      if (!entry.starts_with("/" + ltvData.vri.key + " ")) vriEntries += " " + entry;
    }
  }
  allOcsps.insert(allOcsps.end(), ocsps.begin(), ocsps.end());
  allCrls.insert(allCrls.end(), crls.begin(), crls.end());

  const int dssNumber = next++;
  std::string dssBody = "<</Type /DSS /Certs [" + joined(allCerts) + "]";
  if (!allOcsps.empty()) dssBody += " /OCSPs [" + joined(allOcsps) + "]";
  if (!allCrls.empty()) dssBody += " /CRLs [" + joined(allCrls) + "]";
  dssBody += " /VRI <<" + vriEntries + ">>>>";
  increment->writeObject(dssNumber, dssBody);

  increment->writeObject(increment->rootNumber,
                         "<<" + *catalog + " /DSS " + reference(dssNumber) + ">>");
  incremental::closeIncrement(*increment, dssNumber + 1);
  return std::move(increment->buffer);
}

}  // namespace velmora::sigcard
