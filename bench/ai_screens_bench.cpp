// The assistant screens: 30 mixed messages painted, one bubble appended to 300, a page scrolled
// and 30 prepended over 300, a 5,000-character reply laid out, a reply of 1 and 10 MB arriving at
// the end of 30 (the longest stretch the interface thread spent away from its event loop), a
// mention edit over 10,000 characters and 50 segments, and a page of 5,000 history rows scrolled.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "app/screens/ai/chat_mention_controller.h"
#include "app/screens/ai/long_message_text.h"
#include "app/screens/ai/message_bubble.h"
#include "app/screens/ai/message_list.h"
#include "app/screens/ai/session_history.h"
#include "app/ui/theme.h"
#include "bench/support/qt_bench_main.h"
#include "bench/support/slice_watch.h"
#include "tests/app/support/manual_timers.h"

namespace vostrel::app {
namespace {

// The application's look, as start-up applies it: the shared style sheet is a large part of what a
// bubble costs to build and lay out.
void themed() {
  static const bool once = [] {
    theme::apply(*qApp);
    return true;
  }();
  (void)once;
}

ChatMessage mixed(int i) {
  ChatMessage m;
  m.id = "m" + std::to_string(i);
  m.role = i % 2 ? "assistant" : "user";
  m.content = i % 2 ? "好的，本周还有几件待办，周五前要交季度报告，请确认下面的任务。" : "帮我看看本周的待办";
  m.createdAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0)).addSecs(i * 60);
  if (i % 6 == 1) {
    ChatAction a;
    a.type = "create_task";
    a.paramsText = R"({"title":"整理季度报告","description":"把三个部门的数字汇总"})";
    m.actions = {a};
  } else if (i % 6 == 3) {
    for (const char* t : {"订机票", "订酒店", "整理行李"}) {
      ChatAction a;
      a.type = "create_task";
      a.paramsText = nlohmann::json{{"title", t}}.dump();
      m.actions.push_back(a);
    }
  } else if (i % 6 == 5) {
    ChatAction a;
    a.type = "update_task";
    a.description = "更新任务状态";
    a.paramsText = R"({"task_uuid":"u","status":"in_progress"})";
    m.actions = {a};
  }
  return m;
}

// What the event loop does after a frame: posted events, then the deferred deletes of the bubbles let go
// (without them every let-go bubble and its events pile up and the figures grow with the run).
void endOfFrame() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The chat's virtual column with `n` messages, standing at the end as the chat does.
struct Column {
  bool look = (themed(), true);
  ChatMessageList list;
  std::vector<ChatMessage> messages;
  explicit Column(int n) {
    list.resize(480, 820);
    list.show();
    for (int i = 0; i < n; ++i) messages.push_back(mixed(i));
    sync();
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    settle();
  }
  void sync() {
    std::vector<ChatMessageList::Row> rows;
    rows.reserve(messages.size());
    for (const ChatMessage& m : messages)
      rows.push_back({m.id, bubbleSignature(m), false, estimateBubbleHeight(m, 480)});
    list.setRows(std::move(rows), [this](int i) {
      ChatMessageBubble::Inputs in;
      in.message = messages[i];
      in.maxWidth = 360;
      return in;
    });
  }
  void settle() {
    list.settle();
    QApplication::processEvents();
    endOfFrame();
  }
};

void BM_Paint30MixedMessages(benchmark::State& state) {
  for (auto _ : state) {
    Column c(30);
    QPixmap p = c.list.grab();
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_Paint30MixedMessages)->Unit(benchmark::kMillisecond);

void BM_AppendOneBubbleTo300(benchmark::State& state) {
  Column c(300);
  int n = 300;
  for (auto _ : state) {
    c.messages.push_back(mixed(n++));
    c.sync();
    c.settle();
  }
}
BENCHMARK(BM_AppendOneBubbleTo300)->Unit(benchmark::kMillisecond);

void BM_ScrollAPageOf300(benchmark::State& state) {
  Column c(300);
  QScrollBar* bar = c.list.verticalScrollBar();
  // A column that does not scroll measures nothing.
  if (bar->maximum() < 10 * bar->pageStep()) {
    state.SkipWithError("the column of 300 does not scroll");
    return;
  }
  int v = 0;
  for (auto _ : state) {
    v = (v + bar->pageStep()) % bar->maximum();
    bar->setValue(v);
    c.list.viewport()->repaint();
    endOfFrame();
  }
}
BENCHMARK(BM_ScrollAPageOf300)->Unit(benchmark::kMillisecond);

void BM_Prepend30To300(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Column c(300);
    std::vector<ChatMessage> older;
    for (int i = 0; i < 30; ++i) older.push_back(mixed(1000 + i));
    state.ResumeTiming();
    c.messages.insert(c.messages.begin(), older.begin(), older.end());
    c.sync();
    c.settle();
  }
}
BENCHMARK(BM_Prepend30To300)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Layout5000CharacterReply(benchmark::State& state) {
  themed();
  ChatMessage m = mixed(0);
  m.role = "assistant";
  m.content = QString(5000, QChar(u'字')).toStdString();
  for (auto _ : state) {
    ChatMessageBubble::Inputs in;
    in.message = m;
    ChatMessageBubble b(in);
    b.resize(480, 100);
    benchmark::DoNotOptimize(b.heightForWidth(480));
    benchmark::DoNotOptimize(b.sizeHint());
  }
}
BENCHMARK(BM_Layout5000CharacterReply)->Unit(benchmark::kMillisecond);

