#include "pdf/pdf_outline.hpp"

#include "pdf/pdf_errors.hpp"
#include "pdf/visible_page_box.hpp"
#include "pdf/xref_chain.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace velmora::pdf {
namespace {

// A title longer than this is cut: a reader shows a line, not a chapter.
constexpr std::size_t kMaxTitleBytes = 1024;
// A destination's name longer than this names nothing a reader would follow.
constexpr std::size_t kMaxNameBytes = 4096;
// The name tree of destinations is read once, whole, within these bounds.
constexpr int kMaxNameTreeDepth = 32;
constexpr std::size_t kMaxNames = 500'000;
constexpr long kMaxNameTreeSteps = 2'000'000;

using PageBox = VisiblePageBox;

PageBox boxOf(QPDFPageObjectHelper& page) { return visiblePageBox(page); }

std::optional<double> numberAt(QPDFObjectHandle array, int index) {
  if (index >= array.getArrayNItems()) return std::nullopt;
  QPDFObjectHandle item = array.getArrayItem(index);
  if (!item.isNumber()) return std::nullopt;
  const double value = item.getNumericValue();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// A title from its string's bytes, cut before it is decoded: a hostile file
// may give every item one huge shared string, and decoding it whole for each
// item would take the window's memory.
std::string titleOfBytes(std::string raw) {
  std::string text;
  const auto byte = [&raw](std::size_t i) { return static_cast<unsigned char>(raw[i]); };
  if (raw.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    raw.resize(std::min(raw.size(), kMaxTitleBytes + 3));
    text = raw.substr(3);  // UTF-8 with its mark (PDF 2.0)
  } else if (raw.size() >= 2 &&
             ((byte(0) == 0xFE && byte(1) == 0xFF) || (byte(0) == 0xFF && byte(1) == 0xFE))) {
    // UTF-16 with its mark: as many units as could make kMaxTitleBytes, a
    // pair of surrogates never split.
    std::size_t keep = std::min(raw.size(), 2 + 2 * kMaxTitleBytes) & ~std::size_t{1};
    const bool bigEndian = byte(0) == 0xFE;
    if (keep > 2 && keep < raw.size()) {
      const unsigned char high = bigEndian ? byte(keep - 2) : byte(keep - 1);
      if (high >= 0xD8 && high <= 0xDB) keep -= 2;
    }
    raw.resize(keep);
    text = QUtil::utf16_to_utf8(raw);
  } else {
    raw.resize(std::min(raw.size(), kMaxTitleBytes));
    text = QUtil::pdf_doc_to_utf8(raw);
  }
  // A line in a list: line breaks, tabs and other controls show as spaces.
  for (char& c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x20 || code == 0x7F) c = ' ';
  }
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  text.erase(0, first);
  text.erase(text.find_last_not_of(' ') + 1);
  if (text.size() > kMaxTitleBytes) {
    std::size_t end = kMaxTitleBytes;
    // Never through the middle of a character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  text.shrink_to_fit();  // the kept title holds only its own bytes
  return text;
}

class OutlineReader {
 public:
  OutlineReader(QPDF& qpdf, OutlineLimits limits, Outline& outline)
      : qpdf_(qpdf), limits_(limits), outline_(outline) {
    try {
      pages_ = QPDFPageDocumentHelper(qpdf_).getAllPages();
    } catch (const std::exception&) {
      pages_.clear();  // a page tree QPDF cannot walk: no destination leads anywhere
    }
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      pageIndex_.emplace(pages_[i].getObjectHandle().getObjGen(), static_cast<int>(i));
    }
  }

  void read() {
    QPDFObjectHandle outlines = qpdf_.getRoot().getKey("/Outlines");
    if (!outlines.isDictionary()) return;
    if (outlines.isIndirect()) seen_.insert(outlines.getObjGen());
    readLevel(outlines.getKey("/First"), 0, outline_.items);
  }

 private:
  // Each string object decoded once, however many items name it.
  std::string titleOf(QPDFObjectHandle title) {
    if (!title.isString()) return {};
    if (!title.isIndirect()) return titleOfBytes(title.getStringValue());
    const auto kept = titles_.find(title.getObjGen());
    if (kept != titles_.end()) return kept->second;
    std::string text = titleOfBytes(title.getStringValue());
    titles_.emplace(title.getObjGen(), text);
    return text;
  }

  void readLevel(QPDFObjectHandle item, int depth, std::vector<OutlineItem>& into) {
    while (item.isDictionary()) {
      if (outline_.itemCount >= limits_.maxItems) {
        outline_.cut = true;
        return;
      }
      // Each item once: a /Next or /First that leads back (a loop, or an
      // item shared by two parents) ends its list there.
      if (item.isIndirect() && !seen_.insert(item.getObjGen()).second) {
        outline_.cut = true;
        return;
      }
      OutlineItem entry;
      QPDFObjectHandle first;
      QPDFObjectHandle next;
      try {
        entry.title = titleOf(item.getKey("/Title"));
        first = item.getKey("/First");
        next = item.getKey("/Next");
      } catch (const std::exception&) {
        // An object QPDF cannot read even in recovery: the list ends here.
        outline_.cut = true;
        return;
      }
      try {
        entry.destination = destinationOf(item);
      } catch (const std::exception&) {
        entry.destination.reset();  // a destination QPDF cannot read leads nowhere
      }
      ++outline_.itemCount;
      into.push_back(std::move(entry));
      if (first.isDictionary()) {
        if (depth + 1 >= limits_.maxDepth) {
          outline_.cut = true;
        } else {
          readLevel(first, depth + 1, into.back().children);
        }
      }
      item = next;
    }
  }

  std::optional<OutlineDestination> destinationOf(QPDFObjectHandle item) {
    QPDFObjectHandle target = item.getKey("/Dest");
    if (target.isNull()) {
      QPDFObjectHandle action = item.getKey("/A");
      // Only a jump within this document leads to a page here; a URI,
      // a launch or a jump to another file leads nowhere in the list.
      if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo")) {
        target = action.getKey("/D");
      }
    }
    if (target.isName() || target.isString()) target = named(target);
    if (target.isDictionary()) target = target.getKey("/D");  // { /D [...] } in a name's place
    if (!target.isArray() || target.getArrayNItems() < 1) return std::nullopt;
    return explicitDestination(target);
  }

