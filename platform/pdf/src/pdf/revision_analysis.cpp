// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/revision_analysis.hpp"

#include "pdf/pdf_errors.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace velmora::pdf {
namespace {

using Kind = RevisionChange::Kind;

// Objects a walk visits at most: far above any real document's count, and
// a bound on what a hostile one can make us do.
constexpr std::size_t kMaxWalk = 2'000'000;
constexpr int kMaxDepth = 64;  // of the field tree

std::unique_ptr<QPDF> openRevision(BytesView bytes, const char* which,
                                   const std::string& password) {
  auto qpdf = std::make_unique<QPDF>();
  try {
    qpdf->setSuppressWarnings(true);
    qpdf->processMemoryFile(which, reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                            password.empty() ? nullptr : password.c_str());
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the ") + which + ": " + error.what());
  }
  return qpdf;
}

// An object's own value: nested indirect objects as references, a stream's
// dictionary and its raw (still encoded) data.
std::string valueOf(QPDFObjectHandle object) {
  if (object.isStream()) {
    auto data = object.getRawStreamData();
    return object.getDict().unparseResolved() + "\nstream\n" +
           std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  }
  return object.unparseResolved();
}

// Whether a dictionary's /Parent or /P is a link back up a tree (a page's
// or a field's parent, an annotation's page), not something it draws with.
bool isBackLink(QPDFObjectHandle dictionary, const std::string& key) {
  if (key == "/Parent") {
    return dictionary.hasKey("/Kids") || dictionary.hasKey("/T") || dictionary.hasKey("/FT") ||
           dictionary.hasKey("/Subtype") ||
           (dictionary.getKey("/Type").isName() &&
            (dictionary.getKey("/Type").getName() == "/Page" ||
             dictionary.getKey("/Type").getName() == "/Pages"));
  }
  if (key == "/P") return dictionary.hasKey("/Subtype") || dictionary.hasKey("/Rect");
  return false;
}

// The numbers of the indirect objects reachable from `from`, itself included.
// False when the walk had to stop early: then nothing may be assumed.
bool reach(QPDFObjectHandle from, std::set<QPDFObjGen>& into) {
  std::vector<QPDFObjectHandle> pending{from};
  std::size_t steps = 0;
  while (!pending.empty()) {
    if (++steps > kMaxWalk) return false;
    QPDFObjectHandle object = pending.back();
    pending.pop_back();
    if (object.isIndirect() && !into.insert(object.getObjGen()).second) continue;
    if (object.isStream()) object = object.getDict();
    if (object.isArray()) {
      for (int i = 0; i < object.getArrayNItems(); ++i) pending.push_back(object.getArrayItem(i));
    } else if (object.isDictionary()) {
      for (const auto& key : object.getKeys()) {
        if (!isBackLink(object, key)) pending.push_back(object.getKey(key));
      }
    }
  }
  return true;
}

bool intersects(const std::set<QPDFObjGen>& objects, const std::set<QPDFObjGen>& changed) {
  return std::any_of(objects.begin(), objects.end(),
                     [&](const QPDFObjGen& id) { return changed.count(id) > 0; });
}

struct Field {
  std::string name;
  bool isSignature = false;
  bool hasValue = false;
  QPDFObjectHandle node;
};

// Terminal fields by object, with their inherited type and value.
void walkFields(QPDFObjectHandle node, const std::string& parentName, const std::string& parentType,
                bool parentValue, std::map<QPDFObjGen, Field>& out, std::set<QPDFObjGen>& seen,
                int depth = 0) {
  if (!node.isDictionary() || depth > kMaxDepth) return;
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
  std::string name = parentName;
  if (node.getKey("/T").isString()) {
    const std::string partial = node.getKey("/T").getUTF8Value();
    name = parentName.empty() ? partial : parentName + "." + partial;
  }
  const std::string type = node.getKey("/FT").isName() ? node.getKey("/FT").getName() : parentType;
  const bool hasValue = node.hasKey("/V") ? !node.getKey("/V").isNull() : parentValue;
  QPDFObjectHandle kids = node.getKey("/Kids");
  bool childFields = false;
  for (int i = 0; kids.isArray() && i < kids.getArrayNItems(); ++i) {
    QPDFObjectHandle kid = kids.getArrayItem(i);
    if (kid.isDictionary() && kid.hasKey("/T")) {
      childFields = true;
      walkFields(kid, name, type, hasValue, out, seen, depth + 1);
    }
  }
  if (childFields || !node.isIndirect()) return;
  out[node.getObjGen()] = Field{name, type == "/Sig", hasValue, node};
}

std::map<QPDFObjGen, Field> fieldsOf(QPDF& qpdf) {
  std::map<QPDFObjGen, Field> out;
  std::set<QPDFObjGen> seen;
  QPDFObjectHandle fields = qpdf.getRoot().getKey("/AcroForm").getKey("/Fields");
  for (int i = 0; fields.isArray() && i < fields.getArrayNItems(); ++i) {
    walkFields(fields.getArrayItem(i), "", "", false, out, seen);
  }
  return out;
}

// The field an annotation belongs to: itself when it has a name or a type,
// else its parent (a widget of a field with several).
QPDFObjGen fieldOfWidget(QPDFObjectHandle annotation) {
  if (!annotation.hasKey("/T") && !annotation.hasKey("/FT") &&
      annotation.getKey("/Parent").isIndirect()) {
    return annotation.getKey("/Parent").getObjGen();
  }
  return annotation.isIndirect() ? annotation.getObjGen() : QPDFObjGen();
}

bool isWidget(QPDFObjectHandle annotation) {
  return annotation.getKey("/Subtype").isName() &&
         annotation.getKey("/Subtype").getName() == "/Widget";
}

std::vector<QPDFObjectHandle> annotationsOf(QPDFObjectHandle page) {
  std::vector<QPDFObjectHandle> out;
  QPDFObjectHandle annots = page.getKey("/Annots");
  for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
    if (annots.getArrayItem(i).isDictionary()) out.push_back(annots.getArrayItem(i));
  }
  return out;
}

