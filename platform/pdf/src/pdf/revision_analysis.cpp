// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/revision_analysis.hpp"

#include "pdf/pdf_errors.hpp"
#include "pdf/xref_chain.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace velmora::pdf {
namespace {

using Kind = RevisionChange::Kind;
using Handle = QPDFObjectHandle;

// Objects a walk visits at most: far above any real document's count, and
// a bound on what a hostile one can make us do.
constexpr std::size_t kMaxWalk = 2'000'000;
constexpr int kMaxDepth = 64;  // of the field tree
// Steps one comparison by value may take through nested objects.
constexpr std::size_t kMaxCompare = 200'000;

// Annotation flags that keep a widget off the page.
constexpr int kHidden = 1 << 1;
constexpr int kNoView = 1 << 5;

std::unique_ptr<QPDF> openRevision(BytesView bytes, const char* which,
                                   const std::string& password) {
  auto qpdf = std::make_unique<QPDF>();
  try {
    qpdf->setSuppressWarnings(true);
    // As PdfDocument reads it: a chain that leaves sections out, completed.
    processWithEverySection(*qpdf, bytes, which, password);
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the ") + which + ": " + error.what());
  }
  return qpdf;
}

bool hasName(Handle dictionary, const char* key, const char* name) {
  Handle value = dictionary.isDictionary() ? dictionary.getKey(key) : Handle::newNull();
  return value.isName() && value.getName() == name;
}

std::string rawData(Handle stream) {
  auto data = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// Whether two values are the same PDF value. A reference to the same object
// is the same value: what that object became is judged on its own. With
// `follow`, references to different objects are compared by what they hold
// (an object renumbered, or written again under a new number); a pair seen
// before counts as equal, which ends cycles. Numbers compare by value, so
// 612 is 612.0; a null entry is an absent one. Too long a comparison counts
// as a difference: nothing is assumed of what was not looked at.
class ValueComparison {
 public:
  explicit ValueComparison(bool follow) : follow_(follow) {}

  bool equal(Handle x, Handle y) {
    if (++steps_ > kMaxCompare) return false;
    if (x.isIndirect() && y.isIndirect()) {
      if (x.getObjGen() == y.getObjGen()) return true;
      if (!follow_) return false;
      if (!seen_.insert({x.getObjGen(), y.getObjGen()}).second) return true;
    } else if (x.isIndirect() != y.isIndirect() && !follow_) {
      return false;
    }
    return sameDirect(x, y);
  }

  // The two objects' own values, their references compared as above.
  bool sameDirect(Handle x, Handle y) {
    if (x.isNumber() && y.isNumber()) {
      if (x.isInteger() && y.isInteger()) return x.getIntValue() == y.getIntValue();
      return x.getNumericValue() == y.getNumericValue();
    }
    if (x.isNull() || y.isNull()) return x.isNull() && y.isNull();
    if (x.getTypeCode() != y.getTypeCode()) return false;
    if (x.isBool()) return x.getBoolValue() == y.getBoolValue();
    if (x.isName()) return x.getName() == y.getName();
    if (x.isString()) return x.getStringValue() == y.getStringValue();
    if (x.isArray()) {
      const int count = x.getArrayNItems();
      if (count != y.getArrayNItems()) return false;
      for (int i = 0; i < count; ++i) {
        if (!equal(x.getArrayItem(i), y.getArrayItem(i))) return false;
      }
      return true;
    }
    if (x.isStream()) return sameDictionary(x.getDict(), y.getDict()) && rawData(x) == rawData(y);
    if (x.isDictionary()) return sameDictionary(x, y);
    return x.unparse() == y.unparse();
  }

 private:
  bool sameDictionary(Handle x, Handle y) {
    std::set<std::string> keys = x.getKeys();
    for (const auto& key : y.getKeys()) keys.insert(key);
    for (const std::string& key : keys) {
      if (!equal(x.getKey(key), y.getKey(key))) return false;
    }
    return true;
  }

  bool follow_;
  std::size_t steps_ = 0;
  std::set<std::pair<QPDFObjGen, QPDFObjGen>> seen_;
};

bool sameValue(Handle x, Handle y) { return ValueComparison(true).equal(x, y); }

// The keys whose values differ between two versions of a dictionary, each
// value compared by what it holds.
std::set<std::string> differingKeys(Handle before, Handle after) {
  std::set<std::string> keys;
  if (before.isStream()) before = before.getDict();
  if (after.isStream()) after = after.getDict();
  if (before.isDictionary()) keys = before.getKeys();
  if (after.isDictionary()) {
    for (const auto& key : after.getKeys()) keys.insert(key);
  }
  std::set<std::string> out;
  for (const std::string& key : keys) {
    Handle x = before.isDictionary() ? before.getKey(key) : Handle::newNull();
    Handle y = after.isDictionary() ? after.getKey(key) : Handle::newNull();
    if (!sameValue(x, y)) out.insert(key);
  }
  return out;
}

// Every indirect object reachable from `from` (itself included), through
// every entry; false when the walk had to stop early.
bool reach(Handle from, std::set<QPDFObjGen>& into, std::size_t& steps,
           const std::set<std::string>& skipKeys = {}) {
  std::vector<Handle> pending{from};
  while (!pending.empty()) {
    if (++steps > kMaxWalk) return false;
    Handle object = pending.back();
    pending.pop_back();
    if (object.isIndirect() && !into.insert(object.getObjGen()).second) continue;
    if (object.isStream()) object = object.getDict();
    if (object.isArray()) {
      for (int i = 0; i < object.getArrayNItems(); ++i) pending.push_back(object.getArrayItem(i));
    } else if (object.isDictionary()) {
      for (const auto& key : object.getKeys()) {
        if (!skipKeys.count(key)) pending.push_back(object.getKey(key));
      }
    }
  }
  return true;
}

struct FieldNode {
  std::string name;
  std::string type;  // inherited /FT
  bool terminal = false;
  bool hasValue = false;  // inherited /V
  Handle node;
  std::vector<Handle> widgets;  // the terminal field's widgets (itself when merged)
};

// Every node of a form's field tree by object, with names and inherited
// type and value; widgets are the terminal fields' kids without a name.
void walkFields(Handle node, const std::string& parentName, const std::string& parentType,
                bool parentValue, std::map<QPDFObjGen, FieldNode>& out, std::set<QPDFObjGen>& seen,
                int depth = 0) {
  if (!node.isDictionary() || !node.isIndirect() || depth > kMaxDepth) return;
  if (!seen.insert(node.getObjGen()).second) return;
  std::string name = parentName;
  if (node.getKey("/T").isString()) {
    const std::string partial = node.getKey("/T").getUTF8Value();
    name = parentName.empty() ? partial : parentName + "." + partial;
  }
  FieldNode field;
  field.name = name;
  field.type = node.getKey("/FT").isName() ? node.getKey("/FT").getName() : parentType;
  field.hasValue = node.hasKey("/V") ? !node.getKey("/V").isNull() : parentValue;
  field.node = node;
  Handle kids = node.getKey("/Kids");
  bool childFields = false;
  for (int i = 0; kids.isArray() && i < kids.getArrayNItems(); ++i) {
    Handle kid = kids.getArrayItem(i);
    if (!kid.isDictionary()) continue;
    if (kid.hasKey("/T")) {
      childFields = true;
      walkFields(kid, name, field.type, field.hasValue, out, seen, depth + 1);
    } else if (kid.isIndirect()) {
      field.widgets.push_back(kid);
    }
  }
  field.terminal = !childFields;
  if (field.terminal && (hasName(node, "/Subtype", "/Widget") || node.hasKey("/Rect"))) {
    field.widgets.push_back(node);
  }
  out[node.getObjGen()] = std::move(field);
}

std::map<QPDFObjGen, FieldNode> fieldsOf(QPDF& qpdf) {
  std::map<QPDFObjGen, FieldNode> out;
  std::set<QPDFObjGen> seen;
  Handle fields = qpdf.getRoot().getKey("/AcroForm").getKey("/Fields");
  for (int i = 0; fields.isArray() && i < fields.getArrayNItems(); ++i) {
    walkFields(fields.getArrayItem(i), "", "", false, out, seen);
  }
  return out;
}

std::vector<Handle> annotationsOf(Handle page) {
  std::vector<Handle> out;
  Handle annots = page.getKey("/Annots");
  for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
    if (annots.getArrayItem(i).isDictionary()) out.push_back(annots.getArrayItem(i));
  }
  return out;
}

struct Rect {
  double left = 0, bottom = 0, right = 0, top = 0;
  bool empty() const { return right <= left || top <= bottom; }
};

std::optional<Rect> rectOf(Handle annotation) {
  Handle rect = annotation.getKey("/Rect");
  if (!rect.isArray() || rect.getArrayNItems() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    if (!rect.getArrayItem(i).isNumber()) return std::nullopt;
    v[i] = rect.getArrayItem(i).getNumericValue();
  }
  return Rect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
              std::max(v[1], v[3])};
}

