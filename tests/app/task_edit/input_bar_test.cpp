// The tasks tab's input bar: "@ai " sends to the assistant, anything else becomes a title, the
// title limit holds outside AI mode, and busy holds back only the send button.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "app/ui/spinner.h"
#include "app/widgets/smart_task_input_bar.h"

namespace vostrel::app::input_bar_test {

struct BarCase {
  const char* name;
  const char* typed;
  bool withAi;
  bool ai;               // AI mode while typed
  const char* created;   // the title handed to onSubmit, or null
  const char* sent;      // the text handed to onAiSend, or null
};

class SmartInputBar : public ::testing::TestWithParam<BarCase> {};

TEST_P(SmartInputBar, HandsTheTextToTheRightOwner) {
  const BarCase& c = GetParam();
  std::vector<std::string> created, sent;
  SmartTaskInputBarOptions o;
  o.onSubmit = [&](const std::string& t) { created.push_back(t); };
  // Without an assistant the callback stays unset, and then "@ai 明天开会" is an ordinary title that
  // keeps its prefix.
  if (c.withAi) o.onAiSend = [&](const std::string& t, const std::vector<Segment>& segs) {
    EXPECT_TRUE(segs.empty());
    sent.push_back(t);
  };
  o.titleLimit = [] { return std::optional<int>(25); };
  SmartTaskInputBar bar(o);
  bar.field()->setText(QString::fromUtf8(c.typed));
  // The mode has to be read before Return is pressed, since sending empties the field and ends AI
  // mode.
  EXPECT_EQ(bar.aiMode(), c.ai);
  QTest::keyClick(bar.field(), Qt::Key_Return);
  // A null in the case means that the callback must not run at all, so each case also proves that
  // the text did not go to the other owner. "PrefixAlone" expects "" and not null: one send with
  // an empty text.
  EXPECT_EQ(created, c.created ? std::vector<std::string>{c.created} : std::vector<std::string>{});
  EXPECT_EQ(sent, c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
  EXPECT_TRUE(bar.field()->text().isEmpty());
  EXPECT_FALSE(bar.aiMode());
}

// The prefix is exact: small letters and a blank after it. Blanks before it are skipped, so "
// @ai 明天开会" sends "明天开会", while "@AI 明天开会" and "@ai明天开会" become titles unchanged. A plain title
// loses its outer blanks: "  写周报 " gives "写周报".
INSTANTIATE_TEST_SUITE_P(
    Cases, SmartInputBar,
    ::testing::Values(BarCase{"AiPrefix", "@ai 明天开会", true, true, nullptr, "明天开会"},
                      BarCase{"LeadingBlanks", "   @ai 明天开会", true, true, nullptr, "明天开会"},
                      BarCase{"UpperCase", "@AI 明天开会", true, false, "@AI 明天开会", nullptr},
                      BarCase{"NoBlank", "@ai明天开会", true, false, "@ai明天开会", nullptr},
                      BarCase{"PrefixAlone", "@ai ", true, true, nullptr, ""},
                      BarCase{"WithoutAssistant", "@ai 明天开会", false, false, "@ai 明天开会", nullptr},
                      BarCase{"PlainTitle", "  写周报 ", true, false, "写周报", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SmartInputBarLimit, OneOverTheLimitIsRefusedOutsideAiModeOnly) {
  std::vector<std::string> created, sent;
  SmartTaskInputBarOptions o;
  o.onSubmit = [&](const std::string& t) { created.push_back(t); };
  o.onAiSend = [&](const std::string& t, const std::vector<Segment>&) { sent.push_back(t); };
  o.titleLimit = [] { return std::optional<int>(25); };
  SmartTaskInputBar bar(o);
  // 26 characters against a limit of 25, the smallest text that is too long.
  const QString long26 = QString(26, QChar(u'字'));
  bar.field()->setText(long26);
  EXPECT_TRUE(bar.overTitleLimit());
  EXPECT_FALSE(bar.canSubmit());
  // The refused text must stay in the field so that the user can shorten it.
  QTest::keyClick(bar.field(), Qt::Key_Return);
  EXPECT_TRUE(created.empty());
  EXPECT_EQ(bar.field()->text(), long26);

  // With the prefix the field holds 30 characters, and still nothing is over the limit, because
  // the limit is for titles and this text goes to the assistant.
  bar.field()->setText("@ai " + long26);
  EXPECT_FALSE(bar.overTitleLimit());
  QTest::keyClick(bar.field(), Qt::Key_Return);
  EXPECT_EQ(sent.size(), 1u);
}

TEST(SmartInputBarLimit, BusyHoldsBackTheButtonButNotTheSendKey) {
  std::vector<std::string> created;
  SmartTaskInputBarOptions o;
  o.onSubmit = [&](const std::string& t) { created.push_back(t); };
  SmartTaskInputBar bar(o);
  EXPECT_EQ(bar.field()->placeholderText(), "快速创建任务...");
  bar.setBusy(true);
  bar.field()->setText("任务一");
  // There is text and no limit is set, so busy alone is what makes this false.
  EXPECT_FALSE(bar.canSubmit());
  bar.sendButton()->click();
  EXPECT_TRUE(created.empty());
  // The bar is still busy and the text survived the click. Return hands it over all the same,
  // which shows that canSubmit() guards the button and not the key.
  QTest::keyClick(bar.field(), Qt::Key_Return);
  EXPECT_EQ(created, (std::vector<std::string>{"任务一"}));
  bar.setBusy(false);
  bar.field()->setText("任务二");
  bar.sendButton()->click();
  // Two in all: the one sent with the key while busy and the one sent with the button afterwards.
  EXPECT_EQ(created.size(), 2u);
}

// While busy the send button turns the shared spinner in place of its arrow, and the arrow comes back.
TEST(SmartInputBarLimit, BusyTurnsTheSpinnerInTheSendButton) {
  SmartTaskInputBar bar(SmartTaskInputBarOptions{});
  bar.setBusy(true);
  auto* spinner = bar.sendButton()->findChild<BusySpinner*>();
  ASSERT_NE(spinner, nullptr);
  // The bar is never shown in this test, so isVisible() would be false whatever happens.
  // isVisibleTo asks whether the spinner would show if the bar did.
  EXPECT_TRUE(spinner->isVisibleTo(&bar));
  EXPECT_TRUE(bar.sendButton()->text().isEmpty()) << bar.sendButton()->text().toStdString();
  bar.setBusy(false);
  EXPECT_FALSE(spinner->isVisibleTo(&bar));
  EXPECT_EQ(bar.sendButton()->text(), "↑");
}

}  // namespace vostrel::app::input_bar_test
