// SPDX-License-Identifier: GPL-3.0-or-later
#include "validation/openssl_text.hpp"

#include "handles/openssl_handles.hpp"

#include <ctime>

namespace velmora::validation {

TimePoint timeOf(const ASN1_TIME* time) {
  std::tm parts{};
  // ASN1_TIME_to_tm reads null as the current time, so null must be stopped first.
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return {};
  return std::chrono::system_clock::from_time_t(timegm(&parts));
}

std::string nameText(const X509_NAME* name) {
  UniqueHandle<BIO> bio(BIO_new(BIO_s_mem()));
  // Without ESC_MSB, non-ASCII letters stay readable instead of turning into backslash escapes.
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
    return {};
  }
  char* data = nullptr;
  // The buffer belongs to `bio`, so the text is copied out before `bio` is freed.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace velmora::validation
