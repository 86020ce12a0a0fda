// The main button on the offscreen platform, drawn with the real theme.
#include "tessel_ui/buttons/button_main.hpp"
#include "tessel_ui_theme/theme/app_theme_factory.hpp"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTest>

#include <chrono>

namespace velmora::tessel {
namespace {

using namespace std::chrono_literals;

// Samples 6 pixels from the left at half height, where the background shows rather than the
// centred label or ring.
QColor colorAtEdge(QWidget& widget) {
  const QImage image = widget.grab().toImage();
  return image.pixelColor(6, image.height() / 2);
}

class ButtonMainTest : public ::testing::Test {
 protected:
  void SetUp() override { AppThemeFactory::light().applyTo(*qApp); }
  const AppColorScheme colors_ = AppColorScheme::corvaneLight();
};

TEST_F(ButtonMainTest, LookAndWidth) {
  ButtonMain enabled("Sign", ButtonMain::PlainCallback([] {}));
  // The empty braces make a callback holding std::monostate, which is what disables the button.
  ButtonMain disabled("Sign", {});
  std::unique_ptr<ButtonMain> second(
      ButtonMain::second("Cancel", ButtonMain::PlainCallback([] {}), 250));
  for (QWidget* w : {static_cast<QWidget*>(&enabled), static_cast<QWidget*>(&disabled),
                     static_cast<QWidget*>(second.get())}) {
    w->show();
  }
  EXPECT_FALSE(disabled.isEnabled());
  EXPECT_EQ(colorAtEdge(enabled), colors_.primary);
  EXPECT_EQ(colorAtEdge(disabled), colors_.onSecondary);
  EXPECT_EQ(colorAtEdge(*second), colors_.secondary);
  EXPECT_GE(enabled.width(), 180);
  EXPECT_EQ(second->width(), 250);
  EXPECT_GE(enabled.height(), 46);
}

TEST_F(ButtonMainTest, AsyncCallbackShowsTheRingForItsLengthAndIgnoresPresses) {
  int calls = 0;
  bool finished = false;
  ButtonMain button("Sign", ButtonMain::AsyncCallback([&]() -> QCoro::Task<void> {
                      ++calls;
                      co_await QCoro::sleepFor(300ms);
                      finished = true;
                    }));
  button.show();
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(&button, Qt::LeftButton);
  // The click runs the callback up to its first suspension before it returns, so the busy state
  // can be checked without waiting.
  EXPECT_TRUE(button.busy());
  EXPECT_TRUE(button.text().isEmpty()) << "the ring takes the label's place";
  EXPECT_EQ(colorAtEdge(button), colors_.onSecondary) << "disabled while busy";
  // One press comes as a mouse event and one through click(); neither may start the callback
  // again, so the count stays at 1.
  QTest::mouseClick(&button, Qt::LeftButton);
  button.click();
  EXPECT_EQ(calls, 1);
  // The callback writes to this test's locals, so it must have ended before they go out of scope.
  // The wait also runs the event loop that the sleep needs.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !button.busy(); }, 5000));
  EXPECT_TRUE(finished);
  EXPECT_GE(clock.elapsed(), 250);  // the timer may fire a little early
  EXPECT_EQ(button.text(), "Sign");
  EXPECT_TRUE(button.isEnabled());
}

TEST_F(ButtonMainTest, FailingCallbackIsPrintedNotRaised) {
  // The throw comes after a suspension, so it reaches the button through its co_await and not from
  // the call itself.
  ButtonMain button("Sign", ButtonMain::AsyncCallback([]() -> QCoro::Task<void> {
                      co_await QCoro::sleepFor(10ms);
                      throw std::runtime_error("token removed");
                    }));
  button.show();
  ::testing::internal::CaptureStderr();
  // Output is captured from before the click until the button is idle, so the logged failure falls
  // within it.
  button.click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !button.busy(); }, 5000));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("token removed"), std::string::npos);
  // A failure has to end the busy state just as success does, or the button could not be pressed
  // again.
  EXPECT_TRUE(button.isEnabled());
}

}  // namespace
}  // namespace velmora::tessel
