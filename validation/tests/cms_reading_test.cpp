// SPDX-License-Identifier: GPL-3.0-or-later
// How the validator reads CMS that other programs write: BER with indefinite
// lengths, signed attributes stored out of DER order, a digest algorithm
// that is a signature algorithm's OID, plain ECDSA (r‖s), SHA-1 and MD5,
// signatures without signed attributes, enveloping signatures, and
// time-stamp tokens whose certificate sets hold more than certificates. Each
// value is built here, signed with OpenSSL, and put into a file our engine
// signed in place of its own value: the byte range stays as the engine wrote
// it.

#include "validation_fixtures.hpp"

#include "asn1/der.hpp"
#include "pdf/pdf_document.hpp"
#include "trust/signature_timestamp.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::validation::test {
namespace {

namespace tag = asn1::tag;

// The dotted forms go through asn1::encodeOid when a value is built. kSha256WithRsa serves twice:
// as the wrong digest algorithm in one shape, and as the algorithm of the attribute certificate
// added to a token.
constexpr char kSha256[] = "2.16.840.1.101.3.4.2.1";
constexpr char kSha1[] = "1.3.14.3.2.26";
constexpr char kMd5[] = "1.2.840.113549.2.5";
constexpr char kUnknownDigest[] = "1.3.6.1.4.1.99999.1";
constexpr char kRsa[] = "1.2.840.113549.1.1.1";
constexpr char kSha256WithRsa[] = "1.2.840.113549.1.1.11";
constexpr char kEcdsaWithSha256[] = "1.2.840.10045.4.3.2";
constexpr char kPlainEcdsaWithSha256[] = "0.4.0.127.0.7.1.1.4.1.3";
constexpr char kData[] = "1.2.840.113549.1.7.1";
constexpr char kSignedData[] = "1.2.840.113549.1.7.2";
constexpr char kContentType[] = "1.2.840.113549.1.9.3";
constexpr char kMessageDigest[] = "1.2.840.113549.1.9.4";
constexpr char kSigningTime[] = "1.2.840.113549.1.9.5";
constexpr char kSigningCertificateV2[] = "1.2.840.113549.1.9.16.2.47";

// Compares the code alone and ignores the detail text, so a test does not depend on how a reason
// is worded.
bool hasReason(const SignatureReport& report, ReasonCode code) {
  return std::any_of(report.reasons.begin(), report.reasons.end(),
                     [&](const Reason& reason) { return reason.code == code; });
}

// Gives one line per report, with status, level and each reason, so that a failed expectation
// shows the whole verdict and not just the field that differed.
std::string describe(const std::vector<SignatureReport>& reports) {
  std::string out;
  for (const auto& report : reports) {
    out += report.fieldName + ": " + statusText(report.status) + ", " + levelText(report.level);
    for (const auto& reason : report.reasons) out += "; " + reasonText(reason);
    out += "\n";
  }
  return out;
}

// --- The value in the file ---------------------------------------------------

// A signature value's place: its byte range, the "<" and ">" of its string.
struct Slot {
  // Four numbers: offset and length of the bytes before the value, then of those after it. With
  // {0, 100, 300, 50} the "<" is at 100, the ">" at 299, and the hex digits fill 101 to 298. This
  // holds because the first part starts at offset 0, so its length is also the offset of "<".
  std::vector<long long> range;
  std::size_t open() const { return static_cast<std::size_t>(range[1]); }
  std::size_t close() const { return static_cast<std::size_t>(range[2]) - 1; }
};

// Takes the first value with that subfilter. ADD_FAILURE is used because a fatal ASSERT cannot
// stand in a function that returns a value; the test is marked failed and still gets a slot of
// zeros back.
Slot slotOf(const Bytes& pdf, const std::string& subFilter) {
  for (const auto& value : pdf::PdfDocument::open(pdf)->signatureValues()) {
    if (value.subFilter == subFilter) return {value.byteRange};
  }
  ADD_FAILURE() << "no " << subFilter << " value";
  return {{0, 0, 0, 0}};
}

// Joins the two signed parts and leaves out the brackets and digits between them: {0, 100, 300,
// 50} gives 150 bytes, 0 to 99 and 300 to 349. As the slot is not among them, a CMS computed over
// these bytes can be put into the slot without changing what it signs.
Bytes coveredBytes(const Bytes& pdf, const Slot& slot) {
  const auto from = [&](long long at) { return pdf.begin() + static_cast<std::ptrdiff_t>(at); };
  Bytes out(from(0), from(slot.range[1]));
  out.insert(out.end(), from(slot.range[2]), from(slot.range[2] + slot.range[3]));
  return out;
}

// The value the slot holds, without the zeros that pad it.
Bytes valueIn(const Bytes& pdf, const Slot& slot) {
  const std::string hex(pdf.begin() + static_cast<std::ptrdiff_t>(slot.open()) + 1,
                        pdf.begin() + static_cast<std::ptrdiff_t>(slot.close()));
  const Bytes contents = fromHex(hex).value();
  // The element's own length decides where the value ends. Stripping zeros from the end instead
  // would also cut a value whose last real byte is 00.
  const BytesView encoded = asn1::readElement(contents).encoded;
  return Bytes(encoded.begin(), encoded.end());
}

// The file with `value` in the slot, padded with zeros as a signer pads it.
Bytes withValue(Bytes pdf, const Slot& slot, BytesView value) {
  // Works on its own copy of the file and overwrites digits in place, so the length of the file
  // and every offset in it stay as they were. The value needs two digits per byte: three bytes in
  // a room of ten digits leave four padding zeros.
  const std::string hex = toHexLower(value);
  const std::size_t room = slot.close() - slot.open() - 1;
  EXPECT_LE(hex.size(), room) << "the value does not fit the slot";
  // EXPECT_LE does not stop the function, so this return keeps the copy below from running past
  // the slot into signed bytes.
  if (hex.size() > room) return pdf;
  const auto at = pdf.begin() + static_cast<std::ptrdiff_t>(slot.open()) + 1;
  // The padding is the character '0', not a zero byte, because the slot holds hex text. The whole
  // room is filled first so that no digit of the longer, earlier value is left behind the new one.
  std::fill(at, at + static_cast<std::ptrdiff_t>(room), static_cast<std::uint8_t>('0'));
  std::copy(hex.begin(), hex.end(), at);
  return pdf;
}

// --- BER as other programs write it ------------------------------------------

Bytes indefinite(std::uint8_t tagByte, const std::vector<Bytes>& parts) {
  // Writes the tag, 0x80 for "length not given", the parts, and two zero bytes as the end mark:
  // tag 0x30 around 05 00 gives 30 80 05 00 00 00. Each part must be a complete element, since a
  // reader finds the end by stepping from element to element, and the tag must be a constructed
  // one.
  Bytes out{tagByte, 0x80};
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  out.insert(out.end(), {0x00, 0x00});
  return out;
}

// Copies header and content together, so the element keeps the exact encoding it had in the
// source.
Bytes raw(const asn1::DerElement& element) {
  return Bytes(element.encoded.begin(), element.encoded.end());
}

// An attribute with indefinite lengths; its values stay as they were signed.
Bytes berAttribute(const asn1::DerElement& attribute) {
  // An attribute is an OID followed by a SET of values. The two containers change their length
  // form, while each value is copied byte for byte: the signature covers the values as encoded, so
  // a re-encoded one would no longer verify.
  const auto parts = attribute.children();
  std::vector<Bytes> values;
  for (const auto& value : parts.at(1).children()) values.push_back(raw(value));
  return indefinite(tag::kSequence, {raw(parts.at(0)), indefinite(tag::kSet, values)});
}

Bytes berSignerInfo(const asn1::DerElement& signerInfo) {
  std::vector<Bytes> parts;
  for (const auto& part : signerInfo.children()) {
    // These are the signed attributes [0] and the unsigned ones [1]; the signature timestamp sits
    // among the latter. Both keep their tag and the order of their attributes.
    if (part.tag == tag::contextConstructed(0) || part.tag == tag::contextConstructed(1)) {
      std::vector<Bytes> attributes;
      for (const auto& attribute : part.children()) attributes.push_back(berAttribute(attribute));
      parts.push_back(indefinite(part.tag, attributes));
    } else if (part.tag == tag::kOctetString) {
      // The signature value as a constructed string in two pieces.
      const std::size_t half = part.content.size() / 2;
      // 0x24 is the OCTET STRING tag 0x04 with the constructed bit 0x20. A reader has to join the
      // pieces to get the value back: 256 bytes become two strings of 128, and with an odd length
      // the second piece is one byte longer.
      parts.push_back(indefinite(0x24, {asn1::encodeOctetString(part.content.first(half)),
                                        asn1::encodeOctetString(part.content.subspan(half))}));
    } else {
      parts.push_back(raw(part));
    }
  }
  return indefinite(tag::kSequence, parts);
}

// The engine's DER CMS re-encoded as many producers write theirs: every
// level of the structure with indefinite lengths, the certificates and
// attribute values kept as their issuers and the signer encoded them.
Bytes berOf(BytesView der) {
  // Goes down from ContentInfo through its [0] wrapper to SignedData, then builds the same tree
  // outward again. The input must be well formed: at() throws when an element is absent.
  const auto contentInfo = asn1::readElement(der).children();
  const auto signedData = asn1::readElement(contentInfo.at(1).content);
  std::vector<Bytes> parts;
  for (const auto& part : signedData.children()) {
    // SignedData has two SETs, the digest algorithms and the signer infos. The signer infos come
    // last, so the SET that ends where the content ends is theirs, and it alone is re-encoded in
    // depth.
    if (part.tag == tag::kSet && part.encoded.end() == signedData.content.end()) {
      std::vector<Bytes> signers;
      for (const auto& signer : part.children()) signers.push_back(berSignerInfo(signer));
      parts.push_back(indefinite(tag::kSet, signers));
    } else if (part.isConstructed()) {
      // Digest algorithms, encapsulated content and certificates get a new outer length form only.
      // Their children are copied as they are, because a certificate's own signature covers its
      // exact bytes.
      std::vector<Bytes> children;
      for (const auto& child : part.children()) children.push_back(raw(child));
      parts.push_back(indefinite(part.tag, children));
    } else {
      parts.push_back(raw(part));
    }
  }
  return indefinite(tag::kSequence,
                    {raw(contentInfo.at(0)),
                     indefinite(tag::contextConstructed(0), {indefinite(tag::kSequence, parts)})});
}

// --- CMS built here ----------------------------------------------------------

Bytes digestWith(const EVP_MD* md, BytesView data) {
  // Starts with room for the largest digest OpenSSL knows and is cut to the length really written,
  // so one function serves MD5, SHA-1 and SHA-256.
  Bytes out(static_cast<std::size_t>(EVP_MAX_MD_SIZE));
  unsigned int length = 0;
  testing::checkOpenSsl(EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) == 1,
                        "digest");
  out.resize(length);
  return out;
}

