// The virtual message column: what exists as widgets, where the view stays when messages come
// and go, and bubbles that keep their state or change their height.
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/screens/ai/long_message_text.h"
#include "app/screens/ai/message_list.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"

namespace vostrel::app {
namespace {

ChatMessage plain(int i, int lines = 1) {
  ChatMessage m;
  m.id = "m" + std::to_string(i);
  m.role = i % 2 ? "assistant" : "user";
  QStringList text;
  for (int k = 0; k < lines; ++k) text << QString("第 %1 条消息的第 %2 行").arg(i).arg(k);
  m.content = text.join('\n').toStdString();
  m.createdAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0)).addSecs(i * 60);
  return m;
}

ChatMessage batch(int i) {
  ChatMessage m = plain(i);
  m.role = "assistant";
  for (const char* t : {"订机票", "订酒店"}) {
    ChatAction a;
    a.type = "create_task";
    a.paramsText = nlohmann::json{{"title", t}}.dump();
    m.actions.push_back(a);
  }
  return m;
}

class MessageColumn : public ::testing::Test {
 protected:
  void SetUp() override {
    list.resize(480, 600);
    list.show();
  }
  void sync() {
    std::vector<ChatMessageList::Row> rows;
    for (const ChatMessage& m : messages) {
      const CardPlan plan = planCards(m);
      rows.push_back({m.id, m.toJson().dump(), plan.kind != CardKind::none && !plan.flags.disabled,
                      estimateBubbleHeight(m, 480)});
    }
    list.setRows(std::move(rows), [this](int i) {
      ChatMessageBubble::Inputs in;
      in.message = messages[i];
      return in;
    });
    QApplication::processEvents();
  }
  void fill(int n) {
    for (int i = 0; i < n; ++i) messages.push_back(plain(i, 1 + i % 4));
    sync();
  }
  QScrollBar* bar() { return list.verticalScrollBar(); }
  // The bubble under a point of the view.
  ChatMessageBubble* at(QPoint p) {
    for (QWidget* w = list.viewport()->childAt(p); w; w = w->parentWidget()) {
      if (auto* b = qobject_cast<ChatMessageBubble*>(w)) return b;
    }
    return nullptr;
  }
  std::string idOf(ChatMessageBubble* b) { return b ? b->inputs().message.id : std::string(); }
  int shownBubbles() {
    int n = 0;
    for (auto* b : list.viewport()->findChildren<ChatMessageBubble*>(Qt::FindDirectChildrenOnly)) n += b->isVisible();
    return n;
  }

  ChatMessageList list;
  std::vector<ChatMessage> messages;
};

TEST_F(MessageColumn, ThreeHundredMessagesBuildOnlyWhatTheViewShowsAndStandAtTheEnd) {
  fill(300);
  bar()->setValue(bar()->maximum());
  QApplication::processEvents();
  EXPECT_GT(bar()->maximum(), 10 * bar()->pageStep());
  EXPECT_LE(list.widgetCount(), 20);
  EXPECT_GE(shownBubbles(), 3);
  ChatMessageBubble* last = list.bubble("m299");
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->isVisible());
  EXPECT_LE(last->geometry().bottom(), list.viewport()->height());

  // Scrolling the whole way up leaves at most the spare widgets behind.
  for (int v = bar()->maximum(); v >= 0; v -= bar()->pageStep()) {
    bar()->setValue(v);
    QApplication::processEvents();
  }
  bar()->setValue(0);
  QApplication::processEvents();
  EXPECT_EQ(idOf(at({20, 30})), "m0");
  EXPECT_LE(list.widgetCount(), 20 + ChatMessageList::kSpareWidgets);
  // Measured rows never overlap: each shown bubble starts below the one before.
  auto shown = list.viewport()->findChildren<ChatMessageBubble*>(Qt::FindDirectChildrenOnly);
  shown.removeIf([](ChatMessageBubble* b) { return !b->isVisible(); });
  std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
  for (qsizetype i = 1; i < shown.size(); ++i) EXPECT_GT(shown[i]->y(), shown[i - 1]->geometry().bottom());
}

