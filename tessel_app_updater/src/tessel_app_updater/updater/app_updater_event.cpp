/*
 * Turns a raw channel value into one typed event, or throws. The value has to be a map; its "type"
 * string picks a branch, and that branch pulls its fields out through the lookup helpers above it.
 * Required fields throw when absent or mistyped, while optional ones have their own rules in each
 * branch. No state is kept between calls, and the event holds its own copies of text and bytes, so
 * `raw` may be destroyed afterwards. Keys that a branch does not read are ignored.
 */
#include "tessel_app_updater/updater/app_updater_event.hpp"

#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::tessel {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

constexpr std::size_t kSha256Size = 32;

// The type names the application's messages use for channel values.
std::string typeName(const EncodableValue& value) {
  struct Names {
    std::string operator()(std::monostate) const { return "Null"; }
    std::string operator()(bool) const { return "bool"; }
    std::string operator()(std::int32_t) const { return "int"; }
    std::string operator()(std::int64_t) const { return "int"; }
    std::string operator()(double) const { return "double"; }
    std::string operator()(const std::string&) const { return "String"; }
    std::string operator()(const std::vector<std::uint8_t>&) const { return "Uint8List"; }
    std::string operator()(const EncodableList&) const { return "List<Object?>"; }
    std::string operator()(const EncodableMap&) const { return "Map<Object?, Object?>"; }
  };
  return std::visit(Names{}, value.variant());
}

// Compares keys one by one and skips those that are not strings. The result points into `map`, so
// it is good only while the map lives unchanged. A key present with a null value gives a non-null
// pointer, which is why the "userInitiated" and "sha256" branches also test isNull().
const EncodableValue* field(const EncodableMap& map, std::string_view key) {
  for (const auto& [k, value] : map) {
    if (const auto* name = k.getIf<std::string>(); name != nullptr && *name == key) return &value;
  }
  return nullptr;
}

QString requiredText(const EncodableMap& map, const char* key) {
  const EncodableValue* value = field(map, key);
  const auto* text = value != nullptr ? value->getIf<std::string>() : nullptr;
  if (text == nullptr) {
    throw FormatException(std::string("AppUpdaterEvent missing \"") + key + "\" (String)");
  }
  return QString::fromStdString(*text);
}

double requiredNumber(const EncodableMap& map, const char* key) {
  const EncodableValue* value = field(map, key);
  if (value != nullptr) {
    if (const auto* d = value->getIf<double>()) return *d;
    if (const auto* i = value->getIf<std::int32_t>()) return *i;
    if (const auto* l = value->getIf<std::int64_t>()) return static_cast<double>(*l);
  }
  throw FormatException(std::string("AppUpdaterEvent missing \"") + key + "\" (num)");
}

}  // namespace

AppUpdaterEvent appUpdaterEventFromRaw(const EncodableValue& raw) {
  const auto* map = raw.getIf<EncodableMap>();
  if (map == nullptr) throw FormatException("AppUpdaterEvent expected Map, got " + typeName(raw));
  const EncodableValue* typeValue = field(*map, "type");
  const auto* type = typeValue != nullptr ? typeValue->getIf<std::string>() : nullptr;
  if (type == nullptr) throw FormatException("AppUpdaterEvent missing \"type\" field");

  if (*type == "checkStarted") {
    const EncodableValue* user = field(*map, "userInitiated");
    // Absent and null both leave the optional empty, which stays distinct from an explicit false.
    if (user == nullptr || user->isNull()) return CheckStarted{};
    if (const auto* flag = user->getIf<bool>()) return CheckStarted{*flag};
    throw TypeError("type '" + typeName(*user) + "' is not a subtype of type 'bool?'");
  }
  if (*type == "noUpdateAvailable") return NoUpdateAvailable{requiredText(*map, "currentVersion")};
  if (*type == "updateAvailable") {
    const QString version = requiredText(*map, "version");
    const QString url = requiredText(*map, "downloadUrl");
    // An empty text is an empty URI reference, as URI parsers take it.
    const QUrl parsed(url, QUrl::StrictMode);
    // The parsed URL serves only as a check; the event carries the text as received. QUrl reports
    // an empty URL as invalid, hence the separate test for empty text.
    if (!url.isEmpty() && !parsed.isValid()) {
      throw FormatException("Invalid URI: " + parsed.errorString().toStdString() + ": " +
                            url.toStdString());
    }
    return UpdateAvailable{version, url};
  }
  if (*type == "updateDownloadProgress")
    return UpdateDownloadProgress{requiredNumber(*map, "progress")};
  if (*type == "updateReadyToInstall") {
    UpdateReadyToInstall ready{requiredText(*map, "version"), {}, {}};
    const EncodableValue* path = field(*map, "filePath");
    // Unlike "sha256", a path of the wrong type is treated as absent: filePath stays empty and the
    // event still decodes.
    if (const auto* text = path != nullptr ? path->getIf<std::string>() : nullptr) {
      ready.filePath = QString::fromStdString(*text);
    }
    // Absent from an older plugin's event, which then installs nothing; any
    // other value than 32 bytes is not a digest the event can stand on.
    if (const EncodableValue* digest = field(*map, "sha256");
        digest != nullptr && !digest->isNull()) {
      const auto* bytes = digest->getIf<std::vector<std::uint8_t>>();
      if (bytes == nullptr || bytes->size() != kSha256Size) {
        throw FormatException(
            "AppUpdaterEvent \"sha256\" is not a SHA-256 digest (Uint8List of 32 bytes)");
      }
      // This constructor copies the bytes, so the digest outlives the map. After this branch
      // sha256 is either empty or exactly 32 bytes long.
      ready.sha256 = QByteArray(reinterpret_cast<const char*>(bytes->data()),
                                static_cast<qsizetype>(bytes->size()));
    }
    return ready;
  }
  if (*type == "updateError") return UpdateError{requiredText(*map, "message")};
  throw FormatException("AppUpdaterEvent unknown type: " + *type);
}

}  // namespace velmora::tessel
