#pragma once

// "Add long-term proof" and "Renew timestamp" on the open document: the
// extender on a worker (no token, no PIN), the save dialog and the write as
// after a signing, then the saved file becomes the open document and its
// list is read again. What came of it goes to the signing state's notice, in
// the interface language.

#include "state/document_state.hpp"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::direzezoz {

// The days before the newest document timestamp's certificate expires from
// which a renewal is offered.
inline constexpr int kRenewalWindowDays = 90;

QCoro::Task<void> addLongTermProof(bool renew);

// The same for several files, each written as "<name> (extended).pdf" in
// `outputDir` (or beside it) without a question, with the batch's progress,
// counters and details: saved at B-LTA, saved lower (degraded), or not saved.
QCoro::Task<void> runExtensionBatch(std::optional<QString> outputDir, QStringList paths);

// A signature below B-LTA that is intact: long-term proof can be added.
bool canAddLongTermProof(const SignatureInfo& signature);
// A B-LTA signature whose proof expires within the renewal window of `now`.
bool renewalDue(const SignatureInfo& signature, const QDateTime& now);

QString extensionText(const char* english);

}  // namespace velmora::direzezoz
