#pragma once

// One token certificate in the panel: "Signature", the signer, the validity
// date, the PIN line when signing is blocked, and the action: the signed
// badge, or "Sign" enabled only when this certificate can sign this document.

#include "state/certificate_info.hpp"
#include "state/reactive.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QHBoxLayout;

namespace velmora::direzezoz {

class CertificateCard : public QWidget {
  Q_OBJECT

 public:
  enum class Action { signedBadge, signEnabled, signDisabled };

  CertificateCard(CertificateInfo info, std::function<void(const CertificateInfo&)> onSign,
                  QWidget* parent = nullptr);
  const CertificateInfo& info() const { return info_; }
  Action action() const { return action_; }
  QWidget* actionWidget() const { return actionWidget_; }
  QString pinLine() const;  // empty when not shown

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  CertificateInfo info_;
  std::function<void(const CertificateInfo&)> onSign_;
  QLabel* title_;
  QLabel* name_;
  QLabel* validity_;
  QLabel* pin_;
  QHBoxLayout* actionSlot_;
  QWidget* actionWidget_ = nullptr;
  Action action_ = Action::signDisabled;
  Reactive reactive_;
};

}  // namespace velmora::direzezoz
