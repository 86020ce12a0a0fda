// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The validator's verdicts in the interface's language: statuses, levels,
// reasons, changes after signing and where a signing time comes from.

#include "validation/validation_report.hpp"

#include <QString>

namespace velmora::direzezoz {

QString statusWords(validation::SignatureStatus status);
QString levelWords(validation::PadesLevel level);
QString reasonWords(const validation::Reason& reason);
QString changeWords(const pdf::RevisionChange& change);
QString timeSourceWords(validation::TimeSource source);

}  // namespace velmora::direzezoz