class Comparison {
 public:
  Comparison(QPDF& earlier, QPDF& later) : a_(earlier), b_(later) {}

  std::vector<RevisionChange> run() {
    findChangedObjects();
    fieldsA_ = fieldsOf(a_);
    fieldsB_ = fieldsOf(b_);
    compareCatalog();
    comparePages();
    compareFields();
    return changes_;
  }

 private:
  void add(Kind kind, int page = 0, std::string detail = {}) {
    RevisionChange change{kind, page, std::move(detail)};
    if (std::find(changes_.begin(), changes_.end(), change) == changes_.end()) {
      changes_.push_back(std::move(change));
    }
  }

  // Objects of the earlier revision whose value the later one replaced or
  // freed. The earlier revision is the later file's first bytes: an object
  // the later cross-reference still finds where the earlier one did is the
  // same bytes, and is not read at all (a large file's streams are not
  // copied to learn that nothing changed).
  void findChangedObjects() {
    const auto tableA = a_.getXRefTable();
    const auto tableB = b_.getXRefTable();
    auto sameEntry = [&](const QPDFObjGen& id) {
      const auto a = tableA.find(id);
      const auto b = tableB.find(id);
      if (a == tableA.end() || b == tableB.end() || a->second.getType() != b->second.getType())
        return false;
      if (a->second.getType() == 1) return a->second.getOffset() == b->second.getOffset();
      if (a->second.getType() == 2) {
        if (a->second.getObjStreamNumber() != b->second.getObjStreamNumber() ||
            a->second.getObjStreamIndex() != b->second.getObjStreamIndex()) {
          return false;
        }
        const QPDFObjGen stream(a->second.getObjStreamNumber(), 0);
        const auto streamA = tableA.find(stream);
        const auto streamB = tableB.find(stream);
        return streamA != tableA.end() && streamB != tableB.end() &&
               streamA->second.getType() == 1 && streamB->second.getType() == 1 &&
               streamA->second.getOffset() == streamB->second.getOffset();
      }
      return false;
    };
    // Objects the signed revision did not define: new ones, or ones it
    // referred to without defining (they read as null then). Only the latter
    // are reachable from the signed revision, where they count as changed.
    for (const auto& [id, entry] : tableB) {
      (void)entry;
      if (!tableA.count(id)) changed_.insert(id);
    }
    for (const auto& [id, entry] : tableA) {
      (void)entry;
      if (sameEntry(id)) continue;
      QPDFObjectHandle before = a_.getObjectByObjGen(id);
      QPDFObjectHandle after = b_.getObjectByObjGen(id);
      if (before.isNull() && after.isNull()) continue;
      if (before.getTypeCode() != after.getTypeCode() || valueOf(before) != valueOf(after)) {
        changed_.insert(id);
      }
    }
  }

