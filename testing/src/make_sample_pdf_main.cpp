// make-sample-pdf OUTPUT [PADDING_BYTES]: writes a small sample PDF (for the
// demo and the benchmarks), optionally padded to about the size asked.

#include "pdf_fixtures.hpp"
#include "temp_dir.hpp"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: make-sample-pdf OUTPUT [PADDING_BYTES]\n";
    return 2;
  }
  velmora::testing::PdfFixtureOptions options;
  options.pages = 2;
  if (argc == 3) options.paddingBytes = std::stoul(argv[2]);
  velmora::testing::writeBytes(argv[1], velmora::testing::makeClassicPdf(options));
  return 0;
}