Bytes signWith(EVP_PKEY* key, const EVP_MD* md, BytesView data) {
  UniqueHandle<EVP_MD_CTX> context(EVP_MD_CTX_new());
  // The first EVP_DigestSign call has no output buffer and just reports the greatest size a
  // signature can have; the second one signs.
  std::size_t length = 0;
  testing::checkOpenSsl(
      context && EVP_DigestSignInit(context.get(), nullptr, md, nullptr, key) == 1 &&
          EVP_DigestSign(context.get(), nullptr, &length, data.data(), data.size()) == 1,
      "signature size");
  Bytes out(length);
  testing::checkOpenSsl(
      EVP_DigestSign(context.get(), out.data(), &length, data.data(), data.size()) == 1,
      "signature");
  // A DER ECDSA signature varies in length and is often shorter than the size reported, 72 bytes
  // for P-256, so the unused end must go or it would become part of the value.
  out.resize(length);
  return out;
}

// A DER ECDSA-Sig-Value as r‖s, each `half` bytes long.
Bytes plainOf(BytesView der, std::size_t half) {
  Bytes out;
  for (const auto& integer : asn1::readElement(der).children()) {
    // The DER integers have no fixed width: one with its top bit set carries an extra zero byte,
    // and a small one is short. The plain form needs the bare magnitude at a fixed width.
    const Bytes magnitude = asn1::decodeUnsignedInteger(integer.content);
    // Pads on the left, so a 31-byte r becomes 00 and its 31 bytes. `half` must be no smaller than
    // either magnitude, since the difference is unsigned and would wrap.
    out.insert(out.end(), half - magnitude.size(), 0);
    out.insert(out.end(), magnitude.begin(), magnitude.end());
  }
  return out;
}

