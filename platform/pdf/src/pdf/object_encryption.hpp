#pragma once

// The encryption of a document opened with its (empty or given) user
// password, applied to the objects of a new revision: a revision appended to
// an encrypted file is encrypted with the file's own key and methods, or
// readers would take its plain strings for ciphertext.

#include "bytes/bytes.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace velmora::pdf {

struct PdfObjectBody;

enum class CipherMethod { none, rc4, aesV2, aesV3 };

class ObjectEncryption {
 public:
  // `fileKey` as the standard security handler computed it; `version` and
  // `revision` are the /V and /R of the encryption dictionary;
  // `encryptEntry` the trailer's /Encrypt value as written ("7 0 R").
  ObjectEncryption(std::string fileKey, int version, int revision, CipherMethod strings,
                   CipherMethod streams, std::string encryptEntry);

  const std::string& encryptEntry() const { return encryptEntry_; }

  // The object's serialisation with every string and its stream data
  // encrypted with the key of object `number`. A signature's /Contents stays
  // as it is: a signature value is never encrypted.
  std::string encryptedText(int number, const PdfObjectBody& body) const;

  Bytes encrypt(CipherMethod method, int number, int generation, BytesView plain) const;

 private:
  std::string encryptStrings(int number, int generation, std::string_view text) const;

  std::string fileKey_;
  int version_;
  int revision_;
  CipherMethod strings_;
  CipherMethod streams_;
  std::string encryptEntry_;
};

}  // namespace velmora::pdf
