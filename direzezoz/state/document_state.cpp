/*
 * Binds the derived document properties to their sources and cuts file names out of paths.
 */
#include "state/document_state.hpp"

#include <QFileInfo>

namespace velmora::direzezoz {

DocumentState::DocumentState() {
  fileName.setBinding([this] {
    const auto& file = selectedFile.value();
    return file ? fileNameOfPath(*file) : QString();
  });
  hasDocument.setBinding([this] {
    return selectedFile.value().has_value() && documentLoadingState.value() == LoadingState::loaded;
  });
}

QString fileNameOfPath(const QString& path) {
  QString name = QFileInfo(path).fileName();
  // Off Windows, QFileInfo splits at '/' only, so "C:\docs\a.pdf" arrives here whole and is cut to
  // "a.pdf".
  const auto backslash = name.lastIndexOf(QLatin1Char('\\'));
  if (backslash >= 0) name = name.mid(backslash + 1);
  return name;
}

}  // namespace velmora::direzezoz
