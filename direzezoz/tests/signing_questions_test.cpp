// The questions a signing asks, offscreen: the PIN dialog (Sign only with a
// PIN, the attempts the token tells of, a title that fits), the list a batch
// from outside shows before the PIN, and Enter on a focused button.

#include "app/enter_activates_buttons.hpp"
#include "pin_prompt.hpp"
#include "state/app_context.hpp"
#include "views/batch/batch_confirmation_dialog.hpp"
#include "views/token/pin_dialog.hpp"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::direzezoz {
namespace {

QString labelText(const QWidget& dialog, const char* name) {
  const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
  return label != nullptr ? label->text() : QString();
}

class SigningQuestionsTest : public ::testing::Test {
 protected:
  AppContext context_;
};

TEST_F(SigningQuestionsTest, PinDialogSignsOnlyWithAPinAndSaysWhatTheTokenTells) {
  struct Case {
    const char* what;
    win32::PinRequest request;
    QString attempts;  // the line on the attempts, empty when there is none
    bool wrongLine;
  };
  const Case cases[] = {
      {"nothing known", {"Velmora Demo Token", std::nullopt, false, false}, QString(), false},
      {"a count", {"Velmora Demo Token", 3, false, false}, "Attempts left: 3", false},
      {"the last try",
       {"Velmora Demo Token", 1, true, false},
       "Last try: a wrong PIN now locks the token.",
       true},
      {"few, without a count",
       {"Velmora Demo Token", std::nullopt, true, true},
       "Few attempts left: a wrong PIN was given before.",
       true},
      // A count says more than the flag: the count is shown.
      {"a count and the flag", {"Velmora Demo Token", 2, false, true}, "Attempts left: 2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PinDialog dialog(c.request, nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(labelText(dialog, "pin_attempts"), c.attempts);
    EXPECT_EQ(!labelText(dialog, "pin_wrong").isEmpty(), c.wrongLine);
    EXPECT_TRUE(labelText(dialog, "pin_question").contains("Velmora Demo Token"));
    // The title is not cut: the dialog is wider than its title's words.
    EXPECT_GT(dialog.width(), dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 100);
    QPushButton* sign = dialog.signButton();
    ASSERT_NE(sign, nullptr);
    EXPECT_FALSE(sign->isEnabled()) << "Sign with an empty PIN";
    EXPECT_FALSE(dialog.field()->accessibleName().isEmpty());
    EXPECT_EQ(sign->accessibleName(), QStringLiteral("Sign"));
    // Enter in the empty field does not send an empty PIN either.
    QTest::keyClick(dialog.field(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    QTest::keyClicks(dialog.field(), "1234");
    EXPECT_TRUE(sign->isEnabled());
    QTest::keyClick(dialog.field(), Qt::Key_Backspace);
    EXPECT_TRUE(sign->isEnabled());
    dialog.field()->clear();
    EXPECT_FALSE(sign->isEnabled()) << "a PIN typed and wiped again";
    QTest::keyClicks(dialog.field(), "123456");
    QTest::keyClick(dialog.field(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.takePin().value(), "123456");
  }
}

TEST_F(SigningQuestionsTest, BatchConfirmationListsTheFilesAndTheFolder) {
  const QStringList files{QStringLiteral("/home/ana/in/contract.pdf"),
                          QStringLiteral("/home/ana/in/annex <b>2<b>.pdf")};
  BatchConfirmationDialog dialog(files, QStringLiteral("/home/ana/out"));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_EQ(dialog.fileList()->count(), 2);
  EXPECT_EQ(dialog.fileList()->item(0)->text(), QStringLiteral("contract.pdf"));
  EXPECT_EQ(dialog.fileList()->item(1)->text(), QStringLiteral("annex <b>2<b>.pdf"));
  EXPECT_EQ(dialog.fileList()->item(1)->toolTip(), files[1]);
  EXPECT_EQ(labelText(dialog, "batch_confirmation_folder"),
            QStringLiteral("The signed copies go to: /home/ana/out"));
  EXPECT_EQ(labelText(dialog, "batch_confirmation_heading"), QStringLiteral("Files to sign: 2"));
  EXPECT_FALSE(dialog.windowTitle().isEmpty());
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->accessibleName().isEmpty()) << button->text().toStdString();
  }
  EXPECT_FALSE(dialog.fileList()->accessibleName().isEmpty());
  // Cancel is the answer of Escape: nothing is signed.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(SigningQuestionsTest, EnterPressesTheFocusedButtonAsSpaceDoes) {
  QWidget window;
  installEnterActivatesButtons(&window);
  auto* layout = new QVBoxLayout(&window);
  auto* push = new QPushButton(QStringLiteral("Sign"));
  auto* tool = new QToolButton;
  tool->setText(QStringLiteral("Close"));
  tool->setFocusPolicy(Qt::StrongFocus);
  auto* check = new QCheckBox(QStringLiteral("Offline"));
  for (QWidget* control :
       {static_cast<QWidget*>(push), static_cast<QWidget*>(tool), static_cast<QWidget*>(check)}) {
    layout->addWidget(control);
  }
  int pushes = 0;
  int tools = 0;
  QObject::connect(push, &QPushButton::clicked, [&] { ++pushes; });
  QObject::connect(tool, &QToolButton::clicked, [&] { ++tools; });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  push->setFocus();
  QTest::keyClick(push, Qt::Key_Space);
  EXPECT_EQ(pushes, 1);
  QTest::keyClick(push, Qt::Key_Return);
  EXPECT_EQ(pushes, 2) << "Enter on a focused Sign does nothing";
  QTest::keyClick(push, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(pushes, 3);
  // Ctrl+Enter is a shortcut of its own, not a press.
  QTest::keyClick(push, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(pushes, 3);
  push->setEnabled(false);
  QTest::keyClick(push, Qt::Key_Return);
  EXPECT_EQ(pushes, 3);

  tool->setFocus();
  QTest::keyClick(tool, Qt::Key_Return);
  EXPECT_EQ(tools, 1);
  // A check box keeps Space for its state.
  check->setFocus();
  QTest::keyClick(check, Qt::Key_Return);
  EXPECT_FALSE(check->isChecked());

  // In a dialog Enter keeps its own meaning: its focused push button once.
  QDialog dialog(&window);
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  int oks = 0;
  QObject::connect(ok, &QPushButton::clicked, [&] { ++oks; });
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ok->setFocus();
  QTest::keyClick(ok, Qt::Key_Return);
  EXPECT_EQ(oks, 1);
}

}  // namespace
}  // namespace velmora::direzezoz
