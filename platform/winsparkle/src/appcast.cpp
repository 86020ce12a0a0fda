/*
 * Turns the XML of an update feed into a list of releases and picks the newest by version. The
 * parser reads the document once from start to end, filling one item at a time and keeping it at
 * its end tag if it is meant for Linux. A malformed feed ends in an AppcastError, not in a partial
 * list. Versions are compared as split text, without conversion to integers, and the choice of the
 * newest item rests on that same comparison.
 */
#include "appcast.hpp"

#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>

namespace velmora::winsparkle {
namespace {

// An identifier to compare with, not an address to fetch. Matching it instead of a prefix lets a
// feed bind the namespace to whatever prefix it likes.
constexpr auto kSparkleNs = "http://www.andymatuschak.org/xml-namespaces/sparkle";

std::string text(QStringView value) { return value.toString().trimmed().toStdString(); }

// The parts are views into the argument, so its text must outlive them. "1.0-beta" gives "1", "0"
// and "beta".
std::vector<std::string_view> splitVersion(std::string_view version) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The start may equal the size, so that a trailing separator gives an empty last part ("1."
  // gives "1" and "") and an empty version gives one empty part.
  while (start <= version.size()) {
    const std::size_t dot = version.find_first_of(".-", start);
    const std::size_t end = dot == std::string_view::npos ? version.size() : dot;
    parts.push_back(version.substr(start, end - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool isNumber(std::string_view part) {
  return !part.empty() &&
         std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numeric parts of any length: leading zeros off, then longer is larger.
int compareNumbers(std::string_view left, std::string_view right) {
  // A part of zeros has no other digit to find; the minimum then strips it whole, so "0" and "000"
  // both become empty and compare equal.
  left.remove_prefix(std::min(left.find_first_not_of('0'), left.size()));
  right.remove_prefix(std::min(right.find_first_not_of('0'), right.size()));
  if (left.size() != right.size()) return left.size() < right.size() ? -1 : 1;
  // With equal lengths, the order of the digit characters is the order of the numbers.
  const int order = left.compare(right);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

int compareVersions(std::string_view left, std::string_view right) {
  const auto a = splitVersion(left);
  const auto b = splitVersion(right);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string_view x = i < a.size() ? a[i] : "0";
    const std::string_view y = i < b.size() ? b[i] : "0";
    int order = 0;
    if (isNumber(x) && isNumber(y)) {
      order = compareNumbers(x, y);
    } else if (isNumber(x) != isNumber(y)) {
      // For "1.0" against "1.0-beta" the missing third part counts as "0", and a number ranks
      // above text.
      order = isNumber(x) ? 1 : -1;  // "1.0" is newer than "1.0-beta"
    } else {
      const int c = x.compare(y);
      order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (order != 0) return order;
  }
  return 0;
}

// An engaged item means that the reader is between an item's start and end tags; version, os and
// enclosure elements outside one are ignored.
std::vector<AppcastItem> parseAppcast(std::string_view xml) {
  QXmlStreamReader reader(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
  std::vector<AppcastItem> items;
  bool sawRss = false;
  std::optional<AppcastItem> item;
  std::string os;
  while (!reader.atEnd()) {
    reader.readNext();
    // Refusing a DTD also keeps out the entities it could declare.
    if (reader.isDTD()) throw AppcastError("The update feed declares a DTD; it is not read");
    if (reader.isStartElement()) {
      const auto name = reader.name();
      const bool sparkle = reader.namespaceUri() == QLatin1String(kSparkleNs);
      if (!sawRss) {
        if (name != QLatin1String("rss")) throw AppcastError("The update feed is not an RSS feed");
        sawRss = true;
      } else if (name == QLatin1String("item") && !sparkle) {
        if (item) throw AppcastError("The update feed nests an item in an item");
        item.emplace();
        os.clear();
      } else if (item && sparkle && name == QLatin1String("version")) {
        // This reads on past the element's end tag, so the loop does not see that tag.
        item->version = text(reader.readElementText());
      } else if (item && sparkle && name == QLatin1String("os")) {
        os = text(reader.readElementText());
      } else if (item && name == QLatin1String("enclosure") && !sparkle) {
        const auto attributes = reader.attributes();
        // Each enclosure stands on its own: nothing of an earlier one stays.
        item->length.reset();
        item->url = text(attributes.value(QLatin1String("url")));
        const std::string length = text(attributes.value(QLatin1String("length")));
        std::uint64_t parsed = 0;
        const auto [end, error] =
            std::from_chars(length.data(), length.data() + length.size(), parsed);
        // The whole attribute must be a number that fits 64 bits: "12ab" or an overflowing value
        // leaves the length absent rather than failing the feed.
        if (!length.empty() && error == std::errc() && end == length.data() + length.size()) {
          item->length = parsed;
        }
        item->edSignature =
            text(attributes.value(QLatin1String(kSparkleNs), QLatin1String("edSignature")));
        const std::string version =
            text(attributes.value(QLatin1String(kSparkleNs), QLatin1String("version")));
        // A version element placed before the enclosure is kept, and one placed after it
        // overwrites the attribute's value.
        if (item->version.empty()) item->version = version;
        const std::string enclosureOs =
            text(attributes.value(QLatin1String(kSparkleNs), QLatin1String("os")));
        // The attribute replaces an earlier os element but, when empty, leaves it in force.
        if (!enclosureOs.empty()) os = enclosureOs;
      }
    } else if (reader.isEndElement() && reader.name() == QLatin1String("item") && item) {
      // Required fields are checked for this system's items alone, so an incomplete item for
      // another system does not spoil the feed.
      if (os.empty() || os == "linux") {
        if (item->version.empty()) throw AppcastError("An update in the feed has no version");
        if (item->url.empty()) throw AppcastError("An update in the feed has no download URL");
        items.push_back(std::move(*item));
      }
      item.reset();
    }
  }
  // A syntax error ends the loop like the end of the document does, so it must be looked for here
  // before the items are handed out.
  if (reader.hasError()) {
    throw AppcastError("The update feed is not well-formed XML: " +
                       reader.errorString().toStdString());
  }
  if (!sawRss) throw AppcastError("The update feed is empty");
  return items;
}

std::optional<AppcastItem> newestItem(const std::vector<AppcastItem>& items) {
  if (items.empty()) return std::nullopt;
  // The list is not empty here, so there is a maximum to dereference. Among equal versions the
  // first in feed order wins.
  return *std::max_element(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return compareVersions(a.version, b.version) < 0;
  });
}

}  // namespace velmora::winsparkle
