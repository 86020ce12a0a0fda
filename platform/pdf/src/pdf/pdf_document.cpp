#include "pdf/pdf_document.hpp"

#include "handles/openssl_handles.hpp"
#include "pdf/cms_signed_data.hpp"
#include "pdf/incremental_layout.hpp"
#include "pdf/pdf_date.hpp"
#include "pdf/pdf_errors.hpp"
#include "pdf/pdf_object_writer.hpp"
#include "pdf/signature_slot.hpp"
#include "pdf/visible_page_box.hpp"
#include "pdf/xref_chain.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <set>

namespace velmora::pdf {
namespace {

// The visible page box and the page's rotation, with the mapping between the
// user's view (top-left origin, y down) and PDF user space.
struct PageGeometry {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int rotate = 0;  // 0, 90, 180 or 270, clockwise as displayed

  PageSize clientSize() const {
    const double w = x1 - x0;
    const double h = y1 - y0;
    return (rotate == 90 || rotate == 270) ? PageSize{h, w} : PageSize{w, h};
  }
  void toPdf(double u, double v, double& x, double& y) const {
    switch (rotate) {
      case 90:
        x = x0 + v;
        y = y0 + u;
        break;
      case 180:
        x = x1 - u;
        y = y0 + v;
        break;
      case 270:
        x = x1 - v;
        y = y1 - u;
        break;
      default:
        x = x0 + u;
        y = y1 - v;
        break;
    }
  }
  void toClient(double x, double y, double& u, double& v) const {
    switch (rotate) {
      case 90:
        v = x - x0;
        u = y - y0;
        break;
      case 180:
        u = x1 - x;
        v = y - y0;
        break;
      case 270:
        v = x1 - x;
        u = y1 - y;
        break;
      default:
        u = x - x0;
        v = y1 - y;
        break;
    }
  }
  // The PDF rectangle [llx lly urx ury] covering a client rectangle.
  QPDFObjectHandle::Rectangle toPdfRect(const RectF& r) const {
    double ax = 0, ay = 0, bx = 0, by = 0;
    toPdf(r.left, r.top, ax, ay);
    toPdf(r.right, r.bottom, bx, by);
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  }
  RectF toClientRect(const QPDFObjectHandle::Rectangle& r) const {
    double au = 0, av = 0, bu = 0, bv = 0;
    toClient(r.llx, r.lly, au, av);
    toClient(r.urx, r.ury, bu, bv);
    return {std::min(au, bu), std::min(av, bv), std::max(au, bu), std::max(av, bv)};
  }
  // The appearance's /Matrix that keeps the badge upright on a rotated page.
  std::string appearanceMatrix() const {
    switch (rotate) {
      case 90:
        return "0 1 -1 0 0 0";
      case 180:
        return "-1 0 0 -1 0 0";
      case 270:
        return "0 -1 1 0 0 0";
      default:
        return "";
    }
  }
};

QPDFObjectHandle::Rectangle normalised(QPDFObjectHandle::Rectangle r) {
  return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
          std::max(r.lly, r.ury)};
}

PageGeometry geometryOf(QPDFPageObjectHelper& page) {
  PageGeometry g;
  const VisiblePageBox box = visiblePageBox(page);
  g.x0 = box.x0;
  g.y0 = box.y0;
  g.x1 = box.x1;
  g.y1 = box.y1;
  g.rotate = box.rotate;
  return g;
}

std::string unparseKeyValue(const std::string& key, QPDFObjectHandle value) {
  return " " + QPDFObjectHandle::newName(key).unparse() + " " + value.unparse();
}

// A dictionary's text with `overrides` replacing or adding entries.
std::string dictionaryText(QPDFObjectHandle dictionary,
                           const std::map<std::string, std::string>& overrides) {
  std::string text = "<<";
  if (dictionary.isDictionary()) {
    for (const std::string& key : dictionary.getKeys()) {
      if (overrides.contains(key)) continue;
      text += unparseKeyValue(key, dictionary.getKey(key));
    }
  }
  for (const auto& [key, value] : overrides) {
    text += " " + QPDFObjectHandle::newName(key).unparse() + " " + value;
  }
  return text + " >>";
}

// An array's items followed by `extra`.
std::string arrayTextWith(QPDFObjectHandle array, const std::string& extra) {
  std::string text = "[";
  if (array.isArray()) {
    for (int i = 0; i < array.getArrayNItems(); ++i) text += array.getArrayItem(i).unparse() + " ";
  }
  return text + extra + "]";
}

}  // namespace

