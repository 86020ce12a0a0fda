/*
 * Reads and writes secrets in two layers. KeychainSecureStore runs one key store job per call and
 * turns its error into an exception; SecureStorageService wraps a store, logs the outcome by key
 * and passes failures on as std::runtime_error.
 */
#include "tessel_app/core/services/secure_storage_service.hpp"

#include "tessel_app/core/utils/stack_trace.hpp"

#include <qt6keychain/keychain.h>
#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace velmora::tessel {

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value) {
  QKeychain::WritePasswordJob job(service_);
  // The job lives in the coroutine frame, so it must not delete itself after finishing; its error
  // is still read below.
  job.setAutoDelete(false);
  job.setKey(key);
  job.setTextData(value);
  job.start();
  co_await qCoro(&job, &QKeychain::Job::finished);
  if (job.error() != QKeychain::NoError) throw std::runtime_error(job.errorString().toStdString());
}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key) {
  QKeychain::ReadPasswordJob job(service_);
  job.setAutoDelete(false);
  job.setKey(key);
  job.start();
  co_await qCoro(&job, &QKeychain::Job::finished);
  // A missing entry is an ordinary answer, so it is told apart before other errors throw.
  if (job.error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job.error() != QKeychain::NoError) throw std::runtime_error(job.errorString().toStdString());
  co_return job.textData();
}

SecureStorageService::SecureStorageService(AppConfig config, std::shared_ptr<SecureStore> store)
    : config_(std::move(config)), store_(std::move(store)) {}

QCoro::Task<void> SecureStorageService::init() {
  logger_.log("Initialized");  // the store needs no set-up
  co_return;
}

QCoro::Task<void> SecureStorageService::write(QString key, QString value) {
  std::optional<std::string> failure;
  try {
    co_await store_->write(key, std::move(value));
  } catch (const std::exception& e) {
    // Only the text is kept: callers get a std::runtime_error with this message, whatever type the
    // store threw.
    failure = e.what();
  }
  if (failure) {
    logger_.log("Failed to write: " + key.toStdString(), *failure, currentStackTrace());
    throw std::runtime_error(*failure);
  }
  logger_.log("write: " + key.toStdString());
}

QCoro::Task<std::optional<QString>> SecureStorageService::read(QString key) {
  std::optional<QString> value;
  std::optional<std::string> failure;
  try {
    value = co_await store_->read(key);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure) {
    logger_.log("Failed to read: " + key.toStdString(), *failure, currentStackTrace());
    throw std::runtime_error(*failure);
  }
  // An empty value is logged as "not found", yet the caller still receives the empty string rather
  // than nullopt.
  const bool found = value.has_value() && !value->isEmpty();
  logger_.log("read: " + key.toStdString() + " -> " + (found ? "found" : "not found"));
  co_return value;
}

}  // namespace velmora::tessel
