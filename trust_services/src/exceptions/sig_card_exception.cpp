/*
 * Composes the message for an unusable time-stamping service; the base class puts its own prefix
 * before it in what().
 */
#include "exceptions/sig_card_exception.hpp"

namespace velmora::sigcard {

TsaUnavailableException::TsaUnavailableException(const std::string& service,
                                                 const std::string& reason)
    : SigCardException("TSA server unavailable: " + service + " (" + reason + ")") {}

}  // namespace velmora::sigcard