  // Whether anything `from` draws with changed; a walk too long to finish
  // counts as a change (nothing is assumed of what was not looked at).
  bool touched(QPDFObjectHandle from) {
    std::set<QPDFObjGen> objects;
    if (!reach(from, objects)) return true;
    return intersects(objects, changed_);
  }

  void compareCatalog() {
    QPDFObjectHandle rootA = a_.getRoot();
    QPDFObjectHandle rootB = b_.getRoot();
    std::set<std::string> keys;
    for (const auto& key : rootA.getKeys()) keys.insert(key);
    for (const auto& key : rootB.getKeys()) keys.insert(key);
    for (const std::string& key : keys) {
      // Looked at on their own below.
      if (key == "/Pages" || key == "/AcroForm") continue;
      QPDFObjectHandle before = rootA.getKey(key);
      QPDFObjectHandle after = rootB.getKey(key);
      const bool differs = before.unparse() != after.unparse() || touched(before);
      if (!differs) continue;
      // The security store and the extension level that announces it.
      if (key == "/DSS" || key == "/Extensions") {
        add(Kind::dss);
      } else {
        add(Kind::catalogChanged, 0, key);
      }
    }
    // The form dictionary: its field list is compared field by field.
    QPDFObjectHandle formA = rootA.getKey("/AcroForm");
    QPDFObjectHandle formB = rootB.getKey("/AcroForm");
    std::set<std::string> formKeys;
    for (const auto& key : formA.isDictionary() ? formA.getKeys() : std::set<std::string>{})
      formKeys.insert(key);
    for (const auto& key : formB.isDictionary() ? formB.getKeys() : std::set<std::string>{})
      formKeys.insert(key);
    for (const std::string& key : formKeys) {
      if (key == "/Fields") continue;
      QPDFObjectHandle before =
          formA.isDictionary() ? formA.getKey(key) : QPDFObjectHandle::newNull();
      QPDFObjectHandle after =
          formB.isDictionary() ? formB.getKey(key) : QPDFObjectHandle::newNull();
      if (before.unparse() == after.unparse() && !touched(before)) continue;
      // Signing sets these: that the form has signatures, and the defaults
      // signature appearances are made with.
      if (key == "/SigFlags" || key == "/DA" || key == "/DR") continue;
      add(Kind::formChanged, 0, key);
    }
    if (rootA.getKey("/Pages").unparse() != rootB.getKey("/Pages").unparse()) {
      add(Kind::catalogChanged, 0, "/Pages");
    }
  }