bool overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// The appearance a widget shows now: its normal appearance, or the state
// of it its /AS selects.
Handle normalAppearance(Handle widget) {
  Handle normal = widget.getKey("/AP").getKey("/N");
  if (normal.isStream()) return normal;
  if (normal.isDictionary() && widget.getKey("/AS").isName()) {
    Handle state = normal.getKey(widget.getKey("/AS").getName());
    if (state.isStream()) return state;
  }
  return Handle::newNull();
}

// Whether a widget puts anything on its page: a visible rectangle with an
// appearance that paints (more than saving and restoring the state).
bool drawsOnPage(Handle widget) {
  const auto rect = rectOf(widget);
  if (!rect || rect->empty()) return false;
  Handle flags = widget.getKey("/F");
  if (flags.isInteger() && (flags.getIntValue() & (kHidden | kNoView)) != 0) return false;
  Handle appearance = normalAppearance(widget);
  if (!appearance.isStream()) return false;
  std::string content;
  try {
    auto data = appearance.getStreamData(qpdf_dl_generalized);
    content.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
  } catch (const std::exception&) {
    return true;  // what cannot be read may draw anything
  }
  std::size_t i = 0;
  while (i < content.size()) {
    if (std::isspace(static_cast<unsigned char>(content[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < content.size() && !std::isspace(static_cast<unsigned char>(content[end]))) ++end;
    const std::string token = content.substr(i, end - i);
    if (token != "q" && token != "Q") return true;
    i = end;
  }
  return false;
}

// What an object of the signed revision is, for naming a change to it.
struct Role {
  enum class Of {
    none,
    drawnByPage,    // page content, resources or another entry a page draws with
    pageTreeNode,   // an intermediate /Pages node
    annotation,     // an annotation of a page (not a known field's widget)
    orphanWidget,   // a widget in a page's /Annots that no field lists
    appearance,     // what an annotation's or a widget's appearance draws
    field,          // a field node or a known widget
    formResources,  // the form's default resources
    structure,      // the structure tree (tags)
    securityStore,
    metadata,
    catalogEntry,  // reached from another catalog entry (outlines, names, ...)
  };
  Role() = default;
  explicit Role(Of what, int onPage = 0, std::string named = {}, QPDFObjGen of_ = {})
      : of(what), page(onPage), detail(std::move(named)), owner(of_) {}
  Of of = Of::none;
  int page = 0;
  std::string detail;  // the page's entry, the field's name, the catalog key
  QPDFObjGen owner;    // the annotation or field an appearance belongs to
};

class Comparison {
 public:
  Comparison(QPDF& earlier, QPDF& later) : a_(earlier), b_(later) {}

  std::vector<RevisionChange> run() {
    fieldsA_ = fieldsOf(a_);
    fieldsB_ = fieldsOf(b_);
    if (!findModifiedObjects()) {
      add(Kind::catalogChanged, 0, "the document is too large to compare");
      return changes_;
    }
    assignRoles();
    findLateDefinitions();
    compareCatalog();
    compareForm();
    comparePages();
    compareFields();
    nameTheRest();
    return changes_;
  }

 private:
  void add(Kind kind, int page = 0, std::string detail = {}, bool drawn = false) {
    RevisionChange change{kind, page, std::move(detail), drawn};
    if (std::find(changes_.begin(), changes_.end(), change) == changes_.end()) {
      changes_.push_back(std::move(change));
    }
  }

  bool modified(const QPDFObjGen& id) const { return modified_.count(id) > 0; }
  void explain(const QPDFObjGen& id) { explained_.insert(id); }
  void explain(Handle object) {
    if (object.isIndirect()) explain(object.getObjGen());
  }

  bool reachFromTrailer(QPDF& qpdf, std::set<QPDFObjGen>& into) {
    Handle trailer = qpdf.getTrailer();
    std::size_t steps = 0;
    return reach(trailer.getKey("/Root"), into, steps) &&
           reach(trailer.getKey("/Info"), into, steps);
  }

  // The objects of the signed revision that the later one shows otherwise:
  // written again with another value, defined after the signed revision
  // referred to them undefined, written under a new generation number (a
  // reader that follows the newest entry no longer finds the old one), or
  // freed. Only those the later revision still reaches matter: what it no
  // longer reaches, its referrer stopped showing, and that referrer changed.
  // An object found at the same place in both files is the same bytes and
  // is not read (a large file's streams are not copied to learn nothing).
  bool findModifiedObjects() {
    tableA_ = a_.getXRefTable();
    const auto& tableA = tableA_;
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
    // Generations the later revision gave object numbers the signed one
    // had under another generation.
    std::map<int, int> numbersA;
    for (const auto& [id, entry] : tableA) {
      (void)entry;
      numbersA[id.getObj()] = id.getGen();
    }
    std::set<int> renumbered;
    for (const auto& [id, entry] : tableB) {
      (void)entry;
      const auto before = numbersA.find(id.getObj());
      if (before != numbersA.end() && before->second != id.getGen() && !tableA.count(id))
        renumbered.insert(id.getObj());
    }

    std::set<QPDFObjGen> reachA;
    if (!reachFromTrailer(a_, reachA) || !reachFromTrailer(b_, reachB_)) return false;
    for (const QPDFObjGen& id : reachA) {
      if (!reachB_.count(id)) continue;
      if (renumbered.count(id.getObj())) {
        modified_.insert(id);
        renumbered_.insert(id);
        continue;
      }
      if (sameEntry(id)) continue;
      Handle before = a_.getObjectByObjGen(id);
      Handle after = b_.getObjectByObjGen(id);
      if (!ValueComparison(false).sameDirect(before, after)) {
        modified_.insert(id);
        if (before.isNull() && !tableA.count(id)) definedLate_.insert(id);
      }
    }
    return true;
  }

  // Objects the signed revision referred to without defining them, defined
  // since. The signed revision reads such a reference as null, and a
  // dictionary entry that is null is no entry, so its own objects cannot
  // show them: an object both revisions hold unchanged shows them in the
  // later one, where they now resolve. What they are is what the object
  // that refers to them is.
  void findLateDefinitions() {
    for (const QPDFObjGen& id : reachB_) {
      if (!tableA_.count(id) || modified(id)) continue;
      // With the entry of the object each value sits under: on a page, that
      // says what the late object is to it.
      std::vector<std::pair<Handle, std::string>> pending{{b_.getObjectByObjGen(id), ""}};
      bool top = true;
      const auto page = pageNumberA_.find(id);
      while (!pending.empty()) {
        auto [object, entry] = pending.back();
        pending.pop_back();
        if (object.isIndirect() && !top) {
          const QPDFObjGen target = object.getObjGen();
          // Undefined, freed, or defined as null: the same to a reader.
          const bool absentBefore = !tableA_.count(target) || a_.getObjectByObjGen(target).isNull();
          if (absentBefore && !modified(target) && reachB_.count(target) &&
              !b_.getObjectByObjGen(target).isNull()) {
            modified_.insert(target);
            definedLate_.insert(target);
            const auto role = roles_.find(id);
            if (page != pageNumberA_.end()) {
              roles_.emplace(target,
                             Role{entry == "/Annots" ? Role::Of::annotation : Role::Of::drawnByPage,
                                  page->second, entry});
            } else if (role != roles_.end()) {
              roles_.emplace(target, role->second);
            }
          }
          continue;
        }
        if (object.isStream()) object = object.getDict();
        if (object.isArray()) {
          for (int i = 0; i < object.getArrayNItems(); ++i)
            pending.emplace_back(object.getArrayItem(i), entry);
        } else if (object.isDictionary()) {
          for (const auto& key : object.getKeys())
            pending.emplace_back(object.getKey(key), top ? key : entry);
        }
        top = false;
      }
    }
  }

  // Walks `from` and gives every object it reaches that has no role yet
  // the role given; stops at objects that have one (pages, annotations,
  // fields: each is judged as itself).
  void claim(Handle from, const Role& role, const std::set<std::string>& skipKeys = {}) {
    std::vector<Handle> pending{from};
    bool start = true;
    while (!pending.empty()) {
      if (++roleSteps_ > kMaxWalk) return;
      Handle object = pending.back();
      pending.pop_back();
      if (object.isIndirect()) {
        // The start may have a role of its own; what it holds is walked.
        const bool fresh = roles_.emplace(object.getObjGen(), role).second;
        if (!fresh && !start) continue;
        if (!fresh && !walkedStarts_.insert(object.getObjGen()).second) continue;
      }
      start = false;
      if (object.isStream()) object = object.getDict();
      if (object.isArray()) {
        for (int i = 0; i < object.getArrayNItems(); ++i) pending.push_back(object.getArrayItem(i));
      } else if (object.isDictionary()) {
        for (const auto& key : object.getKeys()) {
          if (!skipKeys.count(key)) pending.push_back(object.getKey(key));
        }
      }
    }
  }

  // What each object of the signed revision is. The first role an object
  // gets holds, so the order says what matters most: anything a page draws
  // is the page's, whoever else uses it.
  void assignRoles() {
    Handle root = a_.getRoot();
    pagesA_ = QPDFPageDocumentHelper(a_).getAllPages();
    pagesB_ = QPDFPageDocumentHelper(b_).getAllPages();
    for (std::size_t i = 0; i < pagesA_.size(); ++i) {
      Handle page = pagesA_[i].getObjectHandle();
      if (page.isIndirect()) pageNumberA_[page.getObjGen()] = static_cast<int>(i + 1);
    }
    // Nodes of the page tree.
    for (const auto& [id, number] : pageNumberA_) {
      (void)number;
      roles_.emplace(id, Role{Role::Of::none, 0, "page"});
      Handle node = a_.getObjectByObjGen(id).getKey("/Parent");
      for (int depth = 0; node.isDictionary() && node.isIndirect() && depth < kMaxDepth; ++depth) {
        if (!roles_.emplace(node.getObjGen(), Role{Role::Of::pageTreeNode}).second) break;
        node = node.getKey("/Parent");
      }
    }
    // Fields and their widgets.
    for (const auto& [id, field] : fieldsA_) {
      roles_.emplace(id, Role{Role::Of::field, 0, field.name, id});
      for (Handle widget : field.widgets)
        roles_.emplace(widget.getObjGen(), Role{Role::Of::field, 0, field.name, id});
    }
    // Annotations, then what each page draws, then appearances.
    for (std::size_t i = 0; i < pagesA_.size(); ++i) {
      const int number = static_cast<int>(i + 1);
      Handle page = pagesA_[i].getObjectHandle();
      Handle annots = page.getKey("/Annots");
      if (annots.isIndirect())
        roles_.emplace(annots.getObjGen(), Role{Role::Of::none, number, "/Annots"});
      for (Handle annotation : annotationsOf(page)) {
        if (!annotation.isIndirect()) continue;
        const bool widget = hasName(annotation, "/Subtype", "/Widget");
        roles_.emplace(annotation.getObjGen(),
                       Role{widget ? Role::Of::orphanWidget : Role::Of::annotation, number});
      }
    }
    for (std::size_t i = 0; i < pagesA_.size(); ++i) {
      const int number = static_cast<int>(i + 1);
      Handle page = pagesA_[i].getObjectHandle();
      for (const auto& key : page.getKeys()) {
        if (key == "/Annots" || key == "/Parent" || key == "/B" || key == "/StructParents")
          continue;
        claim(page.getKey(key), Role{Role::Of::drawnByPage, number, key}, {"/Parent"});
      }
      // Inherited resources are drawn with as well.
      for (Handle node = page.getKey("/Parent"); node.isDictionary();) {
        if (node.hasKey("/Resources"))
          claim(node.getKey("/Resources"), Role{Role::Of::drawnByPage, number, "/Resources"});
        node = node.getKey("/Parent");
        if (++roleSteps_ > kMaxWalk) break;
      }
    }
    for (std::size_t i = 0; i < pagesA_.size(); ++i) {
      const int number = static_cast<int>(i + 1);
      for (Handle annotation : annotationsOf(pagesA_[i].getObjectHandle())) {
        if (!annotation.isIndirect()) continue;
        claim(annotation.getKey("/AP"),
              Role{Role::Of::appearance, number, {}, annotation.getObjGen()});
        claim(annotation.getKey("/MK"),
              Role{Role::Of::appearance, number, {}, annotation.getObjGen()});
      }
    }
    for (const auto& [id, field] : fieldsA_) {
      for (Handle widget : field.widgets) {
        claim(widget.getKey("/AP"), Role{Role::Of::appearance, 0, field.name, widget.getObjGen()});
      }
    }
    // The form's default resources, before the fields that name them.
    Handle form = root.getKey("/AcroForm");
    Handle resources = form.getKey("/DR");
    if (resources.isIndirect())
      roles_.emplace(resources.getObjGen(), Role{Role::Of::formResources, 0, "/DR"});
    for (const char* category : {"/Font", "/Encoding"}) {
      if (resources.isDictionary())
        claim(resources.getKey(category), Role{Role::Of::formResources, 0, category});
    }
    if (form.isIndirect()) roles_.emplace(form.getObjGen(), Role{Role::Of::none, 0, "/AcroForm"});
    if (form.getKey("/Fields").isIndirect())
      roles_.emplace(form.getKey("/Fields").getObjGen(), Role{Role::Of::none, 0, "/Fields"});
    // Tags describe the content for assistive technology and reflow: they
    // reach pages, annotations and what pages draw, which are judged as
    // themselves.
    claim(root.getKey("/StructTreeRoot"), Role{Role::Of::structure, 0, "/StructTreeRoot"},
          {"/Pg", "/Obj", "/Stm", "/StmOwn"});
    claim(root.getKey("/DSS"), Role{Role::Of::securityStore});
    claim(root.getKey("/Metadata"), Role{Role::Of::metadata, 0, "/Metadata"});
    claim(a_.getTrailer().getKey("/Info"), Role{Role::Of::metadata, 0, "/Info"});
    // What else a field holds: its actions, its lock, a signature's value
    // (whose references name the catalog they were made over: not the
    // field's).
    for (const auto& [id, field] : fieldsA_) {
      claim(field.node, Role{Role::Of::field, 0, field.name, id},
            {"/Parent", "/Kids", "/P", "/Data"});
      for (Handle widget : field.widgets)
        claim(widget, Role{Role::Of::field, 0, field.name, id}, {"/Parent", "/P", "/Data"});
    }
    for (const auto& key : root.getKeys()) {
      if (key == "/Pages" || key == "/AcroForm") continue;
      claim(root.getKey(key), Role{Role::Of::catalogEntry, 0, key});
    }
  }

  // The catalog, entry by entry, by value: a reference to the same object
  // is the same entry (what a page the open action shows became is the
  // page's own matter).
  void compareCatalog() {
    Handle rootA = a_.getRoot();
    Handle rootB = b_.getRoot();
    explain(rootA);
    for (const std::string& key : differingKeys(rootA, rootB)) {
      if (key == "/AcroForm") continue;  // compared on its own
      if (key == "/DSS" || key == "/Extensions") {
        add(Kind::dss);
      } else if (key == "/Metadata" || key == "/Version") {
        add(Kind::metadata, 0, key);
      } else if (key == "/StructTreeRoot" || key == "/MarkInfo") {
        add(Kind::metadata, 0, "/StructTreeRoot");
      } else if (key == "/Pages") {
        add(Kind::catalogChanged, 0, "/Pages");
      } else {
        add(Kind::catalogChanged, 0, key);
      }
    }
    if (!sameValue(a_.getTrailer().getKey("/Info"), b_.getTrailer().getKey("/Info")))
      add(Kind::metadata, 0, "/Info");
  }

  // The form dictionary: fields may be added to it (judged as fields), the
  // signature flags set, and default resources and appearance given where
  // there were none; an existing default that changes changes every field
  // drawn from it.
  void compareForm() {
    Handle formA = a_.getRoot().getKey("/AcroForm");
    Handle formB = b_.getRoot().getKey("/AcroForm");
    explain(formA);
    explain(formA.getKey("/Fields"));
    for (const std::string& key : differingKeys(formA, formB)) {
      if (key == "/Fields" || key == "/SigFlags") continue;
      Handle before = formA.isDictionary() ? formA.getKey(key) : Handle::newNull();
      Handle after = formB.isDictionary() ? formB.getKey(key) : Handle::newNull();
      if (key == "/DA" && before.isNull()) continue;
      if (key == "/DR" && fontsOnlyAdded(before, after)) continue;
      add(Kind::formChanged, 0, key);
    }
    // Resources only added to: every name the signed revision had still
    // names the same thing.
    claimResources(formA.getKey("/DR"), formB.getKey("/DR"));
    std::set<QPDFObjGen> listedB;
    Handle fieldsB = formB.getKey("/Fields");
    for (int i = 0; fieldsB.isArray() && i < fieldsB.getArrayNItems(); ++i) {
      if (fieldsB.getArrayItem(i).isIndirect()) listedB.insert(fieldsB.getArrayItem(i).getObjGen());
    }
    Handle fieldsA = formA.getKey("/Fields");
    for (int i = 0; fieldsA.isArray() && i < fieldsA.getArrayNItems(); ++i) {
      Handle field = fieldsA.getArrayItem(i);
      if (field.isIndirect() && !listedB.count(field.getObjGen())) {
        const auto known = fieldsA_.find(field.getObjGen());
        const std::string name = known != fieldsA_.end() ? known->second.name : "";
        add(known != fieldsA_.end() && known->second.type == "/Sig" ? Kind::signatureChanged
                                                                    : Kind::formChanged,
            0, "field removed: " + name);
      }
    }
  }

  // The default resources draw fields from their values through their
  // fonts (a remapped font turns "1000" into "1"): every font name the
  // signed revision had must name the same font still; new names may come
  // with a new signature. Signing tools also put their appearance's form
  // XObject there, which no field's value is drawn with.
  static bool fontsOnlyAdded(Handle before, Handle after) {
    if (before.isNull()) return true;
    if (!before.isDictionary() || !after.isDictionary()) return false;
    for (const char* category : {"/Font", "/Encoding"}) {
      Handle x = before.getKey(category);
      Handle y = after.getKey(category);
      if (x.isNull()) continue;
      if (!x.isDictionary() || !y.isDictionary()) return false;
      for (const auto& name : x.getKeys()) {
        if (!sameValue(x.getKey(name), y.getKey(name))) return false;
      }
    }
    return true;
  }

  void claimResources(Handle before, Handle after) {
    if (!before.isDictionary()) return;
    // Changed in place, the form's entry still names the same object.
    if (!fontsOnlyAdded(before, after)) add(Kind::formChanged, 0, "/DR");
    explain(before);
    for (const auto& category : before.getKeys()) {
      const bool font = category == "/Font" || category == "/Encoding";
      if (!font || fontsOnlyAdded(before, after)) explain(before.getKey(category));
    }
  }

  void comparePages() {
    if (pagesB_.size() > pagesA_.size()) {
      for (std::size_t i = pagesA_.size(); i < pagesB_.size(); ++i)
        add(Kind::pageAdded, static_cast<int>(i + 1));
    } else if (pagesB_.size() < pagesA_.size()) {
      for (std::size_t i = pagesB_.size(); i < pagesA_.size(); ++i)
        add(Kind::pageRemoved, static_cast<int>(i + 1));
    }
    const std::size_t common = std::min(pagesA_.size(), pagesB_.size());
    for (std::size_t i = 0; i < common; ++i) {
      comparePage(static_cast<int>(i + 1), pagesA_[i].getObjectHandle(),
                  pagesB_[i].getObjectHandle());
    }
  }

  void comparePage(int number, Handle pageA, Handle pageB) {
    if (pageA.getObjGen() != pageB.getObjGen() && !sameValue(pageA, pageB)) {
      // Another page object in this place: a page replaced, or pages reordered.
      add(Kind::pageContent, number, "page replaced");
      return;
    }
    explain(pageA);
    explain(pageA.getKey("/Annots"));
    for (const std::string& key : differingKeys(pageA, pageB)) {
      if (key == "/Annots") continue;
      if (key == "/Contents") {
        add(Kind::pageContent, number);
      } else if (key == "/Resources") {
        add(Kind::pageResources, number);
      } else {
        add(Kind::pageChanged, number, key);
      }
    }
    compareAnnotations(number, pageA, pageB);
  }

  // A new annotation on a page: the widget of a signature field this update
  // added or signed comes with it; any other is an annotation or a form
  // change.
  void compareAnnotations(int number, Handle pageA, Handle pageB) {
    std::set<QPDFObjGen> before;
    std::multiset<std::string> directBefore;
    std::vector<Rect> rectsB;
    for (Handle annotation : annotationsOf(pageA)) {
      if (annotation.isIndirect()) {
        before.insert(annotation.getObjGen());
      } else {
        directBefore.insert(annotation.unparseResolved());
      }
    }
    std::vector<std::pair<Handle, Rect>> newSignatureWidgets;
    std::multiset<std::string> directAfter;
    std::set<QPDFObjGen> after;
    for (Handle annotation : annotationsOf(pageB)) {
      const auto rect = rectOf(annotation);
      if (!annotation.isIndirect()) {
        directAfter.insert(annotation.unparseResolved());
        if (rect) rectsB.push_back(*rect);
        continue;
      }
      after.insert(annotation.getObjGen());
      if (before.count(annotation.getObjGen())) {
        if (rect && !hasName(annotation, "/Subtype", "/Popup")) rectsB.push_back(*rect);
        continue;
      }
      const bool widget = hasName(annotation, "/Subtype", "/Widget");
      const FieldNode* field = widget ? fieldOfWidgetB(annotation) : nullptr;
      if (field != nullptr && field->type == "/Sig") {
        const auto earlier = fieldsA_.find(field->node.getObjGen());
        const bool added = earlier == fieldsA_.end();
        const bool signedNow = !added && !earlier->second.hasValue && field->hasValue;
        if (added || signedNow) {
          const bool draws = drawsOnPage(annotation);
          if (!field->hasValue && draws) {
            // An empty signature field has nothing to show: what it draws
            // is drawn over the signed page.
            add(Kind::formChanged, number, "an unsigned signature field draws: " + field->name);
          } else if (draws) {
            drawnSignatures_.insert(field->name);
            if (const auto rectangle = rectOf(annotation))
              newSignatureWidgets.emplace_back(annotation, *rectangle);
          }
          continue;
        }
        add(Kind::signatureChanged, number, field->name);
        continue;
      }
      if (widget) {
        add(Kind::formChanged, number, field != nullptr ? field->name : "a widget of no field");
      } else {
        add(Kind::annotationAdded, number);
        if (rect && !hasName(annotation, "/Subtype", "/Popup")) rectsB.push_back(*rect);
      }
    }
    for (const QPDFObjGen& id : before) {
      if (!after.count(id)) add(Kind::annotationRemoved, number);
    }
    for (const std::string& text : directAfter) {
      if (directAfter.count(text) > directBefore.count(text)) add(Kind::annotationAdded, number);
    }
    for (const std::string& text : directBefore) {
      if (directBefore.count(text) > directAfter.count(text)) add(Kind::annotationRemoved, number);
    }
    // A visible new signature over another annotation hides it: allowed,
    // and said.
    for (const auto& [widget, rect] : newSignatureWidgets) {
      for (const Rect& other : rectsB) {
        if (overlap(rect, other)) {
          const FieldNode* field = fieldOfWidgetB(widget);
          add(Kind::signatureOverlaps, number, field != nullptr ? field->name : "");
          break;
        }
      }
    }
  }

  // The field a widget of the later revision belongs to, only when that
  // field lists it (a widget whose /Parent names a field that does not
  // list it among its kids belongs to none).
  const FieldNode* fieldOfWidgetB(Handle widget) {
    for (const QPDFObjGen& id : {widget.getObjGen(), widget.getKey("/Parent").isIndirect()
                                                         ? widget.getKey("/Parent").getObjGen()
                                                         : QPDFObjGen()}) {
      const auto field = fieldsB_.find(id);
      if (field == fieldsB_.end() || !field->second.terminal) continue;
      for (Handle listed : field->second.widgets) {
        if (listed.getObjGen() == widget.getObjGen()) return &field->second;
      }
    }
    return nullptr;
  }

  // The entries a field (or its widget) may change: filling a field sets
  // its value and its own appearance; signing an empty signature field sets
  // its value and what its widget shows.
  // How the value is drawn (/DA, /MK) belongs to its appearance; filling
  // tools also make a filled field read-only, which only stops later edits.
  static bool fillEntry(const std::string& key, Handle before, Handle after) {
    if (key == "/V" || key == "/AP" || key == "/AS" || key == "/DA" || key == "/MK") return true;
    if (key == "/Ff") {
      constexpr long long kReadOnly = 1;
      const long long x = before.getKey("/Ff").isInteger() ? before.getKey("/Ff").getIntValue() : 0;
      const long long y = after.getKey("/Ff").isInteger() ? after.getKey("/Ff").getIntValue() : 0;
      return (x | kReadOnly) == (y | kReadOnly);
    }
    return false;
  }

  void compareFields() {
    for (const auto& [id, field] : fieldsB_) {
      if (fieldsA_.count(id) || !field.terminal) continue;
      if (field.type == "/Sig") {
        RevisionChange change{Kind::signatureFieldAdded, 0, field.name};
        change.drawn = drawnSignatures_.count(field.name) > 0;
        if (std::find(changes_.begin(), changes_.end(), change) == changes_.end())
          changes_.push_back(change);
      } else {
        add(Kind::formChanged, 0, "field added: " + field.name);
      }
    }
    // Appearance objects changed in place, by the widget they belong to.
    std::map<QPDFObjGen, std::vector<QPDFObjGen>> changedAppearances;
    for (const QPDFObjGen& objectId : modified_) {
      const auto role = roles_.find(objectId);
      if (role != roles_.end() && role->second.of == Role::Of::appearance)
        changedAppearances[role->second.owner].push_back(objectId);
    }
    for (const auto& [id, field] : fieldsA_) {
      const auto later = fieldsB_.find(id);
      if (later == fieldsB_.end()) continue;  // removals are the form's
      const bool signature = field.type == "/Sig";
      const bool signedNow = signature && !field.hasValue && later->second.hasValue;
      std::vector<Handle> parts{field.node};
      for (Handle widget : field.widgets) {
        if (widget.getObjGen() != field.node.getObjGen()) parts.push_back(widget);
      }
      bool filled = false;
      bool other = false;
      for (Handle part : parts) {
        explain(part);
        if (!modified(part.getObjGen())) continue;
        Handle after = b_.getObjectByObjGen(part.getObjGen());
        for (const std::string& key : differingKeys(part, after)) {
          if (key == "/Kids" && !field.terminal) continue;  // judged below
          (fillEntry(key, part, after) && field.terminal ? filled : other) = true;
        }
        if (renumbered_.count(part.getObjGen())) other = true;
      }
      if (!field.terminal) {
        // A parent field: the value and entries its fields inherit, and its
        // list of kids.
        if (other || filled) add(Kind::formChanged, 0, field.name);
        continue;
      }
      // The field's own appearance streams, changed in place.
      for (Handle widget : field.widgets) {
        const auto drawn = changedAppearances.find(widget.getObjGen());
        if (drawn == changedAppearances.end()) continue;
        for (const QPDFObjGen& objectId : drawn->second) explain(objectId);
        filled = true;
      }
      if (signature && field.hasValue && (filled || other)) {
        add(Kind::signatureChanged, 0, field.name);
      } else if (other) {
        add(signature ? Kind::signatureChanged : Kind::formChanged, 0, field.name);
      } else if (filled) {
        add(signedNow   ? Kind::signatureFieldSigned
            : signature ? Kind::signatureChanged
                        : Kind::formFilled,
            0, field.name);
        if (signedNow) {
          RevisionChange& last = changes_.back();
          for (Handle widget : later->second.widgets)
            last.drawn = last.drawn || drawsOnPage(widget);
        }
      }
    }
  }

  // Every changed object no rule above explained, named by what it is.
  void nameTheRest() {
    for (const QPDFObjGen& id : modified_) {
      if (explained_.count(id)) continue;
      const auto found = roles_.find(id);
      const Role role = found != roles_.end() ? found->second : Role{};
      const std::string late = definedLate_.count(id)  ? "an object it refers to was defined later"
                               : renumbered_.count(id) ? "an object it uses was renumbered"
                                                       : "";
      switch (role.of) {
        case Role::Of::drawnByPage:
          if (role.detail == "/Contents") {
            add(Kind::pageContent, role.page, late);
          } else if (role.detail == "/Resources") {
            add(Kind::pageResources, role.page, late);
          } else {
            add(Kind::pageChanged, role.page, late.empty() ? role.detail : late);
          }
          break;
        case Role::Of::pageTreeNode:
          pageTreeNodeChanged(id);
          break;
        case Role::Of::annotation:
          add(Kind::annotationChanged, role.page);
          break;
        case Role::Of::orphanWidget:
          add(Kind::formChanged, role.page, "a widget of no field");
          break;
        case Role::Of::appearance: {
          const auto field = roles_.find(role.owner);
          if (field != roles_.end() && field->second.of == Role::Of::field) {
            add(Kind::formChanged, role.page, field->second.detail);
          } else if (field != roles_.end() && field->second.of == Role::Of::annotation) {
            add(Kind::annotationChanged, field->second.page);
          } else {
            add(Kind::formChanged, role.page, "a widget of no field");
          }
          break;
        }
        case Role::Of::field: {
          const auto field = fieldsA_.find(role.owner);
          const bool signature = field != fieldsA_.end() && field->second.type == "/Sig";
          add(signature ? Kind::signatureChanged : Kind::formChanged, 0, role.detail);
          break;
        }
        case Role::Of::formResources:
          add(Kind::formChanged, 0, "/DR");
          break;
        case Role::Of::structure:
          add(Kind::metadata, 0, "/StructTreeRoot");
          break;
        case Role::Of::securityStore:
          add(Kind::dss);
          break;
        case Role::Of::metadata:
          add(Kind::metadata, 0, role.detail);
          break;
        case Role::Of::catalogEntry:
          add(Kind::catalogChanged, 0, role.detail);
          break;
        case Role::Of::none:
          if (!role.detail.empty() && role.detail != "page") {
            // A page's annotation list or the field list: compared above.
            break;
          }
          add(Kind::catalogChanged, 0, late.empty() ? "an object of the document" : late);
          break;
      }
    }
  }

  // An intermediate node of the page tree: what its pages inherit.
  void pageTreeNodeChanged(const QPDFObjGen& id) {
    Handle before = a_.getObjectByObjGen(id);
    Handle after = b_.getObjectByObjGen(id);
    std::set<std::string> keys = differingKeys(before, after);
    if (renumbered_.count(id)) keys.insert("/Kids");
    for (const auto& [pageId, number] : pageNumberA_) {
      bool under = false;
      Handle node = a_.getObjectByObjGen(pageId).getKey("/Parent");
      for (int depth = 0; node.isDictionary() && depth < kMaxDepth; ++depth) {
        if (node.isIndirect() && node.getObjGen() == id) {
          under = true;
          break;
        }
        node = node.getKey("/Parent");
      }
      if (!under) continue;
      for (const std::string& key : keys) {
        if (key == "/Resources") {
          add(Kind::pageResources, number);
        } else if (key == "/Kids" || key == "/Count") {
          // The list of pages: compared page by page; a list rewritten
          // with the same pages changes nothing.
          if (renumbered_.count(id)) add(Kind::pageChanged, number, "page tree renumbered");
        } else {
          add(Kind::pageChanged, number, key);
        }
      }
    }
  }

  QPDF& a_;
  QPDF& b_;
  std::map<QPDFObjGen, QPDFXRefEntry> tableA_;
  std::set<QPDFObjGen> reachB_;
  std::set<QPDFObjGen> modified_;
  std::set<QPDFObjGen> definedLate_;
  std::set<QPDFObjGen> renumbered_;
  std::set<QPDFObjGen> explained_;
  std::map<QPDFObjGen, Role> roles_;
  std::size_t roleSteps_ = 0;
  std::set<QPDFObjGen> walkedStarts_;
  std::map<QPDFObjGen, FieldNode> fieldsA_;
  std::map<QPDFObjGen, FieldNode> fieldsB_;
  std::vector<QPDFPageObjectHelper> pagesA_;
  std::vector<QPDFPageObjectHelper> pagesB_;
  std::map<QPDFObjGen, int> pageNumberA_;
  std::set<std::string> drawnSignatures_;
  std::vector<RevisionChange> changes_;
};

Bytes streamBytes(Handle stream) {
  if (!stream.isStream()) return {};
  auto data = stream.getStreamData(qpdf_dl_generalized);
  return Bytes(data->getBuffer(), data->getBuffer() + data->getSize());
}

void collect(Handle array, std::vector<Bytes>& into) {
  for (int i = 0; array.isArray() && i < array.getArrayNItems(); ++i) {
    Bytes bytes = streamBytes(array.getArrayItem(i));
    if (!bytes.empty()) into.push_back(std::move(bytes));
  }
}

std::optional<FieldLock> lockFrom(Handle parameters) {
  if (!parameters.isDictionary()) return std::nullopt;
  FieldLock lock;
  Handle action = parameters.getKey("/Action");
  if (!action.isName()) return std::nullopt;
  if (action.getName() == "/All") {
    lock.action = FieldLock::Action::all;
  } else if (action.getName() == "/Include") {
    lock.action = FieldLock::Action::include;
  } else if (action.getName() == "/Exclude") {
    lock.action = FieldLock::Action::exclude;
  } else {
    return std::nullopt;
  }
  if (parameters.getKey("/P").isInteger()) {
    const long long permission = parameters.getKey("/P").getIntValue();
    if (permission >= 1 && permission <= 3) lock.permission = static_cast<int>(permission);
  }
  Handle fields = parameters.getKey("/Fields");
  for (int i = 0; fields.isArray() && i < fields.getArrayNItems(); ++i) {
    if (fields.getArrayItem(i).isString())
      lock.fields.push_back(fields.getArrayItem(i).getUTF8Value());
  }
  return lock;
}

}  // namespace

bool FieldLock::locks(const std::string& field) const {
  // A lock on a field holds its kids too.
  const auto named = std::any_of(fields.begin(), fields.end(), [&](const std::string& name) {
    return field == name || field.starts_with(name + ".");
  });
  switch (action) {
    case Action::all:
      return true;
    case Action::include:
      return named;
    case Action::exclude:
      return !named;
  }
  return true;
}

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
    Handle dss = qpdf->getRoot().getKey("/DSS");
    if (!dss.isDictionary()) return out;
    collect(dss.getKey("/Certs"), out.certificates);
    collect(dss.getKey("/OCSPs"), out.ocspResponses);
    collect(dss.getKey("/CRLs"), out.crls);
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the security store: ") + error.what());
  }
  return out;
}

std::optional<FieldLock> fieldLockOf(BytesView revision, const std::string& signatureField,
                                     const std::string& password) {
  auto qpdf = openRevision(revision, "signed revision", password);
  try {
    for (const auto& [id, field] : fieldsOf(*qpdf)) {
      (void)id;
      if (field.name != signatureField || field.type != "/Sig") continue;
      // A FieldMDP reference in the signature value states what was signed
      // under it; the field's /Lock what its signer was asked to lock.
      Handle node = field.node;
      const auto asked = lockFrom(node.getKey("/Lock"));
      Handle references = node.getKey("/V").getKey("/Reference");
      for (int i = 0; references.isArray() && i < references.getArrayNItems(); ++i) {
        Handle reference = references.getArrayItem(i);
        if (!hasName(reference, "/TransformMethod", "/FieldMDP")) continue;
        auto lock = lockFrom(reference.getKey("/TransformParams"));
        if (!lock) continue;
        // Signers write the lock's permission on the field's /Lock only.
        if (!lock->permission && asked) lock->permission = asked->permission;
        return lock;
      }
      return asked;
    }
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot read the field's lock: ") + error.what());
  }
  return std::nullopt;
}

}  // namespace velmora::pdf
