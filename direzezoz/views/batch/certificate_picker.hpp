#pragma once

// "Select certificate" before a batch: one choice per certificate.

#include "state/certificate_info.hpp"

#include <QCoro/QCoroTask>
#include <QList>

#include <optional>

class QWidget;

namespace velmora::direzezoz {

// Absent when dismissed. Opens over `context`'s window.
QCoro::Task<std::optional<CertificateInfo>> pickCertificate(QWidget* context,
                                                            QList<CertificateInfo> certificates);

}  // namespace velmora::direzezoz