  void comparePages() {
    std::vector<QPDFPageObjectHelper> pagesA = QPDFPageDocumentHelper(a_).getAllPages();
    std::vector<QPDFPageObjectHelper> pagesB = QPDFPageDocumentHelper(b_).getAllPages();
    if (pagesB.size() > pagesA.size()) {
      for (std::size_t i = pagesA.size(); i < pagesB.size(); ++i)
        add(Kind::pageAdded, static_cast<int>(i + 1));
    } else if (pagesB.size() < pagesA.size()) {
      for (std::size_t i = pagesB.size(); i < pagesA.size(); ++i)
        add(Kind::pageRemoved, static_cast<int>(i + 1));
    }
    const std::size_t common = std::min(pagesA.size(), pagesB.size());
    for (std::size_t i = 0; i < common; ++i) {
      comparePage(static_cast<int>(i + 1), pagesA[i].getObjectHandle(),
                  pagesB[i].getObjectHandle());
    }
  }

  void comparePage(int number, QPDFObjectHandle pageA, QPDFObjectHandle pageB) {
    if (pageA.getObjGen() != pageB.getObjGen()) {
      // Another page object in this place: a page replaced, or pages reordered.
      add(Kind::pageContent, number, "page replaced");
      return;
    }
    std::set<std::string> keys;
    for (const auto& key : pageA.getKeys()) keys.insert(key);
    for (const auto& key : pageB.getKeys()) keys.insert(key);
    for (const std::string& key : keys) {
      if (key == "/Annots") continue;
      QPDFObjectHandle before = pageA.getKey(key);
      // Another parent node: inherited boxes, rotation and resources may come
      // from it now.
      if (key == "/Parent") {
        if (before.unparse() != pageB.getKey(key).unparse()) add(Kind::pageChanged, number, key);
        continue;
      }
      const bool differs = before.unparse() != pageB.getKey(key).unparse() || touched(before);
      if (!differs) continue;
      if (key == "/Contents") {
        add(Kind::pageContent, number);
      } else if (key == "/Resources") {
        add(Kind::pageResources, number);
      } else {
        add(Kind::pageChanged, number, key);
      }
    }
    // Inherited resources and boxes live on the page tree's nodes.
    for (QPDFObjectHandle node = pageA.getKey("/Parent"); node.isDictionary();) {
      if (node.hasKey("/Resources") && touched(node.getKey("/Resources")))
        add(Kind::pageResources, number);
      if (node.isIndirect() && changed_.count(node.getObjGen()) &&
          b_.getObjectByObjGen(node.getObjGen()).isDictionary()) {
        QPDFObjectHandle nodeB = b_.getObjectByObjGen(node.getObjGen());
        for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) {
          if (node.getKey(key).unparse() != nodeB.getKey(key).unparse()) {
            add(key == std::string("/Resources") ? Kind::pageResources : Kind::pageChanged, number,
                key);
          }
        }
      }
      node = node.getKey("/Parent");
      if (++depthGuard_ > kMaxWalk) break;
    }
    compareAnnotations(number, pageA, pageB);
  }

  void compareAnnotations(int number, QPDFObjectHandle pageA, QPDFObjectHandle pageB) {
    std::set<QPDFObjGen> before;
    std::multiset<std::string> directBefore;
    for (QPDFObjectHandle annotation : annotationsOf(pageA)) {
      if (!annotation.isIndirect()) {
        directBefore.insert(annotation.unparseResolved());
        continue;
      }
      before.insert(annotation.getObjGen());
      // A widget's changes are its field's: compared with the fields.
      if (isWidget(annotation) && fieldsA_.count(fieldOfWidget(annotation))) continue;
      if (touched(annotation)) add(Kind::annotationChanged, number);
    }
    std::set<QPDFObjGen> after;
    std::multiset<std::string> directAfter;
    for (QPDFObjectHandle annotation : annotationsOf(pageB)) {
      if (!annotation.isIndirect()) {
        directAfter.insert(annotation.unparseResolved());
        continue;
      }
      after.insert(annotation.getObjGen());
      if (before.count(annotation.getObjGen())) continue;
      if (isWidget(annotation)) {
        const QPDFObjGen fieldId = fieldOfWidget(annotation);
        const auto field = fieldsB_.find(fieldId);
        // Only the widget of a signature field this update added or signed
        // comes with it; a new widget for a field signed before would show
        // that signature anew, wherever it likes.
        const auto earlier = fieldsA_.find(fieldId);
        const bool newSignature =
            field != fieldsB_.end() && field->second.isSignature &&
            (earlier == fieldsA_.end() || (!earlier->second.hasValue && field->second.hasValue));
        if (newSignature) continue;
        if (field != fieldsB_.end() && field->second.isSignature) {
          add(Kind::signatureChanged, number, field->second.name);
        } else {
          add(Kind::formChanged, number, field != fieldsB_.end() ? field->second.name : "widget");
        }
      } else {
        add(Kind::annotationAdded, number);
      }
    }
    for (const QPDFObjGen& id : before) {
      if (!after.count(id)) add(Kind::annotationRemoved, number);
    }
    // Annotations written inside the page itself: compared by what they say.
    for (const std::string& text : directAfter) {
      if (directAfter.count(text) > directBefore.count(text)) add(Kind::annotationAdded, number);
    }
    for (const std::string& text : directBefore) {
      if (directBefore.count(text) > directAfter.count(text)) add(Kind::annotationRemoved, number);
    }
  }

  void compareFields() {
    for (const auto& [id, field] : fieldsB_) {
      if (fieldsA_.count(id)) continue;
      if (field.isSignature) {
        add(Kind::signatureFieldAdded, 0, field.name);
      } else {
        add(Kind::formChanged, 0, "field added: " + field.name);
      }
    }
    for (const auto& [id, field] : fieldsA_) {
      const auto later = fieldsB_.find(id);
      if (later == fieldsB_.end()) {
        add(field.isSignature ? Kind::signatureChanged : Kind::formChanged, 0,
            "field removed: " + field.name);
        continue;
      }
      // The field with its widgets (its kids without names) and what they draw.
      if (!touched(field.node)) continue;
      if (field.isSignature) {
        if (!field.hasValue && later->second.hasValue) {
          add(Kind::signatureFieldSigned, 0, field.name);
        } else {
          add(Kind::signatureChanged, 0, field.name);
        }
      } else {
        add(Kind::formFilled, 0, field.name);
      }
    }
  }

  QPDF& a_;
  QPDF& b_;
  std::set<QPDFObjGen> changed_;
  std::map<QPDFObjGen, Field> fieldsA_;
  std::map<QPDFObjGen, Field> fieldsB_;
  std::vector<RevisionChange> changes_;
  std::size_t depthGuard_ = 0;
};

