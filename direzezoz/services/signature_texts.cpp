// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/signature_texts.hpp"

#include <QCoreApplication>

namespace velmora::direzezoz {
namespace {

using validation::ReasonCode;
using validation::SignatureStatus;
using Kind = pdf::RevisionChange::Kind;

// Looked up at each call, so the words follow the language in use at that time. The English
// literal is the key: changing one here loses its translation until the tables have the new one,
// and the English shows instead.
QString text(const char* english) { return QCoreApplication::translate("SignatureTexts", english); }

// A detail from the file or a library (a field's name, OpenSSL's words):
// quoted as it is.
QString withDetail(const QString& words, const std::string& detail) {
  // "signature added" with the detail "Sig1" reads "signature added: Sig1"; without a detail no
  // colon is left dangling. The detail is read as UTF-8 and is not translated.
  return detail.empty() ? words : words + QStringLiteral(": ") + QString::fromStdString(detail);
}

}  // namespace

// The validator's own words (the command line prints them), in this language.
QString statusWords(SignatureStatus status) { return text(validation::statusText(status).c_str()); }

QString levelWords(validation::PadesLevel level) {
  // Only the absence of a level is a phrase to translate; the levels' names are shown as the
  // validator writes them, in every language.
  if (level == validation::PadesLevel::none) return text("no level");
  return QString::fromStdString(validation::levelText(level));
}

QString timeSourceWords(validation::TimeSource source) {
  // The switch has no default, here and in the two functions below, so a compiler that checks enum
  // switches can point out a value added later without words. A value outside the enum falls
  // through to the empty string.
  switch (source) {
    case validation::TimeSource::none:
      return text("unknown");
    case validation::TimeSource::claimed:
      return text("claimed by the signer");
    case validation::TimeSource::signatureTimestamp:
      return text("signature timestamp");
    case validation::TimeSource::documentTimestamp:
      return text("document timestamp");
  }
  return {};
}

QString changeWords(const pdf::RevisionChange& change) {
  // Made ready for all kinds, though only those whose words contain %1 use it.
  const QString page = QString::number(change.pageNumber);
  switch (change.kind) {
    case Kind::dss:
      // Kinds that return text alone drop `change.detail`; those that go through withDetail show
      // it.
      return text("validation data added");
    case Kind::signatureFieldAdded:
      return withDetail(text("signature added"), change.detail);
    case Kind::signatureFieldSigned:
      return withDetail(text("signature field signed"), change.detail);
    case Kind::signatureChanged:
      return withDetail(text("signature changed"), change.detail);
    case Kind::formFilled:
      return withDetail(text("form field filled"), change.detail);
    case Kind::formChanged:
      return withDetail(text("form changed"), change.detail);
    case Kind::annotationAdded:
      return text("annotation added on page %1").arg(page);
    case Kind::annotationChanged:
      return text("annotation changed on page %1").arg(page);
    case Kind::annotationRemoved:
      return text("annotation removed on page %1").arg(page);
    case Kind::pageContent:
      return text("page %1 content").arg(page);
    case Kind::pageResources:
      return text("page %1 resources").arg(page);
    case Kind::pageChanged:
      // The page number goes in before the detail is attached, so a "%1" that happens to stand in
      // the detail is left as it is: page 3 with the detail "x" reads "page 3 changed: x".
      return withDetail(text("page %1 changed").arg(page), change.detail);
    case Kind::pageAdded:
      // Added and removed pages are named without their number.
      return text("page added");
    case Kind::pageRemoved:
      return text("page removed");
    case Kind::catalogChanged:
      return withDetail(text("document catalog changed"), change.detail);
    case Kind::metadata:
      return withDetail(text("document information updated"), change.detail);
    case Kind::signatureOverlaps:
      // The number goes in first here too, and the detail comes last.
      return withDetail(text("a new signature lies over another annotation on page %1").arg(page),
                        change.detail);
  }
  return {};
}

// One phrase for each code, with `reason.detail` attached only where withDetail is called. For the
// other codes a detail is not shown, so a check that starts to fill one in has to be matched by a
// change here.
QString reasonWords(const validation::Reason& reason) {
  switch (reason.code) {
    case ReasonCode::malformed:
      return withDetail(text("the signature cannot be read"), reason.detail);
    case ReasonCode::byteRangeInvalid:
      return withDetail(text("the signed range is not the whole revision"), reason.detail);
    case ReasonCode::digestMismatch:
      // Kept apart from the next case: here the document's bytes no longer fit the digest, there
      // the signature value itself fails.
      return text("the signed bytes were changed");
    case ReasonCode::signatureInvalid:
      return text("the signature value does not verify");
    case ReasonCode::signingCertificateMismatch:
      // Naming a different certificate and naming none, the next case, are two findings with words
      // of their own.
      return text("the signature names another signing certificate");
    case ReasonCode::signingCertificateMissing:
      return text("the signature does not name its signing certificate");
    // The changes themselves are listed one by one, in this language.
    case ReasonCode::changedAfterSigning:
      return text("changed after signing");
    case ReasonCode::permittedUpdates:
      return text("later permitted updates");
    case ReasonCode::notAnchored:
      // The detail matters here, as the phrase alone does not say where the chain broke off.
      return withDetail(text("the signer's certificate does not lead to a trusted root"),
                        reason.detail);
    case ReasonCode::notValidAtSigningTime:
      // Speaks of the signing time, unlike notValidNoProofOfTime below, which has only the present
      // to go by.
      return text("the signer's certificate was not valid at the signing time");
    case ReasonCode::revoked:
      // The revocation came first. The next case leaves the order open, because nothing proves
      // when the signature was made.
      return text("the signer's certificate was revoked before the signing time");
    case ReasonCode::revokedNoProofOfTime:
      return text(
          "the signer's certificate is revoked and no timestamp proves the signature came first");
    // Whether the document held none or none could be fetched: either way
    // nothing says the certificate was not revoked.
    case ReasonCode::noRevocationData:
      return text("no revocation data for the signer's certificate");
    case ReasonCode::notValidNoProofOfTime:
      return text(
          "the signer's certificate is not valid now, and no timestamp proves the signature was "
          "made while it was");
    // The details say which reply, and why, as the checks word it.
    case ReasonCode::revocationDataRejected:
      return withDetail(text("revocation data about the signer's certificate was not used"),
                        reason.detail);
    case ReasonCode::revocationDataUnmatched:
      return withDetail(text("revocation data in the document matches none of its certificates"),
                        reason.detail);
    case ReasonCode::timestampInvalid:
      // The timestamp itself fails here; in the next case the fault lies with trust in the
      // authority that issued it.
      return withDetail(text("the signature timestamp does not verify"), reason.detail);
    case ReasonCode::timestampNotAnchored:
      return withDetail(text("the time-stamping authority is not trusted here"), reason.detail);
    // The detail names the algorithm, as the file does.
    case ReasonCode::unsupportedAlgorithm:
      return withDetail(text("the signature cannot be verified with today's algorithms"),
                        reason.detail);
    case ReasonCode::signedAttributesNotDer:
      return text("the signed data is not encoded as a signature requires");
    case ReasonCode::digestAlgorithmInvalid:
      // Two adjacent literals make one key, so the space at the end of the first belongs to it.
      return withDetail(text("the signature names a signature algorithm where its digest "
                             "algorithm belongs"),
                        reason.detail);
    case ReasonCode::envelopingSignature:
      return text("the signature carries a copy of content of its own");
  }
  // Reached only by a code outside the enum's listed values; callers then get an empty string.
  return {};
}

}  // namespace velmora::direzezoz