// `value` has to be one complete encoded element; it becomes the single member of the attribute's
// SET.
Bytes attribute(const char* oid, BytesView value) {
  return asn1::encodeSequence({asn1::encodeOid(oid), asn1::encodeElement(tag::kSet, value)});
}

// RSA signature algorithms carry an explicit NULL as parameters while ECDSA ones leave them out,
// so the caller chooses. The digest algorithms in buildCms are written without.
Bytes algorithm(const char* oid, bool nullParameters) {
  return nullParameters ? asn1::encodeSequence({asn1::encodeOid(oid), asn1::encodeNull()})
                        : asn1::encodeSequence({asn1::encodeOid(oid)});
}

// A SignerInfo points to its certificate by issuer name and serial number, so both are taken from
// the certificate itself and match the copy embedded in the CMS.
Bytes issuerAndSerial(const testing::IssuedCertificate& certificate) {
  unsigned char* name = nullptr;
  // Given a null target, i2d_X509_NAME allocates the buffer, which has to be released with
  // OPENSSL_free after the copy. A negative length, its sign of failure, is turned into an empty
  // name.
  const int length = i2d_X509_NAME(X509_get_issuer_name(certificate.x509()), &name);
  const Bytes issuer(name, name + std::max(length, 0));
  OPENSSL_free(name);
  return asn1::encodeSequence({issuer, asn1::encodeUnsignedInteger(certificate.serial())});
}

std::string utcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[20];
  // Fourteen digits, the Z and the closing null take 16 of the 20 characters. Dropping the two
  // century digits leaves the 13 characters a UTCTime has.
  std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &parts);
  return std::string(text).substr(2);  // UTCTime: two digits of the year
}