TEST_F(MessageColumn, OlderMessagesArriveAboveWithoutMovingWhatIsRead) {
  fill(60);
  bar()->setValue(bar()->maximum() / 2);
  QApplication::processEvents();
  ChatMessageBubble* read = at({20, 200});
  ASSERT_TRUE(read);
  const std::string id = idOf(read);
  const int y = read->y();
  std::vector<ChatMessage> older;
  for (int i = 0; i < 30; ++i) older.push_back(plain(1000 + i, 3));
  messages.insert(messages.begin(), older.begin(), older.end());
  sync();
  EXPECT_EQ(idOf(at({20, 200})), id);
  EXPECT_EQ(list.bubble(id), read);
  EXPECT_EQ(read->y(), y);
}

TEST_F(MessageColumn, AnAppendFollowsAtTheEndAndLeavesAViewAwayFromItAlone) {
  fill(40);
  bar()->setValue(bar()->maximum());
  QApplication::processEvents();
  messages.push_back(plain(40, 6));
  sync();
  EXPECT_EQ(bar()->value(), bar()->maximum());
  ChatMessageBubble* fresh = list.bubble("m40");
  ASSERT_TRUE(fresh && fresh->isVisible());
  EXPECT_EQ(fresh->geometry().bottom(), list.contentHeight() - bar()->value() - theme::kSpaceS - 1);

  bar()->setValue(0);
  QApplication::processEvents();
  messages.push_back(plain(41));
  sync();
  EXPECT_EQ(bar()->value(), 0);
  EXPECT_EQ(idOf(at({20, 30})), "m0");
}

TEST_F(MessageColumn, ACardStillToAnswerKeepsItsTicksScrolledAwayAndBack) {
  messages.push_back(batch(0));
  for (int i = 1; i < 200; ++i) messages.push_back(plain(i, 2));
  sync();
  bar()->setValue(0);
  QApplication::processEvents();
  ChatMessageBubble* card = list.bubble("m0");
  ASSERT_TRUE(card);
  auto* item = card->findChild<QCheckBox*>("batchItem0");
  ASSERT_TRUE(item && item->isChecked());
  item->click();
  for (int v = 0; v <= bar()->maximum(); v += bar()->pageStep()) {
    bar()->setValue(v);
    QApplication::processEvents();
  }
  EXPECT_FALSE(card->isVisible());
  EXPECT_LE(list.widgetCount(), 20 + ChatMessageList::kSpareWidgets + 1);
  bar()->setValue(0);
  QApplication::processEvents();
  ASSERT_EQ(list.bubble("m0"), card);
  EXPECT_TRUE(card->isVisible());
  EXPECT_FALSE(card->findChild<QCheckBox*>("batchItem0")->isChecked());
}

TEST_F(MessageColumn, ABubbleThatGrowsPushesTheRowsBelowIt) {
  ChatMessage first = plain(0);
  first.role = "assistant";
  QStringList lines;
  for (int k = 0; k < 20; ++k) lines << QString("分析第 %1 行").arg(k);
  first.aiAnalysis = lines.join('\n').toStdString();
  messages.push_back(first);
  for (int i = 1; i < 5; ++i) messages.push_back(plain(i));
  sync();
  bar()->setValue(0);
  QApplication::processEvents();
  ChatMessageBubble* grows = list.bubble("m0");
  ChatMessageBubble* next = list.bubble("m1");
  ASSERT_TRUE(grows && next);
  const int before = next->y();
  auto* toggle = grows->findChild<QPushButton*>("analysisToggle");
  ASSERT_TRUE(toggle);
  toggle->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return next->y() > before; }, 2000));
  EXPECT_GT(next->y(), grows->geometry().bottom());
}

// About `bytes` of Chinese text in paragraphs of many lengths, one of them longer than a chunk of
// the line breaker, ending in a sentence found nowhere else.
QString longText(int bytes) {
  QString t;
  for (int p = 0; t.size() * 3 < bytes; ++p) {
    const int words = p % 7 == 3 ? 3000 : 1 + p % 40;
    for (int w = 0; w < words; ++w) t += QStringLiteral("第%1段的话 ").arg(p);
    t += p % 5 == 0 ? QStringLiteral("\n\n") : QStringLiteral("\n");
  }
  return t + QStringLiteral("这是最后一句。");
}