Bytes streamBytes(QPDFObjectHandle stream) {
  if (!stream.isStream()) return {};
  auto data = stream.getStreamData(qpdf_dl_generalized);
  return Bytes(data->getBuffer(), data->getBuffer() + data->getSize());
}

void collect(QPDFObjectHandle array, std::vector<Bytes>& into) {
  for (int i = 0; array.isArray() && i < array.getArrayNItems(); ++i) {
    Bytes bytes = streamBytes(array.getArrayItem(i));
    if (!bytes.empty()) into.push_back(std::move(bytes));
  }
}

}  // namespace

std::vector<RevisionChange> compareRevisions(BytesView earlier, BytesView later,
                                             const std::string& password) {
  auto a = openRevision(earlier, "signed revision", password);
  auto b = openRevision(later, "document", password);
  try {
    return Comparison(*a, *b).run();
  } catch (const PdfError&) {
    throw;
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot compare the revisions: ") + error.what());
  }
}

DssContents readDssContents(BytesView pdf, const std::string& password) {
  auto qpdf = openRevision(pdf, "document", password);
  DssContents out;
  try {
    QPDFObjectHandle dss = qpdf->getRoot().getKey("/DSS");
    if (!dss.isDictionary()) return out;
    collect(dss.getKey("/Certs"), out.certificates);
    collect(dss.getKey("/OCSPs"), out.ocspResponses);
    collect(dss.getKey("/CRLs"), out.crls);
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the security store: ") + error.what());
  }
  return out;
}

}  // namespace velmora::pdf