// One test case: how the CMS is built and which verdict it must get. The defaults describe a sound
// RSA signature with SHA-256, so a case names just what differs. Designated initializers must
// follow the order of declaration, which matters when a field is added or moved.
struct Shape {
  std::string name;
  // Kept apart from `md` so that a CMS can name one algorithm and use another: the unknown digest
  // and the signature algorithm's OID are both written over values hashed with SHA-256.
  const char* digestOid = kSha256;  // what the SignerInfo names
  const EVP_MD* md = EVP_sha256();  // what really hashes
  const char* signatureOid = kRsa;
  bool ec = false;
  bool plain = false;             // the value as r‖s
  bool plainLeadingZero = false;  // and r begins with a zero byte
  bool signedAttributes = true;
  // Used alone, this stores a different order from the one signed; together with signedUnsorted
  // the signature matches the stored bytes, and the order itself is the sole fault.
  bool storedUnsorted = false;  // stored out of DER order
  bool signedUnsorted = false;  // and signed so
  bool otherDigest = false;     // the message digest of other bytes
  bool alteredValue = false;
  bool berSigningCertificate = false;  // that attribute's value with indefinite lengths
  bool sha1Inside = false;             // adbe.pkcs7.sha1: the range's SHA-1 is the signed content
  Bytes eContent = {};                 // an enveloping signature's own content
  Status status = Status::valid;
  // Without a value the test does not look at the reasons at all; it does not claim that there are
  // none.
  std::optional<ReasonCode> reason = std::nullopt;
  bool openSslPasses = false;  // what OpenSSL's own check of the CMS says is fine
};

Bytes buildCms(const Shape& shape, const testing::IssuedCertificate& signer, BytesView range) {
  Bytes eContent = shape.eContent;
  if (shape.sha1Inside) {
    eContent = digestWith(EVP_sha1(), range);
    // The flipped bit sits in the stored SHA-1, before the message digest is taken over it. The
    // CMS therefore agrees with itself, and only its link to the file's bytes is wrong.
    if (shape.otherDigest) eContent[0] ^= 0x01;
  }
  // Names what the signature is about: the inner SHA-1 for adbe.pkcs7.sha1, otherwise the file's
  // range. An enveloping shape still signs the range, though its own content is stored as well.
  // This is a view into eContent, which must not change from here on.
  const BytesView content = shape.sha1Inside ? BytesView(eContent) : range;
  Bytes digest = digestWith(shape.md, content);
  if (shape.otherDigest && !shape.sha1Inside) digest[0] ^= 0x01;
  const Bytes contentType = attribute(kContentType, asn1::encodeOid(kData));
  const Bytes signingTime = attribute(kSigningTime, asn1::encodeString(tag::kUtcTime, utcNow()));
  const Bytes messageDigest = attribute(kMessageDigest, asn1::encodeOctetString(digest));
  const Bytes certificateHash = asn1::encodeOctetString(digestWith(EVP_sha256(), signer.der()));
  // SigningCertificateV2 { certs SEQUENCE OF ESSCertIDv2 { certHash } }
  const Bytes signingCertificate = attribute(
      kSigningCertificateV2,
      shape.berSigningCertificate
          ? indefinite(
                tag::kSequence,
                {indefinite(tag::kSequence, {indefinite(tag::kSequence, {certificateHash})})})
          : asn1::encodeSequence(
                {asn1::encodeSequence({asn1::encodeSequence({certificateHash})})}));
  std::vector<Bytes> sorted{contentType, signingTime, messageDigest, signingCertificate};
  // DER orders a SET OF by the encoded bytes. All four begin with 0x30, so the length byte
  // decides: content type 0x18, signing time 0x1c, message digest 0x2f with SHA-256. The unsorted
  // list puts the digest before the time and so breaks the order.
  std::sort(sorted.begin(), sorted.end());
  // The order a hasty producer keeps: the one it added them in.
  const std::vector<Bytes> unsorted{contentType, messageDigest, signingTime, signingCertificate};
  // Were the two lists ever equal, the shapes about attribute order would test nothing.
  EXPECT_NE(sorted, unsorted);
  // CMS signs the attributes under the SET tag, although they are stored under [0]. Signing the
  // stored bytes as they are would give a signature no verifier accepts.
  const Bytes signedDer =
      asn1::encodeConstructed(tag::kSet, shape.signedUnsorted ? unsorted : sorted);
  const BytesView toSign = shape.signedAttributes ? BytesView(signedDer) : content;

  Bytes value = signWith(signer.key(), shape.md, toSign);
  if (shape.plain) {
    // ECDSA draws a new random number for each signature, so signing again gives another r; about
    // one in 256 begins with a zero byte. The limit keeps the loop finite. `value` stays DER until
    // the loop is over, because plainOf reads DER.
    for (int tries = 0; shape.plainLeadingZero && plainOf(value, 32)[0] != 0 && tries < 100000;
         ++tries) {
      value = signWith(signer.key(), shape.md, toSign);
    }
    value = plainOf(value, 32);
    EXPECT_TRUE(!shape.plainLeadingZero || value[0] == 0);
  }
  // One flipped bit in the middle leaves the length and the surrounding structure intact, so the
  // shape fails in the signature check and not in parsing.
  if (shape.alteredValue) value[value.size() / 2] ^= 0x01;

  // Version 1 belongs to a signer named by issuer and serial. The order of the parts below is
  // fixed by the CMS syntax, with the signed attributes between the digest algorithm and the
  // signature algorithm.
  std::vector<Bytes> signerInfo{asn1::encodeInt64(1), issuerAndSerial(signer),
                                algorithm(shape.digestOid, false)};
  if (shape.signedAttributes) {
    signerInfo.push_back(asn1::encodeConstructed(tag::contextConstructed(0),
                                                 shape.storedUnsorted ? unsorted : sorted));
  }
  signerInfo.push_back(algorithm(shape.signatureOid, !shape.ec));
  signerInfo.push_back(asn1::encodeOctetString(value));
  // Leaving the content out makes the signature detached: a verifier must be handed the signed
  // bytes separately. With content it is wrapped in an OCTET STRING under [0].
  const Bytes encapsulated =
      eContent.empty()
          ? asn1::encodeSequence({asn1::encodeOid(kData)})
          : asn1::encodeSequence(
                {asn1::encodeOid(kData), asn1::encodeElement(tag::contextConstructed(0),
                                                             asn1::encodeOctetString(eContent))});
  const Bytes signedData = asn1::encodeSequence(
      {asn1::encodeInt64(1), asn1::encodeElement(tag::kSet, algorithm(shape.digestOid, false)),
       encapsulated, asn1::encodeElement(tag::contextConstructed(0), signer.der()),
       asn1::encodeElement(tag::kSet, asn1::encodeSequence(signerInfo))});
  return asn1::encodeSequence(
      {asn1::encodeOid(kSignedData), asn1::encodeElement(tag::contextConstructed(0), signedData)});
}