// A message of a megabyte is broken into lines off the interface thread and drawn from them: every
// character lands on exactly one line, no line is wider than the column, the rows below move for its
// height, and its last line is painted when scrolled to. A rich reply of that size reads the same.
TEST_F(MessageColumn, AMessageOfAMegabyteReachesTheScreenWhole) {
  const QString text = longText(1 << 20);
  Segment ref;
  ref.type = "task_ref";
  ref.title = "写周报";
  ref.displayId = 12;
  Segment words;
  words.type = "text";
  words.text = text.toStdString();
  struct Case {
    const char* name;
    std::vector<Segment> segments;
    QString shown;
  };
  for (const Case& c : {Case{"plain", {}, text}, Case{"with a reference", {ref, words}, "#12 写周报" + text}}) {
    SCOPED_TRACE(c.name);
    messages = {plain(0)};
    ChatMessage big = plain(1);
    big.content = text.toStdString();
    big.segments = c.segments;
    messages.push_back(big);
    sync();
    ChatMessageBubble* bubble = list.bubble("m1");
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->findChild<QLabel*>("messageContent"), nullptr);
    auto* shown = bubble->findChild<LongMessageText*>("messageContent");
    ASSERT_TRUE(shown);
    // A plain reply reaches the pool as it came, UTF-8: the interface thread never converts a megabyte.
    if (c.segments.empty()) {
      EXPECT_FALSE(shown->converted());
    }
    EXPECT_EQ(shown->text(), c.shown);
    // The spinner turns in the bubble until the first lines land, and not after.
    auto* busy = shown->findChild<BusySpinner*>();
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->isVisibleTo(shown));
    for (int width : {480, 360}) {
      SCOPED_TRACE(width);
      list.resize(width, 600);
      ASSERT_TRUE(QTest::qWaitFor([&] { return shown->laidOut(); }, 120'000));
      EXPECT_FALSE(busy->isVisibleTo(shown));
      QString joined;
      const QFontMetrics fm(shown->font());
      for (int i = 0; i < shown->lineCount(); ++i) {
        const QString line = shown->lineText(i);
        joined += line;
        if (i % 97 == 0) {
          EXPECT_LE(fm.horizontalAdvance(line.trimmed()), shown->width() + 1) << i;
        }
      }
      EXPECT_TRUE(joined == QString(c.shown).remove(u'\n'));
      EXPECT_GT(shown->lineCount(), 1000);
      // The column measures the row again once the lines land.
      EXPECT_TRUE(QTest::qWaitFor([&] { return shown->height() == shown->lineCount() * shown->lineSpacing(); }, 5000))
          << shown->height() << " for " << shown->lineCount() << " lines";
      EXPECT_GE(list.contentHeight(), shown->height());
      bar()->setValue(bar()->maximum());
      list.settle();
      QApplication::processEvents();
      const int spacing = shown->lineSpacing();
      const QImage last = shown->grab(QRect(0, (shown->lineCount() - 1) * spacing, shown->width(), spacing)).toImage();
      bool inked = false;
      for (int y = 0; y < last.height() && !inked; ++y)
        for (int x = 0; x < last.width() && !inked; ++x) inked = qGray(last.pixel(x, y)) < 128;
      EXPECT_TRUE(inked) << "the last line is not drawn";
      EXPECT_EQ(shown->lineText(shown->lineCount() - 1).trimmed().right(7), "这是最后一句。");
    }
  }
}

// A shown column of 480 × 600 holding `messages`, settled.
struct ShownColumn {
  std::vector<ChatMessage> messages;
  std::unique_ptr<ChatMessageList> list = std::make_unique<ChatMessageList>();
  std::function<ChatMessageBubble::Inputs(int)> inputs;

  explicit ShownColumn(std::vector<ChatMessage> all) : messages(std::move(all)) {
    list->resize(480, 600);
    list->show();
    inputs = [this](int i) {
      ChatMessageBubble::Inputs in;
      in.message = messages[i];
      return in;
    };
    std::vector<ChatMessageList::Row> rows;
    for (const ChatMessage& m : messages) rows.push_back({m.id, m.toJson().dump(), false, estimateBubbleHeight(m, 480)});
    list->setRows(rows, inputs);
    list->settle();
  }
};

