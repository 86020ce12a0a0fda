#pragma once

// The system's byte arrays and Qt's, for code that holds a document in a
// QByteArray (the window) and hands it to the engine or back.

#include "bytes/bytes.hpp"

#include <QByteArray>

namespace velmora {

// The QByteArray's bytes, valid while it lives and is not changed.
inline BytesView viewOf(const QByteArray& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
          static_cast<std::size_t>(bytes.size())};
}

inline Bytes toBytes(const QByteArray& bytes) {
  const BytesView view = viewOf(bytes);
  return Bytes(view.begin(), view.end());
}

inline QByteArray toQByteArray(BytesView bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

}  // namespace velmora
