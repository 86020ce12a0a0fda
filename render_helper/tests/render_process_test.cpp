// The render helper as the window uses it: the real `direzezoz-render`,
// confined, over real files; pages that crash or hang it (test documents
// that ask it to, in this test build) and helpers that lie.
#include "render_helper/render_process.hpp"
#include "render_helper/page_renderer.hpp"

#include <gtest/gtest.h>
#include <QFile>
#include <QImage>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace velmora::render;
using namespace std::chrono_literals;

namespace {

fs::path corpusFolder() {
  if (const char* set = std::getenv("VELMORA_CORPUS"); set != nullptr && *set != '\0') return set;
  return fs::path(VELMORA_SOURCE_DIR) / ".." / "shared" / "corpus";
}

QByteArray readFile(const fs::path& path) {
  QFile file(QString::fromStdString(path.string()));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file of `pages` pages, each saying its number in a font it does not
// embed, with `subject` in its information dictionary.
QByteArray pagesPdf(int pages, const std::string& subject) {
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push_back("<< /Subject (" + subject + ") >>");
  for (int i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " +
                      std::to_string(6 + 2 * i) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    const std::string content = "BT /F1 40 Tf 20 30 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::string offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
    offsets += line;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n" + offsets;
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return QByteArray(pdf.data(), static_cast<qsizetype>(pdf.size()));
}

RenderProcessOptions options(fs::path executable = VELMORA_RENDER_HELPER) {
  RenderProcessOptions chosen;
  chosen.executable = std::move(executable);
  chosen.grace = 300ms;
  return chosen;
}

std::unique_ptr<RenderProcess> opened(const QByteArray& bytes,
                                      RenderProcessOptions chosen = options()) {
  auto opening = RenderProcess::open(SealedDocument::of(bytes), {}, std::move(chosen));
  if (auto* process = std::get_if<std::unique_ptr<RenderProcess>>(&opening)) {
    return std::move(*process);
  }
  ADD_FAILURE() << "the helper did not open the document: "
                << static_cast<int>(std::get<OpenFailure>(opening));
  return nullptr;
}

bool mostlyWhite(const QImage& image) { return image.pixel(1, 1) == qRgb(255, 255, 255); }

// Rows drawn dark somewhere: a page with its text on it, not a blank one.
bool hasInk(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) < 100) return true;
    }
  }
  return false;
}

}  // namespace

// Every real file of the corpus: the confined helper draws what Poppler
// draws unconfined, pixel for pixel, so confinement keeps every font and
// resource a page needs (files that embed no fonts among them).
TEST(RenderProcess, ConfinedHelperDrawsRealFilesAsPopplerDoes) {
  std::vector<fs::path> files;
  for (const char* folder : {"to-sign", "signed", "attacks"}) {
    if (!fs::is_directory(corpusFolder() / folder)) continue;
    for (const auto& entry : fs::directory_iterator(corpusFolder() / folder)) {
      if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    }
  }
  if (files.empty()) GTEST_SKIP() << "no corpus beside the clone";
  std::sort(files.begin(), files.end());
  int compared = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const QByteArray bytes = readFile(file);
    PageRenderer::routeMessages([](const QString&) {});
    const PageRenderer local(bytes, QString());
    auto opening = RenderProcess::open(SealedDocument::of(bytes), {}, options());
    if (local.opened().status != OpenStatus::opened) {
      ASSERT_TRUE(std::holds_alternative<OpenFailure>(opening));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<RenderProcess>>(opening))
        << static_cast<int>(std::get<OpenFailure>(opening));
    auto& process = std::get<std::unique_ptr<RenderProcess>>(opening);
    ASSERT_EQ(process->pages().size(), local.opened().pages.size());
    EXPECT_TRUE(process->sandbox().seccomp);
    EXPECT_TRUE(process->sandbox().noNewPrivileges);
    const PageSize first = local.opened().pages[0];
    const QSize size(240, std::max(1, static_cast<int>(240 * first.height / first.width)));
    const PageImage expected = local.render({0, static_cast<std::uint32_t>(size.width()),
                                             static_cast<std::uint32_t>(size.height()), 20000});
    const QImage image = process->render(0, size, 20s);
    ASSERT_EQ(image.isNull(), !expected.drawn);
    if (!expected.drawn) continue;
    QImage want(expected.pixels.data(), size.width(), size.height(), size.width() * 4,
                QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), want.copy());
    ++compared;
  }
  EXPECT_GT(compared, 20);
}