// A bubble the column lets go waits for its deferred delete without a parent; a layout change of its own
// in that time must not reach the column, which may be gone by then (the screen closed).
// A row's signature tells a long content's every change, one character in its middle included, and
// stays the same for the same message, whatever its size.
TEST(RowSignatures, AnyChangeOfAContentChangesItsRowsSignature) {
  for (const std::size_t size : {std::size_t(100), std::size_t(1) << 20}) {
    SCOPED_TRACE(size);
    ChatMessage m = plain(1);
    m.content = std::string(size, 'a');
    ChatMessage same = m;
    ChatMessage changed = m;
    changed.content[size / 2] = 'b';
    ChatMessage other = m;
    other.id = "m2";
    EXPECT_EQ(bubbleSignature(m), bubbleSignature(same));
    EXPECT_NE(bubbleSignature(m), bubbleSignature(changed));
    EXPECT_NE(bubbleSignature(m), bubbleSignature(other));
    EXPECT_LT(bubbleSignature(m).size(), 4096 + 1024);
  }
}

TEST(MessageColumnTeardown, ABubbleLetGoOutlivesItsColumnHarmlessly) {
  std::vector<ChatMessage> messages;
  for (int i = 0; i < 5; ++i) messages.push_back(plain(i));
  ShownColumn shown(std::move(messages));
  auto& list = shown.list;
  const auto& inputs = shown.inputs;
  ASSERT_GE(list->widgetCount(), 5);
  // A reload drops every message: their bubbles are let go.
  list->setRows({}, inputs);
  std::vector<QPointer<ChatMessageBubble>> letGo;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* b = qobject_cast<ChatMessageBubble*>(w)) letGo.emplace_back(b);
  }
  ASSERT_EQ(letGo.size(), 5u);
  list.reset();
  for (const auto& b : letGo) QCoreApplication::postEvent(b, new QEvent(QEvent::LayoutRequest));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const auto& b : letGo) EXPECT_FALSE(b);
}

// Every bubble alive, under the column or let go to the top level.
std::vector<QPointer<ChatMessageBubble>> bubblesAlive(ChatMessageList& list) {
  std::vector<QPointer<ChatMessageBubble>> all;
  for (auto* b : list.viewport()->findChildren<ChatMessageBubble*>()) all.emplace_back(b);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* b = qobject_cast<ChatMessageBubble*>(w)) all.emplace_back(b);
  }
  return all;
}

// Paging through a long column lets the farthest bubbles go: they are gone by the end of the frame, found
// by no name before it, and those still waiting when the column closes go with it, their late layout
// changes reaching no one.
TEST(MessageColumnTeardown, BubblesScrolledFarAwayGoByTheEndOfTheFrameOrWithTheColumn) {
  std::vector<ChatMessage> messages;
  for (int i = 0; i < 300; ++i) messages.push_back(plain(i, 1 + i % 3));
  ShownColumn shown(std::move(messages));
  auto& list = shown.list;
  QScrollBar* bar = list->verticalScrollBar();

  for (int v = bar->maximum(); v >= 0; v -= bar->pageStep()) bar->setValue(v);
  ASSERT_GT(bubblesAlive(*list).size(), static_cast<std::size_t>(list->widgetCount()));
  // Those waiting answer to no look-up by name.
  EXPECT_EQ(list->viewport()->findChildren<ChatMessageBubble*>("messageBubble").size(), list->widgetCount());
  EXPECT_EQ(list->viewport()->findChildren<QWidget*>("messageTime").size(), list->widgetCount());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::size_t alive = 0;
  for (const auto& b : bubblesAlive(*list)) alive += !b.isNull();
  EXPECT_EQ(alive, static_cast<std::size_t>(list->widgetCount()));

  for (int v = 0; v <= bar->maximum(); v += bar->pageStep()) bar->setValue(v);
  const auto waiting = bubblesAlive(*list);
  ASSERT_GT(waiting.size(), static_cast<std::size_t>(list->widgetCount()));
  list.reset();
  for (const auto& b : waiting) {
    if (b) QCoreApplication::postEvent(b, new QEvent(QEvent::LayoutRequest));
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const auto& b : waiting) EXPECT_FALSE(b);
}

}  // namespace
}  // namespace vostrel::app