// There is no issuer, so the certificate signs itself and can be its own trust anchor. A null key
// leaves the choice of key to issueCertificate.
testing::IssuedCertificate selfSigned(const std::string& name, UniqueHandle<EVP_PKEY> key) {
  testing::CertificateRequest request;
  request.subject = {{"CN", name}};
  request.keyUsage = "critical,digitalSignature,nonRepudiation";
  return testing::issueCertificate(request, nullptr, std::move(key));
}

// On P-256 both r and s fit in 32 bytes, the width buildCms passes to plainOf.
UniqueHandle<EVP_PKEY> ecKey() { return UniqueHandle<EVP_PKEY>(EVP_EC_gen("P-256")); }

// --- The tests ---------------------------------------------------------------

class CmsReadingTest : public sigcard::test::LabTest {
 protected:
  // Our engine's B-LTA output, made once: a signature with its signature
  // timestamp, a security store and a document timestamp.
  static const Bytes& engineSigned() {
    // Signing happens once for the whole test program and the result is shared, so a test must
    // change a copy; withValue takes its file by value for this.
    static const Bytes signedPdf = labSign(testing::makeClassicPdf());
    return signedPdf;
  }
  // Its first revision: the signature alone (B-T).
  static Bytes signatureRevision() {
    // The later revisions are cut off because the document timestamp covers the signature's slot:
    // replacing that value in the full file would break the timestamp as well and blur the
    // verdict.
    const Bytes& pdf = engineSigned();
    return prefix(pdf, revisionEnds(pdf).at(1));
  }
};