namespace {

// An object QPDF could not read whole (a nesting beyond its limits, a broken
// dictionary) would lose what it could not read when rewritten: such a file
// is refused instead of being changed.
void refuseIfWarned(const std::vector<std::string>& warnings, int number, int generation) {
  const std::string object = "(object " + std::to_string(number) + " " + std::to_string(generation);
  for (const std::string& warning : warnings) {
    // Warnings about where an object is (wrong offsets that recovery
    // mended: "expected 5 0 obj" where another object starts) say nothing
    // of what it holds.
    static const std::regex misplaced("expected ([0-9]+|n) ([0-9]+|n) obj");
    const bool aboutLocation = std::regex_search(warning, misplaced) ||
                               warning.find("xref") != std::string::npos ||
                               warning.find("object has offset") != std::string::npos;
    const std::size_t at = warning.find(object);
    const bool aboutIt =
        at != std::string::npos && (warning.compare(at + object.size(), 1, ",") == 0 ||
                                    warning.compare(at + object.size(), 1, ")") == 0);
    if (!aboutLocation && aboutIt) {
      throw UnreadablePartError(warning);
    }
  }
}

// The form as the file holds it: a form dictionary or field list that QPDF
// could read only in part reads as null, and a new field alone would take its
// place (the form's fields lost). Such a file is refused, whichever object
// the change rewrites.
void refuseIfFormReadInPart(QPDF& qpdf, const std::vector<std::string>& warnings) {
  try {
    QPDFObjectHandle acroForm = qpdf.getRoot().getKey("/AcroForm");
    if (acroForm.isIndirect())
      refuseIfWarned(warnings, acroForm.getObjectID(), acroForm.getGeneration());
    if (acroForm.isDictionary()) {
      QPDFObjectHandle fields = acroForm.getKey("/Fields");
      if (fields.isIndirect())
        refuseIfWarned(warnings, fields.getObjectID(), fields.getGeneration());
    }
  } catch (const PdfError&) {
    throw;
  } catch (const std::exception& error) {
    throw UnreadablePartError(std::string("the form: ") + error.what());
  }
}

}  // namespace

namespace {

constexpr const char* kNotForUsMessage =
    "The PDF is encrypted for particular recipients' certificates or with a method this program "
    "does not know; it cannot be signed. Its author can give a copy without this protection";

// The encryption a new revision must carry: the file's key, computed by QPDF
// from the password it opened with, and the methods of its standard
// security handler.
std::shared_ptr<const ObjectEncryption> encryptionOf(QPDF& qpdf) {
  QPDFObjectHandle encrypt = qpdf.getTrailer().getKey("/Encrypt");
  if (!encrypt.isDictionary() || !encrypt.getKey("/Filter").isNameAndEquals("/Standard")) {
    throw EncryptedPdfError(kNotForUsMessage);
  }
  int revision = 0;
  int permissions = 0;
  int version = 0;
  QPDF::encryption_method_e streams = QPDF::e_unknown;
  QPDF::encryption_method_e strings = QPDF::e_unknown;
  QPDF::encryption_method_e files = QPDF::e_unknown;
  qpdf.isEncrypted(revision, permissions, version, streams, strings, files);
  auto method = [](QPDF::encryption_method_e used) {
    switch (used) {
      case QPDF::e_none:
        return CipherMethod::none;
      case QPDF::e_rc4:
        return CipherMethod::rc4;
      case QPDF::e_aes:
        return CipherMethod::aesV2;
      case QPDF::e_aesv3:
        return CipherMethod::aesV3;
      case QPDF::e_unknown:
        break;
    }
    throw EncryptedPdfError(kNotForUsMessage);
  };
  const std::string entry = encrypt.isIndirect()
                                ? pdfReference(encrypt.getObjectID(), encrypt.getGeneration())
                                : encrypt.unparse();
  // Before crypt filters (/V 4), everything is RC4, whatever QPDF reports
  // for the filters the file does not have.
  const bool filters = version >= 4;
  return std::make_shared<const ObjectEncryption>(
      qpdf.getEncryptionKey(), version, revision, filters ? method(strings) : CipherMethod::rc4,
      filters ? method(streams) : CipherMethod::rc4, entry);
}

}  // namespace

struct PdfDocument::Impl {
  BytesView bytes;
  std::size_t headerOffset = 0;  // where "%PDF-" starts (QPDF counts offsets from there)
  QPDF qpdf;
  std::vector<std::string> warnings;  // what QPDF could not read as written

  void collectWarnings() {
    for (const QPDFExc& warning : qpdf.getWarnings()) warnings.emplace_back(warning.what());
  }
  std::vector<QPDFPageObjectHelper> pages;
  bool recovered = false;
  std::shared_ptr<const ObjectEncryption> encryption;  // an encrypted file's

  QPDFPageObjectHelper& page(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= pages.size()) {
      throw PdfError("Page index " + std::to_string(index) + " is outside the document's " +
                     std::to_string(pages.size()) + " pages");
    }
    return pages[static_cast<std::size_t>(index)];
  }
};

