#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "tests/platform/ui/UITestSupport.h"

namespace {

// Lets the window system answer until condition holds or a generous
// limit passes (a guard against a hung display, not a measure of speed).
template <class Condition>
bool WaitFor(Condition condition) {
  QDeadlineTimer limit(10000);
  while (!condition() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return condition();
}

}  // namespace

// Under a real display server (the test script runs this under xvfb) the
// window is mapped, drawn and closed by the window system.
TEST(RealWindow, AFormIsShownOnTheDisplayAndCloses) {
  TestApplication();
  TForm form;
  form.SetCaption(u"روزنگار");
  form.SetClientSize(240, 80);
  form.SetPosition(poScreenCenter);
  auto* layout = new QVBoxLayout(&form);
  auto* label = new TLabel(&form);
  label->SetCaption(u"تقویم");
  layout->addWidget(label);
  bool closed = false;
  form.OnClose = [&](TForm&, TCloseAction&) { closed = true; };
  form.Show();
  ASSERT_NE(form.windowHandle(), nullptr);
  EXPECT_TRUE(WaitFor([&] { return form.windowHandle()->isExposed(); })) << QGuiApplication::platformName().toStdString();
  EXPECT_EQ(form.windowHandle()->title(), QString::fromUtf8("روزنگار"));
  form.Close();
  EXPECT_TRUE(WaitFor([&] { return !form.isVisible(); }));
  EXPECT_TRUE(closed);
}
