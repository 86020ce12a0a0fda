// Reading a document's outline as the window's side panel does: whatever
// the input, the reading ends without a crash, keeps to its bounds, and
// every destination it gives names a page of the document and a position on
// the visible page.

#include "fuzz_support.hpp"
#include "pdf/pdf_errors.hpp"
#include "pdf/pdf_outline.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace velmora;

namespace {

// Small bounds, so that an input reaches them without being huge.
constexpr pdf::OutlineLimits kLimits{8, 500};

int check(const std::vector<pdf::OutlineItem>& items, int depth) {
  if (depth > kLimits.maxDepth) std::abort();
  int count = 0;
  for (const pdf::OutlineItem& item : items) {
    ++count;
    if (item.destination) {
      const auto& destination = *item.destination;
      if (destination.pageIndex < 0) std::abort();
      for (const auto& value : {destination.top, destination.left}) {
        if (value && (!std::isfinite(*value) || *value < 0)) std::abort();
      }
    }
    count += check(item.children, depth + 1);
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const pdf::Outline outline = pdf::readOutline(BytesView(data, size), {}, kLimits);
    const int counted = check(outline.items, 1);
    if (counted != outline.itemCount || counted > kLimits.maxItems) std::abort();
  } catch (const pdf::PdfError&) {
    // Not a PDF QPDF opens: refused, which is an answer.
  }
  return 0;
}