  // A named destination: a name in the catalog's /Dests, a string in the
  // /Names /Dests tree (and each in the other, as readers forgive).
  QPDFObjectHandle named(QPDFObjectHandle name) {
    // A name object many items share is looked up once.
    if (name.isIndirect()) {
      const auto kept = namedObjects_.find(name.getObjGen());
      if (kept != namedObjects_.end()) return kept->second;
      QPDFObjectHandle found = lookUp(name);
      namedObjects_.emplace(name.getObjGen(), found);
      return found;
    }
    return lookUp(name);
  }

  QPDFObjectHandle lookUp(QPDFObjectHandle name) {
    std::string key;
    if (name.isName()) {
      key = name.getName().substr(1);
    } else {
      key = name.getStringValue();
    }
    if (key.size() > kMaxNameBytes) return QPDFObjectHandle::newNull();
    QPDFObjectHandle dests = qpdf_.getRoot().getKey("/Dests");
    const auto fromDictionary = [&]() -> QPDFObjectHandle {
      if (!dests.isDictionary()) return QPDFObjectHandle::newNull();
      return dests.getKey("/" + key);
    };
    const auto fromTree = [&]() -> QPDFObjectHandle {
      const auto& tree = nameTree();
      const auto found = tree.find(key);
      return found == tree.end() ? QPDFObjectHandle::newNull() : found->second;
    };
    QPDFObjectHandle found = name.isName() ? fromDictionary() : fromTree();
    if (found.isNull()) found = name.isName() ? fromTree() : fromDictionary();
    return found;
  }

  const std::map<std::string, QPDFObjectHandle>& nameTree() {
    if (!names_) {
      names_.emplace();
      QPDFObjectHandle root = qpdf_.getRoot().getKey("/Names");
      if (root.isDictionary()) {
        std::set<QPDFObjGen> visited;
        long steps = 0;
        collectNames(root.getKey("/Dests"), 0, visited, steps);
      }
    }
    return *names_;
  }