PdfDocument::PdfDocument() : impl_(std::make_unique<Impl>()) {}
PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::open(BytesView bytes, const std::string& password) {
  return open(bytes, password, nullptr);
}

std::unique_ptr<PdfDocument> PdfDocument::open(BytesView bytes, const std::string& password,
                                               CrossReferenceScan* scan) {
  std::unique_ptr<PdfDocument> document(new PdfDocument());  // private constructor
  Impl& impl = *document->impl_;
  impl.bytes = bytes;
  try {
    // Like readers, QPDF counts offsets from the header when bytes come before it.
    impl.headerOffset = headerOffsetOf(bytes);
    impl.qpdf.setSuppressWarnings(true);
    // A chain of cross-reference sections that ends before the file does (a
    // /Prev of 0, one that skips a section) is no damage to QPDF: it would
    // read the file without what the sections left out define, earlier
    // signatures among it, where readers that rebuild show them.
    impl.recovered = processWithEverySection(impl.qpdf, bytes, "input.pdf", password, scan);
    if (impl.qpdf.isEncrypted()) impl.encryption = encryptionOf(impl.qpdf);
    impl.pages = QPDFPageDocumentHelper(impl.qpdf).getAllPages();
    for (const QPDFExc& warning : impl.qpdf.getWarnings()) {
      const std::string what = warning.what();
      // A table rebuilt, or a cross-reference stream read only in part (a
      // dictionary QPDF had to guess at): either way the sections are not
      // what the file says, and an update must not rest on them as written.
      if (what.find("reconstruct") != std::string::npos ||
          what.find("(xref stream") != std::string::npos) {
        impl.recovered = true;
      }
      impl.warnings.emplace_back(what);
    }
    // QPDF notices wrong cross-reference offsets only when it reads the object;
    // check every entry now, so a damaged table is never the base of an update.
    if (!impl.recovered) {
      const std::string_view text = textOf(bytes);
      for (const auto& [objGen, entry] : impl.qpdf.getXRefTable()) {
        if (entry.getType() != 1) continue;
        const auto offset = static_cast<std::size_t>(entry.getOffset()) + impl.headerOffset;
        if (!objectHeaderAt(text, offset, objGen.getObj(), objGen.getGen())) {
          impl.recovered = true;
          break;
        }
      }
    }
  } catch (const PdfError&) {
    throw;
  } catch (const QPDFExc& error) {
    if (error.getErrorCode() == qpdf_e_password) throw PasswordRequiredError(!password.empty());
    if (error.getErrorCode() == qpdf_e_unsupported &&
        std::string(error.what()).find("encryption") != std::string::npos) {
      throw EncryptedPdfError(kNotForUsMessage);
    }
    // QPDF's own words, without the name it was given for bytes that have
    // none: the user knows which file this is.
    throw PdfError("Cannot open the PDF: " + error.getMessageDetail());
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot open the PDF: ") + error.what());
  }
  return document;
}

int PdfDocument::pageCount() const { return static_cast<int>(impl_->pages.size()); }

bool PdfDocument::wasRecovered() const { return impl_->recovered; }

PageSize PdfDocument::pageClientSize(int pageIndex) const {
  return geometryOf(impl_->page(pageIndex)).clientSize();
}

namespace {

// Walks the form's field tree from /Fields. Unlike a widget-based view, this
// also finds fields without annotations, such as document timestamps.
// A terminal field of the form: what it says, its widgets and its value.
struct FieldNode {
  FormFieldInfo info;
  std::vector<QPDFObjectHandle> widgets;
  QPDFObjectHandle value;
};

void walkFields(QPDFObjectHandle node, const std::string& parentName, const std::string& parentType,
                QPDFObjectHandle parentValue, std::set<QPDFObjGen>& seen,
                std::vector<FieldNode>& out, int depth = 0) {
  if (!node.isDictionary()) return;
  // Real forms nest a few levels; a deeper tree is hostile and would run the
  // walk off the stack.
  if (depth >= PdfDocument::kMaxFieldDepth) {
    throw PdfError("the form's field tree is nested deeper than " +
                   std::to_string(PdfDocument::kMaxFieldDepth) + " levels");
  }
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
  std::string name = parentName;
  if (node.getKey("/T").isString()) {
    const std::string partial = node.getKey("/T").getUTF8Value();
    name = parentName.empty() ? partial : parentName + "." + partial;
  }
  const std::string type = node.getKey("/FT").isName() ? node.getKey("/FT").getName() : parentType;
  QPDFObjectHandle value = node.hasKey("/V") ? node.getKey("/V") : parentValue;

  std::vector<QPDFObjectHandle> childFields;
  std::vector<QPDFObjectHandle> widgets;
  QPDFObjectHandle kids = node.getKey("/Kids");
  for (int i = 0; kids.isArray() && i < kids.getArrayNItems(); ++i) {
    QPDFObjectHandle kid = kids.getArrayItem(i);
    if (!kid.isDictionary()) continue;
    (kid.hasKey("/T") ? childFields : widgets).push_back(kid);
  }
  if (!childFields.empty()) {
    for (auto& child : childFields) walkFields(child, name, type, value, seen, out, depth + 1);
    return;
  }
  if (node.getKey("/Subtype").isName() && node.getKey("/Subtype").getName() == "/Widget") {
    widgets.insert(widgets.begin(), node);
  }
  FormFieldInfo info;
  info.name = name;
  info.isSignature = type == "/Sig";
  info.hasValue = !value.isNull();
  if (info.isSignature && value.isDictionary()) {
    QPDFObjectHandle kind = value.getKey("/Type");
    info.isDocumentTimestamp = kind.isName() && kind.getName() == "/DocTimeStamp";
    if (value.getKey("/Name").isString()) info.signedName = value.getKey("/Name").getUTF8Value();
    if (value.getKey("/M").isString())
      info.signingTime = parsePdfDate(value.getKey("/M").getUTF8Value());
  }
  out.push_back(FieldNode{std::move(info), std::move(widgets), value});
}

}  // namespace

