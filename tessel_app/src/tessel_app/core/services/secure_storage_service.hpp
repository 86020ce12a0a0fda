#pragma once

// The secure store (the system's key store through QtKeychain). Only keys
// are ever logged, never values.

#include "tessel_app/core/app_config.hpp"
#include "tessel_app/core/services/debug_logger.hpp"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace velmora::tessel {

class SecureStore {
 public:
  virtual ~SecureStore() = default;
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  // Absent when nothing is stored under the key; throws when the store fails.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
};

// The system's key store: Secret Service on Linux, Credential Manager on Windows.
class KeychainSecureStore final : public SecureStore {
 public:
  explicit KeychainSecureStore(QString service = QStringLiteral("Velmora PDF Signer"))
      : service_(std::move(service)) {}
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<std::optional<QString>> read(QString key) override;

 private:
  QString service_;
};

class SecureStorageService {
 public:
  explicit SecureStorageService(AppConfig config, std::shared_ptr<SecureStore> store =
                                                      std::make_shared<KeychainSecureStore>());

  QCoro::Task<void> init();
  QCoro::Task<void> write(QString key, QString value);
  QCoro::Task<std::optional<QString>> read(QString key);

 private:
  AppConfig config_;
  std::shared_ptr<SecureStore> store_;
  DebugLogger logger_{"SecureStorageService"};
};

}  // namespace velmora::tessel
