#include "engine/dss_injection.hpp"

#include "pdf/pdf_document.hpp"
#include "pdf/pdf_object_writer.hpp"
#include "trust/engine_log.hpp"

#include <algorithm>
#include <memory>
#include <span>

namespace velmora::sigcard {
namespace {

std::string reference(int number) { return std::to_string(number) + " 0 R"; }

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

// The objects of the DSS revision for `pdf` and the trailer to close it
// with, or nullopt when the file cannot be extended.
struct DssRevision {
  pdf::PdfObjectWriter objects{0};
  pdf::IncrementTrailer trailer;
};

// One revision for the material of one or more signatures: each item's VRI
// entry lists its own certificates and replies; every certificate and reply is
// written once.
std::optional<DssRevision> dssRevision(std::span<const LtvData> items, BytesView pdf,
                                       const std::string& password,
                                       pdf::CrossReferenceScan* scan = nullptr) {
  // Everything the revision needs (the catalog, the trailer, the existing
  // store, where new numbers start) comes from the object model of the file
  // being extended: nothing in its text can pose as the catalog.
  std::unique_ptr<pdf::PdfDocument> document;
  std::optional<pdf::PdfDocument::StoredDss> stored;
  pdf::IncrementTrailer trailer;
  int first = 0;
  try {
    document = pdf::PdfDocument::open(pdf, password, scan);
    if (document->wasRecovered()) {
      enginelog::warn("DSS: the file needs recovery; it is not extended");
      return std::nullopt;
    }
    stored = document->existingDss();
    trailer = document->incrementTrailer();
    first = document->firstNewObjectNumber();
  } catch (const std::exception& error) {
    enginelog::warn(std::string("DSS: cannot read the file: ") + error.what());
    return std::nullopt;
  }

  pdf::PdfObjectWriter objects(first);
  // Each distinct certificate or reply is one stream: the file's own where it
  // already holds the certificate.
  std::vector<std::pair<Bytes, std::string>> written;
  std::vector<std::string> allCerts;
  if (stored) {
    for (const auto& [bytes, ref] : stored->certs) {
      allCerts.push_back(ref);
      written.emplace_back(bytes, ref);
    }
  }
  std::vector<std::string> allOcsps;
  std::vector<std::string> allCrls;
  if (stored) {
    allOcsps = stored->ocsps;
    allCrls = stored->crls;
  }
  auto streamOf = [&](const Bytes& bytes, std::vector<std::string>& all) {
    for (const auto& [held, ref] : written) {
      if (held == bytes) return ref;
    }
    const int number = objects.reserve();
    objects.setStream(number, "", bytes, false);
    written.emplace_back(bytes, reference(number));
    all.push_back(reference(number));
    return reference(number);
  };

  std::string vriEntries;
  std::vector<std::string> newKeys;
  for (const LtvData& ltvData : items) {
    // Two fields may hold one value: one entry for its key.
    const std::string key = "/" + ltvData.vri.key + " ";
    if (std::find(newKeys.begin(), newKeys.end(), key) != newKeys.end()) continue;
    const DssDictionary& dss = ltvData.dss;
    std::vector<std::string> signatureCerts;
    for (const Bytes& cert : dss.certs()) signatureCerts.push_back(streamOf(cert, allCerts));
    std::vector<std::string> ocsps;
    for (const Bytes& response : dss.ocsps()) ocsps.push_back(streamOf(response, allOcsps));
    std::vector<std::string> crls;
    for (const Bytes& crl : dss.crls()) crls.push_back(streamOf(crl, allCrls));

    const int vri = objects.reserve();
    std::string vriBody = "<</Cert [" + joined(signatureCerts) + "]";
    if (!ocsps.empty()) vriBody += " /OCSP [" + joined(ocsps) + "]";
    if (!crls.empty()) vriBody += " /CRL [" + joined(crls) + "]";
    objects.set(vri, vriBody + ">>");
    vriEntries += (vriEntries.empty() ? "/" : " /") + ltvData.vri.key + " " + reference(vri);
    newKeys.push_back(key);
  }
  if (stored) {
    for (const std::string& entry : stored->vriEntries) {
      const bool replaced =
          std::any_of(newKeys.begin(), newKeys.end(),
                      [&](const std::string& key) { return entry.starts_with(key); });
      if (!replaced) vriEntries += " " + entry;
    }
  }

  const int dssNumber = objects.reserve();
  std::string dssBody = "<</Type /DSS /Certs [" + joined(allCerts) + "]";
  if (!allOcsps.empty()) dssBody += " /OCSPs [" + joined(allOcsps) + "]";
  if (!allCrls.empty()) dssBody += " /CRLs [" + joined(allCrls) + "]";
  dssBody += " /VRI <<" + vriEntries + ">>>>";
  objects.set(dssNumber, dssBody);

  try {
    // The catalog as the model reads it, with /DSS set (replacing an old one).
    const auto catalog = document->catalogWith("/DSS", reference(dssNumber));
    objects.set(catalog.number, catalog.text, catalog.generation);
  } catch (const std::exception& error) {
    enginelog::warn(std::string("DSS: cannot write the revision: ") + error.what());
    return std::nullopt;
  }
  return DssRevision{std::move(objects), std::move(trailer)};
}

}  // namespace

std::optional<Bytes> injectDssDictionary(const LtvData& ltvData, BytesView pdf,
                                         const std::string& password) {
  auto revision = dssRevision(std::span<const LtvData>(&ltvData, 1), pdf, password);
  if (!revision) return std::nullopt;
  try {
    return std::move(pdf::layOutIncrement(pdf, revision->objects, revision->trailer).bytes);
  } catch (const std::exception& error) {
    enginelog::warn(std::string("DSS: cannot write the revision: ") + error.what());
    return std::nullopt;
  }
}

bool appendDssRevision(const LtvData& ltvData, Bytes& pdf, const std::string& password,
                       pdf::CrossReferenceScan* scan) {
  return appendDssRevision(std::span<const LtvData>(&ltvData, 1), pdf, password, scan);
}

bool appendDssRevision(std::span<const LtvData> ltvData, Bytes& pdf, const std::string& password,
                       pdf::CrossReferenceScan* scan) {
  if (ltvData.empty()) return false;
  // The model reads the bytes in place: it is gone before they grow.
  auto revision = dssRevision(ltvData, pdf, password, scan);
  if (!revision) return false;
  try {
    pdf::appendIncrement(pdf, revision->objects, revision->trailer);
    return true;
  } catch (const std::exception& error) {
    enginelog::warn(std::string("DSS: cannot write the revision: ") + error.what());
    return false;
  }
}

}  // namespace velmora::sigcard
