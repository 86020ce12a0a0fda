#include "engine/document_timestamp.hpp"
#include "trust/timestamp_token_check.hpp"

#include "engine/dss_injection.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "models/signing_config.hpp"
#include "pdf/pdf_document.hpp"
#include "pdf/pdf_object_writer.hpp"
#include "pdf/signature_slot.hpp"
#include "trust/certificate_match.hpp"
#include "trust/engine_log.hpp"
#include "trust/external_signer.hpp"

#include <algorithm>
#include <chrono>

namespace velmora::sigcard {

using enginelog::info;
using enginelog::warn;
namespace {

std::string reference(int number) { return std::to_string(number) + " 0 R"; }

}  // namespace

std::optional<Bytes> addDocumentTimestamp(Bytes& pdf, const TsaRetryTiming& timing,
                                          std::unique_ptr<http::HttpClient> http,
                                          const validation::TrustAnchorSource* anchors,
                                          std::string* problem, const pdf::PrefixDigest* prefix,
                                          std::pair<std::vector<long long>, Bytes>* made,
                                          const std::string& password,
                                          pdf::CrossReferenceScan* scan) {
  const std::size_t originalSize = pdf.size();
  try {
    // The form, the catalog and the trailer come from the object model of the
    // file being extended; the revision is laid out by the one writer. The
    // model reads the bytes in place, so it is gone before they grow.
    int n = 0;
    pdf::PdfObjectWriter objects(0);
    pdf::IncrementTrailer trailer;
    {
      const auto document = pdf::PdfDocument::open(pdf, password, scan);
      if (document->wasRecovered()) {
        warn("DocTimestamp: the file needs recovery; it is not extended");
        return std::nullopt;
      }
      objects = pdf::PdfObjectWriter(document->firstNewObjectNumber());
      n = objects.reserve();
      const std::string fieldName =
          "DocTS_" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        timing.wallClock().time_since_epoch())
                                        .count());
      const int field = objects.reserve();
      objects.set(field, "<</FT /Sig /T (" + fieldName + ") /V " + reference(n) + ">>");
      // An unlinked timestamp would count for nothing: the field joins the form.
      const auto form = document->formWithField(reference(field));
      objects.set(form.number, form.text, form.generation);
      // The timestamp's dictionary comes last: nothing copied from the input
      // (whose strings may hold "/Contents <...>") follows it.
      objects.set(n, "<<\n/Type /DocTimeStamp\n/Filter /Adobe.PPKLite\n/SubFilter /ETSI.RFC3161\n" +
                         pdf::slotEntries(kDocTimestampHexDigits) + "\n>>");
      trailer = document->incrementTrailer();
    }

    const auto offsets = pdf::appendIncrement(pdf, objects, trailer);
    const pdf::SignatureSlot slot = pdf::SignatureSlot::find(pdf, offsets.at(n));
    slot.writeByteRange(pdf);
    const Bytes digest = slot.digest(pdf, prefix);

    TsaClient client(SigningConfig::defaultTsaUrl(), std::move(http),
                     timing);  // disposed on every path
    std::optional<Bytes> token;
    try {
      const TimeStampResponse response = client.getTimestamp(digest);
      if (!response.isSuccess() || !response.timeStampToken()) {
        warn("DocTimestamp: TSA returned unsuccessful response");
      } else if (response.timeStampToken()->size() > slot.capacity()) {
        warn("DocTimestamp: token too large (" + std::to_string(response.timeStampToken()->size()) +
             " > " + std::to_string(slot.capacity()) + ")");
      } else if (auto untrusted = timeStampAuthorityProblem(*response.timeStampToken(), anchors)) {
        warn("DocTimestamp: TSA not usable: " + *untrusted);
        if (problem) *problem = *untrusted;
      } else {
        token = *response.timeStampToken();
      }
    } catch (const TsaUnavailableException& error) {
      warn(std::string("DocTimestamp: TSA unavailable: ") + error.what());
    }
    if (!token) {
      pdf.resize(originalSize);
      return std::nullopt;
    }
    slot.fill(pdf, *token);
    if (made) {
      *made = {{0, static_cast<long long>(slot.contentsOpen),
                static_cast<long long>(slot.contentsClose + 1),
                static_cast<long long>(pdf.size() - slot.contentsClose - 1)},
               digest};
    }
    enginelog::info("DocTimestamp: added successfully (" + std::to_string(token->size()) +
                    " bytes)");
    return token;
  } catch (const std::exception& error) {
    pdf.resize(originalSize);
    warn(std::string("DocTimestamp: error: ") + error.what());
    return std::nullopt;
  }
}

Bytes coverTimestampAuthority(Bytes withTimestamp, const Bytes& token,
                              const std::vector<Bytes>& storedCertificates,
                              CertificateChainBuilder& chainBuilder, LtvAssembler& assembler,
                              const std::string& password, pdf::CrossReferenceScan* scan) {
  // The document timestamp may come from another TSA than the signature
  // timestamp; its certificates then need revocation data of their own, in a
  // DSS revision after it. Failing that, the file stays as it is (B-LTA).
  try {
    const std::vector<Bytes> tokenChain = timeStampSignerChain(token);
    auto holds = [](const std::vector<Bytes>& list, const Bytes& certificate) {
      return std::any_of(list.begin(), list.end(),
                         [&](const Bytes& held) { return held == certificate; });
    };
    if (tokenChain.empty() || holds(storedCertificates, tokenChain.front())) return withTimestamp;
    info("Document timestamp TSA certificate not yet covered");
    std::vector<Bytes> certificates;
    for (const Bytes& member : chainBuilder.build(tokenChain.front(), tokenChain)) {
      if (!holds(certificates, member)) certificates.push_back(member);
    }
    for (const Bytes& member : tokenChain) {
      if (!holds(certificates, member)) certificates.push_back(member);
    }
    // An issuer the store already holds (a shared CA) is needed to ask about
    // its children.
    for (const Bytes& held : storedCertificates) {
      if (holds(certificates, held)) continue;
      const bool issuesOne =
          std::any_of(certificates.begin(), certificates.end(),
                      [&](const Bytes& c) { return certmatch::issuedBy(c, held); });
      if (issuesOne) certificates.push_back(held);
    }
    const LtvData extra = assembler.assemble(certificates, token);
    if (extra.dss.ocsps().empty() && extra.dss.crls().empty()) {
      warn("No revocation data for the document timestamp's TSA");
    }
    // Appended to the file itself (kept as it was when it cannot be): no
    // second copy of a large document.
    appendDssRevision(extra, withTimestamp, password, scan);
  } catch (const std::exception& error) {
    warn(std::string("Document timestamp TSA coverage failed: ") + error.what());
  }
  return withTimestamp;
}

}  // namespace velmora::sigcard
