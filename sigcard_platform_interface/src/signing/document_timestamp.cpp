#include "signing/document_timestamp.hpp"

#include "signing/engine_log.hpp"
#include "exceptions/sig_card_exception.hpp"
#include "models/signing_config.hpp"
#include "pdf_document.hpp"
#include "signing/external_signer.hpp"
#include "pdf_object_writer.hpp"
#include "signature_slot.hpp"

#include <chrono>

namespace velmora::sigcard {

using enginelog::info;
using enginelog::warn;
namespace {


std::string reference(int number) { return std::to_string(number) + " 0 R"; }

}  // namespace

std::optional<DocumentTimestampRevision> addDocumentTimestamp(BytesView pdf, const TsaRetryTiming& timing,
                                          std::unique_ptr<http::HttpClient> http) {
  try {
    // The form, the catalog and the trailer come from the object model of the
    // file being extended; the revision is laid out by the one writer.
    const auto document = pdf::PdfDocument::open(pdf);
    if (document->wasRecovered()) {
      warn("DocTimestamp: the file needs recovery; it is not extended");
      return std::nullopt;
    }
    pdf::PdfObjectWriter objects(document->firstNewObjectNumber());
    const int n = objects.reserve();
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

    pdf::LaidOutIncrement laid = pdf::layOutIncrement(pdf, objects, document->incrementTrailer());
    Bytes& out = laid.bytes;
    const pdf::SignatureSlot slot = pdf::SignatureSlot::find(out, laid.objectOffsets.at(n));
    slot.writeByteRange(out);
    const Bytes digest = slot.digest(out);

    TsaClient client(SigningConfig::defaultTsaUrl(), std::move(http), timing);  // disposed on every path
    try {
      const TimeStampResponse response = client.getTimestamp(digest);
      if (!response.isSuccess() || !response.timeStampToken()) {
        warn("DocTimestamp: TSA returned unsuccessful response");
        return std::nullopt;
      }
      const Bytes& token = *response.timeStampToken();
      if (token.size() > slot.capacity()) {
        warn("DocTimestamp: token too large (" + std::to_string(token.size()) + " > " +
             std::to_string(slot.capacity()) + ")");
        return std::nullopt;
      }
      slot.fill(out, token);
      enginelog::info("DocTimestamp: added successfully (" + std::to_string(token.size()) + " bytes)");
      return DocumentTimestampRevision{std::move(out), token};
    } catch (const TsaUnavailableException& error) {
      warn(std::string("DocTimestamp: TSA unavailable: ") + error.what());
      return std::nullopt;
    }
  } catch (const std::exception& error) {
    warn(std::string("DocTimestamp: error: ") + error.what());
    return std::nullopt;
  }
}

}  // namespace velmora::sigcard
