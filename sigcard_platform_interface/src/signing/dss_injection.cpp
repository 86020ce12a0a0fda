/*
 * Adds a Document Security Store to a PDF as an incremental update, so that a signature's
 * validation data travels with the file. dssRevision opens the file, merges its existing store
 * with the new certificates, OCSP responses and CRLs, and collects the new objects, the changed
 * catalog and the trailer. The two public functions differ in the last step: one returns the
 * extended file as new bytes, the other grows the caller's buffer.
 */
#include "signing/dss_injection.hpp"

#include "signing/engine_log.hpp"
#include "pdf_document.hpp"
#include "pdf_object_writer.hpp"

#include <memory>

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

// Works bottom up: the streams come first, then the VRI entry, the DSS and the catalog, because
// each dictionary needs the references of the objects made before it.
std::optional<DssRevision> dssRevision(const LtvData& ltvData, BytesView pdf, const std::string& password) {
  // Everything the revision needs (the catalog, the trailer, the existing
  // store, where new numbers start) comes from the object model of the file
  // being extended: nothing in its text can pose as the catalog.
  std::unique_ptr<pdf::PdfDocument> document;
  std::optional<pdf::PdfDocument::StoredDss> stored;
  pdf::IncrementTrailer trailer;
  int first = 0;
  try {
    document = pdf::PdfDocument::open(pdf, password);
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

  const DssDictionary& dss = ltvData.dss;
  pdf::PdfObjectWriter objects(first);
  auto writeStream = [&](const Bytes& bytes) {
    const int number = objects.reserve();
    objects.setStream(number, "", bytes, false);
    return reference(number);
  };

  std::vector<std::string> allCerts;
  std::vector<std::string> signatureCerts;
  if (stored) {
    for (const auto& [bytes, ref] : stored->certs) allCerts.push_back(ref);
  }
  // A certificate already in the store, compared byte by byte, is referenced again instead of
  // being written twice. If the store holds A as "12 0 R" and the new data has A and B, with 31 as
  // the first free number, only B is written and both lists become "12 0 R 31 0 R".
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
  // Unlike certificates, responses and CRLs are not compared with the stored ones; each becomes a
  // new stream.
  for (const Bytes& response : dss.ocsps()) ocsps.push_back(writeStream(response));
  std::vector<std::string> crls;
  for (const Bytes& crl : dss.crls()) crls.push_back(writeStream(crl));

  const int vri = objects.reserve();
  std::string vriBody = "<</Cert [" + joined(signatureCerts) + "]";
  // /OCSP and /CRL are left out when there is nothing to list, while /Cert is written even as an
  // empty array.
  if (!ocsps.empty()) vriBody += " /OCSP [" + joined(ocsps) + "]";
  if (!crls.empty()) vriBody += " /CRL [" + joined(crls) + "]";
  objects.set(vri, vriBody + ">>");

  std::vector<std::string> allOcsps;
  std::vector<std::string> allCrls;
  std::string vriEntries = "/" + ltvData.vri.key + " " + reference(vri);
  if (stored) {
    allOcsps = stored->ocsps;
    allCrls = stored->crls;
    for (const std::string& entry : stored->vriEntries) {
      // An old entry under the same key gives way to the new one, since a dictionary must not
      // repeat a key. The space after the key in the prefix keeps a longer key that merely begins
      // the same from matching.
      if (!entry.starts_with("/" + ltvData.vri.key + " ")) vriEntries += " " + entry;
    }
  }
  // The references from the old store stay listed, ahead of the new ones, so earlier signatures
  // keep their validation data.
  allOcsps.insert(allOcsps.end(), ocsps.begin(), ocsps.end());
  allCrls.insert(allCrls.end(), crls.begin(), crls.end());

  const int dssNumber = objects.reserve();
  std::string dssBody = "<</Type /DSS /Certs [" + joined(allCerts) + "]";
  if (!allOcsps.empty()) dssBody += " /OCSPs [" + joined(allOcsps) + "]";
  if (!allCrls.empty()) dssBody += " /CRLs [" + joined(allCrls) + "]";
  dssBody += " /VRI <<" + vriEntries + ">>>>";
  objects.set(dssNumber, dssBody);

  try {
    // The catalog as the model reads it, with /DSS set (replacing an old one).
    const auto catalog = document->catalogWith("/DSS", reference(dssNumber));
    // The catalog keeps its own number and generation, so the new cross-reference section makes
    // this copy replace the old one.
    objects.set(catalog.number, catalog.text, catalog.generation);
  } catch (const std::exception& error) {
    enginelog::warn(std::string("DSS: cannot write the revision: ") + error.what());
    return std::nullopt;
  }
  return DssRevision{std::move(objects), std::move(trailer)};
}

}  // namespace

// Leaves the input as it is and returns the whole extended file, or nullopt when the revision
// can't be built or laid out.
std::optional<Bytes> injectDssDictionary(const LtvData& ltvData, BytesView pdf, const std::string& password) {
  auto revision = dssRevision(ltvData, pdf, password);
  if (!revision) return std::nullopt;
  try {
    return std::move(pdf::layOutIncrement(pdf, revision->objects, revision->trailer).bytes);
  } catch (const std::exception& error) {
    enginelog::warn(std::string("DSS: cannot write the revision: ") + error.what());
    return std::nullopt;
  }
}

bool appendDssRevision(const LtvData& ltvData, Bytes& pdf, const std::string& password) {
  // The model reads the bytes in place: it is gone before they grow.
  auto revision = dssRevision(ltvData, pdf, password);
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