TEST_F(CmsReadingTest, BerReadsAsTheDerItEncodes) {
  const Bytes pdf = signatureRevision();
  const Slot slot = slotOf(pdf, "/ETSI.CAdES.detached");
  const Bytes der = valueIn(pdf, slot);
  const Bytes ber = berOf(der);
  ASSERT_NE(ber, der);
  // OpenSSL reads the re-encoding as the same signature.
  {
    const unsigned char* cursor = ber.data();
    UniqueHandle<CMS_ContentInfo> cms(
        d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(ber.size())));
    ASSERT_TRUE(cms);
    // d2i moves the cursor past what it has read. Reaching the exact end shows that every end mark
    // was matched and nothing was left over.
    EXPECT_EQ(cursor, ber.data() + ber.size());
  }
  const FixedTrustAnchors anchors = labAnchors();
  const auto expected = validatePdf(pdf, {&anchors});
  ASSERT_EQ(expected.size(), 1u);
  ASSERT_EQ(expected[0].status, Status::valid) << describe(expected);
  ASSERT_EQ(expected[0].level, PadesLevel::bT) << describe(expected);

  const auto reports = validatePdf(withValue(pdf, slot, ber), {&anchors});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].status, expected[0].status) << describe(reports);
  EXPECT_EQ(reports[0].level, expected[0].level) << describe(reports);
  EXPECT_EQ(reports[0].reasons, expected[0].reasons) << describe(reports);
  EXPECT_EQ(reports[0].timestampTime, expected[0].timestampTime);
  // The timestamp token is an attribute value, which the re-encoding copies unchanged, so both
  // forms must yield identical bytes.
  EXPECT_EQ(sigcard::signature_timestamp::extractTimestampTokenFromCms(ber),
            sigcard::signature_timestamp::extractTimestampTokenFromCms(der));

  // Its end is where OpenSSL stops reading, whatever the padding holds after
  // it (some signers leave the rest of a buffer there).
  Bytes trailing = ber;
  // The first two zeros look like one more end mark and the four bytes after them are arbitrary,
  // so a reader that runs on past the value would stumble here.
  trailing.insert(trailing.end(), {0x00, 0x00, 0x4a, 0x55, 0x56, 0x59});
  const auto padded = validatePdf(withValue(pdf, slot, trailing), {&anchors});
  ASSERT_EQ(padded.size(), 1u);
  EXPECT_EQ(padded[0].status, expected[0].status) << describe(padded);
  EXPECT_EQ(padded[0].level, expected[0].level) << describe(padded);

  // A value OpenSSL cannot read is no signature.
  const auto unreadable =
      validatePdf(withValue(pdf, slot, Bytes{0x30, 0x80, 0x05, 0x00}), {&anchors});
  // The slot's padding zeros close this open SEQUENCE, so it is complete BER holding a lone NULL:
  // it fails for lack of a content type, not for being cut short. The field still gets its report.
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].status, Status::broken) << describe(unreadable);
  EXPECT_TRUE(hasReason(unreadable[0], ReasonCode::malformed)) << describe(unreadable);
}

