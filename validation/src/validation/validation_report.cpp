// SPDX-License-Identifier: GPL-3.0-or-later
#include "validation/validation_report.hpp"

#include <algorithm>

// The status words are the window's as well: it translates these very texts
// in its "SignatureTexts" context, so a user reads the same verdict in the
// window and on the command line. The marks let Qt's lupdate find them here;
// this library does not use Qt, and to it they are the English text alone.
#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(context, text) text
#endif

namespace velmora::validation {

using Kind = pdf::RevisionChange::Kind;

// Turns validation results into English text and holds two rules that work on them: which document
// timestamp currently protects the file, and which later changes a signature tolerates. The text
// functions each map one enum value to a phrase, with an empty string for a value outside the
// enum. archiveTimestamp returns a pointer into the caller's vector, or null when no document
// timestamp holds up, so the vector must outlive the result and stay unmodified;
// archiveTimestampExpiry builds on it. Nothing here keeps state or reads the PDF itself.
const SignatureReport* archiveTimestamp(const std::vector<SignatureReport>& reports) {
  const SignatureReport* newest = nullptr;
  for (const SignatureReport& report : reports) {
    const bool holdsUp = report.status == SignatureStatus::valid ||
                         report.status == SignatureStatus::validWithPermittedUpdates;
    // The strict comparison keeps the first of two reports with the same revision end. With ends
    // 500, 900 and 700, all holding up, the one at 900 is chosen.
    if (report.documentTimestamp && holdsUp &&
        (newest == nullptr || report.revisionEnd > newest->revisionEnd)) {
      newest = &report;
    }
  }
  return newest;
}

// A chain is usable only as long as its shortest-lived certificate, so the earliest end counts: a
// signer's certificate with eight years left under an authority with three gives three. No value
// means there is no timestamp that holds up or its chain is empty.
std::optional<TimePoint> archiveTimestampExpiry(const std::vector<SignatureReport>& reports) {
  const SignatureReport* stamp = archiveTimestamp(reports);
  // The empty-chain test also guards front() below, which is undefined on an empty vector.
  if (stamp == nullptr || stamp->chain.empty()) return std::nullopt;
  TimePoint earliest = stamp->chain.front().notAfter;
  for (const CertificateSummary& certificate : stamp->chain) {
    earliest = std::min(earliest, certificate.notAfter);
  }
  return earliest;
}

// The literals double as the lookup keys of the window's translations, so a reworded one no longer
// matches its existing translation. They must stay literals inside the macro for lupdate to find
// them.
std::string statusText(SignatureStatus status) {
  switch (status) {
    case SignatureStatus::valid:
      return QT_TRANSLATE_NOOP("SignatureTexts", "Valid");
    case SignatureStatus::validWithPermittedUpdates:
      return QT_TRANSLATE_NOOP("SignatureTexts", "Valid, later updates permitted");
    case SignatureStatus::signerNotTrusted:
      return QT_TRANSLATE_NOOP("SignatureTexts", "Signer not trusted here");
    case SignatureStatus::changedAfterSigning:
      return QT_TRANSLATE_NOOP("SignatureTexts", "Document changed after signing");
    case SignatureStatus::broken:
      return QT_TRANSLATE_NOOP("SignatureTexts", "Invalid signature");
    case SignatureStatus::indeterminate:
      return QT_TRANSLATE_NOOP("SignatureTexts", "Cannot be verified");
  }
  return "";
}

// Unlike the status words, these are not marked for translation.
std::string levelText(PadesLevel level) {
  switch (level) {
    case PadesLevel::none:
      return "none";
    case PadesLevel::bB:
      return "PAdES-B-B";
    case PadesLevel::bT:
      return "PAdES-B-T";
    case PadesLevel::bLT:
      return "PAdES-B-LT";
    case PadesLevel::bLTA:
      return "PAdES-B-LTA";
  }
  return "";
}

std::string timeSourceText(TimeSource source) {
  switch (source) {
    case TimeSource::none:
      return "unknown";
    // Worded as a claim because the signer's own time proves nothing about when the signature
    // existed.
    case TimeSource::claimed:
      return "claimed by the signer";
    case TimeSource::signatureTimestamp:
      return "signature timestamp";
    case TimeSource::documentTimestamp:
      return "its own time";
  }
  return "";
}

// Builds the page and detail parts first, then lets each kind use what applies. A pageContent
// change on page 3 with detail "text" reads "page 3 content (text)"; without detail the brackets
// vanish too.
std::string changeText(const pdf::RevisionChange& change) {
  const std::string page = "page " + std::to_string(change.pageNumber);
  const std::string detail = change.detail.empty() ? "" : " (" + change.detail + ")";
  switch (change.kind) {
    case Kind::dss:
      // Kinds such as this one use neither part, so their page number and detail do not show up in
      // the text.
      return "validation data added";
    case Kind::signatureFieldAdded:
      return "signature added" + detail;
    case Kind::signatureFieldSigned:
      return "signature field signed" + detail;
    case Kind::signatureChanged:
      return "signature changed" + detail;
    case Kind::formFilled:
      return "form field filled" + detail;
    case Kind::formChanged:
      return "form changed" + detail;
    case Kind::annotationAdded:
      return "annotation added on " + page;
    case Kind::annotationChanged:
      return "annotation changed on " + page;
    case Kind::annotationRemoved:
      return "annotation removed on " + page;
    case Kind::pageContent:
      return page + " content" + detail;
    case Kind::pageResources:
      return page + " resources";
    case Kind::pageChanged:
      return page + " changed" + detail;
    case Kind::pageAdded:
      return "page added";
    case Kind::pageRemoved:
      return "page removed";
    case Kind::catalogChanged:
      return "document catalog changed" + detail;
    case Kind::metadata:
      return "document information updated" + detail;
    case Kind::signatureOverlaps:
      return "a new signature lies over another annotation on " + page + detail;
  }
  return "";
}

// The detail follows a colon and is left out with it when empty: notAnchored with detail "X" ends
// in "a trust anchor: X".
std::string reasonText(const Reason& reason) {
  const std::string detail = reason.detail.empty() ? "" : ": " + reason.detail;
  switch (reason.code) {
    case ReasonCode::malformed:
      return "the signature cannot be read" + detail;
    case ReasonCode::byteRangeInvalid:
      return "the signed range is not the whole revision" + detail;
    // The reasons whose text has no `detail` appended, like this one, drop whatever the caller put
    // there.
    case ReasonCode::digestMismatch:
      return "the signed bytes were changed (their digest does not match)";
    case ReasonCode::signatureInvalid:
      return "the signature value does not verify";
    case ReasonCode::signingCertificateMismatch:
      return "the signing-certificate attribute names another certificate";
    case ReasonCode::signingCertificateMissing:
      return "the signature does not name its signing certificate";
    case ReasonCode::changedAfterSigning:
      return "changed after signing" + detail;
    case ReasonCode::permittedUpdates:
      return "later permitted updates" + detail;
    case ReasonCode::notAnchored:
      return "the signer's certificate chain does not reach a trust anchor" + detail;
    case ReasonCode::notValidAtSigningTime:
      return "the signer's certificate was not valid at the signing time" + detail;
    // Differs from the next case in what is known: here the revocation precedes the signing time,
    // there no timestamp shows which came first.
    case ReasonCode::revoked:
      return "the signer's certificate was revoked before the signing time" + detail;
    case ReasonCode::revokedNoProofOfTime:
      return "the signer's certificate is revoked and no timestamp proves the signature came "
             "first" +
             detail;
    case ReasonCode::noRevocationData:
      return "no revocation data for the signer's certificate" + detail;
    // The counterpart of notValidAtSigningTime when no time is proven: validity is then judged at
    // the present moment.
    case ReasonCode::notValidNoProofOfTime:
      return "the signer's certificate is not valid now, and no timestamp proves the signature "
             "was made while it was" +
             detail;
    // Data was found but not used, as opposed to noRevocationData, where there is none, and
    // revocationDataUnmatched, where it belongs to no certificate in the document.
    case ReasonCode::revocationDataRejected:
      return "revocation data about the signer's certificate was not used" + detail;
    case ReasonCode::revocationDataUnmatched:
      return "revocation data in the document matches none of its certificates" + detail;
    case ReasonCode::timestampInvalid:
      return "the signature timestamp does not verify" + detail;
    case ReasonCode::timestampNotAnchored:
      return "the signature timestamp's authority does not reach a trust anchor" + detail;
    case ReasonCode::unsupportedAlgorithm:
      return "the signature cannot be verified with today's algorithms" + detail;
    case ReasonCode::signedAttributesNotDer:
      return "the signed attributes are not in DER order, so what was signed is ambiguous";
    case ReasonCode::digestAlgorithmInvalid:
      return "the digest algorithm is a signature algorithm" + detail;
    case ReasonCode::envelopingSignature:
      return "the signature carries content of its own besides the signed range (an enveloping "
             "signature)";
  }
  return "";
}

// Decides for one change at a time. With permission 1 only undrawn document timestamps may be
// added or signed, 2 also allows other signatures and form filling, 3 annotations as well. An
// unset permission allows signatures but neither form filling nor annotations.
bool permittedAfterSignature(const pdf::RevisionChange& change, std::optional<int> permission,
                             bool documentTimestampOnly) {
  switch (change.kind) {
    // Permitted under every permission, even 1; changeText can still describe them to the user.
    case Kind::dss:
    case Kind::metadata:
    case Kind::signatureOverlaps:
      return true;
    case Kind::signatureFieldAdded:
    case Kind::signatureFieldSigned:
      // Under "no changes" only document timestamps may follow, and a
      // document timestamp shows nothing: one that draws on a page is a
      // signature field in disguise.
      return permission != 1 || (documentTimestampOnly && !change.drawn);
    case Kind::formFilled:
      // The optional is tested first because an unset one must not be dereferenced; unset
      // therefore means not permitted.
      return permission && *permission >= 2;
    case Kind::annotationAdded:
    case Kind::annotationChanged:
    case Kind::annotationRemoved:
      // An unset optional compares unequal to 3, so no separate test is needed.
      return permission == 3;
    // Kinds not listed above, such as page content, catalog or changed signatures, are refused
    // whatever the permission. A newly added kind is refused too until it gets a case here.
    default:
      return false;
  }
}

}  // namespace velmora::validation
