// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Signed PDFs as a recipient meets them, made for the validator's tests and
// the command line's: our engine's outputs at each level, and the attacks
// and accidents after signing (content replaced, annotation or page added,
// form filled under a certification, signer revoked, unanchored authority,
// broken digest), each with the status a validator must give.

#include "engine/pdf_signer.hpp"
#include "engine_fixture.hpp"
#include "pdf/cms_signed_data.hpp"
#include "pdf/signature_slot.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/pki_generator.hpp"
#include "trust/ocsp_client.hpp"
#include "validation/signature_validator.hpp"

#include <openssl/sha.h>

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace velmora::validation::test {

using Status = SignatureStatus;

// The end of each revision: after each "%%EOF" line (only for files these
// fixtures wrote, whose revisions all end so).
inline std::vector<std::size_t> revisionEnds(const Bytes& pdf) {
  std::vector<std::size_t> ends;
  const std::string text(pdf.begin(), pdf.end());
  for (std::size_t at = text.find("%%EOF"); at != std::string::npos;
       at = text.find("%%EOF", at + 1)) {
    // "%%EOF" is 5 characters long. A marker at offset 100 followed by one newline gives 106: 105
    // is the byte after the marker, and the loop steps over the line ending. The next revision
    // starts exactly there.
    std::size_t end = at + 5;
    while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) ++end;
    ends.push_back(end);
  }
  return ends;
}

// With a value from revisionEnds this gives the file as it stood after that revision, since later
// revisions only append. `end` must not exceed the size of `pdf`.
inline Bytes prefix(const Bytes& pdf, std::size_t end) {
  return Bytes(pdf.begin(), pdf.begin() + static_cast<std::ptrdiff_t>(end));
}

// Runs the real engine, with the private key answering its request for a signature over the
// digest. The level reached depends on what the lab's services answer during the call. A failure
// is recorded and yields empty bytes, so callers that index into the result must check it first.
inline Bytes engineSign(const Bytes& pdf, const sigcard::QesCertificate& certificate,
                        EVP_PKEY* key) {
  sigcard::DirEzezoz engine(std::make_unique<sigcard::CertificateChainBuilder>());
  auto result =
      engine.sign(sigcard::test::configFor(certificate, sigcard::PageRect{72, 72, 250, 40}, 0), pdf,
                  [key](const Bytes& digest, const Bytes&, const std::optional<std::string>&) {
                    return testing::signDigest(key, digest);
                  });
  engine.dispose();
  // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void. The error
  // is tested before its message is read, as it may be absent.
  EXPECT_TRUE(result.success()) << (result.error() ? result.error()->message : "");
  return result.success() ? result.signedPdfBytes() : Bytes{};
}

// The certificate and the key must belong together: one comes from the engine's test fixture, the
// other from the lab's PKI. With all services up, the result has the input, the signature, the
// security store and the document timestamp as successive revisions.
inline Bytes labSign(const Bytes& pdf) {
  const auto& signer = testing::sharedLab().pki().get(testing::lab::kSigner);
  return engineSign(pdf, sigcard::test::labSigner(), signer.key());
}

// /Length counts the data alone, without the newline before "endstream"; "BT ET" gives 5. Some
// callers cut off the first three characters to extend the dictionary, so the text must go on
// starting with "<< ".
inline std::string streamObject(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Now as a PDF date, in UTC.
inline std::string pdfNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  // The longest text needed is "D:", 14 digits and "Z", 17 characters and the terminator, so 32 is
  // ample.
  char text[32];
  std::strftime(text, sizeof(text), "D:%Y%m%d%H%M%SZ", &parts);
  return text;
}

