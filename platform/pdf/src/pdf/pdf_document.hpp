#pragma once

// A PDF opened from bytes (read with QPDF), what the signing engine asks of
// it, and the one change it makes: appending a signed signature field as an
// incremental update.

#include "bytes/bytes.hpp"
#include "pdf/incremental_layout.hpp"
#include "pdf/pdf_external_signer.hpp"
#include "pdf/pdf_template.hpp"
#include "pdf/signature_slot.hpp"
#include "pdf/xref_chain.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::pdf {

struct PageSize {
  double width = 0;
  double height = 0;
};

struct FormFieldInfo {
  std::string name;  // fully qualified
  bool isSignature = false;
  bool hasValue = false;  // the field carries a /V
  bool isDocumentTimestamp = false;
  std::optional<std::string> signedName;  // /Name of the signature dictionary
  std::optional<std::chrono::system_clock::time_point> signingTime;  // its /M
  std::optional<RectF> bounds;  // first widget, in its page's client coordinates
  int pageIndex = -1;           // -1 when no widget sits on a page
};

struct SignatureRequest {
  int pageIndex = 0;
  RectF bounds;  // page client coordinates: points from the visible top left, y downward
  std::string fieldName;
  const PdfTemplate* appearance = nullptr;
  ExternalSigner* signer = nullptr;
  std::vector<Bytes> certificates;  // the signer's first, then its chain
  std::string signedName;
  std::chrono::system_clock::time_point signingTime;
  std::size_t contentsHexDigits = 32768;
  // Unsigned attributes of the SignerInfo (each a DER Attribute), asked for
  // once the signature value exists: the signature timestamp is made over it.
  // Optional; its exceptions end the signing like the signer's.
  std::function<std::vector<Bytes>(BytesView signatureValue)> unsignedAttributes;
};

// A signature revision laid out and hashed, waiting for its signature value:
// what prepareSignature gives and completeSignature takes. It refers to
// neither the document nor its input, so the key holder may take as long as
// it needs (a PIN dialog) while the document is gone.
struct PreparedSignature {
  Bytes bytes;  // the input, then the revision with its byte range written and /Contents empty
  SignatureSlot slot;
  // What was hashed: the byte range, its SHA-256, and the state after the
  // first covered part.
  std::vector<long long> byteRange;
  Bytes digest;
  PrefixDigest prefix;
  // Laid out in the input's own buffer: the state over the input alone,
  // taken before anything was appended (empty otherwise).
  PrefixDigest input;
  std::vector<Bytes> certificates;  // the signer's first, then its chain
  Bytes signedAttributes;           // the DER SET the key signs
};

struct AppendedSignature {
  Bytes bytes;  // the whole signed file; the input is its prefix
  Bytes cms;    // the ContentInfo written into /Contents, without padding
  // Unsigned attributes were offered but the CMS with them did not fit the
  // placeholder: the signature was written without them.
  bool unsignedAttributesDropped = false;
  // What was hashed: the byte range, its SHA-256, and the state after the
  // first covered part (the same first bytes as any later revision's).
  std::vector<long long> byteRange;
  Bytes digest;
  PrefixDigest prefix;
  PrefixDigest input;  // as PreparedSignature::input
};

class PdfDocument {
 public:
  // The bytes must outlive the document. PdfError for anything QPDF cannot
  // open; PasswordRequiredError for a file whose user password is not empty
  // and not `password`; EncryptedPdfError for one encrypted for certificates.
  // An encrypted file that opens is signed encrypted with its own key.
  static std::unique_ptr<PdfDocument> open(BytesView bytes, const std::string& password = {});
  // The same, with what an earlier opening of the same buffer read of it
  // (see CrossReferenceScan; updated to cover `bytes`).
  static std::unique_ptr<PdfDocument> open(BytesView bytes, const std::string& password,
                                           CrossReferenceScan* scan);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  int pageCount() const;
  // The visible page box (crop box within the media box) as the user sees it:
  // width and height swap on pages rotated by 90 or 270 degrees.
  PageSize pageClientSize(int pageIndex) const;
  std::vector<FormFieldInfo> formFields() const;
  // Signature fields that carry a value: signatures and document timestamps.
  int countSignedSignatureFields() const;

