// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf/revision_analysis.hpp"

#include "pdf/pdf_errors.hpp"
#include "pdf/xref_chain.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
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
constexpr int kPrint = 1 << 2;
constexpr int kNoView = 1 << 5;
constexpr int kLocked = 1 << 7;
constexpr int kToggleNoView = 1 << 8;
constexpr int kLockedContents = 1 << 9;

std::unique_ptr<QPDF> openRevision(BytesView bytes, const char* which, const std::string& password,
                                   CrossReferenceScan* scan = nullptr) {
  auto qpdf = std::make_unique<QPDF>();
  try {
    qpdf->setSuppressWarnings(true);
    // As PdfDocument reads it: a chain that leaves sections out, completed.
    processWithEverySection(*qpdf, bytes, which, password, scan);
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
// as a difference: nothing is assumed of what was not looked at. The work
// is a list, not a recursion: a hostile chain of references is long, not
// deep.
class ValueComparison {
 public:
  explicit ValueComparison(bool follow) : follow_(follow) {}

  // Two values as they stand in a dictionary or an array.
  bool equal(Handle x, Handle y) {
    work_.clear();
    work_.emplace_back(x, y);
    return drain();
  }

  // The two objects' own values, their references compared as above.
  bool sameDirect(Handle x, Handle y) {
    work_.clear();
    return shallow(x, y) && drain();
  }

 private:
  bool drain() {
    while (!work_.empty()) {
      if (++steps_ > kMaxCompare) return false;
      auto [x, y] = work_.back();
      work_.pop_back();
      if (x.isIndirect() && y.isIndirect()) {
        if (x.getObjGen() == y.getObjGen()) continue;
        if (!follow_) return false;
        if (!seen_.insert({x.getObjGen(), y.getObjGen()}).second) continue;
      } else if (x.isIndirect() != y.isIndirect() && !follow_) {
        return false;
      }
      if (!shallow(x, y)) return false;
    }
    return true;
  }

  // What can be told at this level; nested values go on the list.
  bool shallow(Handle x, Handle y) {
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
      for (int i = 0; i < count; ++i) work_.emplace_back(x.getArrayItem(i), y.getArrayItem(i));
      return true;
    }
    if (x.isStream()) {
      if (rawData(x) != rawData(y)) return false;
      return pushDictionary(x.getDict(), y.getDict());
    }
    if (x.isDictionary()) return pushDictionary(x, y);
    return x.unparse() == y.unparse();
  }

  bool pushDictionary(Handle x, Handle y) {
    std::set<std::string> keys = x.getKeys();
    for (const auto& key : y.getKeys()) keys.insert(key);
    for (const std::string& key : keys) work_.emplace_back(x.getKey(key), y.getKey(key));
    return true;
  }

  bool follow_;
  std::size_t steps_ = 0;
  std::vector<std::pair<Handle, Handle>> work_;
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
  Handle value;           // inherited /V
  std::string da;         // inherited /DA ("" when none)
  Handle node;
  std::vector<Handle> widgets;  // the terminal field's widgets (itself when merged)
};

// Every node of a form's field tree by object, with names and inherited
// type and value; widgets are the terminal fields' kids without a name.
void walkFields(Handle node, const FieldNode& parent, std::map<QPDFObjGen, FieldNode>& out,
                std::set<QPDFObjGen>& seen, int depth = 0) {
  if (!node.isDictionary() || !node.isIndirect() || depth > kMaxDepth) return;
  if (!seen.insert(node.getObjGen()).second) return;
  std::string name = parent.name;
  if (node.getKey("/T").isString()) {
    const std::string partial = node.getKey("/T").getUTF8Value();
    name = parent.name.empty() ? partial : parent.name + "." + partial;
  }
  FieldNode field;
  field.name = name;
  field.type = node.getKey("/FT").isName() ? node.getKey("/FT").getName() : parent.type;
  const bool ownValue = node.hasKey("/V") && !node.getKey("/V").isNull();
  field.hasValue = ownValue || parent.hasValue;
  field.value = ownValue ? node.getKey("/V") : parent.value;
  field.da = node.getKey("/DA").isString() ? node.getKey("/DA").getStringValue() : parent.da;
  field.node = node;
  Handle kids = node.getKey("/Kids");
  bool childFields = false;
  for (int i = 0; kids.isArray() && i < kids.getArrayNItems(); ++i) {
    Handle kid = kids.getArrayItem(i);
    if (!kid.isDictionary()) continue;
    if (kid.hasKey("/T")) {
      childFields = true;
      walkFields(kid, field, out, seen, depth + 1);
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
  FieldNode top;
  top.value = Handle::newNull();
  Handle da = qpdf.getRoot().getKey("/AcroForm").getKey("/DA");
  if (da.isString()) top.da = da.getStringValue();
  for (int i = 0; fields.isArray() && i < fields.getArrayNItems(); ++i) {
    walkFields(fields.getArrayItem(i), top, out, seen);
  }
  return out;
}

// The font names a default appearance string selects ("/Helv 12 Tf").
std::set<std::string> fontsNamedBy(const std::string& da) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < da.size()) {
    if (std::isspace(static_cast<unsigned char>(da[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < da.size() && !std::isspace(static_cast<unsigned char>(da[end])) && da[end] != '/')
      ++end;
    tokens.push_back(da.substr(i, end - i));
    i = end;
  }
  std::set<std::string> out;
  for (std::size_t t = 2; t < tokens.size(); ++t) {
    if (tokens[t] == "Tf" && tokens[t - 2].starts_with("/")) out.insert(tokens[t - 2]);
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

// Every appearance a widget can show: normal, rollover and down, each in
// every state.
std::vector<Handle> appearancesOf(Handle widget) {
  std::vector<Handle> out;
  Handle all = widget.getKey("/AP");
  for (const char* kind : {"/N", "/R", "/D"}) {
    Handle appearance = all.isDictionary() ? all.getKey(kind) : Handle::newNull();
    if (appearance.isStream()) {
      out.push_back(appearance);
    } else if (appearance.isDictionary()) {
      for (const auto& state : appearance.getKeys()) {
        if (appearance.getKey(state).isStream()) out.push_back(appearance.getKey(state));
      }
    }
  }
  return out;
}

// Whether an appearance stream paints (more than saving and restoring the
// state).
bool paints(Handle appearance) {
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

// Whether a widget puts anything on its page, on screen or on paper: a
// visible rectangle with an appearance that paints, in any of its states.
// Hidden is never shown; NoView still prints with Print, and ToggleNoView
// shows it on a pointer's pass.
bool drawsOnPage(Handle widget) {
  const auto rect = rectOf(widget);
  if (!rect || rect->empty()) return false;
  Handle flags = widget.getKey("/F");
  const long long f = flags.isInteger() ? flags.getIntValue() : 0;
  if ((f & kHidden) != 0) return false;
  if ((f & kNoView) != 0 && (f & (kPrint | kToggleNoView)) == 0) return false;
  const auto appearances = appearancesOf(widget);
  return std::any_of(appearances.begin(), appearances.end(), paints);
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
    for (const auto& [id, field] : fieldsB_) {
      for (Handle widget : field.widgets) widgetFieldB_.emplace(widget.getObjGen(), id);
    }
    for (const auto& [id, field] : fieldsA_) {
      for (Handle widget : field.widgets) widgetFieldA_.emplace(widget.getObjGen(), id);
    }
    if (!findModifiedObjects()) {
      add(Kind::catalogChanged, 0, "the document is too large to compare");
      return changes_;
    }
    assignRoles();
    findLateDefinitions();
    if (incomplete_) {
      // A walk that had to stop saw only part of what the file holds:
      // nothing may be assumed of the rest.
      changes_.clear();
      add(Kind::catalogChanged, 0, "the document is too large to compare");
      return changes_;
    }
    compareCatalog();
    compareForm();
    comparePages();
    comparePageTrees();
    compareFields();
    nameTheRest();
    return changes_;
  }

 private:
  RevisionChange& add(Kind kind, int page = 0, std::string detail = {}) {
    RevisionChange change{kind, page, std::move(detail), false};
    const auto found = std::find(changes_.begin(), changes_.end(), change);
    if (found != changes_.end()) return *found;
    changes_.push_back(std::move(change));
    return changes_.back();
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
  // written again with another value (null and freed included: a reader
  // then finds nothing where the signed page had its content), defined
  // after the signed revision referred to them undefined, or written under
  // a new generation number (a reader that follows the newest entry no
  // longer finds the old one). An object found at the same place in both
  // files is the same bytes and is not read (a large file's streams are not
  // copied to learn nothing).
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
      if (renumbered.count(id.getObj())) {
        modified_.insert(id);
        renumbered_.insert(id);
        continue;
      }
      if (sameEntry(id)) continue;
      Handle before = a_.getObjectByObjGen(id);
      Handle after = b_.getObjectByObjGen(id);
      // What the later revision no longer reaches matters only when it
      // became nothing: a dictionary entry that resolves to null is hidden
      // from the walk, though it is still there.
      if (!reachB_.count(id) && !(after.isNull() && !before.isNull())) continue;
      if (!ValueComparison(false).sameDirect(before, after)) {
        modified_.insert(id);
        if (before.isNull() && !tableA.count(id)) definedLate_.insert(id);
      }
    }
    return true;
  }

  // Objects the signed revision referred to without defining them (or
  // defined as null), defined since. The signed revision reads such a
  // reference as null, and a dictionary entry that is null is no entry, so
  // its walk cannot show them: the same entry of the same object in the
  // later revision shows them, where they now resolve. What they are is
  // what the object that refers to them is.
  void findLateDefinitions() {
    for (const QPDFObjGen& id : reachB_) {
      if (!tableA_.count(id)) continue;
      struct Item {
        Handle before;
        Handle after;
        std::string entry;  // of the object: on a page, what the late one is to it
      };
      std::vector<Item> pending{{a_.getObjectByObjGen(id), b_.getObjectByObjGen(id), ""}};
      bool top = true;
      const auto page = pageNumberA_.find(id);
      std::size_t steps = 0;
      while (!pending.empty()) {
        if (++steps > kMaxWalk) {
          incomplete_ = true;
          return;
        }
        Item item = pending.back();
        pending.pop_back();
        if (item.after.isIndirect() && !top) {
          // The same reference in both versions of the object, to what was
          // nothing before and is something now.
          const QPDFObjGen target = item.after.getObjGen();
          const bool sameReference = item.before.isIndirect() && item.before.getObjGen() == target;
          const bool absentBefore = !tableA_.count(target) || a_.getObjectByObjGen(target).isNull();
          // Found again from another referrer, it takes that one's page too.
          if (sameReference && absentBefore && !b_.getObjectByObjGen(target).isNull()) {
            modified_.insert(target);
            definedLate_.insert(target);
            const auto role = roles_.find(id);
            if (page != pageNumberA_.end()) {
              roles_.emplace(target, Role{item.entry == "/Annots" ? Role::Of::annotation
                                                                  : Role::Of::drawnByPage,
                                          page->second, item.entry});
              if (item.entry != "/Annots")
                drawn_.emplace(target, Role(Role::Of::drawnByPage, page->second, item.entry));
            } else if (role != roles_.end()) {
              roles_.emplace(target, role->second);
              const auto drawnBy = drawn_.find(id);
              if (drawnBy != drawn_.end()) drawn_.emplace(target, drawnBy->second);
            }
          }
          continue;
        }
        Handle before = item.before.isStream() ? item.before.getDict() : item.before;
        Handle after = item.after.isStream() ? item.after.getDict() : item.after;
        if (after.isArray()) {
          const int common = before.isArray() ? before.getArrayNItems() : 0;
          for (int i = 0; i < after.getArrayNItems(); ++i) {
            pending.push_back({i < common ? before.getArrayItem(i) : Handle::newNull(),
                               after.getArrayItem(i), item.entry});
          }
        } else if (after.isDictionary()) {
          for (const auto& key : after.getKeys()) {
            pending.push_back({before.isDictionary() ? before.getKey(key) : Handle::newNull(),
                               after.getKey(key), top ? key : item.entry});
          }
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
      if (++roleSteps_ > kMaxWalk) {
        incomplete_ = true;
        return;
      }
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

  // Everything a page draws with, whatever else uses it: a change to any
  // of it changes the page, whichever rule would explain it for its other
  // use. Other pages and the page tree are judged as themselves.
  void markDrawn(Handle from, const Role& role) {
    std::vector<Handle> pending{from};
    while (!pending.empty()) {
      if (++roleSteps_ > kMaxWalk) {
        incomplete_ = true;
        return;
      }
      Handle object = pending.back();
      pending.pop_back();
      if (object.isIndirect()) {
        const QPDFObjGen id = object.getObjGen();
        if (pageNumberA_.count(id) || pageTreeNodes_.count(id)) continue;
        if (!drawn_.emplace(id, role).second) continue;
      }
      if (object.isStream()) object = object.getDict();
      if (object.isArray()) {
        for (int i = 0; i < object.getArrayNItems(); ++i) pending.push_back(object.getArrayItem(i));
      } else if (object.isDictionary()) {
        for (const auto& key : object.getKeys()) {
          if (key != "/Parent") pending.push_back(object.getKey(key));
        }
      }
    }
  }

  // The objects an appearance reaches, walked once however many
  // annotations share it.
  const std::vector<QPDFObjGen>& appearanceObjects(Handle start) {
    static const std::vector<QPDFObjGen> none;
    if (!start.isIndirect()) return none;
    const auto known = appearanceObjects_.find(start.getObjGen());
    if (known != appearanceObjects_.end()) return known->second;
    std::vector<QPDFObjGen>& out = appearanceObjects_[start.getObjGen()];
    std::vector<Handle> pending{start};
    std::set<QPDFObjGen> seen;
    while (!pending.empty()) {
      if (++roleSteps_ > kMaxWalk) {
        incomplete_ = true;
        break;
      }
      Handle object = pending.back();
      pending.pop_back();
      if (object.isIndirect()) {
        if (!seen.insert(object.getObjGen()).second) continue;
        out.push_back(object.getObjGen());
      }
      if (object.isStream()) object = object.getDict();
      if (object.isArray()) {
        for (int i = 0; i < object.getArrayNItems(); ++i) pending.push_back(object.getArrayItem(i));
      } else if (object.isDictionary()) {
        for (const auto& key : object.getKeys()) pending.push_back(object.getKey(key));
      }
    }
    return out;
  }

  // Everything a catalog entry reaches (scripts, actions, layers,
  // outlines), whatever else uses it: a change to any of it changes that
  // entry, whichever rule would explain it for its other use. Pages and the
  // page tree are judged as themselves.
  void markCatalogEntry(Handle from, const std::string& key) {
    std::vector<Handle> pending{from};
    while (!pending.empty()) {
      if (++roleSteps_ > kMaxWalk) {
        incomplete_ = true;
        return;
      }
      Handle object = pending.back();
      pending.pop_back();
      if (object.isIndirect()) {
        const QPDFObjGen id = object.getObjGen();
        if (pageNumberA_.count(id) || pageTreeNodes_.count(id)) continue;
        if (!catalogReach_.emplace(id, key).second) continue;
      }
      if (object.isStream()) object = object.getDict();
      if (object.isArray()) {
        for (int i = 0; i < object.getArrayNItems(); ++i) pending.push_back(object.getArrayItem(i));
      } else if (object.isDictionary()) {
        for (const auto& entry : object.getKeys()) {
          if (entry != "/Parent" && entry != "/P") pending.push_back(object.getKey(entry));
        }
      }
    }
  }

  // The annotations whose appearances draw each object.
  void markAppearances(Handle annotation) {
    Handle all = annotation.getKey("/AP");
    std::vector<Handle> starts;
    if (all.isIndirect()) starts.push_back(all);
    for (const char* kind : {"/N", "/R", "/D"}) {
      Handle appearance = all.isDictionary() ? all.getKey(kind) : Handle::newNull();
      starts.push_back(appearance);
      if (appearance.isDictionary() && !appearance.isStream()) {
        for (const auto& state : appearance.getKeys()) starts.push_back(appearance.getKey(state));
      }
    }
    for (Handle start : starts) {
      for (const QPDFObjGen& id : appearanceObjects(start))
        appearanceOwners_[id].insert(annotation.getObjGen());
    }
  }

  static bool drawingEntry(const std::string& key) {
    return key != "/Annots" && key != "/Parent" && key != "/B" && key != "/StructParents";
  }

  // What each object of the signed revision is. The first role an object
  // gets holds, so the order says what matters most; the trees that draw
  // nothing (tags, metadata, the security store) come last, so that
  // nothing else can pass for them.
  void assignRoles() {
    Handle root = a_.getRoot();
    pagesA_ = QPDFPageDocumentHelper(a_).getAllPages();
    pagesB_ = QPDFPageDocumentHelper(b_).getAllPages();
    for (std::size_t i = 0; i < pagesA_.size(); ++i) {
      Handle page = pagesA_[i].getObjectHandle();
      if (page.isIndirect()) pageNumberA_[page.getObjGen()] = static_cast<int>(i + 1);
    }
    // Nodes of the page tree, and the pages under each.
    for (const auto& [id, number] : pageNumberA_) {
      roles_.emplace(id, Role{Role::Of::none, 0, "page"});
      Handle node = a_.getObjectByObjGen(id).getKey("/Parent");
      for (int depth = 0; node.isDictionary() && node.isIndirect() && depth < kMaxDepth; ++depth) {
        roles_.emplace(node.getObjGen(), Role{Role::Of::pageTreeNode});
        if (!pageTreeNodes_[node.getObjGen()].insert(number).second) break;
        node = node.getKey("/Parent");
      }
    }
    // Fields and their widgets.
    for (const auto& [id, field] : fieldsA_) {
      roles_.emplace(id, Role{Role::Of::field, 0, field.name, id});
      for (Handle widget : field.widgets)
        roles_.emplace(widget.getObjGen(), Role{Role::Of::field, 0, field.name, id});
    }
    // Annotations.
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
        markAppearances(annotation);
      }
    }
    // What each page draws with: its own entries, and what it inherits.
    for (std::size_t i = 0; i < pagesA_.size(); ++i) {
      const int number = static_cast<int>(i + 1);
      Handle page = pagesA_[i].getObjectHandle();
      for (const auto& key : page.getKeys()) {
        if (!drawingEntry(key)) continue;
        claim(page.getKey(key), Role{Role::Of::drawnByPage, number, key}, {"/Parent"});
        markDrawn(page.getKey(key), Role{Role::Of::drawnByPage, number, key});
      }
      int depth = 0;
      for (Handle node = page.getKey("/Parent"); node.isDictionary() && depth < kMaxDepth;
           ++depth) {
        for (const auto& key : node.getKeys()) {
          if (key == "/Kids" || key == "/Parent" || key == "/Count" || key == "/Type") continue;
          claim(node.getKey(key), Role{Role::Of::drawnByPage, number, key});
          markDrawn(node.getKey(key), Role{Role::Of::drawnByPage, number, key});
        }
        node = node.getKey("/Parent");
      }
    }
    // Appearances.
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
        markAppearances(widget);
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
    // What else a field holds: its actions, its lock, a signature's value
    // (whose references name the catalog they were made over: not the
    // field's).
    for (const auto& [id, field] : fieldsA_) {
      claim(field.node, Role{Role::Of::field, 0, field.name, id},
            {"/Parent", "/Kids", "/P", "/Data"});
      for (Handle widget : field.widgets)
        claim(widget, Role{Role::Of::field, 0, field.name, id}, {"/Parent", "/P", "/Data"});
    }
    // What else an annotation holds: its actions, its pop-up.
    for (std::size_t i = 0; i < pagesA_.size(); ++i) {
      const int number = static_cast<int>(i + 1);
      for (Handle annotation : annotationsOf(pagesA_[i].getObjectHandle())) {
        if (!annotation.isIndirect()) continue;
        const auto role = roles_.find(annotation.getObjGen());
        if (role == roles_.end()) continue;
        claim(annotation, Role{role->second.of, number, role->second.detail, role->second.owner},
              {"/P", "/Parent"});
      }
    }
    if (form.isIndirect()) roles_.emplace(form.getObjGen(), Role{Role::Of::none, 0, "/AcroForm"});
    if (form.getKey("/Fields").isIndirect())
      roles_.emplace(form.getKey("/Fields").getObjGen(), Role{Role::Of::none, 0, "/Fields"});
    // The catalog's other entries: outlines, names and scripts, actions,
    // layers.
    const std::set<std::string> drawNothing{"/DSS", "/Metadata", "/StructTreeRoot"};
    for (const auto& key : root.getKeys()) {
      if (key == "/Pages" || key == "/AcroForm" || drawNothing.count(key)) continue;
      claim(root.getKey(key), Role{Role::Of::catalogEntry, 0, key});
      if (key != "/Extensions") markCatalogEntry(root.getKey(key), key);
    }
    // Tags describe the content for assistive technology and reflow: they
    // reach pages, annotations and what pages draw, which are judged as
    // themselves.
    claim(root.getKey("/StructTreeRoot"), Role{Role::Of::structure, 0, "/StructTreeRoot"},
          {"/Pg", "/Obj", "/Stm", "/StmOwn"});
    claim(root.getKey("/DSS"), Role{Role::Of::securityStore});
    claim(root.getKey("/Metadata"), Role{Role::Of::metadata, 0, "/Metadata"});
    claim(a_.getTrailer().getKey("/Info"), Role{Role::Of::metadata, 0, "/Info"});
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
      } else {
        add(Kind::catalogChanged, 0, key);
      }
    }
    if (!sameValue(a_.getTrailer().getKey("/Info"), b_.getTrailer().getKey("/Info")))
      add(Kind::metadata, 0, "/Info");
  }

  // The font names the signed revision's fields are drawn with.
  std::set<std::string> fontsFieldsName() const {
    std::set<std::string> out;
    for (const auto& [id, field] : fieldsA_) {
      (void)id;
      for (const auto& name : fontsNamedBy(field.da)) out.insert(name);
    }
    return out;
  }

  // Whether a terminal field of the signed revision has no default
  // appearance of its own or from its parents: the form's would draw it.
  bool aFieldWithoutAppearance() const {
    for (const auto& [id, field] : fieldsA_) {
      (void)id;
      Handle node = field.node;
      if (!field.terminal || field.type == "/Sig") continue;
      bool own = false;
      for (int depth = 0; node.isDictionary() && depth < kMaxDepth; ++depth) {
        if (node.getKey("/DA").isString()) {
          own = true;
          break;
        }
        node = node.getKey("/Parent");
      }
      if (!own) return true;
    }
    return false;
  }

  // Whether every field the signed revision drew from its value alone has
  // an appearance of its own in the later one.
  bool everyFieldHasAnAppearance() const {
    for (const auto& [id, field] : fieldsA_) {
      if (!field.terminal || field.type == "/Sig") continue;
      const auto later = fieldsB_.find(id);
      if (later == fieldsB_.end()) continue;
      for (Handle widget : later->second.widgets) {
        if (appearancesOf(widget).empty()) return false;
      }
    }
    return true;
  }

  // The form dictionary: fields may be added to it (judged as fields), the
  // signature flags set, and default resources and appearance given where
  // no field of the signed revision is drawn with them; an existing default
  // that changes changes every field drawn from it.
  void compareForm() {
    Handle formA = a_.getRoot().getKey("/AcroForm");
    Handle formB = b_.getRoot().getKey("/AcroForm");
    explain(formA);
    explain(formA.getKey("/Fields"));
    for (const std::string& key : differingKeys(formA, formB)) {
      if (key == "/Fields" || key == "/SigFlags") continue;
      Handle before = formA.isDictionary() ? formA.getKey(key) : Handle::newNull();
      Handle after = formB.isDictionary() ? formB.getKey(key) : Handle::newNull();
      if (key == "/DA" && before.isNull() && !aFieldWithoutAppearance()) continue;
      if (key == "/DR" && fontsOnlyAdded(before, after)) continue;
      if (key == "/NeedAppearances") {
        if (after.isBool() && after.getBoolValue()) {
          // Readers draw fields from their values then: a filling tool's
          // way, and no more than filling.
          add(Kind::formFilled, 0, key);
        } else if (!everyFieldHasAnAppearance()) {
          // No longer asked for, a field without an appearance shows nothing.
          add(Kind::formChanged, 0, key);
        }
        continue;
      }
      add(Kind::formChanged, 0, key);
    }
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
  // signed revision had must name the same font still, and a new name may
  // not be one a field already asks for. Signing tools also put their
  // appearance's form XObject there, which no field's value is drawn with.
  bool fontsOnlyAdded(Handle before, Handle after) const {
    const std::set<std::string> named = fontsFieldsName();
    for (const char* category : {"/Font", "/Encoding"}) {
      Handle x = before.isDictionary() ? before.getKey(category) : Handle::newNull();
      Handle y = after.isDictionary() ? after.getKey(category) : Handle::newNull();
      if (!x.isNull() && (!x.isDictionary() || !y.isDictionary())) return false;
      if (x.isDictionary()) {
        for (const auto& name : x.getKeys()) {
          if (!sameValue(x.getKey(name), y.getKey(name))) return false;
        }
      }
      if (y.isDictionary() && std::string(category) == "/Font") {
        for (const auto& name : y.getKeys()) {
          const bool added = !x.isDictionary() || x.getKey(name).isNull();
          if (added && named.count(name)) return false;
        }
      }
    }
    return true;
  }

  void claimResources(Handle before, Handle after) {
    if (!before.isDictionary()) return;
    // Changed in place, the form's entry still names the same object.
    if (!fontsOnlyAdded(before, after)) add(Kind::formChanged, 0, "/DR");
    explain(before);
    for (const auto& category : before.getKeys()) explain(before.getKey(category));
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

  // Pages as a reader finds them: down the tree's /Kids, each inheriting
  // from the nodes it is found under, in the number the nodes' /Count say.
  struct TreePage {
    QPDFObjGen id;
    std::map<std::string, Handle> inherited;
  };
  static std::pair<std::vector<TreePage>, std::map<QPDFObjGen, long long>> walkTree(QPDF& qpdf) {
    std::vector<TreePage> pages;
    std::map<QPDFObjGen, long long> counts;
    struct Step {
      Handle node;
      std::map<std::string, Handle> inherited;
      int depth;
    };
    std::vector<Step> pending{{qpdf.getRoot().getKey("/Pages"), {}, 0}};
    std::set<QPDFObjGen> seen;
    std::size_t steps = 0;
    while (!pending.empty() && ++steps < kMaxWalk) {
      Step step = pending.back();
      pending.pop_back();
      Handle node = step.node;
      if (!node.isDictionary() || step.depth > kMaxDepth) continue;
      if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
      for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) {
        if (node.hasKey(key)) step.inherited[key] = node.getKey(key);
      }
      Handle kids = node.getKey("/Kids");
      if (!kids.isArray()) {
        pages.push_back({node.getObjGen(), step.inherited});
        continue;
      }
      if (node.getKey("/Count").isInteger())
        counts[node.getObjGen()] = node.getKey("/Count").getIntValue();
      for (int i = kids.getArrayNItems() - 1; i >= 0; --i)
        pending.push_back({kids.getArrayItem(i), step.inherited, step.depth + 1});
    }
    return {pages, counts};
  }

  void comparePageTrees() {
    const auto [treeA, countsA] = walkTree(a_);
    const auto [treeB, countsB] = walkTree(b_);
    for (const auto& [node, count] : countsB) {
      const auto before = countsA.find(node);
      if (before == countsA.end() || before->second == count) continue;
      const auto under = pageTreeNodes_.find(node);
      add(count < before->second ? Kind::pageRemoved : Kind::pageAdded,
          under != pageTreeNodes_.end() && !under->second.empty() ? *under->second.rbegin() : 0);
    }
    const std::size_t common = std::min(treeA.size(), treeB.size());
    for (std::size_t i = 0; i < common; ++i) {
      if (treeA[i].id != treeB[i].id) continue;  // named with the page list
      const int number = static_cast<int>(i + 1);
      for (const char* key : {"/Resources", "/MediaBox", "/CropBox", "/Rotate"}) {
        const auto x = treeA[i].inherited.find(key);
        const auto y = treeB[i].inherited.find(key);
        const Handle before = x != treeA[i].inherited.end() ? x->second : Handle::newNull();
        const Handle after = y != treeB[i].inherited.end() ? y->second : Handle::newNull();
        if (sameValue(before, after)) continue;
        if (std::string(key) == "/Resources") {
          add(Kind::pageResources, number);
        } else {
          add(Kind::pageChanged, number, key);
        }
      }
    }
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
          // A signature shows who signed; it has nothing to run.
          Handle node = field->node;
          if (annotation.hasKey("/AA") || annotation.hasKey("/A") || node.hasKey("/AA"))
            add(Kind::formChanged, number, "actions on signature field " + field->name);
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
      if (after.count(id)) continue;
      // A field's widget taken off the page hides its value.
      const auto field = widgetFieldA_.find(id);
      if (field != widgetFieldA_.end()) {
        const FieldNode& known = fieldsA_.at(field->second);
        add(known.type == "/Sig" ? Kind::signatureChanged : Kind::formChanged, number, known.name);
      } else {
        add(Kind::annotationRemoved, number);
      }
    }
    for (const std::string& text : directAfter) {
      if (directAfter.count(text) > directBefore.count(text)) add(Kind::annotationAdded, number);
    }
    for (const std::string& text : directBefore) {
      if (directBefore.count(text) > directAfter.count(text)) add(Kind::annotationRemoved, number);
    }
    // A visible new signature over another annotation, or over what the
    // signed page shows, hides it: allowed, and said.
    const std::vector<Rect> text =
        newSignatureWidgets.empty() ? std::vector<Rect>{} : textBoxes(pageA);
    for (const auto& [widget, rect] : newSignatureWidgets) {
      const bool covers = std::any_of(rectsB.begin(), rectsB.end(),
                                      [&](const Rect& other) { return overlap(rect, other); }) ||
                          std::any_of(text.begin(), text.end(),
                                      [&](const Rect& other) { return overlap(rect, other); });
      if (!covers) continue;
      const FieldNode* field = fieldOfWidgetB(widget);
      add(Kind::signatureOverlaps, number, field != nullptr ? field->name : "");
    }
  }

  // Whether a signed field's widget lies over another annotation of its
  // page, or over the signed page's text.
  void checkCover(Handle widget, const std::string& name) {
    const auto rect = rectOf(widget);
    if (!rect) return;
    for (std::size_t i = 0; i < pagesB_.size(); ++i) {
      const auto annotations = annotationsOf(pagesB_[i].getObjectHandle());
      const bool here = std::any_of(annotations.begin(), annotations.end(), [&](Handle other) {
        return other.isIndirect() && other.getObjGen() == widget.getObjGen();
      });
      if (!here) continue;
      const int number = static_cast<int>(i + 1);
      bool covers = std::any_of(annotations.begin(), annotations.end(), [&](Handle other) {
        const auto box = rectOf(other);
        return !(other.isIndirect() && other.getObjGen() == widget.getObjGen()) && box &&
               !hasName(other, "/Subtype", "/Popup") && overlap(*rect, *box);
      });
      if (!covers && i < pagesA_.size()) {
        const auto text = textBoxes(pagesA_[i].getObjectHandle());
        covers = std::any_of(text.begin(), text.end(),
                             [&](const Rect& box) { return overlap(*rect, box); });
      }
      if (covers) add(Kind::signatureOverlaps, number, name);
      return;
    }
  }

  // Where a page's own content streams show text, roughly: each text
  // showing operator's origin with the font size for height and half of it
  // per character for width. Enough to tell that a signature lies over
  // text; form XObjects are not entered.
  static std::vector<Rect> textBoxes(Handle page) {
    std::vector<Rect> out;
    std::string content;
    try {
      Handle contents = page.getKey("/Contents");
      std::vector<Handle> streams;
      if (contents.isStream()) streams.push_back(contents);
      for (int i = 0; contents.isArray() && i < contents.getArrayNItems(); ++i) {
        if (contents.getArrayItem(i).isStream()) streams.push_back(contents.getArrayItem(i));
      }
      for (Handle stream : streams) {
        auto data = stream.getStreamData(qpdf_dl_generalized);
        content.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        content += '\n';
        if (content.size() > (std::size_t{8} << 20)) break;
      }
    } catch (const std::exception&) {
      return out;
    }
    // The current transformation (a b c d e f), the text matrix and line
    // matrix, the font size and leading.
    using Matrix = std::array<double, 6>;
    auto times = [](const Matrix& m, const Matrix& n) {
      return Matrix{m[0] * n[0] + m[1] * n[2],        m[0] * n[1] + m[1] * n[3],
                    m[2] * n[0] + m[3] * n[2],        m[2] * n[1] + m[3] * n[3],
                    m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
    };
    const Matrix identity{1, 0, 0, 1, 0, 0};
    std::vector<Matrix> saved;
    Matrix ctm = identity, tm = identity, line = identity;
    double size = 12, leading = 0;
    std::vector<double> numbers;
    std::size_t shownLength = 0;
    auto show = [&] {
      const Matrix at = times(tm, ctm);
      const double scale = std::max(std::abs(at[0]), std::abs(at[3]));
      const double height = std::max(1.0, size * scale);
      const double width = std::max(1.0, height * 0.5 * static_cast<double>(shownLength));
      out.push_back(Rect{at[4], at[5] - height * 0.2, at[4] + width, at[5] + height});
      shownLength = 0;
    };
    std::size_t i = 0;
    while (i < content.size() && out.size() < 100'000) {
      const char c = content[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
        continue;
      }
      if (c == '%') {
        while (i < content.size() && content[i] != '\n' && content[i] != '\r') ++i;
        continue;
      }
      if (c == '(') {  // a string: count its characters
        int depth = 0;
        for (; i < content.size(); ++i) {
          if (content[i] == '\\') {
            ++i;
            ++shownLength;
            continue;
          }
          if (content[i] == '(') ++depth;
          if (content[i] == ')' && --depth == 0) break;
          ++shownLength;
        }
        ++i;
        continue;
      }
      if (c == '<' && i + 1 < content.size() && content[i + 1] != '<') {
        const std::size_t end = content.find('>', i);
        shownLength += (end == std::string::npos ? 0 : end - i) / 2;
        i = end == std::string::npos ? content.size() : end + 1;
        continue;
      }
      if (c == '[' || c == ']' || c == '{' || c == '}' || c == '<' || c == '>' || c == '/') {
        ++i;
        if (c == '/') {
          while (i < content.size() && !std::isspace(static_cast<unsigned char>(content[i])) &&
                 std::string("/[]()<>").find(content[i]) == std::string::npos)
            ++i;
        }
        continue;
      }
      std::size_t end = i;
      while (end < content.size() && !std::isspace(static_cast<unsigned char>(content[end])) &&
             std::string("/[]()<>%").find(content[end]) == std::string::npos)
        ++end;
      if (end == i) end = i + 1;
      const std::string token = content.substr(i, end - i);
      i = end;
      char* parsed = nullptr;
      const double value = std::strtod(token.c_str(), &parsed);
      if (parsed != nullptr && *parsed == '\0' && !token.empty()) {
        numbers.push_back(value);
        continue;
      }
      auto last = [&](std::size_t n) { return numbers.size() >= n; };
      if (token == "q") {
        saved.push_back(ctm);
      } else if (token == "Q") {
        if (!saved.empty()) {
          ctm = saved.back();
          saved.pop_back();
        }
      } else if (token == "cm" && last(6)) {
        const auto* n = &numbers[numbers.size() - 6];
        ctm = times(Matrix{n[0], n[1], n[2], n[3], n[4], n[5]}, ctm);
      } else if (token == "BT") {
        tm = line = identity;
      } else if (token == "Tf" && last(1)) {
        size = numbers.back();
      } else if (token == "TL" && last(1)) {
        leading = numbers.back();
      } else if ((token == "Td" || token == "TD") && last(2)) {
        const double x = numbers[numbers.size() - 2], y = numbers.back();
        if (token == "TD") leading = -y;
        line = times(Matrix{1, 0, 0, 1, x, y}, line);
        tm = line;
      } else if (token == "Tm" && last(6)) {
        const auto* n = &numbers[numbers.size() - 6];
        tm = line = Matrix{n[0], n[1], n[2], n[3], n[4], n[5]};
      } else if (token == "T*") {
        line = times(Matrix{1, 0, 0, 1, 0, -leading}, line);
        tm = line;
      } else if (token == "Tj" || token == "TJ") {
        show();
      } else if (token == "'" || token == "\"") {
        line = times(Matrix{1, 0, 0, 1, 0, -leading}, line);
        tm = line;
        show();
      }
      numbers.clear();
    }
    return out;
  }

  // The field a widget of the later revision belongs to, only when that
  // field lists it (a widget whose /Parent names a field that does not
  // list it among its kids belongs to none).
  const FieldNode* fieldOfWidgetB(Handle widget) const {
    const auto field = widgetFieldB_.find(widget.getObjGen());
    if (field == widgetFieldB_.end()) return nullptr;
    const FieldNode& node = fieldsB_.at(field->second);
    return node.terminal ? &node : nullptr;
  }

  // The entries a field (or its widget) may change: filling a field sets
  // its value and its own appearance (how the value is drawn, /DA and /MK,
  // belongs to it, and so do the rich text and selected indices a filling
  // tool writes beside the value); tools also make a filled field
  // read-only, which only stops later edits.
  //
  // Signing an empty signature field also names the widget's page, locks
  // it, makes it printable, gives it a rectangle (judged as a new
  // signature's: what it draws and what it covers) and a lock where it had
  // none.
  static bool fillEntry(const std::string& key, Handle before, Handle after, bool signing) {
    if (key == "/V" || key == "/AP" || key == "/AS" || key == "/DA" || key == "/MK" ||
        key == "/RV" || key == "/I") {
      return true;
    }
    if (signing) {
      if (key == "/Rect") return true;
      if (key == "/Lock") return before.getKey("/Lock").isNull();
      if (key == "/P") return hasName(after.getKey("/P"), "/Type", "/Page");
      if (key == "/F") {
        const long long x = before.getKey("/F").isInteger() ? before.getKey("/F").getIntValue() : 0;
        const long long y = after.getKey("/F").isInteger() ? after.getKey("/F").getIntValue() : 0;
        constexpr long long kMayGain = kPrint | kLocked | kLockedContents;
        return (x & ~y) == 0 && ((y & ~x) & ~kMayGain) == 0;
      }
    }
    if (key == "/Ff") {
      constexpr long long kReadOnly = 1;
      const long long x = before.getKey("/Ff").isInteger() ? before.getKey("/Ff").getIntValue() : 0;
      const long long y = after.getKey("/Ff").isInteger() ? after.getKey("/Ff").getIntValue() : 0;
      return (x | kReadOnly) == y;
    }
    return false;
  }

  void compareFields() {
    std::map<std::string, int> namesB;
    for (const auto& [id, field] : fieldsB_) {
      (void)id;
      if (field.terminal) ++namesB[field.name];
    }
    for (const auto& [id, field] : fieldsB_) {
      if (fieldsA_.count(id) || !field.terminal) continue;
      // One name, two fields: which one a name stands for is anyone's guess.
      if (namesB[field.name] > 1) add(Kind::formChanged, 0, "two fields named " + field.name);
      if (field.type == "/Sig") {
        add(Kind::signatureFieldAdded, 0, field.name).drawn =
            drawnSignatures_.count(field.name) > 0;
      } else {
        add(Kind::formChanged, 0, "field added: " + field.name);
      }
    }
    // Appearance objects changed in place, each with the annotations that
    // show it: filling a field may redraw what only its own widgets show.
    std::map<QPDFObjGen, std::vector<QPDFObjGen>> changedAppearances;
    for (const QPDFObjGen& objectId : modified_) {
      const auto owners = appearanceOwners_.find(objectId);
      if (owners == appearanceOwners_.end()) continue;
      std::set<QPDFObjGen> fieldsShowingIt;
      bool onlyWidgets = true;
      for (const QPDFObjGen& owner : owners->second) {
        const auto field = widgetFieldA_.find(owner);
        if (field == widgetFieldA_.end()) {
          onlyWidgets = false;
        } else {
          fieldsShowingIt.insert(field->second);
        }
      }
      if (onlyWidgets && fieldsShowingIt.size() == 1) {
        for (const QPDFObjGen& owner : owners->second)
          changedAppearances[owner].push_back(objectId);
      }
    }
    for (const auto& [id, field] : fieldsA_) {
      const auto later = fieldsB_.find(id);
      if (later == fieldsB_.end()) {
        // Out of the form's tree: its value is no field's any more.
        if (field.terminal)
          add(field.type == "/Sig" ? Kind::signatureChanged : Kind::formChanged, 0,
              "field removed: " + field.name);
        continue;
      }
      const bool signature = field.type == "/Sig";
      const bool signedNow = signature && !field.hasValue && later->second.hasValue;
      std::vector<Handle> parts{field.node};
      for (Handle widget : field.widgets) {
        if (widget.getObjGen() != field.node.getObjGen()) parts.push_back(widget);
      }
      bool filled = false;
      bool other = false;
      // Renamed, or given another value by a parent: another field now.
      if (later->second.name != field.name) other = true;
      for (Handle part : parts) {
        explain(part);
        if (!modified(part.getObjGen())) continue;
        Handle after = b_.getObjectByObjGen(part.getObjGen());
        for (const std::string& key : differingKeys(part, after)) {
          (fillEntry(key, part, after, signedNow) && field.terminal ? filled : other) = true;
        }
        if (renumbered_.count(part.getObjGen())) other = true;
      }
      if (!field.terminal) {
        // A parent field: the value and entries its fields inherit, and its
        // list of kids.
        if (other || filled) add(Kind::formChanged, 0, field.name);
        continue;
      }
      // A value held in an object of its own, written again in place.
      Handle value = field.node;
      value = value.getKey("/V");
      if (!signature && value.isIndirect() && modified(value.getObjGen())) {
        explain(value);
        filled = true;
      }
      const bool ownValueChanged = filled;
      if (!ownValueChanged && !sameValue(field.value, later->second.value)) other = true;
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
        RevisionChange& change = add(signedNow   ? Kind::signatureFieldSigned
                                     : signature ? Kind::signatureChanged
                                                 : Kind::formFilled,
                                     0, field.name);
        if (signedNow) {
          std::vector<Handle> drawing;
          for (Handle widget : later->second.widgets) {
            if (drawsOnPage(widget)) drawing.push_back(widget);
          }
          change.drawn = !drawing.empty();
          for (Handle widget : drawing) checkCover(widget, field.name);
        }
      }
    }
  }

  // Every changed object no rule above explained, named by what it is;
  // and every changed object a page draws with, whatever explained it.
  void nameTheRest() {
    for (const QPDFObjGen& id : modified_) {
      const std::string late = definedLate_.count(id)  ? "an object it refers to was defined later"
                               : renumbered_.count(id) ? "an object it uses was renumbered"
                                                       : "";
      const auto drawnBy = drawn_.find(id);
      if (drawnBy != drawn_.end()) {
        namePageChange(drawnBy->second, late);
        continue;
      }
      const auto entry = catalogReach_.find(id);
      if (entry != catalogReach_.end()) {
        add(Kind::catalogChanged, 0, entry->second);
        continue;
      }
      if (explained_.count(id)) continue;
      const auto found = roles_.find(id);
      const Role role = found != roles_.end() ? found->second : Role{};
      switch (role.of) {
        case Role::Of::drawnByPage:
          namePageChange(role, late);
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
          structureChanged(id);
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

  // Tags may grow as annotations and signatures join them; but the text an
  // element is read aloud and copied as is what its page says.
  void structureChanged(const QPDFObjGen& id) {
    Handle before = a_.getObjectByObjGen(id);
    Handle after = b_.getObjectByObjGen(id);
    const std::set<std::string> keys = differingKeys(before, after);
    for (const char* key : {"/ActualText", "/Alt", "/E", "/Lang"}) {
      if (!keys.count(key)) continue;
      Handle page = before.isDictionary() ? before.getKey("/Pg") : Handle::newNull();
      const auto number =
          page.isIndirect() ? pageNumberA_.find(page.getObjGen()) : pageNumberA_.end();
      add(Kind::pageContent, number != pageNumberA_.end() ? number->second : 0, key);
      return;
    }
    add(Kind::metadata, 0, "/StructTreeRoot");
  }

  void namePageChange(const Role& role, const std::string& late) {
    if (role.detail == "/Contents") {
      add(Kind::pageContent, role.page, late);
    } else if (role.detail == "/Resources") {
      add(Kind::pageResources, role.page, late);
    } else {
      add(Kind::pageChanged, role.page, late.empty() ? role.detail : late);
    }
  }

  // An intermediate node of the page tree: what its pages inherit.
  void pageTreeNodeChanged(const QPDFObjGen& id) {
    Handle before = a_.getObjectByObjGen(id);
    Handle after = b_.getObjectByObjGen(id);
    std::set<std::string> keys = differingKeys(before, after);
    const auto pages = pageTreeNodes_.find(id);
    if (pages == pageTreeNodes_.end()) return;
    for (const int number : pages->second) {
      if (renumbered_.count(id)) add(Kind::pageChanged, number, "page tree renumbered");
      for (const std::string& key : keys) {
        if (key == "/Resources") {
          add(Kind::pageResources, number);
        } else if (key == "/Kids" || key == "/Count") {
          // The list of pages: compared page by page and count by count.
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
  std::map<QPDFObjGen, Role> drawn_;
  std::map<QPDFObjGen, std::set<QPDFObjGen>> appearanceOwners_;
  std::map<QPDFObjGen, std::set<int>> pageTreeNodes_;
  std::size_t roleSteps_ = 0;
  bool incomplete_ = false;
  std::map<QPDFObjGen, std::vector<QPDFObjGen>> appearanceObjects_;
  std::map<QPDFObjGen, std::string> catalogReach_;
  std::set<QPDFObjGen> walkedStarts_;
  std::map<QPDFObjGen, FieldNode> fieldsA_;
  std::map<QPDFObjGen, FieldNode> fieldsB_;
  std::map<QPDFObjGen, QPDFObjGen> widgetFieldA_;
  std::map<QPDFObjGen, QPDFObjGen> widgetFieldB_;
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
                                             const std::string& password,
                                             CrossReferenceScan* scan) {
  auto a = openRevision(earlier, "signed revision", password, scan);
  auto b = openRevision(later, "document", password, scan);
  try {
    return Comparison(*a, *b).run();
  } catch (const PdfError&) {
    throw;
  } catch (const std::exception& error) {
    throw PdfError(std::string("Cannot compare the revisions: ") + error.what());
  }
}

DssContents readDssContents(BytesView pdf, const std::string& password, CrossReferenceScan* scan) {
  auto qpdf = openRevision(pdf, "document", password, scan);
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
                                     const std::string& password, CrossReferenceScan* scan) {
  auto qpdf = openRevision(revision, "signed revision", password, scan);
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