std::vector<FormFieldInfo> PdfDocument::formFields() const {
  std::vector<FormFieldInfo> out;
  try {
    std::map<QPDFObjGen, int> widgetPage;
    for (std::size_t i = 0; i < impl_->pages.size(); ++i) {
      QPDFObjectHandle annots = impl_->pages[i].getObjectHandle().getKey("/Annots");
      for (int k = 0; annots.isArray() && k < annots.getArrayNItems(); ++k) {
        QPDFObjectHandle annot = annots.getArrayItem(k);
        if (annot.isIndirect()) widgetPage.emplace(annot.getObjGen(), static_cast<int>(i));
      }
    }
    std::vector<FieldNode> found;
    std::set<QPDFObjGen> seen;
    QPDFObjectHandle fields = impl_->qpdf.getRoot().getKey("/AcroForm").getKey("/Fields");
    for (int i = 0; fields.isArray() && i < fields.getArrayNItems(); ++i) {
      walkFields(fields.getArrayItem(i), "", "", QPDFObjectHandle::newNull(), seen, found);
    }
    for (auto& [info, widgets, value] : found) {
      for (QPDFObjectHandle& widget : widgets) {
        if (!widget.isIndirect()) continue;
        const auto page = widgetPage.find(widget.getObjGen());
        if (page == widgetPage.end() || !widget.getKey("/Rect").isRectangle()) continue;
        info.pageIndex = page->second;
        info.bounds = geometryOf(impl_->pages[static_cast<std::size_t>(page->second)])
                          .toClientRect(normalised(widget.getKey("/Rect").getArrayAsRectangle()));
        break;
      }
      out.push_back(std::move(info));
    }
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the PDF's form: ") + error.what());
  }
  return out;
}

