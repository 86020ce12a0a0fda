// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/page_text.hpp"

#include <algorithm>

namespace velmora::direzezoz {
namespace {

// The share [from, to) of a word's letters, as a part of its box along the
// way its letters run. Letters are taken as equally wide: Poppler's own
// boxes for each letter stay in the helper, and a search lights up whole
// words far more often than parts.
QRectF partOf(const PageWord& word, int from, int to) {
  // Letters are counted in QString's UTF-16 units, the same units in which findInPage measures
  // `from` and `to`.
  const int letters = static_cast<int>(word.text.size());
  // A match over the whole word gets its box unchanged, and a word without letters leaves here
  // before the divisions below could divide by zero.
  if (letters <= 0 || (from <= 0 && to >= letters)) return word.box;
  // Letters 1 to 3 of a four-letter word give 0.25 and 0.75: in a box from x 100 to 140 running
  // left to right, the part starts at 110 and is 20 wide.
  const double start = double(from) / letters;
  const double end = double(to) / letters;
  const QRectF& box = word.box;
  switch (word.direction) {
    case PageWord::Direction::leftToRight:
      return QRectF(box.left() + box.width() * start, box.top(), box.width() * (end - start),
                    box.height());
    case PageWord::Direction::rightToLeft:
      // Counted back from the right edge: the first of four letters in a box from x 100 to 140 is
      // the strip from 130 to 140.
      return QRectF(box.right() - box.width() * end, box.top(), box.width() * (end - start),
                    box.height());
    case PageWord::Direction::topToBottom:
      return QRectF(box.left(), box.top() + box.height() * start, box.width(),
                    box.height() * (end - start));
    case PageWord::Direction::bottomToTop:
      // As y grows downwards, the first letter sits at the bottom edge and the share is measured
      // up from there.
      return QRectF(box.left(), box.bottom() - box.height() * end, box.width(),
                    box.height() * (end - start));
  }
  return box;
}

// A lone "-" at a line's end is a dash and not half a word, hence the length test; it also keeps
// textOf from chopping a word down to nothing.
bool hyphenatedLineEnd(const PageWord& word) {
  return word.lineEnd && word.text.size() > 1 && word.text.endsWith(QLatin1Char('-'));
}

// The underscore counts as a letter, so a whole-word search for "page" passes over "page_text".
bool partOfWord(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

// The words "To" (space after) and "be" (line end) give "To be\n" with starts 0 and 3. A line end
// wins over a space, so at most one character stands between two words, which findInPage counts
// on.
FlatText flatten(const PageText& page) {
  FlatText flat;
  flat.starts.reserve(page.words.size());
  for (const PageWord& word : page.words) {
    flat.starts.push_back(static_cast<int>(flat.text.size()));
    flat.text += word.text;
    if (word.lineEnd) {
      flat.text += QLatin1Char('\n');
    } else if (word.spaceAfter) {
      flat.text += QLatin1Char(' ');
    }
  }
  return flat;
}

std::vector<TextMatch> findInPage(const PageText& page, int pageNumber, const QString& query,
                                  FindOptions options) {
  std::vector<TextMatch> matches;
  // Trimmed, and each run of white space made one space, to fit the single separators flatten
  // writes.
  const QString wanted = query.simplified();
  if (wanted.isEmpty() || page.words.empty()) return matches;
  FlatText flat = flatten(page);
  // A line break is a space to the search: a phrase may run over lines.
  flat.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const Qt::CaseSensitivity sensitivity =
      options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // The last word that starts at or before `offset`: with starts 0, 3 and 6, offset 4 finds the
  // entry 6 and steps back to word 1. The first start is 0, so stepping back never leaves the
  // list.
  const auto wordAt = [&](qsizetype offset) {
    const auto after = std::upper_bound(flat.starts.begin(), flat.starts.end(), offset);
    return static_cast<std::size_t>(after - flat.starts.begin() - 1);
  };
  for (qsizetype at = flat.text.indexOf(wanted, 0, sensitivity); at >= 0;
       at = flat.text.indexOf(wanted, at + 1, sensitivity)) {
    const qsizetype end = at + wanted.size();
    if (options.wholeWords && ((at > 0 && partOfWord(flat.text[at - 1])) ||
                               (end < flat.text.size() && partOfWord(flat.text[end])))) {
      // A rejected place moves the search on by one character only, as a whole word may begin
      // inside it.
      continue;
    }
    TextMatch match;
    match.pageNumber = pageNumber;
    // Each word the match touches gives one box: "o b" in "To be" covers offsets 1 to 4, so letter
    // 1 of "To" and letter 0 of "be".
    for (std::size_t index = wordAt(at); index < page.words.size(); ++index) {
      const int start = flat.starts[index];
      if (start >= end) break;
      const PageWord& word = page.words[index];
      const int from = static_cast<int>(std::max<qsizetype>(at - start, 0));
      // Clipped to the word's own letters, which leaves the separator after it out of the box.
      const int to = static_cast<int>(std::min<qsizetype>(end - start, word.text.size()));
      if (from < to) match.boxes.push_back(partOf(word, from, to));
    }
    if (!match.boxes.empty()) matches.push_back(std::move(match));
    at = end - 1;  // matches do not overlap
  }
  return matches;
}

std::vector<int> wordsIn(const PageText& page, const std::optional<QRectF>& region) {
  std::vector<int> words;
  for (std::size_t index = 0; index < page.words.size(); ++index) {
    // The centre alone decides, so a word cut by the region's edge is taken whole or not at all.
    if (!region || region->contains(page.words[index].box.center())) {
      words.push_back(static_cast<int>(index));
    }
  }
  return words;
}

QString textOf(const PageText& page, const std::vector<int>& words) {
  QString text;
  const auto count = static_cast<int>(page.words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    const int index = words[i];
    if (index < 0 || index >= count) continue;
    const PageWord& word = page.words[static_cast<std::size_t>(index)];
    const bool last = i + 1 == words.size();
    const int next = last ? count : words[i + 1];
    // pdftotext joins a word broken at a line's end with its other half.
    if (!last && next == index + 1 && hyphenatedLineEnd(word)) {
      // The hyphen goes and no separator follows: "exam-" and "ple" become "example". It applies
      // only when the very next word is selected too.
      text += word.text.chopped(1);
      continue;
    }
    text += word.text;
    if (last) break;
    bool lineBreak = false;
    // Skipped words count as well: with words 2 and 5 chosen and a line ending at word 3, a line
    // break goes between them.
    for (int between = index; between < next && between < count; ++between) {
      lineBreak = lineBreak || page.words[static_cast<std::size_t>(between)].lineEnd;
    }
    if (lineBreak) {
      text += QLatin1Char('\n');
    } else if (next != index + 1 || word.spaceAfter) {
      text += QLatin1Char(' ');
    }
  }
  return text;
}

}  // namespace velmora::direzezoz
