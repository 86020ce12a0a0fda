#pragma once

// Long-term proof for signatures already made: the extender's part of "Add
// long-term proof" and "Renew timestamp" on the open document (which the
// document session saves), its words, and the same for a batch of files.

#include "bytes/bytes.hpp"
#include "engine/signature_extender.hpp"
#include "services/signing_outcome.hpp"
#include "state/document_state.hpp"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace velmora::direzezoz {

// The days before the newest document timestamp's certificate expires from
// which a renewal is offered.
inline constexpr int kRenewalWindowDays = 90;

// The extender over `bytes` (no token, no PIN; on a worker). Never throws:
// a failure is the result's problem.
sigcard::ExtensionResult extendDocument(BytesView bytes, const std::string& password, bool renew);
// Why the result cannot be saved, in the interface language; nothing when it can.
std::optional<QString> extensionRefusal(const sigcard::ExtensionResult& result, bool renew);
// "<name> (extended).pdf" or "<name> (renewed).pdf".
QString suggestedRaisedName(const QString& fileName, bool renew);
// What a saved result reached: the lowest level of the signatures it raised.
outcome::Extended extendedTo(const QString& path, const sigcard::ExtensionResult& result);
// The notice for the signing state: the saved file and the level, or why not.
std::optional<QString> extensionNotice(const ExtensionOutcome& result);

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
