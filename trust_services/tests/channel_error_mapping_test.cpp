/*
 * Checks how exceptionForChannelError turns an error code and an optional message into an
 * exception. Each table row gives the input with the expected exception type, text and PIN retry
 * count; the loop rethrows the returned exception, classifies it with kindOf and compares. Rows
 * are independent, so a new code needs only a new row.
 */
#include "exceptions/channel_error_mapping.hpp"
#include "exceptions/sig_card_exception.hpp"

#include <gtest/gtest.h>

#include <typeinfo>

namespace velmora::sigcard {
namespace {

enum class Kind { base, removed, notFound, pin, cancelled };

struct Row {
  const char* code;
  std::optional<std::string> message;
  Kind kind;
  std::string expectedMessage;
  // Left out where no count is expected; it is compared for PinException only, so it has no effect
  // in rows of another kind.
  std::optional<int> retries = std::nullopt;
};

// base is the answer for whatever none of the four casts matches, so a further subclass of
// SigCardException would also be reported as base.
Kind kindOf(const SigCardException& e) {
  if (dynamic_cast<const TokenRemovedException*>(&e)) return Kind::removed;
  if (dynamic_cast<const TokenNotFoundException*>(&e)) return Kind::notFound;
  if (dynamic_cast<const PinException*>(&e)) return Kind::pin;
  if (dynamic_cast<const UserCancelledException*>(&e)) return Kind::cancelled;
  return Kind::base;
}

TEST(ChannelErrorMapping, EveryCodeOfTheTable) {
  // PIN_LOCKED forces a count of 0 and its own text even when the message says 3 attempts remain.
  // PIN_RETRY_LOW takes the count from digits at the very start, so "Only 2 ..." yields none. The
  // last two rows separate a missing message, replaced by the code, from an empty one, which is
  // kept.
  const Row rows[] = {
      {"TOKEN_REMOVED", "Card gone", Kind::removed, "Card gone"},
      {"TOKEN_REMOVED", std::nullopt, Kind::removed, "Token was removed"},
      {"TOKEN_NOT_FOUND", "ignored", Kind::notFound, "Token not connected"},
      {"PIN_LOCKED", "3 PIN attempts remaining", Kind::pin, "PIN is locked", 0},
      {"PIN_LOCKED", std::nullopt, Kind::pin, "PIN is locked", 0},
      {"PIN_RETRY_LOW", "2 PIN attempts remaining", Kind::pin, "2 PIN attempts remaining", 2},
      {"PIN_RETRY_LOW", "1\tleft", Kind::pin, "1\tleft", 1},
      {"PIN_RETRY_LOW", "Only 2 PIN attempts remaining", Kind::pin,
       "Only 2 PIN attempts remaining"},
      {"PIN_RETRY_LOW", "2", Kind::pin, "2"},  // digits must be followed by whitespace
      {"PIN_RETRY_LOW", "99999999999 left", Kind::pin, "99999999999 left"},  // no int
      {"PIN_RETRY_LOW", std::nullopt, Kind::pin, "PIN retry count too low"},
      {"USER_CANCELLED", "The operation was canceled by the user", Kind::cancelled,
       "The operation was canceled by the user"},
      {"USER_CANCELLED", std::nullopt, Kind::cancelled, "USER_CANCELLED"},
      {"NO_PRIVATE_KEY", "This certificate has no private key on the token", Kind::base,
       "This certificate has no private key on the token"},
      {"KEY_NOT_FOUND", std::nullopt, Kind::base, "KEY_NOT_FOUND"},
      {"KEY_ERROR", "NCryptOpenKey failed", Kind::base, "NCryptOpenKey failed"},
      {"SIGN_ERROR", "NCryptSignHash failed", Kind::base, "NCryptSignHash failed"},
      {"NOT_INITIALIZED", std::nullopt, Kind::base, "NOT_INITIALIZED"},
      {"STORE_ERROR", "Cannot open store", Kind::base, "Cannot open store"},
      {"INVALID_ARGS", "keyId required", Kind::base, "keyId required"},
      {"SOMETHING_NEW", std::nullopt, Kind::base, "SOMETHING_NEW"},
      {"SOMETHING_NEW", "", Kind::base, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.code) + " / " + row.message.value_or("<none>"));
    try {
      // An exception outside the SigCardException family is not caught here and fails the whole
      // test instead of one row.
      std::rethrow_exception(exceptionForChannelError(row.code, row.message));
    } catch (const SigCardException& e) {
      EXPECT_EQ(kindOf(e), row.kind);
      EXPECT_EQ(e.message(), row.expectedMessage);
      if (const auto* pin = dynamic_cast<const PinException*>(&e)) {
        EXPECT_EQ(pin->retriesRemaining(), row.retries);
      }
    }
  }
}

}  // namespace
}  // namespace velmora::sigcard
