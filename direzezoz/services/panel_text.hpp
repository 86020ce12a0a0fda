#pragma once

// The side panel and its sections (token, after-signing notice, batch notice)
// share one translation context, so each of their words is translated once
// however the panel is split into widgets.

#include <QCoreApplication>
#include <QString>

namespace velmora::direzezoz {

inline QString panelText(const char* english) {
  return QCoreApplication::translate("SignaturesPanel", english);
}

}  // namespace velmora::direzezoz