// A page that crashes the helper is one page that cannot be drawn: the next
// page comes from a new helper, over the same bytes; a helper killed from
// outside between pages is replaced the same way.
TEST(RenderProcess, ACrashedOrKilledHelperCostsOnePage) {
  auto process = opened(pagesPdf(3, "velmora-render-test: crash on page 2"));
  ASSERT_TRUE(process);
  const QSize size(200, 100);
  const QImage first = process->render(0, size, 5s);
  ASSERT_FALSE(first.isNull());
  EXPECT_TRUE(hasInk(first));
  const pid_t before = process->pid();
  EXPECT_TRUE(process->render(1, size, 5s).isNull());
  EXPECT_EQ(process->pid(), 0);  // the crashed one is gone and reaped
  const QImage third = process->render(2, size, 5s);
  ASSERT_FALSE(third.isNull());
  EXPECT_TRUE(hasInk(third));
  EXPECT_NE(process->pid(), before);
  EXPECT_EQ(process->starts(), 2);

  ASSERT_EQ(::kill(process->pid(), SIGKILL), 0);
  ::usleep(100'000);
  EXPECT_FALSE(process->render(0, size, 5s).isNull());
  EXPECT_EQ(process->starts(), 3);
}

// A page that never ends: the helper is killed past the page's budget, the
// page counts as not drawn, and the next page is drawn by a new helper.
TEST(RenderProcess, AHungHelperIsKilledAndReplaced) {
  auto process = opened(pagesPdf(3, "velmora-render-test: hang on page 1"));
  ASSERT_TRUE(process);
  const QSize size(200, 100);
  const pid_t hung = process->pid();
  EXPECT_TRUE(process->render(0, size, 200ms).isNull());
  EXPECT_EQ(::kill(hung, 0), -1);  // killed and reaped, not left behind
  const QImage next = process->render(1, size, 5s);
  ASSERT_FALSE(next.isNull());
  EXPECT_TRUE(mostlyWhite(next));
  EXPECT_TRUE(hasInk(next));
}

// A document whose every helper dies is not tried for ever.
TEST(RenderProcess, ABadPageIsNotAskedAgainAndDyingHelpersStopBeingReplaced) {
  RenderProcessOptions chosen = options();
  chosen.maxStarts = 3;
  auto process = opened(pagesPdf(3, "velmora-render-test: crash on page 1"), chosen);
  ASSERT_TRUE(process);
  const QSize size(200, 100);
  // However often the viewer asks for it again (each zoom does), the page
  // that crashed a helper costs one helper.
  for (int attempt = 0; attempt < 6; ++attempt) EXPECT_TRUE(process->render(0, size, 5s).isNull());
  EXPECT_EQ(process->starts(), 1);
  EXPECT_FALSE(process->render(1, size, 5s).isNull());
  EXPECT_EQ(process->starts(), 2);
  // Helpers that die for other reasons are replaced, up to the document's limit.
  ASSERT_EQ(::kill(process->pid(), SIGKILL), 0);
  ::usleep(100'000);
  EXPECT_FALSE(process->render(2, size, 5s).isNull());
  EXPECT_EQ(process->starts(), 3);
  ASSERT_EQ(::kill(process->pid(), SIGKILL), 0);
  ::usleep(100'000);
  EXPECT_TRUE(process->render(2, size, 5s).isNull());
  EXPECT_EQ(process->starts(), 3);
  EXPECT_EQ(process->pid(), 0);
}

// The helper holds nothing of the window's: not a descriptor the window
// left open without close-on-exec (a token's socket would be one), not the
// window's environment beyond the fonts' and the sanitizers' settings.
TEST(RenderProcess, TheHelperInheritsNoDescriptorAndNoSecretOfTheWindow) {
  const int leaked = ::open("/etc/hostname", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 0);
  ::setenv("VELMORA_TEST_SECRET", "pin 1234", 1);
  ::setenv("SOFTHSM2_CONF", "/tmp/not-for-the-helper.conf", 1);
  std::vector<std::string> lines;
  RenderProcessOptions chosen = options();
  chosen.log = [&](const std::string& line) { lines.push_back(line); };
  auto process = opened(pagesPdf(1, "velmora-render-test: describe"), chosen);
  ::close(leaked);
  ::unsetenv("VELMORA_TEST_SECRET");
  ::unsetenv("SOFTHSM2_CONF");
  ASSERT_TRUE(process);
  std::string descriptors;
  std::string environment;
  for (const std::string& line : lines) {
    if (line.starts_with("descriptors:")) descriptors = line;
    if (line.starts_with("environment:")) environment = line;
  }
  // The channel, and standard output and error sent nowhere.
  EXPECT_EQ(descriptors, "descriptors: 0 1 2");
  ASSERT_FALSE(environment.empty());
  EXPECT_EQ(environment.find("VELMORA_TEST_SECRET"), std::string::npos) << environment;
  EXPECT_EQ(environment.find("SOFTHSM2_CONF"), std::string::npos) << environment;
  EXPECT_EQ(environment.find(" PATH"), std::string::npos) << environment;
}

// Helpers that lie, written as small programs that speak the protocol
// wrongly: the window refuses each without trusting a length or a size, and
// a lie at a page costs that page.
TEST(RenderProcess, AHelperThatBreaksTheProtocolIsRefused) {
  const fs::path folder =
      fs::temp_directory_path() / ("velmora-fake-helpers-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Frames as the protocol writes them, in Python: kind, 0, length, payload.
  const std::string prelude =
      "#!/usr/bin/python3\n"
      "import struct, sys, os, time\n"
      "def frame(kind, payload): os.write(1, struct.pack('<IIQ', kind, 0, len(payload)) + "
      "payload)\n"
      "def hello(version=" +
      std::to_string(kProtocolVersion) +
      ", seccomp=1): frame(1, struct.pack('<IIII', version, 1, seccomp, 0) + struct.pack('<I', "
      "0))\n"
      "def read(): h = os.read(0, 16); k, _, n = struct.unpack('<IIQ', h); return k, os.read(0, n) "
      "if n else b''\n"
      "def opened(pages): frame(2, struct.pack('<II', 0, len(pages)) + b''.join(struct.pack('<dd', "
      "w, h) for w, h in pages))\n"
      "def word(text, x=10.0, y=10.0, w=30.0, h=12.0, flags=0): return struct.pack('<ddddI', x, "
      "y, w, h, flags) + struct.pack('<I', len(text)) + text\n"
      "def text(words, status=1, count=None): frame(5, struct.pack('<II', status, len(words) if "
      "count is None else count) + b''.join(words))\n"
      "os.dup2(0, 1)\n";
  struct Case {
    const char* name;
    std::string body;
    bool opens;             // the lie comes at the page, not at the opening
    bool asksText = false;  // the page's text is asked for, not its image
  };
  std::vector<Case> cases = {
      {"silent", "time.sleep(60)\n", false},
      {"not confined", "hello(seccomp=0); read(); opened([(200.0, 100.0)]); time.sleep(60)\n",
       false},
      {"another version", "hello(7); time.sleep(60)\n", false},
      {"a frame of an exabyte",
       "frame(1, b''); os.write(1, struct.pack('<IIQ', 2, 0, 1 << 60)); time.sleep(60)\n", false},
      {"an unknown kind",
       "hello(); read(); os.write(1, struct.pack('<IIQ', 99, 0, 8) + bytes(8)); time.sleep(60)\n",
       false},
      {"pages of no size", "hello(); read(); opened([(float('nan'), 10.0)]); time.sleep(60)\n",
       false},
      {"opened with no page",
       "hello(); read(); frame(2, struct.pack('<II', 0, 0)); time.sleep(60)\n", false},
      {"a page of another size",
       "hello(); read(); opened([(200.0, 100.0)]); read();"
       " frame(3, struct.pack('<IIIII', 1, 10, 10, 6, 40) + bytes(400)); time.sleep(60)\n",
       true},
      {"pixels short of the size",
       "hello(); read(); opened([(200.0, 100.0)]); read();"
       " frame(3, struct.pack('<IIIII', 1, 20, 10, 6, 80) + bytes(100)); time.sleep(60)\n",
       true},
      {"a format of its own",
       "hello(); read(); opened([(200.0, 100.0)]); read();"
       " frame(3, struct.pack('<IIIII', 1, 20, 10, 77, 80) + bytes(800)); time.sleep(60)\n",
       true},
      {"no answer to a page", "hello(); read(); opened([(200.0, 100.0)]); read(); time.sleep(60)\n",
       true},
      {"log lines for ever",
       "hello(); read(); opened([(200.0, 100.0)]); read()\n"
       "while True: frame(4, struct.pack('<I', 3) + b'bad')\n",
       true},
  };
  // Replies to a page's text: each is refused whole and ends its helper.
  const std::string page = "hello(); read(); opened([(200.0, 100.0)]); read(); ";
  const std::string wait = "; time.sleep(60)\n";
  const std::vector<std::pair<const char*, std::string>> texts = {
      {"more words than any page", "text([], count=65537)"},
      {"more words than the frame holds", "text([word(b'a')], count=1000)"},
      {"a box of no number", "text([word(b'a', x=float('nan'))])"},
      {"a box at infinity", "text([word(b'a', y=float('inf'))])"},
      {"a box far off the page", "text([word(b'a', x=1e300)])"},
      {"a box of negative width", "text([word(b'a', w=-5.0)])"},
      {"a stray byte", "text([word(b'ok'), word(b'\\xff')])"},
      {"an overlong letter", "text([word(b'\\xc0\\xaf')])"},
      {"a surrogate", "text([word(b'\\xed\\xa0\\x80')])"},
      {"a letter past Unicode", "text([word(b'\\xf4\\x90\\x80\\x80')])"},
      {"a letter cut short", "text([word(b'\\xe2\\x82')])"},
      {"a control character", "text([word(b'a\\x00b')])"},
      {"an empty word", "text([word(b'')])"},
      {"flags of its own", "text([word(b'a', flags=1 << 5)])"},
      {"an unread page with words", "text([word(b'a')], status=0)"},
      {"a status of its own", "text([], status=9)"},
      {"a word longer than its frame",
       "frame(5, struct.pack('<II', 1, 1) + struct.pack('<ddddII', 1, 1, 1, 1, 0, 1000) + b'x')"},
      {"bytes after the last word", "frame(5, struct.pack('<II', 1, 0) + b'extra')"},
      {"more text than a page holds", "text([word(b'a' * 600000), word(b'b' * 600000)])"},
      {"a frame longer than any page text", "os.write(1, struct.pack('<IIQ', 5, 0, 1 << 40))"},
      {"an image for the text", "frame(3, struct.pack('<IIIII', 0, 0, 0, 6, 0))"},
  };
  for (const auto& [name, reply] : texts) cases.push_back({name, page + reply + wait, true, true});
  for (const Case& lie : cases) {
    SCOPED_TRACE(lie.name);
    const fs::path program = folder / "helper.py";
    fs::remove(program);
    std::ofstream(program) << prelude << lie.body;
    fs::permissions(program, fs::perms::owner_all);
    RenderProcessOptions chosen = options(program);
    chosen.openBudget = 2s;
    auto opening = RenderProcess::open(SealedDocument::of(pagesPdf(1, "")), {}, chosen);
    if (!lie.opens) {
      ASSERT_TRUE(std::holds_alternative<OpenFailure>(opening));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<RenderProcess>>(opening));
    auto& process = std::get<std::unique_ptr<RenderProcess>>(opening);
    const pid_t liar = process->pid();
    if (lie.asksText) {
      EXPECT_EQ(process->text(0, 300ms).status, TextStatus::unread);
    } else {
      EXPECT_TRUE(process->render(0, QSize(20, 10), 300ms).isNull());
    }
    EXPECT_EQ(process->pid(), 0);
    EXPECT_EQ(::kill(liar, 0), -1);
  }
  // The same helper telling the truth: its words arrive as sent, and it
  // stays for the next page.
  {
    const fs::path program = folder / "helper.py";
    fs::remove(program);
    std::ofstream(program) << prelude << page
                           << "text([word(b'caf\\xc3\\xa9', 1.5, 2.5, 30.0, 12.0, 3), "
                              "word(b'x', flags=2 << 8)]); time.sleep(60)\n";
    fs::permissions(program, fs::perms::owner_all);
    auto process = opened(pagesPdf(1, ""), options(program));
    ASSERT_TRUE(process);
    const PageText text = process->text(0, 2s);
    ASSERT_EQ(text.status, TextStatus::read);
    ASSERT_EQ(text.words.size(), 2u);
    EXPECT_EQ(text.words[0].text, "caf\xc3\xa9");
    EXPECT_EQ(text.words[0].x, 1.5);
    EXPECT_EQ(text.words[0].y, 2.5);
    EXPECT_TRUE(text.words[0].spaceAfter);
    EXPECT_TRUE(text.words[0].lineEnd);
    EXPECT_EQ(text.words[1].direction, WordDirection::rightToLeft);
    EXPECT_NE(process->pid(), 0);
  }
  fs::remove_all(folder);
}

namespace {

struct BoxedWord {
  std::string text;
  double xMin, yMin, xMax, yMax;
};

// pdftotext's words of one page, with their boxes in points from the top
// of the media box.
std::vector<BoxedWord> pdftotextWords(const fs::path& file, int page) {
  const std::string command = "pdftotext -bbox -f " + std::to_string(page) + " -l " +
                              std::to_string(page) + " '" + file.string() + "' - 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) ::pclose(pipe);
  std::vector<BoxedWord> words;
  for (std::size_t at = out.find("<word "); at != std::string::npos;
       at = out.find("<word ", at + 1)) {
    BoxedWord word{};
    if (std::sscanf(out.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">",
                    &word.xMin, &word.yMin, &word.xMax, &word.yMax) != 4) {
      continue;
    }
    const std::size_t open = out.find('>', at) + 1;
    word.text = out.substr(open, out.find("</word>", open) - open);
    // pdftotext writes its words as XML.
    for (const auto& [entity, plain] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
      for (std::size_t e = word.text.find(entity); e != std::string::npos;
           e = word.text.find(entity, e + plain.size())) {
        word.text.replace(e, entity.size(), plain);
      }
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace

// The confined helper reads the words pdftotext reads, in its order and
// where pdftotext puts them, on manuals and on pages turned by 90 and 270
// degrees (whose media box is their crop box, as pdftotext measures).
TEST(RenderProcess, TheHelperReadsPagesWordsWherePdftotextPutsThem) {
  const fs::path folder = corpusFolder() / "to-sign";
  struct Page {
    const char* file;
    int page;
  };
  const std::vector<Page> pages = {
      {"debian-libtasn1-doc-libtasn1.pdf", 1},     {"debian-libtasn1-doc-libtasn1.pdf", 12},
      {"debian-valgrind-valgrind_manual.pdf", 20}, {"dss-visualSignature-rotate90-rotated.pdf", 1},
      {"dss-visualSignature-test_270.pdf", 1},
  };
  if (!fs::exists(folder / pages[0].file)) GTEST_SKIP() << "no corpus beside the clone";
  for (const Page& page : pages) {
    SCOPED_TRACE(std::string(page.file) + " page " + std::to_string(page.page));
    auto process = opened(readFile(folder / page.file));
    ASSERT_TRUE(process);
    const PageText text = process->text(page.page - 1, 20s);
    ASSERT_EQ(text.status, TextStatus::read);
    const std::vector<BoxedWord> expected = pdftotextWords(folder / page.file, page.page);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(text.words.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(expected[i].text);
      const TextWord& word = text.words[i];
      EXPECT_EQ(word.text, expected[i].text);
      EXPECT_NEAR(word.x, expected[i].xMin, 1.0);
      EXPECT_NEAR(word.y, expected[i].yMin, 1.0);
      EXPECT_NEAR(word.x + word.width, expected[i].xMax, 1.0);
      EXPECT_NEAR(word.y + word.height, expected[i].yMax, 1.0);
    }
    // Lines end somewhere, and the last word ends one.
    EXPECT_TRUE(text.words.back().lineEnd);
  }
}

// A page whose text crashes or hangs the helper costs that page's text: the
// next page's words come from a new helper.
TEST(RenderProcess, APageWhoseTextCrashesOrHangsTheHelperCostsThatPage) {
  for (const std::string trigger : {"crash", "hang"}) {
    SCOPED_TRACE(trigger);
    auto process = opened(pagesPdf(3, "velmora-render-test: " + trigger + " on page 2"));
    ASSERT_TRUE(process);
    const PageText first = process->text(0, 5s);
    ASSERT_EQ(first.status, TextStatus::read);
    ASSERT_EQ(first.words.size(), 2u);
    EXPECT_EQ(first.words[0].text, "Page");
    EXPECT_EQ(first.words[1].text, "1");
    const pid_t before = process->pid();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(process->text(1, 300ms).status, TextStatus::unread);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(process->pid(), 0);
    EXPECT_EQ(::kill(before, 0), -1);
    const PageText third = process->text(2, 5s);
    ASSERT_EQ(third.status, TextStatus::read);
    ASSERT_EQ(third.words.size(), 2u);
    EXPECT_EQ(third.words[1].text, "3");
    EXPECT_EQ(process->starts(), 2);
  }
}

// Once confined, the real helper cannot write a file, connect a socket, load
// a library (the token's PKCS#11 module among them), read what is not fonts
// or start a program: it tries each and says how each ended.
TEST(RenderProcess, TheConfinedHelperCannotWriteConnectOrLoadTheTokenModule) {
  const fs::path folder =
      fs::temp_directory_path() / ("velmora-confined-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "existing") << "x";
  std::ofstream(folder / "secret") << "token data";
  // A port that takes connections, so only the confinement can refuse one.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  // The token's module as the window loads it (SoftHSM's, or p11-kit's proxy
  // to every configured one): a library the helper has not loaded itself.
  std::string module = "/usr/lib/softhsm/libsofthsm2.so";
  if (!fs::exists(module)) module = "/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so";
  if (!fs::exists(module)) GTEST_SKIP() << "no PKCS#11 module on this machine";

  const std::string command = std::string(VELMORA_RENDER_HELPER) +
                              " --check-sandbox --write-into " + folder.string() + " --connect " +
                              port + " --load " + module + " --read " +
                              (folder / "secret").string() + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) report += buffer;
  const int status = ::pclose(pipe);
  ::close(listener);
  SCOPED_TRACE(report);
  EXPECT_NE(report.find("seccomp 1"), std::string::npos);
  EXPECT_NE(report.find("no-new-privileges 1"), std::string::npos);
  // Without Landlock in the kernel only what is read stays open: every other
  // attempt is refused by seccomp all the same.
  const bool landlock = report.find("landlock 0") == std::string::npos;
  const std::vector<std::string> attempts = {
      "create and write", "for writing",           "over TCP",     "unix socket",
      "load " + module,   "map memory executable", "run /bin/true"};
  for (const std::string& attempt : attempts) {
    const auto line = report.find(attempt);
    ASSERT_NE(line, std::string::npos) << attempt;
    EXPECT_EQ(report.substr(line, report.find('\n', line) - line).find("ALLOWED"),
              std::string::npos)
        << attempt;
  }
  if (landlock) {
    EXPECT_EQ(report.find("ALLOWED"), std::string::npos);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Nothing was written where it tried.
  EXPECT_EQ(readFile(folder / "existing"), QByteArray("x"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 2u);
  fs::remove_all(folder);
}