// An appearance stream for the text field. Its box of 200 by 30 is the size of the widget's
// rectangle, [200 300 400 330], so the content is shown unscaled.
inline std::string formStream(const std::string& data) {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /Helv 3 0 R "
         ">> >> "
         "/Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The catalog's text with one more entry.
inline std::string catalogWith(const Bytes& pdf, const std::string& entry) {
  std::string catalog = testing::objectText(pdf, 1);
  // The last ">>" closes the outer dictionary, whatever dictionaries are nested before it, so the
  // entry lands at the top level. The key must not be in the catalog already, or it would appear
  // twice.
  catalog.insert(catalog.rfind(">>"), " " + entry + " ");
  return catalog;
}

// A one-page form with a text field, certified by a real signature (made
// here, as another program would) with DocMDP permission `p`, then the field
// filled in a later revision. `lockedFields`, when given, are the names a
// FieldMDP reference of the same signature locks.
inline Bytes certifiedThenFilled(int p, const std::string& lockedFields = "") {
  // Lays the document out with an empty signature slot, signs it in place and then appends the
  // filled field as an update. The signature is made without the engine, so it has no timestamp
  // and no security store, and the rows built on it expect level B-B.
  const auto& signer = testing::sharedLab().pki().get(testing::lab::kSigner);
  const auto& issuing = testing::sharedLab().pki().get(testing::lab::kIssuingCa);
  testing::PdfFixtureOptions options;
  // The page names object 7 before that object exists, so the numbering of the extra objects below
  // has to start there.
  options.pageExtra = "/Annots [7 0 R]";
  // Placeholder entries for the byte range and the value. They are filled in once the whole file
  // is laid out and the offsets are known.
  const std::string slot = pdf::slotEntries(16384);
  // An empty argument leaves the FieldMDP reference out altogether. Otherwise the text goes
  // between the brackets as it is, so names must come as PDF strings with their parentheses, such
  // as "(amount)".
  const std::string lock =
      lockedFields.empty()
          ? std::string()
          : " << /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Type "
            "/TransformParams /Action /Include /Fields [" +
                lockedFields + "] /V /1.2 >> >>";
  options.extra = [&, p](int first) {
    // The references in these objects are written as fixed numbers. If the fixture's own objects
    // ever grew in number, this would fail before a confusing validation result did.
    EXPECT_EQ(first, 7);
    // The first part extends the catalog and the second lists the new objects in number order: 7
    // is the text field, 8 its appearance, 9 the signature field and 10 the signature value.
    // Reordering them would break the references between them and the /DocMDP entry in the
    // catalog.
    return std::pair{
        std::string(
            "/AcroForm << /Fields [7 0 R 9 0 R] /SigFlags 3 /DR << /Font << /Helv 3 0 R >> >> >> "
            "/Perms << /DocMDP 10 0 R >>"),
        std::vector<std::string>{
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /F 4 /P 5 0 R /Rect [200 300 400 "
            "330] "
            "/DA (/Helv 14 Tf 0 g) /AP << /N 8 0 R >> >>",
            formStream("/Tx BMC EMC"), "<< /FT /Sig /T (Certification) /V 10 0 R >>",
            "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /M (" + pdfNow() +
                ") "
                "/Reference [ << /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type "
                "/TransformParams /P " +
                std::to_string(p) + " /V /1.2 >> >>" + lock + " ] " + slot + " >>"}};
  };
  Bytes laid = testing::makeClassicPdf(options);
  const std::string text(laid.begin(), laid.end());
  // The leading newline ties the match to the start of a line, so "110 0 obj" can't match; the +1
  // then steps over it.
  const auto slotAt = pdf::SignatureSlot::find(laid, text.find("\n10 0 obj") + 1);
  // The byte range is itself among the signed bytes, so it must be written before the digest is
  // taken.
  slotAt.writeByteRange(laid);
  // Two hashes are involved. The digest of the document goes into the signed attributes, and the
  // signature is made over the SHA-256 of those attributes.
  const Bytes attributes = pdf::buildSignedAttributes(slotAt.digest(laid), signer.der());
  Bytes attributesDigest(SHA256_DIGEST_LENGTH);
  SHA256(attributes.data(), attributes.size(), attributesDigest.data());
  // Carries the signer's and the issuing CA's certificates. The root is not included and comes
  // from the validator's anchors.
  const Bytes cms =
      pdf::buildSignedData(attributes, testing::signDigest(signer.key(), attributesDigest),
                           {signer.der(), issuing.der()});
  // The value goes into the gap that the byte range leaves out, so writing it doesn't disturb the
  // digest. The update below must come after this, as it has to lie outside the signed bytes.
  slotAt.fill(laid, cms);
  // The field filled: its value and the appearance that shows it.
  return testing::appendIncrementalUpdate(
      laid, {{7,
              "<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /V (1000000 EUR) /F 4 /P 5 0 R "
              "/Rect [200 300 400 330] /DA (/Helv 14 Tf 0 g) /AP << /N 8 0 R >> >>"},
             {8, formStream("/Tx BMC BT /Helv 14 Tf 0 g 4 8 Td (1000000 EUR) Tj ET EMC")}});
}

// A one-page document signed by the lab's signer as another program signs:
// no timestamp, no security store, its claimed time now, and `certificates`
// (the signer's first) in its CMS.
inline Bytes signedElsewhere(const std::vector<Bytes>& certificates) {
  // Follows the same steps as the certified form, but with an ordinary signature field, no
  // permissions and no later revision, so the signature covers the file to its end.
  const auto& signer = testing::sharedLab().pki().get(testing::lab::kSigner);
  testing::PdfFixtureOptions options;
  // Object 7 is field and widget in one, and object 8 is its value; both numbers are fixed in the
  // text below and checked in the callback.
  options.pageExtra = "/Annots [7 0 R]";
  const std::string slot = pdf::slotEntries(16384);
  options.extra = [&](int first) {
    EXPECT_EQ(first, 7);
    return std::pair{
        std::string("/AcroForm << /Fields [7 0 R] /SigFlags 3 >>"),
        std::vector<std::string>{
            "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /F 132 /P 5 0 R "
            "/Rect [0 0 0 0] /V 8 0 R >>",
            "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /M (" + pdfNow() +
                ") " + slot + " >>"}};
  };
  Bytes laid = testing::makeClassicPdf(options);
  const std::string text(laid.begin(), laid.end());
  // The newline keeps the search from stopping at "18 0 obj" or any other number ending in 8.
  const auto slotAt = pdf::SignatureSlot::find(laid, text.find("\n8 0 obj") + 1);
  // As above, the range must be in place before the digest, and the value is filled in last.
  slotAt.writeByteRange(laid);
  const Bytes attributes = pdf::buildSignedAttributes(slotAt.digest(laid), signer.der());
  Bytes attributesDigest(SHA256_DIGEST_LENGTH);
  SHA256(attributes.data(), attributes.size(), attributesDigest.data());
  // The attributes are built from the lab signer's certificate whatever the caller passes, so the
  // list changes only what the CMS carries and not what is signed. A caller can leave out an
  // issuer this way.
  slotAt.fill(laid,
              pdf::buildSignedData(attributes, testing::signDigest(signer.key(), attributesDigest),
                                   certificates));
  return laid;
}

// `pdf` with a security store revision holding these replies.
inline Bytes withStore(const Bytes& pdf, const std::vector<Bytes>& ocsps,
                       const std::vector<Bytes>& crls = {}) {
  // Numbers are handed out in sequence. With 12 as the first free one, two OCSP replies and one
  // CRL become 12, 13 and 14, the store itself becomes 15, and the catalog gets "/DSS 15 0 R".
  int next = testing::nextObjectNumber(pdf);
  std::vector<std::pair<int, std::string>> objects;
  std::string ocspList;
  std::string crlList;
  // Both lists have the same type, so the address tells the loop which array a reference belongs
  // to.
  for (const auto* list : {&ocsps, &crls}) {
    for (const Bytes& reply : *list) {
      // Built from iterators, so zero bytes in the DER are kept and counted in /Length.
      objects.emplace_back(next, streamObject(std::string(reply.begin(), reply.end())));
      (list == &ocsps ? ocspList : crlList) += std::to_string(next++) + " 0 R ";
    }
  }
  objects.emplace_back(next, "<< /Type /DSS /OCSPs [" + ocspList + "] /CRLs [" + crlList + "] >>");
  // The new catalog replaces object 1 in the update. `pdf` must not have a store already, because
  // its /DSS entry would then be there twice.
  objects.emplace_back(1, catalogWith(pdf, "/DSS " + std::to_string(next) + " 0 R"));
  return testing::appendIncrementalUpdate(pdf, objects);
}

// One document with the verdict expected for it. `statuses` and `levels` must have the same
// length, since the test reads both with the index of the report. Rows are filled by position, so
// a new member belongs at the end and needs a default, as the last one has.
struct Row {
  std::string name;
  Bytes pdf;
  std::vector<Status> statuses;      // per signature, in signing order
  std::vector<PadesLevel> levels;    // per signature (document timestamps: none)
  std::vector<std::string> changes;  // texts the first signature's changes must include
  std::optional<ReasonCode> reason;  // a reason the first signature must give
  bool onlyLabSignerRoot = false;    // anchors: the signer's root alone
};

// The lab's roots: the signer's and the time-stamping authority's.
inline FixedTrustAnchors labAnchors(bool signerRootOnly = false) {
  // The signer and the time-stamping authority hang from different roots. Leaving out the second
  // keeps the signer trusted while its timestamp no longer counts.
  const auto& pki = testing::sharedLab().pki();
  std::vector<Bytes> roots{pki.get(testing::lab::kRootCa).der()};
  if (!signerRootOnly) roots.push_back(pki.get(testing::lab::kTsaRootCa).der());
  return FixedTrustAnchors(roots);
}

// Every row of the table (signs with the shared lab; takes about 20 s).
inline std::vector<Row> fixtureTable() {
  // Rows share the lab's state, so a block that changes a service's answer has to put it back
  // before the next row signs anything.
  auto& lab = testing::sharedLab();
  const auto& pki = lab.pki();
  std::vector<Row> rows;
  const Bytes plain = testing::makeClassicPdf();
  const Bytes lta = labSign(plain);
  const auto ends = revisionEnds(lta);
  EXPECT_GE(ends.size(), 4u);
  // Without four revisions the cuts below would read past the end. The failed expectation above
  // still marks the test as failed, so an empty table can't pass unnoticed.
  if (ends.size() < 4) return rows;
  // Index 0 is the unsigned original, 1 the signature, 2 the store and 3 the document timestamp.
  // Cutting one signed file gives the lower levels without signing again.
  const Bytes bt = prefix(lta, ends[1]);   // the signature revision
  const Bytes blt = prefix(lta, ends[2]);  // and its security store

  rows.push_back({"B-T", bt, {Status::valid}, {PadesLevel::bT}, {}, std::nullopt});
  rows.push_back({"B-LT: a security store after the signature",
                  blt,
                  {Status::validWithPermittedUpdates},
                  {PadesLevel::bLT},
                  {"validation data added"},
                  ReasonCode::permittedUpdates});
  // The first report is the signature, with two revisions after it. The second is the document
  // timestamp, which has nothing after it and so is plainly valid.
  rows.push_back({"B-LTA (ours)",
                  lta,
                  {Status::validWithPermittedUpdates, Status::valid},
                  {PadesLevel::bLTA, PadesLevel::none},
                  {"validation data added"},
                  std::nullopt});
  {
    // The time-stamping service down: a B-B signature (the engine still
    // stores the chain's validation data after it).
    lab.setFault(testing::Endpoint::tsa, testing::Fault{.httpStatus = 503});
    // The document timestamp needs the same service, so with the fault in place the file ends
    // after the store and there is one report, not two.
    Bytes bb = labSign(plain);
    // Must come before any later signing, or those rows would lose their timestamps as well.
    lab.clearFaults();
    rows.push_back({"B-B (time-stamping down)",
                    bb,
                    {Status::validWithPermittedUpdates},
                    {PadesLevel::bB},
                    {},
                    std::nullopt});
  }
  // The page still refers to object 6, but the newest version of an object is the one that counts,
  // so the page now shows the new text.
  rows.push_back(
      {"page content replaced after signing",
       testing::appendIncrementalUpdate(
           bt, {{6, streamObject("BT /F1 18 Tf 72 400 Td (Amount to pay: 1000000 EUR) Tj ET")}}),
       {Status::changedAfterSigning},
       {PadesLevel::bT},
       {"page 1 content"},
       ReasonCode::changedAfterSigning});
  {
    std::string page = testing::objectText(bt, 5);
    const int next = testing::nextObjectNumber(bt);
    // Swaps the 9 characters of "/Annots [" for the same text and the new reference, so the
    // signature's widget stays listed after it.
    page.replace(page.find("/Annots ["), 9, "/Annots [ " + std::to_string(next) + " 0 R ");
    rows.push_back(
        {"opaque annotation added over the text",
         testing::appendIncrementalUpdate(
             bt, {{5, page},
                  {next,
                   "<< /Type /Annot /Subtype /Square /Rect [60 380 400 430] /IC [1 1 1] /C [1 1 1] "
                   "/F 4 >>"}}),
         {Status::changedAfterSigning},
         {PadesLevel::bT},
         {"annotation added on page 1"},
         ReasonCode::changedAfterSigning});
  }
  {
    // Two new numbers are used, one for the page and one for its content. The page tree, object 2,
    // is rewritten to list both pages, and its /Count must agree.
    const int next = testing::nextObjectNumber(bt);
    const std::string content = "BT /F1 18 Tf 72 400 Td (Annex: all amounts are doubled) Tj ET";
    rows.push_back(
        {"page appended after signing",
         testing::appendIncrementalUpdate(
             bt, {{2, "<< /Type /Pages /Kids [5 0 R " + std::to_string(next) + " 0 R] /Count 2 >>"},
                  {next,
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << "
                   "/F1 3 0 "
                   "R >> >> /Contents " +
                       std::to_string(next + 1) + " 0 R >>"},
                  {next + 1, streamObject(content)}}),
         {Status::changedAfterSigning},
         {PadesLevel::bT},
         {"page added"},
         ReasonCode::changedAfterSigning});
  }
  // P = 2 permits filling in form fields, so the change is listed and yet allowed.
  rows.push_back({"form filled after a certification with P = 2",
                  certifiedThenFilled(2),
                  {Status::validWithPermittedUpdates},
                  {PadesLevel::bB},
                  {"form field filled (amount)"},
                  ReasonCode::permittedUpdates});
  // The same filling, but the signature also locks this field by name, and the lock outweighs what
  // P = 2 would permit.
  rows.push_back({"form filled after a certification with P = 2 that locks the field",
                  certifiedThenFilled(2, "(amount)"),
                  {Status::changedAfterSigning},
                  {PadesLevel::bB},
                  {"form field filled (amount)"},
                  ReasonCode::changedAfterSigning});
  // The counterpart of the row before: a lock on a name other than the filled field's must not
  // turn the filling into a violation.
  rows.push_back({"another field locked, this one filled, under P = 2",
                  certifiedThenFilled(2, "(iban)"),
                  {Status::validWithPermittedUpdates},
                  {PadesLevel::bB},
                  {"form field filled (amount)"},
                  ReasonCode::permittedUpdates});
  // P = 1 permits no form filling, so the same update now breaks the certification.
  rows.push_back({"form filled after a certification with P = 1",
                  certifiedThenFilled(1),
                  {Status::changedAfterSigning},
                  {PadesLevel::bB},
                  {"form field filled (amount)"},
                  ReasonCode::changedAfterSigning});
  // Each signing run yields a signature and a document timestamp, so there are four reports. Only
  // the last has no revision after it; the other three are followed by permitted ones.
  rows.push_back({"a second signature after the first",
                  labSign(lta),
                  {Status::validWithPermittedUpdates, Status::validWithPermittedUpdates,
                   Status::validWithPermittedUpdates, Status::valid},
                  {PadesLevel::bLTA, PadesLevel::none, PadesLevel::bLTA, PadesLevel::none},
                  {"signature added"},
                  ReasonCode::permittedUpdates});
  {
    testing::CertificateRequest request;
    request.subject = {{"CN", "Mallory Self-Made"}};
    request.keyUsage = "critical,digitalSignature,nonRepudiation";
    // The null issuer makes a certificate that signs itself, so its chain can't reach an anchor.
    // The timestamp is still by the lab's authority, hence level B-T in spite of the untrusted
    // signer.
    const auto mallory = testing::issueCertificate(request, nullptr);
    rows.push_back({"signer chain not anchored (self-made certificate)",
                    engineSign(plain, sigcard::qesCertificateFromDer(mallory.der()), mallory.key()),
                    // Its revocation data counts for nothing: no document timestamp.
                    {Status::signerNotTrusted},
                    {PadesLevel::bT},
                    {},
                    ReasonCode::notAnchored});
  }
  {
    // Revoked an hour before it signed, as the OCSP response in the store says.
    const auto& signer = pki.get(testing::lab::kSigner);
    // `bt` was signed earlier, while the responder still said good, so only the reply fetched here
    // speaks of a revocation.
    lab.setOcspStatus(signer.serial(), testing::OcspCertStatus::revoked);
    sigcard::OcspClient client;
    const auto evidence =
        client.fetchEvidence(signer.der(), pki.get(testing::lab::kIssuingCa).der(), "test");
    // Set back at once, because the rows after this one sign with the lab again.
    lab.setOcspStatus(signer.serial(), testing::OcspCertStatus::good);
    EXPECT_TRUE(evidence && evidence->verified);
    const int next = testing::nextObjectNumber(bt);
    // Without evidence the reply is empty, so a failed fetch shows up as failed expectations and
    // not as a null dereference.
    const std::string reply =
        evidence ? std::string(evidence->der.begin(), evidence->der.end()) : "";
    rows.push_back(
        {"signer revoked before the signing time (OCSP in the store)",
         testing::appendIncrementalUpdate(
             bt, {{next, streamObject(reply)},
                  {next + 1, "<< /Type /DSS /OCSPs [" + std::to_string(next) + " 0 R] >>"},
                  {1, catalogWith(bt, "/DSS " + std::to_string(next + 1) + " 0 R")}}),
         {Status::broken},
         {PadesLevel::none},
         {"validation data added"},
         ReasonCode::revoked});
  }
  {
    // Valid for a few seconds: signed and time-stamped then, expired now.
    // Its issuer's CRL, stored at signing, says it was not revoked.
    testing::CertificateRequest request;
    request.subject = {{"CN", "Short Lived Signer"}};
    request.keyUsage = "critical,digitalSignature,nonRepudiation";
    // The signing run below has to finish within these five seconds, or the timestamp would not
    // predate the expiry.
    request.notAfter = std::chrono::system_clock::now() + std::chrono::seconds(5);
    // The issuer's certificate and its CRL are found through these two entries, which is what lets
    // the short-lived signer reach B-LTA.
    request.authorityInfoAccess = {{"caIssuers", pki.caIssuersUrl(testing::lab::kIssuingCa)}};
    request.crlDistributionUris = {pki.crlUrl(testing::lab::kIssuingCa)};
    const auto shortLived = testing::issueCertificate(request, &pki.get(testing::lab::kIssuingCa));
    Bytes signedThen =
        engineSign(plain, sigcard::qesCertificateFromDer(shortLived.der()), shortLived.key());
    // Certificate times hold whole seconds, so two seconds of margin make sure the certificate has
    // expired before anything is validated.
    std::this_thread::sleep_until(*request.notAfter + std::chrono::seconds(2));
    rows.push_back({"signer expired after a timestamp that predates expiry",
                    std::move(signedThen),
                    {Status::validWithPermittedUpdates, Status::valid},
                    {PadesLevel::bLTA, PadesLevel::none},
                    {},
                    std::nullopt});
  }
  // The same bytes as the B-T row; only the anchors differ. The signature stays valid, but a
  // timestamp from an unanchored authority earns nothing, so the level falls to B-B.
  Row unanchoredTsa{"a timestamp by an authority not anchored here",
                    bt,
                    {Status::valid},
                    {PadesLevel::bB},
                    {},
                    ReasonCode::timestampNotAnchored};
  unanchoredTsa.onlyLabSignerRoot = true;
  rows.push_back(std::move(unanchoredTsa));
  {
    Bytes broken = bt;
    const std::string text(broken.begin(), broken.end());
    // The searched text has 19 characters, so offset 18 is its last one, the 1. Swapping one
    // character for another keeps all offsets and the byte range intact, which leaves the digest
    // as the only thing that fails.
    broken[text.find("Velmora test page 1") + 18] = '7';  // inside the signed range
    rows.push_back({"a broken digest",
                    std::move(broken),
                    {Status::broken},
                    {PadesLevel::none},
                    {},
                    ReasonCode::digestMismatch});
  }
  return rows;
}

}  // namespace velmora::validation::test
