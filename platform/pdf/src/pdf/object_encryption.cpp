/*
 * Turns an object's plain text into the form an encrypted PDF stores. encryptedText encrypts the
 * stream data, if there is any, as one block, and sends the object's text through encryptStrings,
 * which replaces the string tokens and copies the rest unchanged. Both rely on encrypt, which
 * derives a key from the object's number and generation and passes it to rc4 or aesCbc. The
 * members are only read after construction, so calls may come in any order.
 */
#include "pdf/object_encryption.hpp"

#include "handles/openssl_handles.hpp"
#include "pdf/pdf_errors.hpp"
#include "pdf/pdf_object_writer.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <array>
#include <vector>

namespace velmora::pdf {
namespace {

// RC4 as the standard security handler of revisions 2 to 4 uses it. OpenSSL
// 3 keeps RC4 in its legacy provider only, which a system may not load.
Bytes rc4(std::string_view key, BytesView data) {
  // The key is repeated over the 256 steps that shuffle the table, so it must not be empty. The
  // table is local: each call starts the key stream afresh, and the output is as long as the
  // input.
  std::array<std::uint8_t, 256> state{};
  for (std::size_t i = 0; i < state.size(); ++i) state[i] = static_cast<std::uint8_t>(i);
  std::size_t j = 0;
  for (std::size_t i = 0; i < state.size(); ++i) {
    j = (j + state[i] + static_cast<std::uint8_t>(key[i % key.size()])) % 256;
    std::swap(state[i], state[j]);
  }
  Bytes out(data.size());
  std::size_t x = 0;
  std::size_t y = 0;
  for (std::size_t n = 0; n < data.size(); ++n) {
    x = (x + 1) % 256;
    y = (y + state[x]) % 256;
    std::swap(state[x], state[y]);
    out[n] = data[n] ^ state[(state[x] + state[y]) % 256];
  }
  return out;
}

// AES in CBC mode with PKCS#7 padding, a random initialisation vector first.
Bytes aesCbc(std::string_view key, BytesView data) {
  const EVP_CIPHER* cipher = key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
  if (key.size() != 16 && key.size() != 32)
    throw PdfError("The PDF's AES key has an impossible length");
  // Room for the vector, the data and at most one block of padding. Padding is added even to whole
  // blocks: 20 bytes of data take 52 here and are cut to 16 + 32 = 48 at the end, and 16 bytes of
  // data also end as 48.
  Bytes out(16 + data.size() + 16);
  if (RAND_bytes(out.data(), 16) != 1) throw PdfError("No random bytes for the encryption");
  UniqueHandle<EVP_CIPHER_CTX> context(EVP_CIPHER_CTX_new());
  int written = 0;
  int last = 0;
  if (!context ||
      EVP_EncryptInit_ex(context.get(), cipher, nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), out.data()) != 1 ||
      EVP_EncryptUpdate(context.get(), out.data() + 16, &written, data.data(),
                        static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out.data() + 16 + written, &last) != 1) {
    throw PdfError("AES encryption failed");
  }
  out.resize(16 + static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
  return out;
}

// Ciphertext may hold any byte, including parentheses and backslashes; hexadecimal needs no
// escaping. The byte 0x4F becomes "4F".
std::string hexString(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "<";
  for (const auto byte : bytes) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
  }
  return out + ">";
}

}  // namespace

ObjectEncryption::ObjectEncryption(std::string fileKey, int version, int revision,
                                   CipherMethod strings, CipherMethod streams,
                                   std::string encryptEntry)
    : fileKey_(std::move(fileKey)),
      version_(version),
      revision_(revision),
      strings_(strings),
      streams_(streams),
      encryptEntry_(std::move(encryptEntry)) {}

Bytes ObjectEncryption::encrypt(CipherMethod method, int number, int generation,
                                BytesView plain) const {
  if (method == CipherMethod::none) return Bytes(plain.begin(), plain.end());
  const bool aes = method != CipherMethod::rc4;
  // From version 5 on QPDF returns the file key itself; below that it mixes in the object number
  // and generation, so the same text gives different ciphertext in another object. Both must
  // therefore be the ones the object is written under.
  const std::string key =
      QPDF::compute_data_key(fileKey_, number, generation, aes, version_, revision_);
  return aes ? aesCbc(key, plain) : rc4(key, plain);
}

std::string ObjectEncryption::encryptStrings(int number, int generation,
                                             std::string_view text) const {
  if (strings_ == CipherMethod::none) return std::string(text);
  struct Found {
    std::size_t offset;
    std::size_t length;
    std::string value;
    bool contentsValue;  // the value of a /Contents entry
  };
  // Strings are gathered first and replaced afterwards, because /ByteRange may follow /Contents:
  // only after the last token is it known whether a /Contents value is a signature.
  std::vector<Found> found;
  bool signatureDictionary = false;
  {
    auto input = std::make_shared<BufferInputSource>("object", std::string(text));
    QPDFTokenizer tokenizer;
    tokenizer.allowEOF();
    // Only the object's own dictionary (depth 1) is a signature dictionary,
    // and only its own /Contents is its value: a /ByteRange or /Contents
    // nested in a copied dictionary (an annotation's text) is encrypted.
    bool afterContents = false;
    int depth = 0;
    for (;;) {
      const QPDFTokenizer::Token token = tokenizer.readToken(input, "object", true, 0);
      const auto type = token.getType();
      if (type == QPDFTokenizer::tt_eof) break;
      if (type == QPDFTokenizer::tt_bad)
        throw PdfError("A new object cannot be read back for encryption");
      if (type == QPDFTokenizer::tt_dict_open) ++depth;
      if (type == QPDFTokenizer::tt_dict_close) --depth;
      const bool ownName = type == QPDFTokenizer::tt_name && depth == 1;
      if (ownName && token.getValue() == "/ByteRange") signatureDictionary = true;
      if (type == QPDFTokenizer::tt_string) {
        // The raw length covers the token as written, with delimiters and escapes, and marks what
        // to replace; the decoded value is what gets encrypted. For "(a\)b)" these are 6 and 3
        // bytes.
        found.push_back({static_cast<std::size_t>(input->getLastOffset()),
                         token.getRawValue().size(), token.getValue(), afterContents});
      }
      // Set after the string check, so it holds for the very next token only.
      afterContents = ownName && token.getValue() == "/Contents";
    }
  }
  std::string out;
  std::size_t copied = 0;
  for (const Found& string : found) {
    if (string.contentsValue && signatureDictionary)
      continue;  // a signature value: never encrypted
    // A skipped signature value leaves `copied` where it was, so its original text goes out with
    // this piece or with the final append.
    out.append(text.substr(copied, string.offset - copied));
    const BytesView plain(reinterpret_cast<const std::uint8_t*>(string.value.data()),
                          string.value.size());
    out += hexString(encrypt(strings_, number, generation, plain));
    copied = string.offset + string.length;
  }
  out.append(text.substr(copied));
  return out;
}

std::string ObjectEncryption::encryptedText(int number, const PdfObjectBody& body) const {
  if (!body.stream) return encryptStrings(number, body.generation, body.text);
  // The data is encrypted before the dictionary is written, since the dictionary needs the
  // encrypted size: 20 bytes under AES become 48.
  const Bytes data = encrypt(streams_, number, body.generation, body.stream->data);
  std::string text =
      streamDictionary(encryptStrings(number, body.generation, body.stream->entries), data.size()) +
      "\nstream\n";
  text.append(reinterpret_cast<const char*>(data.data()), data.size());
  text += "\nendstream";
  return text;
}

}  // namespace velmora::pdf
