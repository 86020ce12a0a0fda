// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a later revision of a PDF changed against an earlier one (a signed
// revision: the file's first bytes up to its signature's end), found through
// the object model of both and named by what it touched. Whether a change is
// permitted after a signature is the validator's decision; this only tells
// the changes apart.
//
// Also the Document Security Store's contents, as bytes.

#include "bytes/bytes.hpp"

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
    catalogChanged,  // an entry of the document catalog (detail: its key)
  };
  Kind kind;
  int pageNumber = 0;  // from 1; 0 when the change is on no page
  std::string detail;  // a field's name, a catalog key, an entry of a page

  friend bool operator==(const RevisionChange&, const RevisionChange&) = default;
};

// Every change from `earlier` to `later`, each kind named once per page and
// detail. `earlier` is `later`'s first bytes (a revision of it): objects
// found at the same place in both are not read. PdfError when either cannot
// be read.
// `password` opens a protected document.
std::vector<RevisionChange> compareRevisions(BytesView earlier, BytesView later,
                                             const std::string& password = {});

// The bytes of what a document's security store holds (empty without one).
struct DssContents {
  std::vector<Bytes> certificates;
  std::vector<Bytes> ocspResponses;
  std::vector<Bytes> crls;
};
DssContents readDssContents(BytesView pdf, const std::string& password = {});

}  // namespace velmora::pdf
