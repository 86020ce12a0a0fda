// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/find_results.hpp"

#include <algorithm>

namespace velmora::direzezoz {

void FindResults::clear() {
  matches_.clear();
  current_.reset();
}

// Only the first match's page number is looked at and the block goes in as it stands, so the
// matches must share one page and be in order.
void FindResults::addPage(std::vector<TextMatch> matches) {
  if (matches.empty()) return;
  const int page = matches.front().pageNumber;
  const auto place =
      std::upper_bound(matches_.begin(), matches_.end(), page,
                       [](int wanted, const TextMatch& held) { return wanted < held.pageNumber; });
  const int at = static_cast<int>(place - matches_.begin());
  const int added = static_cast<int>(matches.size());
  matches_.insert(place, std::make_move_iterator(matches.begin()),
                  std::make_move_iterator(matches.end()));
  if (!current_) {
    current_ = at;
  } else if (at <= *current_) {
    *current_ += added;
  }
}

const TextMatch* FindResults::currentMatch() const {
  return current_ ? &matches_[static_cast<std::size_t>(*current_)] : nullptr;
}

const TextMatch* FindResults::step(bool forward) {
  if (matches_.empty()) return nullptr;
  const int count = this->count();
  // A step back adds count - 1 to keep the remainder from going negative: from 0 of 5, (0 + 4) % 5
  // is 4.
  current_ = current_ ? (*current_ + (forward ? 1 : count - 1)) % count : 0;
  return currentMatch();
}

std::pair<int, int> FindResults::onPage(int pageNumber) const {
  // A page without matches gives an empty range, with first equal to last.
  const auto first =
      std::lower_bound(matches_.begin(), matches_.end(), pageNumber,
                       [](const TextMatch& held, int wanted) { return held.pageNumber < wanted; });
  const auto last =
      std::upper_bound(first, matches_.end(), pageNumber,
                       [](int wanted, const TextMatch& held) { return wanted < held.pageNumber; });
  return {static_cast<int>(first - matches_.begin()), static_cast<int>(last - matches_.begin())};
}

}  // namespace velmora::direzezoz
