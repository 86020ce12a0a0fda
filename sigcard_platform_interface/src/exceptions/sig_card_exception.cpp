/*
 * Builds the exception's message from SigningConfig's default TSA address, followed by the
 * caller's reason in parentheses.
 */
#include "exceptions/sig_card_exception.hpp"

#include "models/signing_config.hpp"

namespace velmora::sigcard {

TsaUnavailableException::TsaUnavailableException(const std::string& reason)
    : SigCardException("TSA server unavailable: " + SigningConfig::defaultTsaUrl() + " (" + reason +
                       ")") {}

}  // namespace velmora::sigcard