TEST_F(CmsReadingTest, EachShapeOfSignerInfoGetsItsVerdict) {
  const Bytes pdf = signatureRevision();
  const Slot slot = slotOf(pdf, "/ETSI.CAdES.detached");
  const auto rsa = selfSigned("RSA Signer", nullptr);
  const auto ec = selfSigned("EC Signer", ecKey());
  // Each signer is its own anchor, so trust cannot be what decides a verdict and every difference
  // comes from the shape.
  const FixedTrustAnchors anchors({rsa.der(), ec.der()});

  const std::vector<Shape> shapes = {
      {.name = "RSA with SHA-256, as most write it"},
      {.name = "RSA, no signed attributes: the content is signed", .signedAttributes = false},
      // OpenSSL signs and verifies attribute values as they are encoded.
      {.name = "a signing-certificate value in BER, signed so", .berSigningCertificate = true},
      {.name = "RSA, no signed attributes, the value altered",
       .signedAttributes = false,
       .alteredValue = true,
       .status = Status::broken,
       .reason = ReasonCode::signatureInvalid},
      {.name = "ECDSA as DER", .signatureOid = kEcdsaWithSha256, .ec = true},
      {.name = "plain ECDSA (r‖s)",
       .signatureOid = kPlainEcdsaWithSha256,
       .ec = true,
       .plain = true},
      {.name = "plain ECDSA whose r begins with a zero byte",
       .signatureOid = kPlainEcdsaWithSha256,
       .ec = true,
       .plain = true,
       .plainLeadingZero = true},
      {.name = "plain ECDSA over the content, no signed attributes",
       .signatureOid = kPlainEcdsaWithSha256,
       .ec = true,
       .plain = true,
       .signedAttributes = false},
      {.name = "plain ECDSA, the value altered",
       .signatureOid = kPlainEcdsaWithSha256,
       .ec = true,
       .plain = true,
       .alteredValue = true,
       .status = Status::broken,
       .reason = ReasonCode::signatureInvalid},
      {.name = "plain ECDSA with an RSA key",
       .signatureOid = kPlainEcdsaWithSha256,
       .status = Status::broken,
       .reason = ReasonCode::signatureInvalid},
      {.name = "an enveloping signature: content of its own besides the range",
       .eContent = Bytes{'o', 't', 'h', 'e', 'r'},
       .reason = ReasonCode::envelopingSignature},
      // What OpenSSL alone lets pass.
      {.name = "signed attributes stored and signed out of DER order",
       .storedUnsorted = true,
       .signedUnsorted = true,
       .status = Status::broken,
       .reason = ReasonCode::signedAttributesNotDer,
       .openSslPasses = true},
      {.name = "signed attributes signed in DER order, stored out of it",
       .storedUnsorted = true,
       .status = Status::broken,
       .reason = ReasonCode::signedAttributesNotDer},
      {.name = "a signature algorithm as the digest algorithm",
       .digestOid = kSha256WithRsa,
       .status = Status::broken,
       .reason = ReasonCode::digestAlgorithmInvalid,
       .openSslPasses = true},
      // Nothing proven either way.
      {.name = "SHA-1",
       .digestOid = kSha1,
       .md = EVP_sha1(),
       .status = Status::indeterminate,
       .reason = ReasonCode::unsupportedAlgorithm},
      {.name = "SHA-1 over the content, no signed attributes",
       .digestOid = kSha1,
       .md = EVP_sha1(),
       .signedAttributes = false,
       .status = Status::indeterminate,
       .reason = ReasonCode::unsupportedAlgorithm},
      {.name = "MD5",
       .digestOid = kMd5,
       .md = EVP_md5(),
       .status = Status::indeterminate,
       .reason = ReasonCode::unsupportedAlgorithm},
      {.name = "a digest algorithm not known here",
       .digestOid = kUnknownDigest,
       .status = Status::indeterminate,
       .reason = ReasonCode::unsupportedAlgorithm},
      // A weak digest that does not match is still proven wrong.
      {.name = "SHA-1 of other bytes",
       .digestOid = kSha1,
       .md = EVP_sha1(),
       .otherDigest = true,
       .status = Status::broken,
       .reason = ReasonCode::digestMismatch},
      {.name = "adbe.pkcs7.sha1: the range's SHA-1 inside, signed with SHA-256",
       .sha1Inside = true,
       .status = Status::indeterminate,
       .reason = ReasonCode::unsupportedAlgorithm},
      {.name = "adbe.pkcs7.sha1 holding the SHA-1 of other bytes",
       .otherDigest = true,
       .sha1Inside = true,
       .status = Status::broken,
       .reason = ReasonCode::digestMismatch},
      {.name = "SHA-256 of other bytes",
       .otherDigest = true,
       .status = Status::broken,
       .reason = ReasonCode::digestMismatch},
  };
  // The same file whose signature says its content is the range's SHA-1.
  Bytes pkcs7Sha1 = pdf;
  {
    const std::string text(pdf.begin(), pdf.end());
    const std::string cades = "/ETSI.CAdES.detached";
    const std::size_t at = text.find(cades);
    ASSERT_NE(at, std::string::npos);
    const std::string sha1 = "/adbe.pkcs7.sha1    ";  // as long, the byte range still holds
    // Both names take 20 characters, the new one with four spaces at its end, so no offset moves
    // and the slot found in the original file fits this one too.
    std::copy(sha1.begin(), sha1.end(), pkcs7Sha1.begin() + static_cast<std::ptrdiff_t>(at));
  }
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const auto& signer = shape.ec ? ec : rsa;
    const Bytes& file = shape.sha1Inside ? pkcs7Sha1 : pdf;
    // Taken anew from the chosen file, because the subfilter lies within the signed range: the two
    // files differ in their covered bytes, and each CMS has to sign its own.
    const Bytes covered = coveredBytes(file, slot);
    const Bytes cms = buildCms(shape, signer, covered);
    if (shape.openSslPasses) {
      const unsigned char* cursor = cms.data();
      UniqueHandle<CMS_ContentInfo> parsed(
          d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(cms.size())));
      UniqueHandle<BIO> data(BIO_new_mem_buf(covered.data(), static_cast<int>(covered.size())));
      // The flags leave out the certificate chain and any conversion of line ends, so this checks
      // digest and signature alone over the detached bytes. It proves that the broken verdict
      // expected below comes from the validator's stricter rules.
      EXPECT_TRUE(parsed && CMS_verify(parsed.get(), nullptr, nullptr, data.get(), nullptr,
                                       CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) == 1)
          << "the fixture no longer shows what OpenSSL alone lets pass";
    }
    const auto reports = validatePdf(withValue(file, slot, cms), {&anchors});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(statusText(reports[0].status), statusText(shape.status)) << describe(reports);
    if (shape.reason) {
      EXPECT_TRUE(hasReason(reports[0], *shape.reason)) << describe(reports);
    }
    // A broken signature's signer name is left unchecked; the valid and indeterminate ones must
    // still name the signer.
    if (shape.status != Status::broken) {
      EXPECT_EQ(reports[0].signerName, shape.ec ? "EC Signer" : "RSA Signer") << describe(reports);
    }
  }
}

