// Copy names and exclusive writes, on a real folder.
#include "files/new_copy.hpp"

#include "testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora::files {
namespace {

TEST(NewCopyTest, NamesNeverRepeatTheLabelAndCountUp) {
  struct Case {
    const char* source;
    std::optional<std::filesystem::path> directory;
    int attempt;
    const char* label;
    const char* expected;
  };
  const Case cases[] = {
      {"/in/report.pdf", std::nullopt, 0, "signed", "/in/report (signed).pdf"},
      {"/in/report (signed).pdf", std::nullopt, 0, "signed", "/in/report (signed).pdf"},
      {"/in/archive.v2.PDF", "/out", 2, "signed", "/out/archive.v2 (signed) (2).pdf"},
      {"/in/noext", std::nullopt, 1, "signed", "/in/noext (signed) (1).pdf"},
      {"/in/report (signed).pdf", std::nullopt, 0, "extended",
       "/in/report (signed) (extended).pdf"},
      {reinterpret_cast<const char*>(u8"/in/Уговор.pdf"), std::nullopt, 0, "renewed",
       reinterpret_cast<const char*>(u8"/in/Уговор (renewed).pdf")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copyName(c.source, c.directory, c.attempt, c.label), c.expected) << c.source;
  }
}

TEST(NewCopyTest, WritesTheFirstFreeNameAndNeverReplacesAFile) {
  testing::TempDir dir;
  const auto source = dir.path() / "contract.pdf";
  testing::writeBytes(dir.path() / "contract (signed).pdf", bytesOf("someone else's"));
  EXPECT_EQ(firstFreeCopyName(source, std::nullopt), dir.path() / "contract (signed) (1).pdf");

  const auto first = writeNewCopy(source, std::nullopt, bytesOf("one"));
  const auto second = writeNewCopy(source, std::nullopt, bytesOf("two"));
  EXPECT_EQ(first, dir.path() / "contract (signed) (1).pdf");
  EXPECT_EQ(second, dir.path() / "contract (signed) (2).pdf");
  EXPECT_EQ(testing::readBytes(dir.path() / "contract (signed).pdf"), bytesOf("someone else's"));
  EXPECT_EQ(testing::readBytes(first), bytesOf("one"));
  EXPECT_EQ(testing::readBytes(second), bytesOf("two"));

  // An exact path is written once.
  writeNewFile(dir.path() / "chosen.pdf", bytesOf("mine"));
  EXPECT_THROW(writeNewFile(dir.path() / "chosen.pdf", bytesOf("other")), std::runtime_error);
  EXPECT_EQ(testing::readBytes(dir.path() / "chosen.pdf"), bytesOf("mine"));

  // A folder that is not there: a clear error, and nothing is created.
  try {
    (void)writeNewCopy(source, dir.path() / "missing", bytesOf("x"));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("Cannot create"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(NewCopyTest, AChosenFileIsReplacedWholeOrLeftAsItWas) {
  testing::TempDir dir;
  const auto chosen = dir.path() / "chosen.pdf";
  replaceWhole(chosen, bytesOf("first"));
  EXPECT_EQ(testing::readBytes(chosen), bytesOf("first"));

  // Replaced whole, keeping who may read it, and no temporary file stays.
  std::filesystem::permissions(
      chosen, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  replaceWhole(chosen, bytesOf("second, longer"));
  EXPECT_EQ(testing::readBytes(chosen), bytesOf("second, longer"));
  EXPECT_EQ(std::filesystem::status(chosen).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);

  // A folder that is not there: the chosen name in the error, nothing created.
  try {
    replaceWhole(dir.path() / "missing" / "out.pdf", bytesOf("x"));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("out.pdf: the folder does not exist"), std::string::npos) << text;
    EXPECT_EQ(text.find(".part"), std::string::npos) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));

  // A name that is a folder cannot be replaced: the folder stays, no part file.
  std::filesystem::create_directory(dir.path() / "taken");
  EXPECT_THROW(replaceWhole(dir.path() / "taken", bytesOf("x")), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken"));
  entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2);
}

}  // namespace
}  // namespace velmora::files
