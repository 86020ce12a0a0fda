#pragma once

// The token world of a Linux desktop behind our Windows-API layer: the
// certificates and keys of PKCS#11 tokens (by default every module the system
// configured with p11-kit: OpenSC for smart cards, vendor modules, SoftHSM)
// and the readers of pcsc-lite. A token that is not
// behind a PC/SC reader appears as a reader of its own, whose VERIFY answer
// comes from the token's PIN flags. The PIN is asked through the installed
// PinPrompt.

#include "win32_backend.hpp"

#include <memory>
#include <string>

namespace velmora::win32 {

struct Pkcs11BackendOptions {
  // The PKCS#11 module files to load, separated by ':'; empty: the modules
  // p11-kit has configured.
  std::string modulePath;
};

// VELMORA_PKCS11_MODULE, else the build's default (empty: p11-kit's modules).
std::string defaultPkcs11Module();

std::shared_ptr<Backend> makePkcs11Backend(Pkcs11BackendOptions options = {defaultPkcs11Module()});

// The prefix of the reader name given to a token that no PC/SC reader holds.
inline constexpr char kTokenReaderPrefix[] = "PKCS#11 token: ";

}  // namespace velmora::win32