// The token of a document timestamp, rewritten: its certificate set gets an
// attribute certificate, which CMS allows and PKCS #7's reader refuses.
Bytes withAttributeCertificate(BytesView token) {
  const auto contentInfo = asn1::readElement(token).children();
  const auto signedData = asn1::readElement(contentInfo.at(1).content);
  std::vector<Bytes> parts;
  for (const auto& part : signedData.children()) {
    // Just the certificate set [0] is changed. The signature in the SignerInfo does not cover that
    // set, so the token still verifies after the addition.
    if (part.tag != tag::contextConstructed(0)) {
      parts.push_back(raw(part));
      continue;
    }
    Bytes certificates(part.content.begin(), part.content.end());
    const Bytes attributeCertificate = asn1::encodeElement(
        tag::contextConstructed(1),
        concat({asn1::encodeSequence({asn1::encodeInt64(0), asn1::encodeSequence({})}),
                algorithm(kSha256WithRsa, true), asn1::encodeElement(tag::kBitString, Bytes{0})}));
    // Its tag [1] sorts after the SEQUENCE tag of ordinary certificates, so appending at the end
    // keeps the set in DER order. The enclosing lengths are computed anew by the encoders below.
    certificates.insert(certificates.end(), attributeCertificate.begin(),
                        attributeCertificate.end());
    parts.push_back(asn1::encodeElement(tag::contextConstructed(0), certificates));
  }
  return asn1::encodeSequence(
      {raw(contentInfo.at(0)),
       asn1::encodeElement(tag::contextConstructed(0), asn1::encodeSequence(parts))});
}

// The token with one bit of its SignerInfo's signature value flipped.
Bytes withAlteredSignature(BytesView token) {
  const auto contentInfo = asn1::readElement(token).children();
  const auto signedData = asn1::readElement(contentInfo.at(1).content).children();
  const auto signerInfo = signedData.back().children().at(0).children();
  // Looks at the direct parts of the SignerInfo only. The message digest is an OCTET STRING too,
  // but it lies deeper, inside the signed attributes, and is not met here.
  const auto value = std::find_if(signerInfo.begin(), signerInfo.end(),
                                  [](const auto& part) { return part.tag == tag::kOctetString; });
  Bytes out(token.begin(), token.end());
  if (value == signerInfo.end()) return out;
  // The parsed parts are views into `token`, so the distance between the pointers is the byte's
  // offset in the copy as well. Flipping a bit there changes no length.
  out[static_cast<std::size_t>(value->content.data() - token.data())] ^= 0x01;
  return out;
}

TEST_F(CmsReadingTest, DocumentTimestampTokensAreReadAsCms) {
  const Bytes& pdf = engineSigned();
  const Slot slot = slotOf(pdf, "/ETSI.RFC3161");
  const Bytes token = valueIn(pdf, slot);
  const FixedTrustAnchors anchors = labAnchors();
  const auto expected = validatePdf(pdf, {&anchors});
  ASSERT_EQ(expected.size(), 2u);
  // Reports follow the order of the file's values: the signature at 0, the document timestamp at
  // 1. The checks below rely on these positions.
  ASSERT_TRUE(expected[1].documentTimestamp);
  ASSERT_EQ(expected[1].status, Status::valid) << describe(expected);

  // Nothing wrong but a certificate set PKCS #7 does not read.
  const Bytes widened = withAttributeCertificate(token);
  {
    const unsigned char* cursor = widened.data();
    UniqueHandle<PKCS7> pkcs7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(widened.size())));
    EXPECT_FALSE(pkcs7) << "the fixture no longer shows what PKCS #7 cannot read";
  }
  const auto reports = validatePdf(withValue(pdf, slot, widened), {&anchors});
  ASSERT_EQ(reports.size(), 2u);
  // The signature is compared too, since a timestamp that was no longer accepted could also lower
  // the level of the signature it protects.
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].status, expected[i].status) << i << "\n" << describe(reports);
    EXPECT_EQ(reports[i].level, expected[i].level) << i << "\n" << describe(reports);
  }
  EXPECT_EQ(reports[1].timestampTime, expected[1].timestampTime);

  // Each failure for what it is.
  const Bytes signatureCms = valueIn(pdf, slotOf(pdf, "/ETSI.CAdES.detached"));
  // This token is genuine, but its imprint is of the signature value and not of the document's
  // range. It must therefore fail on the digest, although its own signature verifies.
  const auto otherToken =
      sigcard::signature_timestamp::extractTimestampTokenFromCms(signatureCms).value();
  const struct {
    const char* name;
    Bytes token;
    ReasonCode reason;
  } failures[] = {
      {"a good token over other bytes (the signature's own)", otherToken,
       ReasonCode::digestMismatch},
      {"its signature altered", withAlteredSignature(token), ReasonCode::signatureInvalid},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    // The document timestamp comes last in the file, so nothing after it covers its slot, and each
    // replacement affects that one value alone.
    const auto broken = validatePdf(withValue(pdf, slot, failure.token), {&anchors});
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(broken[1].status, Status::broken) << describe(broken);
    EXPECT_TRUE(hasReason(broken[1], failure.reason)) << describe(broken);
  }
}

}  // namespace
}  // namespace velmora::validation::test
