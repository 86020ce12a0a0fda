#pragma once

// The document's outline (its bookmarks), read with QPDF: each item's title,
// its children, and where it leads (a page and, when the destination says,
// a position on it). Destinations are taken as readers take them: an item's
// /Dest or its GoTo action's /D, each an explicit array or a name looked up
// in the catalog's /Dests dictionary or its /Names /Dests tree.
//
// An outline comes from the file, so it is read as hostile: every item is
// visited once at most (a /First or /Next that leads back ends there), no
// deeper than `maxDepth` and no more than `maxItems` of them; a reference to
// nothing, to something not an item or to a page not in the document leaves
// that item without a destination. The reading always ends, and `cut` says
// when the outline was longer, deeper or looped.
//
// Positions are points of the visible page (crop box within the media box,
// the page's /Rotate applied), from its top-left corner with y downwards.

#include "bytes/bytes.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velmora::pdf {

struct OutlineDestination {
  int pageIndex = 0;  // from 0
  // Where the destination puts the top of the view, and its left edge;
  // absent when it keeps the reader's (a null in /XYZ, /Fit).
  std::optional<double> top;
  std::optional<double> left;
};

struct OutlineItem {
  std::string title;  // UTF-8, control characters as spaces
  std::optional<OutlineDestination> destination;
  std::vector<OutlineItem> children;
};

struct OutlineLimits {
  int maxDepth = 64;
  int maxItems = 100'000;
};

struct Outline {
  std::vector<OutlineItem> items;
  int itemCount = 0;  // every item kept, children included
  bool cut = false;   // items were left out: too many, too deep, or a loop
};

// PdfError when QPDF cannot open the bytes; PasswordRequiredError for a file
// whose user password is not empty and not `password`. A document without
// an outline gives an empty one.
Outline readOutline(BytesView bytes, const std::string& password = {}, OutlineLimits limits = {});

}  // namespace velmora::pdf
