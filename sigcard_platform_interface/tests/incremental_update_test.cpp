/*
 * Exercises both halves of appending to a PDF: writing the cross-reference section and trailer
 * that close an update, and reading what the previous revision left. The writer tests fill a
 * buffer to a chosen length, so startxref must equal that length and the output can be compared
 * literally. Opening an increment takes the root, size and previous offset from the last trailer,
 * objects are then written, and closing puts those values into the new trailer. The reader test
 * calls the lookup helpers directly on handmade text.
 */
#include "signing/incremental_update.hpp"

#include <gtest/gtest.h>

namespace velmora::sigcard::incremental {
namespace {

// Only text ended by a line feed is returned; a last piece without one is dropped. The twelve-line
// comparison therefore also fails if the line feed after %%EOF is missing.
std::vector<std::string> lines(BytesView bytes, std::size_t from) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      out.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(bytes[i]));
    }
  }
  return out;
}

TEST(IncrementalWriter, ClassicTableMatchesTheTwelveLineExample) {
  Bytes buffer(1012, ' ');
  // The map sorts object 1 to the front, and the gap up to 20 forces two subsections, "1 1" and
  // "20 3". The old /Size 20 must give way to 23, and -1 asks for a classic table.
  std::map<int, std::size_t> offsets{{20, 734}, {21, 812}, {22, 905}, {1, 960}};
  writeIncrementalXrefAndTrailer(buffer, 700, 1, 23,
                                 "trailer\n<< /Size 20 /Root 1 0 R /Info 5 0 R >>\n", offsets, -1);
  const std::vector<std::string> expected = {"xref",
                                             "1 1",
                                             "0000000960 00000 n ",
                                             "20 3",
                                             "0000000734 00000 n ",
                                             "0000000812 00000 n ",
                                             "0000000905 00000 n ",
                                             "trailer",
                                             "<< /Size 23 /Root 1 0 R /Prev 700 /Info 5 0 R >>",
                                             "startxref",
                                             "1012",
                                             "%%EOF"};
  EXPECT_EQ(lines(buffer, 1012), expected);
  // Every entry line is 20 bytes with its line feed.
  EXPECT_EQ(expected[2].size() + 1, 20u);
}

TEST(IncrementalWriter, StreamFormListsItselfWithIndexWidthsAndLength) {
  Bytes buffer(100, ' ');
  // Object 22, the stream itself, is not in the map yet: the writer adds it at 100, the buffer's
  // length. Objects 1 and 20 to 22 give /Index [1 1 20 3], and four entries of 1 + 4 + 1 bytes
  // give /Length 24.
  std::map<int, std::size_t> offsets{{1, 10}, {20, 123456789}, {21, 40}};
  writeIncrementalXrefAndTrailer(buffer, 50, 1, 23, "/ID [<AA> <BB>] /Info 9 0 R /Root 1 0 R",
                                 offsets, 22);
  const std::string text(textOf(buffer).substr(100));
  EXPECT_TRUE(text.starts_with(
      "22 0 obj\n<</Type /XRef /W [1 4 1] /Index [1 1 20 3] /Size 23 /Root 1 0 R /Prev 50 "
      "/Length 24 /Info 9 0 R /ID [<AA> <BB>]>>\nstream\n"))
      << text;
  // Object 1 fills the first six data bytes, so object 20's entry starts at data + 6.
  const std::size_t data = text.find("stream\n") + 7;
  // Object 20 at 123456789 = 07 5B CD 15, type 1, generation 0.
  EXPECT_EQ(toHexUpper(bytesOf(text.substr(data + 6, 6))), "01075BCD1500");
  EXPECT_TRUE(text.ends_with("\nendstream\nendobj\nstartxref\n100\n%%EOF\n"));
  EXPECT_EQ(offsets.at(22), 100u);
}

