#pragma once

// Signs several PDFs one after another with one certificate and no further
// question: the badge in each document's first empty signature field, or in
// the bottom-right corner of its last page; each file that reaches B-LTV or
// B-LTA is written under a derived name that never replaces an existing file.
// A token problem stops the batch.

#include "models/signing_result.hpp"
#include "state/batch_state.hpp"
#include "state/certificate_info.hpp"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::direzezoz {

struct ResolvedPlacement {
  QRectF rect;  // page points from the visible top-left corner, y down
  int pageIndex = 0;
};

BatchOutcome classifySignResult(const sigcard::SigningResult& result);
// The first free "<name> (signed).pdf", then "<name> (signed) (k).pdf", in the
// output directory or beside the source.
QString signedOutputPath(const QString& sourcePath, const std::optional<QString>& outputDir);
// Throws when the bytes are not a PDF with pages.
ResolvedPlacement resolveAutoPlacement(const QByteArray& bytes);

QCoro::Task<BatchOutcome> signFileToDisk(QString path, CertificateInfo certificate,
                                         std::optional<QString> outputDir);
// The same, with where the file went or why it did not.
QCoro::Task<BatchFileReport> signFileToDiskReported(QString path, CertificateInfo certificate,
                                                    std::optional<QString> outputDir);
// A batch's progress in the batch state, the same for signing and for
// adding proof: the PDFs among `paths` with the counters reset; each file's
// outcome counted; the reports and the summary at the end.
QStringList beginBatchProgress(const QStringList& paths, bool extends);
void countBatchFile(BatchOutcome outcome);
void endBatchProgress(QList<BatchFileReport> reports);

QCoro::Task<void> runBatch(CertificateInfo certificate, std::optional<QString> outputDir,
                           QStringList paths);
// The summary of the last batch, closed by the user.
void dismissBatchResult();

// The output directory of the last batch ("direzezoz.batch.last_output_dir").
std::optional<QString> lastOutputDir();
QCoro::Task<void> rememberOutputDir(QString directory);

}  // namespace velmora::direzezoz