  void collectNames(QPDFObjectHandle node, int depth, std::set<QPDFObjGen>& visited, long& steps) {
    if (!node.isDictionary() || depth > kMaxNameTreeDepth) return;
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) return;
    QPDFObjectHandle pairs = node.getKey("/Names");
    if (pairs.isArray()) {
      const int count = pairs.getArrayNItems();
      for (int i = 0; i + 1 < count; i += 2) {
        if (++steps > kMaxNameTreeSteps || names_->size() >= kMaxNames) return;
        QPDFObjectHandle key = pairs.getArrayItem(i);
        if (!key.isString()) continue;
        // A key object shared by many pairs is read once (a copy of a huge
        // string for each would take the window's memory); no destination
        // is named by more than kMaxNameBytes.
        if (key.isIndirect() && !visited.insert(key.getObjGen()).second) continue;
        std::string name = key.getStringValue();
        if (name.size() > kMaxNameBytes) continue;
        names_->emplace(std::move(name), pairs.getArrayItem(i + 1));
      }
    }
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) {
      const int count = kids.getArrayNItems();
      for (int i = 0; i < count; ++i) {
        if (++steps > kMaxNameTreeSteps) return;
        collectNames(kids.getArrayItem(i), depth + 1, visited, steps);
      }
    }
  }

  std::optional<OutlineDestination> explicitDestination(QPDFObjectHandle array) {
    QPDFObjectHandle page = array.getArrayItem(0);
    int index = -1;
    if (page.isIndirect()) {
      const auto found = pageIndex_.find(page.getObjGen());
      if (found != pageIndex_.end()) index = found->second;
    } else if (page.isInteger()) {
      // A page number where a page belongs (from 0): readers take it.
      const long long number = page.getIntValue();
      if (number >= 0 && number < static_cast<long long>(pages_.size())) {
        index = static_cast<int>(number);
      }
    }
    if (index < 0) return std::nullopt;  // not a page of this document
    OutlineDestination destination;
    destination.pageIndex = index;
    std::optional<double> x;
    std::optional<double> y;
    QPDFObjectHandle kind =
        array.getArrayNItems() > 1 ? array.getArrayItem(1) : QPDFObjectHandle::newNull();
    if (kind.isNameAndEquals("/XYZ")) {
      x = numberAt(array, 2);
      y = numberAt(array, 3);
    } else if (kind.isNameAndEquals("/FitH") || kind.isNameAndEquals("/FitBH")) {
      y = numberAt(array, 2);
    } else if (kind.isNameAndEquals("/FitV") || kind.isNameAndEquals("/FitBV")) {
      x = numberAt(array, 2);
    } else if (kind.isNameAndEquals("/FitR")) {
      x = numberAt(array, 2);
      y = numberAt(array, 5);
    }
    if (!x && !y) return destination;
    const PageBox box = boxOf(pages_[static_cast<std::size_t>(index)]);
    const double width = box.x1 - box.x0;
    const double height = box.y1 - box.y0;
    // User space to the visible page, top-left origin, y down.
    std::optional<double> top;
    std::optional<double> left;
    switch (box.rotate) {
      case 90:
        if (x) top = *x - box.x0;
        if (y) left = *y - box.y0;
        break;
      case 180:
        if (y) top = *y - box.y0;
        if (x) left = box.x1 - *x;
        break;
      case 270:
        if (x) top = box.x1 - *x;
        if (y) left = box.y1 - *y;
        break;
      default:
        if (y) top = box.y1 - *y;
        if (x) left = *x - box.x0;
        break;
    }
    const bool turned = box.rotate == 90 || box.rotate == 270;
    const double shownHeight = turned ? width : height;
    const double shownWidth = turned ? height : width;
    if (top) destination.top = std::clamp(*top, 0.0, shownHeight);
    if (left) destination.left = std::clamp(*left, 0.0, shownWidth);
    return destination;
  }

  QPDF& qpdf_;
  OutlineLimits limits_;
  Outline& outline_;
  std::vector<QPDFPageObjectHelper> pages_;
  std::map<QPDFObjGen, int> pageIndex_;
  std::set<QPDFObjGen> seen_;
  std::map<QPDFObjGen, std::string> titles_;
  std::map<QPDFObjGen, QPDFObjectHandle> namedObjects_;
  std::optional<std::map<std::string, QPDFObjectHandle>> names_;
};

}  // namespace

Outline readOutline(BytesView bytes, const std::string& password, OutlineLimits limits) {
  limits.maxDepth = std::max(1, limits.maxDepth);
  limits.maxItems = std::max(0, limits.maxItems);
  QPDF qpdf;
  try {
    qpdf.setSuppressWarnings(true);
    processWithEverySection(qpdf, bytes, "input.pdf", password);
  } catch (const QPDFExc& error) {
    if (error.getErrorCode() == qpdf_e_password) throw PasswordRequiredError(!password.empty());
    throw PdfError("Cannot open the PDF: " + error.getMessageDetail());
  } catch (const PdfError&) {
    throw;
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot open the PDF: ") + error.what());
  }
  Outline outline;
  try {
    OutlineReader(qpdf, limits, outline).read();
  } catch (const std::exception&) {
    // What was read before QPDF gave up stays; the rest is left out.
    outline.cut = true;
  }
  return outline;
}

}  // namespace velmora::pdf
