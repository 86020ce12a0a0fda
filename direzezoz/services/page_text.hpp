// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A page's text as the viewer uses it: the words the render helper read off
// the page, each in its box of page points (the visible page, from its
// top-left corner, y down, as `PdfViewer::PageHit` measures), and what is
// done with them: matches of a search and the text of a selection, written
// with the spaces and line breaks pdftotext writes.

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace velmora::direzezoz {

struct PageWord {
  // Which way the letters run on the visible page: a match inside a word
  // lights up its share of the box along that way.
  enum class Direction { leftToRight, topToBottom, rightToLeft, bottomToTop };

  QString text;
  QRectF box;
  bool spaceAfter = false;
  bool lineEnd = false;
  Direction direction = Direction::leftToRight;
};

struct PageText {
  std::vector<PageWord> words;  // reading order
  bool complete = true;         // false: cut short at the helper's limits
};

struct FindOptions {
  bool caseSensitive = false;
  bool wholeWords = false;

  bool operator==(const FindOptions&) const = default;
};

struct TextMatch {
  int pageNumber = 0;         // from 1
  std::vector<QRectF> boxes;  // one per word it touches, page points
};

// The page's text as one string, words as pdftotext writes them (a space
// after a word that has one, a line break after a line), and where each
// word starts in it.
struct FlatText {
  QString text;
  std::vector<int> starts;  // per word
};
FlatText flatten(const PageText& page);

// Every match of `query` on the page, in reading order. A match may run
// over several words and lines: the query's spaces stand for any space or
// line break between words. Whole words: no letter or digit just before or
// after the match.
std::vector<TextMatch> findInPage(const PageText& page, int pageNumber, const QString& query,
                                  FindOptions options);

// The words whose box's centre lies in `region` (page points), in reading
// order; all of them without a region.
std::vector<int> wordsIn(const PageText& page, const std::optional<QRectF>& region);
// Those words as text, as pdftotext writes the page's text between them:
// spaces, line breaks, and a word broken by a hyphen at a line's end joined
// with its other half.
QString textOf(const PageText& page, const std::vector<int>& words);

}  // namespace velmora::direzezoz