  // The signature values reachable from /Root /AcroForm /Fields, in field order.
  struct SignatureValue {
    std::string fieldName;
    std::string subFilter;             // "/ETSI.CAdES.detached", "/ETSI.RFC3161", ...
    std::vector<long long> byteRange;  // as written (checked by the reader of the value)
    Bytes contents;                    // the /Contents string's bytes, padding included
  };
  std::vector<SignatureValue> signatureValues() const;
  // True when the cross-reference sections could not be read as written: QPDF
  // rebuilt a damaged table, an entry points where its object is not, or the
  // chain of sections ended before the file's first (a /Prev of 0, a /Prev
  // that skips a section) and the sections it left out were read as well.
  bool wasRecovered() const;
  // The DocMDP permission of a certified document (1 no changes, 2 form
  // filling and signing, 3 also annotations), or nullopt when it is not certified.
  std::optional<int> certificationPermission() const;

  // Limits on what hostile files can make us walk or write.
  static constexpr int kMaxFieldDepth = 64;
  // PDF's largest object number (ISO 32000-1, Annex C): readers refuse more.
  static constexpr long long kMaxObjectNumber = 8'388'607;

  // --- The object model, for the engine's own revisions (DSS, document
  // timestamp), which are laid out with layOutIncrement. ---
  int highestObjectNumber() const;
  // The number of the first new object: the trailer's /Size, or one above
  // every number in use when that is higher. PdfError when fewer than 256
  // numbers are left below PDF's limit.
  int firstNewObjectNumber() const;
  // /Root, /Info and /ID of the trailer, as the next revision carries them.
  IncrementTrailer incrementTrailer() const;
  // The catalog dictionary's entries (the text between "<<" and ">>"), with
  // every entry but /DSS when `withoutDss`.
  std::string catalogContent(bool withoutDss) const;
  // What an existing Document Security Store holds, as references to its
  // objects (certificates with their bytes, to avoid storing them twice).
  struct StoredDss {
    std::vector<std::pair<Bytes, std::string>> certs;  // bytes, "n g R"
    std::vector<std::string> ocsps;
    std::vector<std::string> crls;
    std::vector<std::string> vriEntries;  // "/KEY value" texts of its /VRI dictionary
  };
  std::optional<StoredDss> existingDss() const;
  // The object to write so that `fieldReference` joins the form's field list:
  // the /Fields array, the form dictionary or the catalog, whichever holds the list.
  struct RewrittenObject {
    int number = 0;
    int generation = 0;
    std::string text;  // the whole object value
  };
  RewrittenObject formWithField(const std::string& fieldReference) const;
  // The catalog with `key` set to `valueText` (every other entry as it is).
  RewrittenObject catalogWith(const std::string& key, const std::string& valueText) const;

  // The document with a new signed signature field appended as an incremental
  // update; the input bytes are its first bytes. The signer is called once.
  // The same as prepareSignature, the signer, the unsigned attributes and
  // completeSignature one after another.
  AppendedSignature appendSignature(const SignatureRequest& request);
  // The revision of appendSignature before anything is signed: the request's
  // signer and unsigned attributes are not used (nor needed).
  PreparedSignature prepareSignature(const SignatureRequest& request);
  // The same revision appended to `file` itself, which must be the buffer
  // the document was opened on (its bytes are the document's): the input is
  // not copied, and the result's bytes are that buffer grown. Give it room
  // (kRoomForLaterRevision and the revision's size) before opening, or it
  // moves while the document still reads it. On failure `file` keeps its
  // bytes; PdfError when it is another buffer.
  // `inputDigest`: the state over all of `file`'s bytes as they are, when the
  // caller took it already (while it waited for something else); a state of
  // another length is not used.
  PreparedSignature prepareSignatureInPlace(const SignatureRequest& request, Bytes&& file,
                                            const PrefixDigest* inputDigest = nullptr);

 private:
  PdfDocument();
  RewrittenObject formWithFieldUnchecked(const std::string& fieldReference) const;
  PreparedSignature prepareSignatureInto(const SignatureRequest& request, Bytes* file,
                                         const PrefixDigest* inputDigest = nullptr);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The prepared revision with the CMS over `signatureValue` in its /Contents.
// `unsignedAttributes` (DER Attributes, made over the signature value) go into
// the CMS when it still fits the placeholder with them; otherwise it is
// written without them and says so. PdfError when even that does not fit.
AppendedSignature completeSignature(PreparedSignature prepared, BytesView signatureValue,
                                    const std::vector<Bytes>& unsignedAttributes = {});

}  // namespace velmora::pdf
