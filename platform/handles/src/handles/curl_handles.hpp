#pragma once

#include "handles/unique_handle.hpp"

#include <curl/curl.h>

VELMORA_DEFINE_HANDLE_DELETER(CURL, curl_easy_cleanup);
VELMORA_DEFINE_HANDLE_DELETER(CURLU, curl_url_cleanup);
VELMORA_DEFINE_HANDLE_DELETER(curl_slist, curl_slist_free_all);

namespace velmora {

// Text that libcurl allocated (curl_url_get and friends).
struct CurlFreeDeleter {
  void operator()(char* text) const noexcept { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlFreeDeleter>;

}  // namespace velmora
