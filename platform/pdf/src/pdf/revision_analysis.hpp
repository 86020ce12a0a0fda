// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a later revision of a PDF changed against an earlier one (a signed
// revision: the file's first bytes up to its signature's end). Every object
// the later revision wrote again, defined late, renumbered or freed is
// explained by a rule (a signature field and its widget, the security store,
// metadata, an object written again with the same value, a form filled, an
// annotation) or it is a change named by what it touches. Whether a change
// is permitted after a signature is the validator's decision; this only
// tells the changes apart.
//
// Also the Document Security Store's contents, as bytes.

#include "bytes/bytes.hpp"
#include "pdf/xref_chain.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velmora::pdf {

struct RevisionChange {
  enum class Kind {
    dss,                   // the Document Security Store (DSS, VRI) or its extension entry
    signatureFieldAdded,   // a new signature field (or document timestamp) with its widget
    signatureFieldSigned,  // an empty signature field got its value
    signatureChanged,      // an existing signature's field or value was altered
    formFilled,            // a field's value or appearance state changed
    formChanged,           // fields added or removed, other form entries changed
    annotationAdded,
    annotationChanged,
    annotationRemoved,
    pageContent,    // what a page draws
    pageResources,  // fonts, images, forms a page draws with
    pageChanged,    // another entry of a page (boxes, rotation, ...)
    pageAdded,
    pageRemoved,
    catalogChanged,     // an entry of the document catalog (detail: its key)
    metadata,           // XMP metadata, the document information, /Version, tags
    signatureOverlaps,  // a new signature's widget lies over another annotation
  };
  Kind kind;
  int pageNumber = 0;  // from 1; 0 when the change is on no page
  std::string detail;  // a field's name, a catalog key, an entry of a page
  // For a new or newly signed signature field: its widget draws on a page
  // (a document timestamp has no reason to).
  bool drawn = false;

  friend bool operator==(const RevisionChange&, const RevisionChange&) = default;
};

// Every change from `earlier` to `later`, each kind named once per page and
// detail. `earlier` is `later`'s first bytes (a revision of it): objects
// found at the same place in both are not read. PdfError when either cannot
// be read.
// `password` opens a protected document; `scan`, what was read of the same
// buffer before (see CrossReferenceScan).
std::vector<RevisionChange> compareRevisions(BytesView earlier, BytesView later,
                                             const std::string& password = {},
                                             CrossReferenceScan* scan = nullptr);

// The bytes of what a document's security store holds (empty without one).
struct DssContents {
  std::vector<Bytes> certificates;
  std::vector<Bytes> ocspResponses;
  std::vector<Bytes> crls;
};
// `scan` as for compareRevisions.
DssContents readDssContents(BytesView pdf, const std::string& password = {},
                            CrossReferenceScan* scan = nullptr);

// What a signature locks (its field's /Lock, or a FieldMDP reference in its
// signature dictionary): after it, the named fields (or all, or all but the
// named) may not change.
struct FieldLock {
  enum class Action { all, include, exclude };
  Action action = Action::all;
  std::vector<std::string> fields;  // fully qualified names
  // What the document permits once this field is signed, as a
  // certification's P does (1 no changes, 2 form filling, 3 annotations).
  std::optional<int> permission;
  bool locks(const std::string& field) const;
};
std::optional<FieldLock> fieldLockOf(BytesView revision, const std::string& signatureField,
                                     const std::string& password = {},
                                     CrossReferenceScan* scan = nullptr);

}  // namespace velmora::pdf