namespace {

// The hexadecimal string that fills the gap a byte range leaves, decoded;
// empty when the gap holds anything else.
Bytes valueInGap(BytesView bytes, const std::vector<long long>& range) {
  // Every bound checked against the file before any arithmetic: the range
  // comes from the file and may hold any number.
  if (range.size() != 4 || range[0] != 0 || range[1] < 0 || range[2] < 0 ||
      static_cast<unsigned long long>(range[1]) >= bytes.size() ||
      static_cast<unsigned long long>(range[2]) > bytes.size() || range[2] - range[1] < 2) {
    return {};
  }
  const auto open = static_cast<std::size_t>(range[1]);
  const auto close = static_cast<std::size_t>(range[2]) - 1;
  if (bytes[open] != '<' || bytes[close] != '>' || (close - open - 1) % 2 != 0) return {};
  auto digit = [](std::uint8_t c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes value;
  value.reserve((close - open - 1) / 2);
  for (std::size_t at = open + 1; at < close; at += 2) {
    const int high = digit(bytes[at]);
    const int low = digit(bytes[at + 1]);
    if (high < 0 || low < 0) return {};
    value.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return value;
}

}  // namespace

std::vector<PdfDocument::SignatureValue> PdfDocument::signatureValues() const {
  std::vector<SignatureValue> out;
  try {
    std::vector<FieldNode> found;
    std::set<QPDFObjGen> seen;
    QPDFObjectHandle fields = impl_->qpdf.getRoot().getKey("/AcroForm").getKey("/Fields");
    for (int i = 0; fields.isArray() && i < fields.getArrayNItems(); ++i) {
      walkFields(fields.getArrayItem(i), "", "", QPDFObjectHandle::newNull(), seen, found);
    }
    for (auto& [info, widgets, dictionary] : found) {
      if (!info.isSignature || !dictionary.isDictionary()) continue;
      SignatureValue signature;
      signature.fieldName = info.name;
      if (dictionary.getKey("/SubFilter").isName()) {
        signature.subFilter = dictionary.getKey("/SubFilter").getName();
      }
      QPDFObjectHandle range = dictionary.getKey("/ByteRange");
      for (int k = 0; range.isArray() && k < range.getArrayNItems() && k < 8; ++k) {
        QPDFObjectHandle item = range.getArrayItem(k);
        signature.byteRange.push_back(item.isInteger() ? item.getIntValue() : -1);
      }
      if (impl_->encryption && !dictionary.getKey("/Type").isNameAndEquals("/Sig")) {
        // A signature value is never encrypted, but QPDF spares only /Sig
        // dictionaries from decryption: a document timestamp's value is read
        // where its byte range leaves the gap for it.
        signature.contents = valueInGap(impl_->bytes, signature.byteRange);
      }
      if (signature.contents.empty() && dictionary.getKey("/Contents").isString()) {
        const std::string contents = dictionary.getKey("/Contents").getStringValue();
        signature.contents.assign(contents.begin(), contents.end());
      }
      out.push_back(std::move(signature));
    }
  } catch (const PdfError&) {
    throw;
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the PDF's signatures: ") + error.what());
  }
  return out;
}

int PdfDocument::countSignedSignatureFields() const {
  int count = 0;
  for (const FormFieldInfo& field : formFields()) {
    if (field.isSignature && field.hasValue) ++count;
  }
  return count;
}

std::optional<int> PdfDocument::certificationPermission() const {
  try {
    QPDFObjectHandle signature = impl_->qpdf.getRoot().getKey("/Perms").getKey("/DocMDP");
    if (!signature.isDictionary()) return std::nullopt;
    QPDFObjectHandle references = signature.getKey("/Reference");
    for (int i = 0; references.isArray() && i < references.getArrayNItems(); ++i) {
      QPDFObjectHandle reference = references.getArrayItem(i);
      QPDFObjectHandle method = reference.getKey("/TransformMethod");
      if (!method.isName() || method.getName() != "/DocMDP") continue;
      QPDFObjectHandle permission = reference.getKey("/TransformParams").getKey("/P");
      // An absent or out-of-range /P means 2 (ISO 32000-1, table 254).
      if (!permission.isInteger()) return 2;
      const long long value = permission.getIntValue();
      return value >= 1 && value <= 3 ? static_cast<int>(value) : 2;
    }
    // A /DocMDP entry without a DocMDP reference still certifies the document.
    return 2;
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the PDF's certification: ") + error.what());
  }
}

int PdfDocument::firstNewObjectNumber() const {
  try {
    // QPDF may hold objects of its own beyond the file's (copies of duplicated
    // pages): new numbers go above those too.
    long long first = std::max<long long>(highestObjectNumber() + 1,
                                          static_cast<long long>(impl_->qpdf.getObjectCount()) + 1);
    QPDFObjectHandle size = impl_->qpdf.getTrailer().getKey("/Size");
    if (size.isInteger()) {
      const long long value = size.getIntValue();
      if (value < 1 || value > kMaxObjectNumber + 1) {
        throw PdfError("The PDF's trailer has an impossible /Size");
      }
      first = std::max(first, value);
    }
    // The signature, DSS and document-timestamp revisions add a few dozen
    // objects at most; their numbers must stay readable.
    if (first > kMaxObjectNumber - 256) {
      throw PdfError("The PDF has no object numbers left for a signature (PDF allows " +
                     std::to_string(kMaxObjectNumber) + ")");
    }
    return static_cast<int>(first);
  } catch (const PdfError&) {
    throw;
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the PDF's trailer: ") + error.what());
  }
}

IncrementTrailer PdfDocument::incrementTrailer() const {
  try {
    QPDFObjectHandle trailer = impl_->qpdf.getTrailer();
    QPDFObjectHandle root = trailer.getKey("/Root");
    if (!root.isIndirect() || !root.isDictionary()) throw PdfError("The PDF has no catalog");
    IncrementTrailer out;
    out.root = pdfReference(root.getObjectID(), root.getGeneration());
    if (trailer.getKey("/Info").isIndirect()) {
      QPDFObjectHandle info = trailer.getKey("/Info");
      out.info = pdfReference(info.getObjectID(), info.getGeneration());
    }
    if (trailer.getKey("/ID").isArray()) out.id = trailer.getKey("/ID").unparse();
    out.headerOffset = impl_->headerOffset;
    out.encryption = impl_->encryption;
    return out;
  } catch (const PdfError&) {
    throw;
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the PDF's trailer: ") + error.what());
  }
}

PdfDocument::RewrittenObject PdfDocument::catalogWith(const std::string& key,
                                                      const std::string& valueText) const {
  try {
    QPDFObjectHandle root = impl_->qpdf.getTrailer().getKey("/Root");
    if (!root.isIndirect() || !root.isDictionary()) throw PdfError("The PDF has no catalog");
    RewrittenObject catalog{root.getObjectID(), root.getGeneration(),
                            dictionaryText(root, {{key, valueText}})};
    impl_->collectWarnings();
    refuseIfWarned(impl_->warnings, catalog.number, catalog.generation);
    return catalog;
  } catch (const PdfError&) {
    throw;
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the catalog: ") + error.what());
  }
}

int PdfDocument::highestObjectNumber() const {
  int highest = 0;
  for (const auto& [objGen, entry] : impl_->qpdf.getXRefTable()) {
    highest = std::max(highest, objGen.getObj());
  }
  return highest;
}

std::string PdfDocument::catalogContent(bool withoutDss) const {
  try {
    QPDFObjectHandle root = impl_->qpdf.getRoot();
    std::string text;
    for (const std::string& key : root.getKeys()) {
      if (withoutDss && key == "/DSS") continue;
      text += unparseKeyValue(key, root.getKey(key));
    }
    return text + " ";
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the catalog: ") + error.what());
  }
}

std::optional<PdfDocument::StoredDss> PdfDocument::existingDss() const {
  try {
    QPDFObjectHandle dss = impl_->qpdf.getRoot().getKey("/DSS");
    if (!dss.isDictionary()) return std::nullopt;
    StoredDss stored;
    auto references = [&](const char* key, std::vector<std::string>& out) {
      QPDFObjectHandle array = dss.getKey(key);
      if (!array.isArray()) return;
      for (int i = 0; i < array.getArrayNItems(); ++i) {
        QPDFObjectHandle item = array.getArrayItem(i);
        if (item.isIndirect()) out.push_back(item.unparse());
      }
    };
    QPDFObjectHandle certs = dss.getKey("/Certs");
    if (certs.isArray()) {
      for (int i = 0; i < certs.getArrayNItems(); ++i) {
        QPDFObjectHandle item = certs.getArrayItem(i);
        if (!item.isIndirect() || !item.isStream()) continue;
        auto data = item.getRawStreamData();
        stored.certs.emplace_back(Bytes(data->getBuffer(), data->getBuffer() + data->getSize()),
                                  item.unparse());
      }
    }
    references("/OCSPs", stored.ocsps);
    references("/CRLs", stored.crls);
    QPDFObjectHandle vri = dss.getKey("/VRI");
    if (vri.isDictionary()) {
      for (const std::string& key : vri.getKeys()) {
        stored.vriEntries.push_back(unparseKeyValue(key, vri.getKey(key)).substr(1));
      }
    }
    return stored;
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the existing DSS: ") + error.what());
  }
}

PdfDocument::RewrittenObject PdfDocument::formWithField(const std::string& fieldReference) const {
  RewrittenObject form = formWithFieldUnchecked(fieldReference);
  impl_->collectWarnings();
  refuseIfWarned(impl_->warnings, form.number, form.generation);
  refuseIfFormReadInPart(impl_->qpdf, impl_->warnings);
  return form;
}

PdfDocument::RewrittenObject PdfDocument::formWithFieldUnchecked(
    const std::string& fieldReference) const {
  try {
    QPDFObjectHandle root = impl_->qpdf.getRoot();
    QPDFObjectHandle acroForm = root.getKey("/AcroForm");
    if (acroForm.isDictionary()) {
      QPDFObjectHandle fields = acroForm.getKey("/Fields");
      if (fields.isIndirect() && fields.isArray()) {
        return {fields.getObjectID(), fields.getGeneration(),
                arrayTextWith(fields, fieldReference)};
      }
      const std::string form =
          dictionaryText(acroForm, {{"/Fields", arrayTextWith(fields, fieldReference)}});
      if (acroForm.isIndirect()) return {acroForm.getObjectID(), acroForm.getGeneration(), form};
      return {root.getObjectID(), root.getGeneration(),
              dictionaryText(root, {{"/AcroForm", form}})};
    }
    return {root.getObjectID(), root.getGeneration(),
            dictionaryText(root, {{"/AcroForm", "<< /Fields [" + fieldReference + "] >>"}})};
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the form: ") + error.what());
  }
}

AppendedSignature PdfDocument::appendSignature(const SignatureRequest& request) {
  if (request.appearance == nullptr || request.signer == nullptr || request.certificates.empty()) {
    throw PdfError("A signature needs an appearance, a signer and the signer's certificate");
  }
  PreparedSignature prepared = prepareSignature(request);
  const Bytes signatureValue = request.signer->sign(prepared.signedAttributes);
  const std::vector<Bytes> extra = request.unsignedAttributes
                                       ? request.unsignedAttributes(signatureValue)
                                       : std::vector<Bytes>{};
  return completeSignature(std::move(prepared), signatureValue, extra);
}

PreparedSignature PdfDocument::prepareSignature(const SignatureRequest& request) {
  return prepareSignatureInto(request, nullptr);
}

PreparedSignature PdfDocument::prepareSignatureInPlace(const SignatureRequest& request,
                                                       Bytes&& file,
                                                       const PrefixDigest* inputDigest) {
  if (file.data() != impl_->bytes.data() || file.size() != impl_->bytes.size()) {
    throw PdfError("The buffer to sign in place is not the one the document was opened on");
  }
  return prepareSignatureInto(request, &file, inputDigest);
}

PreparedSignature PdfDocument::prepareSignatureInto(const SignatureRequest& request, Bytes* file,
                                                    const PrefixDigest* inputDigest) {
  if (request.appearance == nullptr || request.certificates.empty()) {
    throw PdfError("A signature needs an appearance and the signer's certificate");
  }
  if (certificationPermission() == 1) throw CertifiedNoChangesError();
  try {
    QPDF& qpdf = impl_->qpdf;
    QPDFPageObjectHelper& page = impl_->page(request.pageIndex);
    const PageGeometry geometry = geometryOf(page);
    QPDFObjectHandle pageObject = page.getObjectHandle();
    // A page QPDF made itself (a duplicated or direct page) is on no page list
    // of the file: a widget on it would be on no page at all.
    if (!pageObject.isIndirect() || !qpdf.getXRefTable().contains(pageObject.getObjGen())) {
      throw PdfError("The page is not a page object of the file (a duplicated or direct page)");
    }
    QPDFObjectHandle trailer = qpdf.getTrailer();
    QPDFObjectHandle root = trailer.getKey("/Root");
    if (!root.isIndirect() || !root.isDictionary()) throw PdfError("The PDF has no catalog");

    PdfObjectWriter objects(firstNewObjectNumber());

    const int form = request.appearance->write(objects, geometry.appearanceMatrix());
    const int signature = objects.reserve();
    const int widget = objects.reserve();
    const std::string widgetRef = pdfReference(widget);

    const auto rect = geometry.toPdfRect(request.bounds);
    objects.set(widget, "<< /Type /Annot /Subtype /Widget /FT /Sig /F 4 /T " +
                            pdfTextString(request.fieldName) + " /V " + pdfReference(signature) +
                            " /Rect [" + pdfNumber(rect.llx) + " " + pdfNumber(rect.lly) + " " +
                            pdfNumber(rect.urx) + " " + pdfNumber(rect.ury) + "] /P " +
                            pdfReference(pageObject.getObjectID(), pageObject.getGeneration()) +
                            " /AP << /N " + pdfReference(form) + " >> >>");

    // The page's annotations, with the widget added.
    QPDFObjectHandle annots = pageObject.getKey("/Annots");
    if (annots.isIndirect() && annots.isArray()) {
      objects.set(annots.getObjectID(), arrayTextWith(annots, widgetRef), annots.getGeneration());
    } else {
      objects.set(pageObject.getObjectID(),
                  dictionaryText(pageObject, {{"/Annots", arrayTextWith(annots, widgetRef)}}),
                  pageObject.getGeneration());
    }

    // The form, with the field added and signatures flagged (SignaturesExist, AppendOnly).
    QPDFObjectHandle acroForm = root.getKey("/AcroForm");
    std::map<std::string, std::string> rootOverrides;
    if (acroForm.isDictionary()) {
      QPDFObjectHandle fields = acroForm.getKey("/Fields");
      std::map<std::string, std::string> formOverrides{{"/SigFlags", "3"}};
      if (fields.isIndirect() && fields.isArray()) {
        objects.set(fields.getObjectID(), arrayTextWith(fields, widgetRef), fields.getGeneration());
      } else {
        formOverrides["/Fields"] = arrayTextWith(fields, widgetRef);
      }
      if (acroForm.isIndirect()) {
        objects.set(acroForm.getObjectID(), dictionaryText(acroForm, formOverrides),
                    acroForm.getGeneration());
      } else {
        rootOverrides["/AcroForm"] = dictionaryText(acroForm, formOverrides);
      }
    } else {
      const int newForm = objects.reserve();
      objects.set(newForm, "<< /Fields [" + widgetRef + "] /SigFlags 3 >>");
      rootOverrides["/AcroForm"] = pdfReference(newForm);
    }
    if (!rootOverrides.empty()) {
      objects.set(root.getObjectID(), dictionaryText(root, rootOverrides), root.getGeneration());
    }
    // The signature dictionary is the revision's last object: nothing copied
    // from the input (whose strings may hold "/Contents <...>") comes after it.
    objects.set(signature, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached " +
                               slotEntries(request.contentsHexDigits) + " /M " +
                               pdfTextString(formatPdfDate(request.signingTime)) + " /Name " +
                               pdfTextString(request.signedName) +
                               " /Prop_Build << /App << /Name /VelmoraPdfSigner >> >> >>");

    // A damaged file is never rewritten: its bytes stay as they are (earlier
    // signatures keep verifying) and the new section lists every object where
    // recovery found it, so readers need none of the broken sections.
    impl_->collectWarnings();
    for (const auto& [number, body] : objects.objects()) {
      refuseIfWarned(impl_->warnings, number, body.generation);
    }
    refuseIfFormReadInPart(qpdf, impl_->warnings);
    std::optional<RecoveredBase> base;
    if (impl_->recovered) {
      base.emplace();
      for (const auto& [objGen, entry] : qpdf.getXRefTable()) {
        if (objGen.getGen() > 0xFFFF ||
            (entry.getType() == 2 && entry.getObjStreamIndex() > 0xFFFF)) {
          throw PdfError("The PDF's recovered objects have impossible numbers");
        }
        // A completed chain's own section lies beyond the input: it is not
        // part of the file that gets the update.
        if (entry.getType() == 1 &&
            static_cast<std::size_t>(entry.getOffset()) + impl_->headerOffset >=
                impl_->bytes.size()) {
          continue;
        }
        if (entry.getType() == 1) {
          base->entries[objGen.getObj()] =
              XrefEntry{static_cast<std::size_t>(entry.getOffset()), objGen.getGen(), false};
        } else if (entry.getType() == 2) {
          base->entries[objGen.getObj()] =
              XrefEntry{static_cast<std::size_t>(entry.getObjStreamNumber()),
                        entry.getObjStreamIndex(), true};
        }
      }
    }
    PreparedSignature prepared;
    LaidOutIncrement laid;
    const std::size_t inputSize = impl_->bytes.size();
    if (file == nullptr) {
      laid = layOutIncrement(impl_->bytes, objects, incrementTrailer(), base ? &*base : nullptr);
    } else {
      // The input is hashed before a byte is appended to it: what the
      // self-check later finds as the output's first bytes must be this.
      prepared.input =
          inputDigest != nullptr && !inputDigest->empty() && inputDigest->length() == file->size()
              ? *inputDigest
              : PrefixDigest::of(*file);
      laid.objectOffsets =
          appendIncrement(*file, objects, incrementTrailer(), base ? &*base : nullptr);
    }
    Bytes& out = file == nullptr ? laid.bytes : *file;
    try {
      prepared.slot = SignatureSlot::find(out, laid.objectOffsets.at(signature));
      const SignatureSlot& slot = prepared.slot;
      slot.writeByteRange(out);
      prepared.digest =
          slot.digest(out, prepared.input.empty() ? nullptr : &prepared.input, &prepared.prefix);
      prepared.byteRange = {0, static_cast<long long>(slot.contentsOpen),
                            static_cast<long long>(slot.contentsClose + 1),
                            static_cast<long long>(out.size() - slot.contentsClose - 1)};
      prepared.signedAttributes =
          buildSignedAttributes(prepared.digest, request.certificates.front());
    } catch (...) {
      if (file != nullptr) file->resize(inputSize);  // the caller's bytes as they were
      throw;
    }
    prepared.certificates = request.certificates;
    prepared.bytes = std::move(out);
    return prepared;
  } catch (const PdfError&) {
    throw;
  } catch (const QPDFExc& error) {
    throw PdfError(std::string("Cannot process the PDF: ") + error.what());
  }
}

AppendedSignature completeSignature(PreparedSignature prepared, BytesView signatureValue,
                                    const std::vector<Bytes>& unsignedAttributes) {
  const SignatureSlot& slot = prepared.slot;
  // A moved-from or default value has no placeholder to write into.
  if (slot.contentsClose <= slot.contentsOpen || prepared.bytes.size() <= slot.contentsClose) {
    throw PdfError("There is no prepared signature to complete");
  }
  AppendedSignature appended;
  if (!unsignedAttributes.empty()) {
    Bytes withExtra = buildSignedData(prepared.signedAttributes, signatureValue,
                                      prepared.certificates, unsignedAttributes);
    if (withExtra.size() <= slot.capacity()) {
      appended.cms = std::move(withExtra);
    } else {
      appended.unsignedAttributesDropped = true;
    }
  }
  if (appended.cms.empty()) {
    appended.cms =
        buildSignedData(prepared.signedAttributes, signatureValue, prepared.certificates);
  }
  slot.fill(prepared.bytes, appended.cms);
  appended.bytes = std::move(prepared.bytes);
  appended.byteRange = std::move(prepared.byteRange);
  appended.digest = std::move(prepared.digest);
  appended.prefix = std::move(prepared.prefix);
  appended.input = std::move(prepared.input);
  return appended;
}

}  // namespace velmora::pdf
