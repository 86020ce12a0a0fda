// Opening a PDF and preparing its signature revision, as the engine does
// before and after the token signs: every reading the engine makes of the
// document, then the appended revision with a stand-in signature value.
// Whatever the input, nothing may crash, and an appended revision must keep
// the input as its prefix and open again without recovery when the input
// opened without it.

#include "engine/output_self_check.hpp"
#include "engine/qes_icon.hpp"
#include "engine/signature_badge.hpp"
#include "fuzz_support.hpp"
#include "pdf/pdf_document.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

using namespace velmora;
using namespace velmora::sigcard;

namespace {

class FixedSigner final : public pdf::ExternalSigner {
 public:
  pdf::DigestAlgorithm digestAlgorithm() const override { return pdf::DigestAlgorithm::sha256; }
  Bytes sign(BytesView) override { return Bytes(256, 0x5A); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLog();
  (void)fuzz::labCertificate("signer");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BytesView input(data, size);
  std::unique_ptr<pdf::PdfDocument> document;
  try {
    document = pdf::PdfDocument::open(input);
  } catch (const std::exception&) {
    return 0;  // refused with an error: what a bad file must get
  }
  try {
    const int pages = document->pageCount();
    (void)document->formFields();
    (void)document->signatureValues();
    (void)document->certificationPermission();
    (void)verifiedSignatures(input, *document);
    if (pages < 1) return 0;
    (void)document->pageClientSize(pages - 1);

    const VisibleSignatureField field = createVisibleSignatureField(
        PageRect{10, 10, 150, 60}, document->countSignedSignatureFields(), qesIconPng(), *document,
        pages - 1, "Fuzz Signer");
    FixedSigner signer;
    pdf::SignatureRequest request;
    request.pageIndex = pages - 1;
    request.bounds = field.bounds;
    request.fieldName = field.name;
    request.appearance = field.appearance.get();
    request.signer = &signer;
    request.certificates.push_back(fuzz::labCertificate("signer"));
    request.signedName = "Fuzz Signer";
    request.signingTime = std::chrono::system_clock::time_point{};
    const bool recovered = document->wasRecovered();
    const pdf::AppendedSignature appended = document->appendSignature(request);
    const Bytes& out = appended.bytes;
    if (out.size() <= input.size() || !std::equal(input.begin(), input.end(), out.begin())) {
      __builtin_trap();  // the input was rewritten
    }
    const auto reopened = pdf::PdfDocument::open(out);
    if (!recovered && reopened->wasRecovered()) __builtin_trap();  // we broke a sound file
  } catch (const std::exception&) {
    // A clear error for what cannot be signed.
  }
  return 0;
}
