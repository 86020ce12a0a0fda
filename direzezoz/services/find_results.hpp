// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The matches of the search on show, in page order, and the one the user
// stands on. Pages arrive in the order they were searched (from the page in
// view on, then from the first): each is put in its place, and the match
// stood on stays the same match.

#include "services/page_text.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace velmora::direzezoz {

class FindResults {
 public:
  void clear();
  // One page's matches; the first ever added becomes the current one.
  void addPage(std::vector<TextMatch> matches);
  int count() const { return static_cast<int>(matches_.size()); }
  // From 0; empty without matches.
  std::optional<int> current() const { return current_; }
  const TextMatch* currentMatch() const;
  // The next (forward) or previous match, round the end; the new current.
  const TextMatch* step(bool forward);
  // The matches on a page, as [first, last) indices.
  std::pair<int, int> onPage(int pageNumber) const;
  const TextMatch& at(int index) const { return matches_[static_cast<std::size_t>(index)]; }

 private:
  std::vector<TextMatch> matches_;
  std::optional<int> current_;
};

}  // namespace velmora::direzezoz