TEST(IncrementalWriter, CarriedEntriesComeInfoFirstAndTheRootGenerationIsReset) {
  EXPECT_EQ(carryOverTrailerEntries("<< /ID [<01> <02>] /Root 3 1 R /Info 7 0 R >>"),
            (std::vector<std::string>{"/Info 7 0 R", "/ID [<01> <02>]"}));
  EXPECT_TRUE(carryOverTrailerEntries("<< /Root 3 0 R /Encrypt 4 0 R >>").empty());

  const Bytes pdf = bytesOf(
      "%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 5 /Root 3 1 R >>\n"
      "startxref\n9\n%%EOF");
  auto increment = openIncrement(pdf);
  ASSERT_TRUE(increment);
  EXPECT_EQ(increment->rootNumber, 3);
  EXPECT_EQ(increment->size, 5);
  EXPECT_FALSE(increment->previousIsStream);
  // Input without a final line break: the increment starts on a new line.
  EXPECT_EQ(increment->buffer.size(), pdf.size() + 1);
  EXPECT_EQ(increment->buffer.back(), '\n');
  // /Size 5 means numbers 0 to 4 are taken, so 5 is the first free number and the closing size is
  // 6.
  increment->writeObject(5, "<< >>");
  closeIncrement(*increment, 6);
  EXPECT_NE(textOf(increment->buffer).find("<< /Size 6 /Root 3 0 R /Prev 9 >>"),
            std::string_view::npos);

  const Bytes crlf = bytesOf(std::string(textOf(pdf)) + "\r\n");
  EXPECT_EQ(openIncrement(crlf)->buffer.size(), crlf.size());
  EXPECT_FALSE(openIncrement(bytesOf("%PDF-1.4\n%%EOF\n")).has_value());
}

TEST(IncrementalReader, LastStartXrefTableLookupsAndDictionaries) {
  const std::string table =
      "xref\n0 3\n0000000000 65535 f \n0000000017 00000 n \n0000000099 00000 f \n"
      "trailer\n<< /Size 3 /Root 1 0 R /Prev 4 >>\nstartxref\n";
  // The earlier startxref says 1 and must lose to the last one. The 0 it yields fits the lookups
  // below, which read the table on its own.
  const std::string text = "%PDF\nstartxref\n1\n%%EOF\n" + table + "0\n%%EOF\n";
  EXPECT_EQ(lastStartXref(text), 0u);
  EXPECT_EQ(findObjectOffsetInXref(table, 0, 1), 17u);
  EXPECT_EQ(findObjectOffsetInXref(table, 0, 2), std::nullopt);  // type f
  EXPECT_EQ(findObjectOffsetInXref(table, 0, 7), std::nullopt);
  EXPECT_EQ(findPrevXrefOffset(table, 0), 4u);
  const std::string stream = "12 0 obj\n<< /Type /XRef /Root 1 0 R >>\nstream\n....";
  EXPECT_TRUE(isXrefStreamAt(stream, 0));
  EXPECT_FALSE(isXrefStreamAt(table, 0));
  EXPECT_FALSE(isXrefStreamAt(table, -1));
  EXPECT_EQ(findObjectOffsetInXref(stream, 0, 1), std::nullopt);
  EXPECT_EQ(extractTrailerDict(stream, 0), "12 0 obj\n<< /Type /XRef /Root 1 0 R >>\n");
  // The position passed is just behind the opening "<<"; nesting is counted, so the inner ">>"
  // does not end the result.
  EXPECT_EQ(extractDictContent("<< /A << /B 1 >> /C 2 >> rest", 2), " /A << /B 1 >> /C 2 ");
  // Strings do not end the dictionary: a hex string just before ">>", a literal with ">>".
  EXPECT_EQ(extractDictContent("<< /Pages 2 0 R /Lang <656E>>> rest", 2),
            " /Pages 2 0 R /Lang <656E>");
  // The escaped parenthesis does not close the literal, which runs on to the one after "c".
  EXPECT_EQ(extractDictContent("<< /T (a>>b\\) c) /U 1 >>", 2), " /T (a>>b\\) c) /U 1 ");
  // Numbers too large for an object number are not taken for one.
  EXPECT_FALSE(
      openIncrement(bytesOf("trailer\n<< /Size 99999999999 /Root 1 0 R >>\nstartxref\n0\n%%EOF"))
          .has_value());
}

}  // namespace
}  // namespace velmora::sigcard::incremental
