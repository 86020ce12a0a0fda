// Seeds for the fuzz targets: real replies of the trust-services lab (time
// stamps, OCSP responses in their shapes, CRLs, certificates), one folder per
// target, and the lab PKI they were made with (pki/, read by the targets).
//
//   make-fuzz-seeds OUTPUT_DIR

#include "asn1/der.hpp"
#include "devlog/dev_log.hpp"
#include "testing/pdf_fixtures.hpp"
#include "testing/trust_services_lab.hpp"
#include "trust/crl_client.hpp"
#include "trust/external_signer.hpp"
#include "trust/ocsp_client.hpp"
#include "trust/tsa_client.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace velmora;
using namespace velmora::sigcard;
namespace lab = velmora::testing::lab;

namespace {

// Creates the folder on demand, so callers only name the target and the seed. A seed of the same
// name is truncated first, so no tail of a longer, older one remains.
void write(const std::filesystem::path& directory, const std::string& name, BytesView bytes) {
  std::filesystem::create_directories(directory);
  std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make-fuzz-seeds OUTPUT_DIR\n";
    return 2;
  }
  devlog::setStderrEnabled(false);
  const std::filesystem::path out(argv[1]);
  testing::TrustServicesLab services;
  const auto& pki = services.pki();
  // Saved from the same lab that answers below, so the targets, which look for NAME.cer in the
  // folder VELMORA_FUZZ_PKI names, check the replies against matching certificates.
  pki.save((out / "pki").string());

  // Documents in the shapes the engine meets: classic and object-stream
  // cross-references, a form in the catalog, rotated and cropped pages.
  write(out / "pdf-prepare", "classic.pdf", testing::makeClassicPdf());
  write(out / "pdf-prepare", "object-streams.pdf",
        testing::rewriteWithObjectStreams(testing::makeClassicPdf()));
  {
    // The prepare target signs the last page, so with three pages its field lands on index 2
    // instead of 0.
    testing::PdfFixtureOptions options;
    options.pages = 3;
    options.rotate = 90;
    options.cropBox = true;
    options.crop[0] = 20;
    options.crop[1] = 30;
    options.crop[2] = 500;
    options.crop[3] = 700;
    options.inlineAcroForm = true;
    write(out / "pdf-prepare", "rotated-cropped-form.pdf", testing::makeClassicPdf(options));
  }

  // fuzz_tsa_reply checks tokens against this same digest and the nonce 42. Change either here
  // alone and the granted seed no longer matches what that target expects.
  const Bytes digest = calculateSha256(bytesOf("fuzz"));
  const Bytes request = TimeStampRequest::createWithNonce(digest, 42).toDer();
  const Bytes granted = services.timeStampReply(request);
  write(out / "tsa-reply", "granted", granted);
  write(out / "tsa-reply", "granted-issuing-ca-tsa",
        services.timeStampReply(request, lab::kIssuingCaTsa));
  // A TimeStampResp with nothing but its status, 2 for rejection, and no token: the bytes are 30
  // 05 30 03 02 01 02.
  write(out / "tsa-reply", "rejection",
        asn1::encodeSequence({asn1::encodeSequence({asn1::encodeInt64(2)})}));
  write(out / "der", "tsa-granted", granted);

  const Bytes& signer = pki.get(lab::kSigner).der();
  const Bytes& issuing = pki.get(lab::kIssuingCa).der();
  OcspClient ocsp;
  const Bytes ocspRequest = OcspClient::buildOcspRequest(signer, issuing).value();
  // Each call sends the same request, so the lab's state at that moment decides the shape of the
  // reply. Without a response no seed is written and the run goes on.
  auto fetchOcsp = [&](const std::string& name) {
    const auto response = ocsp.fetchOcspResponse(pki.ocspUrl(lab::kIssuingCa), ocspRequest);
    if (response) {
      write(out / "ocsp-reply", name, *response);
      write(out / "der", "ocsp-" + name, *response);
    }
  };
  fetchOcsp("good");
  services.setDelegatedOcspResponder(true);
  fetchOcsp("delegated");
  // Switched off again before the next fetch, so the revoked reply is not a delegated one as well.
  services.setDelegatedOcspResponder(false);
  services.setOcspStatus(pki.get(lab::kSigner).serial(), testing::OcspCertStatus::revoked);
  fetchOcsp("revoked");
  write(out / "der", "ocsp-request", ocspRequest);

  CrlClient crl;
  // Each CRL serves twice: for the CRL target, and as nested DER for the element walk.
  for (const char* ca : {lab::kIssuingCa, lab::kRootCa}) {
    if (const auto body = crl.fetchCrl(pki.crlUrl(ca))) {
      write(out / "crl", ca, *body);
      write(out / "der", std::string("crl-") + ca, *body);
    }
  }
  for (const char* name : {lab::kRootCa, lab::kIssuingCa, lab::kSigner, lab::kOcspResponder,
                           lab::kTsaRootCa, lab::kTsa, lab::kIssuingCaTsa}) {
    write(out / "certificate-fields", name, pki.get(name).der());
    write(out / "der", std::string("cert-") + name, pki.get(name).der());
  }
  std::cout << "seeds written to " << out.string() << "\n";
  return 0;
}
