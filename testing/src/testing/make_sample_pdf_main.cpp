// make-sample-pdf [--form] OUTPUT [PADDING_BYTES]: writes a small sample PDF
// (for the demo and the benchmarks), optionally padded to about the size
// asked. With --form, page 1 is a contract whose amount is a filled text
// field and whose consent is a ticked check box, both drawn by their
// appearance streams as form fillers write them (for the screenshots).
// make-sample-pdf --changed-after-signing SIGNED OUTPUT: SIGNED with an
// update appended that replaces page 1's content (the attack the window must
// show as a change after signing).

#include "testing/pdf_fixtures.hpp"
#include "testing/temp_dir.hpp"

#include <iostream>
#include <string>
#include <vector>

namespace {

std::string formXObject(int width, int height, const std::string& data) {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 " + std::to_string(width) + " " +
         std::to_string(height) + "] /Resources << /Font << /Helv 3 0 R >> >> /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

void addFilledForm(velmora::testing::PdfFixtureOptions& options) {
  options.contentExtra =
      " BT /F1 14 Tf 72 330 Td (Amount to pay:) Tj ET BT /F1 14 Tf 72 290 Td (I agree to the "
      "terms:) Tj ET";
  options.extra = [](int first) {
    const std::string amount = std::to_string(first);
    const std::string agree = std::to_string(first + 2);
    std::vector<std::string> objects = {
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (amount) /V (1000 EUR) /F 4 /Rect [200 320 "
        "400 348] /DA (/Helv 16 Tf 0 g) /AP << /N " +
            std::to_string(first + 1) + " 0 R >> >>",
        formXObject(200, 28,
                    "0.93 0.95 1 rg 0 0 200 28 re f /Tx BMC BT /Helv 16 Tf 0 g 6 8 Td (1000 EUR) "
                    "Tj ET EMC"),
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /F 4 /Rect [240 284 "
        "258 302] /AP << /N << /Yes " +
            std::to_string(first + 3) + " 0 R >> >> >>",
        formXObject(18, 18,
                    "0 0 0 RG 1 w 0.5 0.5 17 17 re S 0 0 0 rg 4 8 m 8 3 l 14 15 l 12 15 l "
                    "8 6 l 6 8 l f"),
    };
    return std::pair{"/AcroForm << /Fields [" + amount + " 0 R " + agree +
                         " 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >>",
                     objects};
  };
  // The widgets' page: the first, whose object number the fixture fixes (5)
  // and whose annotations are the first two extra objects (7 and 9).
  options.pageExtra = "/Annots [7 0 R 9 0 R]";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--changed-after-signing") {
    const auto input = velmora::testing::readBytes(args[1]);
    const std::string content = "BT /F1 18 Tf 72 400 Td (Amount to pay: 1000000 EUR) Tj ET";
    velmora::testing::writeBytes(
        args[2], velmora::testing::appendIncrementalUpdate(
                     input, {{6, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" +
                                     content + "\nendstream"}}));
    return 0;
  }
  bool form = false;
  if (!args.empty() && args.front() == "--form") {
    form = true;
    args.erase(args.begin());
  }
  if (args.empty() || args.size() > 2) {
    std::cerr << "usage: make-sample-pdf [--form] OUTPUT [PADDING_BYTES]\n";
    return 2;
  }
  velmora::testing::PdfFixtureOptions options;
  options.pages = 2;
  if (args.size() == 2) options.paddingBytes = std::stoul(args[1]);
  if (form) {
    if (options.paddingBytes > 0) {
      std::cerr << "make-sample-pdf: --form takes no padding\n";
      return 2;
    }
    options.pages = 1;  // pageExtra goes on every page: the widgets belong to one
    addFilledForm(options);
  }
  velmora::testing::writeBytes(args[0], velmora::testing::makeClassicPdf(options));
  return 0;
}
