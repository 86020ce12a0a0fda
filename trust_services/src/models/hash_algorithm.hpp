#pragma once

#include <cstddef>
#include <string_view>

namespace velmora::sigcard {

// The digest the external signer announces to the PDF library. Only sha256 is used.
enum class HashAlgorithmType { sha256, sha384, sha512 };

std::string_view toString(HashAlgorithmType type);

// The digest algorithm of a time-stamp request.
enum class HashAlgorithm { sha256 };

std::string_view toString(HashAlgorithm algorithm);
std::string_view oid(HashAlgorithm algorithm);
std::size_t digestLength(HashAlgorithm algorithm);

}  // namespace velmora::sigcard