// Paragraphs of Chinese text up to `bytes`, a few of them thousands of words long.
std::string longReply(std::size_t bytes) {
  std::string t;
  for (int p = 0; t.size() < bytes; ++p) {
    const int words = p % 50 == 7 ? 5000 : 10 + p % 60;
    QString paragraph;
    for (int w = 0; w < words; ++w) paragraph += QStringLiteral("周报里的第%1句话，").arg(w);
    t += (paragraph + QStringLiteral("\n\n")).toStdString();
  }
  return t;
}

// A reply of `range(0)` MB arrives at the end of a column of 30: the rows are given again (as every
// change of the chat does), the column settles, the text is broken off the thread and shown, painted
// at the end and in the middle, given again once shown, and the column closed.
void BM_LongReplyInTheColumn(benchmark::State& state) {
  themed();
  const std::string content = longReply(std::size_t(state.range(0)) << 20);
  double longest = 0, shown = 0, arrive = 0, loop = 0, paint = 0, scrolled = 0, again = 0, closed = 0;
  for (auto _ : state) {
    bench::SliceWatch watch;
    auto c = std::make_unique<Column>(30);
    QCoreApplication::processEvents();
    watch.reset();
    const auto start = bench::SliceWatch::Clock::now();
    ChatMessage big = mixed(30);
    big.role = "assistant";
    big.content = content;
    c->messages.push_back(big);
    arrive = watch.measure([&] {
      c->sync();
      c->list.settle();
    });
    // The column stands at the end: the reply's bubble is built. A text shown by a label is laid out by now.
    QPointer<ChatMessageBubble> bubble = c->list.bubble(big.id);
    QPointer<LongMessageText> text = bubble ? bubble->findChild<LongMessageText*>() : nullptr;
    QTimer tick;
    tick.start(10);
    const double beforeLoop = watch.longestMs();
    watch.reset();
    while (text && !text->laidOut()) watch.turn();
    watch.measure([&] { QCoreApplication::sendPostedEvents(); });
    loop = watch.longestMs();
    watch.note(std::chrono::duration_cast<bench::SliceWatch::Clock::duration>(
        std::chrono::duration<double, std::milli>(beforeLoop)));
    shown = std::chrono::duration<double, std::milli>(bench::SliceWatch::Clock::now() - start).count();
    QScrollBar* bar = c->list.verticalScrollBar();
    paint = watch.measure([&] {
      bar->setValue(bar->maximum());
      c->list.viewport()->repaint();
    });
    scrolled = watch.measure([&] {
      bar->setValue(bar->maximum() - (bubble ? bubble->height() / 2 : 0));
      c->list.viewport()->repaint();
    });
    again = watch.measure([&] {
      c->sync();
      c->list.settle();
    });
    closed = watch.measure([&] {
      c.reset();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    longest = watch.longestMs();
  }
  state.counters["longest_slice_ms"] = longest;
  state.counters["shown_after_ms"] = shown;
  state.counters["arrive_ms"] = arrive;
  state.counters["loop_longest_ms"] = loop;  // the longest turn of the loop while the lines are broken
  state.counters["paint_ms"] = paint;
  state.counters["scroll_paint_ms"] = scrolled;
  state.counters["rows_again_ms"] = again;
  state.counters["close_ms"] = closed;
  state.counters["bytes"] = double(content.size());
}
BENCHMARK(BM_LongReplyInTheColumn)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MentionEdit10kChars50Segments(benchmark::State& state) {
  ChatMentionController c;
  QString text;
  for (int i = 0; i < 50; ++i) {
    text += QString(190, QChar(u'文')) + "#";
    c.change(ChatInputValue::collapsed(text, static_cast<int>(text.size())));
    c.insertMentionAt(static_cast<int>(text.size()) - 1, static_cast<int>(text.size()),
                      Task::fromJson({{"id", i}, {"uuid", "u" + std::to_string(i)}, {"title", "任务"},
                                      {"display_id", i + 1}, {"created_at", 0}, {"updated_at", 0}}));
    text = c.text();
  }
  // Only the last mention is a segment: keep the text long and typing in the middle.
  const QString base = c.text();
  int k = 0;
  for (auto _ : state) {
    QString t = base;
    t.insert(5000, QChar(u'a' + (k++ % 26)));
    benchmark::DoNotOptimize(c.change(ChatInputValue::collapsed(t, 5001)));
    c.change(ChatInputValue::collapsed(base, 5000));
  }
}
BENCHMARK(BM_MentionEdit10kChars50Segments)->Unit(benchmark::kMicrosecond);

void BM_HistoryScrollAPageOf5000(benchmark::State& state) {
  themed();
  testing::ManualTimers timers;
  std::vector<ChatSession> all;
  for (int i = 0; i < 5000; ++i) {
    ChatSession s;
    s.id = 5000 - i;
    s.title = "会话 " + std::to_string(i);
    s.updatedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0)).addSecs(-i * 60);
    all.push_back(s);
  }
  SessionHistoryModel::Deps d;
  d.timers = &timers;
  d.loadSessions = [&all](const TraceContext&, int, std::int64_t, std::int64_t) {
    return Future<SessionPage>::done(SessionPage{all, false});
  };
  SessionHistoryScreen screen(d, nullptr);
  screen.resize(480, 820);
  screen.show();
  QApplication::processEvents();
  QScrollBar* bar = screen.list()->verticalScrollBar();
  int v = 0;
  for (auto _ : state) {
    v = (v + bar->pageStep()) % std::max(1, bar->maximum());
    bar->setValue(v);
    screen.list()->viewport()->repaint();
  }
}
BENCHMARK(BM_HistoryScrollAPageOf5000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vostrel::app

int main(int argc, char** argv) {
  return vostrel::bench::runWidgetBenchmarks(argc, argv);
}
