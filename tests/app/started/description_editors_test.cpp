// The inline, rich-text and full-screen description editors on the real core's drafts and AI
// polish (the fake provider on loopback): what "✓" and "✗" show and do, the recovery banner
// that keeps the pointer out, the drag limits, the full-screen editor's exit, its texts by page,
// its line numbers and their insets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/core_bridge/assistant_facade.h"
#include "app/core_bridge/history_facade.h"
#include "app/editor/mention_text.h"
#include "app/screens/description/fullscreen_description_screen.h"
#include "app/ui/navigator.h"
#include "app/ui/snackbar.h"
#include "app/widgets/banners.h"
#include "app/widgets/description/description_editor.h"
#include "app/widgets/description/line_numbers.h"
#include "app/widgets/description/rich_text_field.h"
#include "app/widgets/markdown/description_preview.h"
#include "app/widgets/mention/mention_text_field.h"
#include "tests/app/started/started_core.h"
#include "tests/app/support/fake_engine.h"
#include "tests/app/support/manual_timers.h"
#include "tests/fakes/ai/fake_provider.h"

namespace vostrel::app::description_editors_test {

using service::testing::FakeProvider;
using service::testing::FakeProviderServer;
using testing::StartedCore;

class DescriptionEditorsTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    server = new FakeProviderServer();
    ASSERT_TRUE(server->start());
    configureAi(server->url(""), "sk-test-0123456789");
  }
  static void TearDownTestSuite() {
    configureAi("", "");
    server->stop();
    delete server;
    server = nullptr;
  }

 protected:
  static void configureAi(const std::string& base, const std::string& key) {
    auto& core = StartedCore::get();
    ASSERT_TRUE(StartedCore::wait(core.setSetting(TraceContext::create(), "ai.deepseek_api_base", base)));
    AssistantFacade assistant(core);
    (void)StartedCore::wait(assistant.getAIConfig());
    ASSERT_TRUE(StartedCore::wait(assistant.updateAIConfig(key, "")));
    StartedCore::reopen();
  }

  void SetUp() override {
    SnackBarHost::setTimers(&timers);
    AppLogger::setConsoleWriter([this](const std::string& l) { lines.push_back(l); });
    key = "editors-" + TraceContext::create().requestId();
    context = DescriptionContext::of(StartedCore::get(), timers, nullptr, &prefs);
    context.breadcrumb = [this](const std::string& op, const std::string& ctx) { crumbs.push_back(op + " " + ctx); };
    context.copyText = [this](const QString& text) {
      copied.push_back(text);
      return true;
    };
    window = std::make_unique<QWidget>();
    window->resize(480, 600);
    column = new QVBoxLayout(window.get());
  }
  void TearDown() override {
    setAiPolishSheet(nullptr);
    window.reset();
    AppLogger::setConsoleWriter(nullptr);
    SnackBarHost::setTimers(nullptr);
  }

  static FakeProvider& provider() { return server->provider(); }
  template <class T>
  static T ok(Future<T> f) {
    auto r = StartedCore::wait(std::move(f));
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : T{};
  }
  std::optional<std::string> stored() {
    auto d = ok(HistoryFacade(StartedCore::get()).getDraft(TraceContext::create(), key));
    return d ? std::optional(d->description) : std::nullopt;
  }
  void store(const std::string& text) {
    ok(HistoryFacade(StartedCore::get()).upsertDraft(TraceContext::create(), key, text));
  }
  bool logged(const std::string& part) const {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.find(part) != l.npos; });
  }
  std::function<Future<bool>(const QString&)> saver() {
    return [this](const QString& storage) {
      saves.push_back(storage);
      return Future<bool>::done(answer);
    };
  }
  // Lets the core's answers and the posted events land.
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  DescriptionEditor& editor(DescriptionEditorOptions o = {}) {
    o.context = &context;
    o.baseline = &baseline;
    o.showInlineSave = true;
    if (!o.onSave) o.onSave = saver();
    auto* e = new DescriptionEditor(controller, std::move(o), window.get());
    column->addWidget(e);
    column->addStretch(1);
    window->show();
    settle();
    return *e;
  }
  static void type(MentionEditingController& c, const QString& text) { c.setValue(text, int(text.size())); }

  static FakeProviderServer* server;
  testing::ManualTimers timers;
  testing::FakePreferences prefs;
  DescriptionContext context;
  AutoNumberController controller{"[Ann](mention:a) 已保存"};
  PersistedBaseline baseline{"@Ann 已保存", "[Ann](mention:a) 已保存"};
  std::unique_ptr<QWidget> window;
  QVBoxLayout* column = nullptr;
  std::string key;
  std::vector<std::string> lines, crumbs;
  std::vector<QString> saves, copied;
  bool answer = false;
};

FakeProviderServer* DescriptionEditorsTest::server = nullptr;

TEST_F(DescriptionEditorsTest, SaveButtonsFollowTheBaselineAndTheAnswerOfTheSave) {
  DescriptionEditorOptions o;
  o.draftKey = key;
  DescriptionEditor& e = editor(o);
  EXPECT_FALSE(e.saveButton());
  type(controller, "@Ann 已保存 ");
  EXPECT_FALSE(e.saveButton());  // blanks around the text are no change
  type(controller, "@Ann 已保存，补充");
  ASSERT_TRUE(e.saveButton() && e.cancelButton());

  e.saveButton()->click();
  settle();
  timers.advance(1000);
  EXPECT_EQ(e.session().draftStatus().state(), StatusIslandState::error);
  ASSERT_TRUE(e.saveButton());  // not saved: both stay
  timers.advance(5000);

  answer = true;
  e.field()->setFocus();
  store("[Ann](mention:a) 已保存，补充");
  e.saveButton()->click();
  ASSERT_TRUE(testing::waitUntil([&] { return !e.session().saving(); }));
  settle();
  EXPECT_FALSE(e.saveButton());
  EXPECT_FALSE(e.cancelButton());
  EXPECT_EQ(baseline.storageText(), "[Ann](mention:a) 已保存，补充");
  EXPECT_EQ(e.session().draftStatus().message(), "保存正文");
  EXPECT_FALSE(e.field()->hasFocus());
  EXPECT_EQ(stored(), std::nullopt);

  // "✗" brings back the last save and asks nothing.
  type(controller, "全改了");
  ASSERT_TRUE(e.cancelButton());
  e.cancelButton()->click();
  EXPECT_EQ(controller.toStorageText(), "[Ann](mention:a) 已保存，补充");
  EXPECT_FALSE(e.cancelButton());
}

TEST_F(DescriptionEditorsTest, TheRecoveryBannerKeepsThePointerOutUntilLoadOrDiscard) {
  struct Case {
    const char* name;
    bool load;
    QString text;  // in the field afterwards
  } cases[] = {
      {"load", true, "@Ann 草稿里的字"},
      {"discard", false, "@Ann 已保存"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    key = "editors-" + TraceContext::create().requestId();
    store("[Ann](mention:a) 草稿里的字");
    controller.loadStorage(baseline.storageText());
    DescriptionEditorOptions o;
    o.draftKey = key;
    DescriptionEditor& e = editor(o);
    ASSERT_TRUE(testing::waitUntil([&] {
      QCoreApplication::processEvents();
      return e.banner() != nullptr;
    }));
    settle();
    // The point of the field now belongs to the shield: a click there reaches nothing.
    e.field()->clearFocus();
    const QPoint centre = e.field()->mapTo(window.get(), e.field()->rect().center());
    QWidget* hit = window->childAt(centre);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->objectName(), "pointerShield");
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window.get(), centre));
    EXPECT_FALSE(e.field()->hasFocus());

    QApplication::setActiveWindow(window.get());
    if (c.load) {
      e.session().loadDraft();
    } else {
      e.session().discardDraft();
    }
    settle();
    EXPECT_FALSE(e.banner());
    EXPECT_EQ(controller.text(), c.text);
    EXPECT_EQ(e.saveButton() != nullptr, c.load);  // a loaded draft is unsaved text
    EXPECT_NE(window->childAt(centre)->objectName(), "pointerShield");
    EXPECT_EQ(QApplication::focusWidget(), e.field());
    ASSERT_TRUE(testing::waitUntil([&] { return !stored().has_value(); }));
    delete &e;
  }
}

TEST_F(DescriptionEditorsTest, DraggingStopsAtHalfTheWindowAndBelowTheNaturalHeightLetsGo) {
  DescriptionEditor& e = editor();
  const int natural = e.field()->height();
  EXPECT_EQ(e.minHeight(), natural);
  e.beginDrag();
  EXPECT_EQ(e.manualHeight(), natural);
  e.dragBy(30);
  EXPECT_EQ(e.manualHeight(), natural + 30);
  EXPECT_EQ(e.field()->height(), natural + 30);
  e.dragBy(5000);
  EXPECT_EQ(e.manualHeight(), window->height() / 2);
  e.dragBy(-5000);
  EXPECT_EQ(e.manualHeight(), std::nullopt);
  EXPECT_EQ(e.field()->height(), natural);
  // Sizing itself again, the field grows with its lines.
  type(controller, "1\n2\n3\n4\n5\n6");
  settle();
  EXPECT_GT(e.field()->height(), natural);
}

TEST_F(DescriptionEditorsTest, ToolbarsShowAndEnableByFocusTextAndPolish) {
  StatusIslandController ai(timers);
  struct Case {
    const char* name;
    bool polish;
  } cases[] = {{"without polish", false}, {"with polish", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DescriptionEditorOptions o;
    if (c.polish) {
      o.onAiPolish = [] {};
      o.aiStatusController = &ai;
    }
    controller.loadStorage("");
    DescriptionEditor& e = editor(o);
    QApplication::setActiveWindow(window.get());
    e.field()->clearFocus();
    settle();
    auto* heading = e.toolbar()->button("toolbar-number-headings");
    auto* format = e.toolbar()->button("toolbar-format-0");
    ASSERT_TRUE(heading && format);
    EXPECT_FALSE(heading->isEnabled());  // blank text
    EXPECT_FALSE(format->isEnabled());   // no focus
    EXPECT_FALSE(e.toolbar()->button("toolbar-ai"));
    e.field()->setFocus();
    type(controller, "# 标题");
    settle();
    EXPECT_TRUE(e.toolbar()->button("toolbar-number-headings")->isEnabled());
    EXPECT_TRUE(e.toolbar()->button("toolbar-format-0")->isEnabled());
    EXPECT_TRUE(e.toolbar()->button("toolbar-select-line")->isEnabled());

    e.toggleTab();
    ASSERT_TRUE(e.preview());
    EXPECT_EQ(e.tabToggle()->text(), "编辑");
    EXPECT_EQ(e.previewToolbar() != nullptr, c.polish);
    if (c.polish) {
      EXPECT_TRUE(e.previewToolbar()->button("toolbar-ai")->isEnabled());
      ai.startForwardTimer();
      EXPECT_FALSE(e.previewToolbar()->button("toolbar-ai")->isEnabled());  // grey while it runs
      ai.complete();
      timers.advance(2000);
    }
    e.toggleTab();
    EXPECT_EQ(e.tabToggle()->text(), "预览");
    delete &e;
  }
}

TEST_F(DescriptionEditorsTest, ClosingWithinTheAutosaveWaitStillLeavesTheDraft) {
  auto* field = new RichTextField(controller, [&] {
    RichTextFieldOptions o;
    o.baseline = &baseline;
    o.draftKey = key;
    o.onSave = saver();
    o.context = &context;
    return o;
  }(), window.get());
  window->show();
  settle();
  type(controller, "@Ann 已保存，最后一句");
  timers.advance(1000);  // well inside the 3 s wait
  delete field;
  ASSERT_TRUE(testing::waitUntil([&] { return stored().has_value(); }));
  EXPECT_EQ(stored(), "[Ann](mention:a) 已保存，最后一句");
}

// A stack with one page holding a rich text field, the full-screen editor pushed over it.
class FullscreenTest : public DescriptionEditorsTest {
 protected:
  void SetUp() override {
    DescriptionEditorsTest::SetUp();
    stack = new QStackedWidget(window.get());
    column->addWidget(stack);
    nav = std::make_unique<Navigator>(stack, [](const Route&) { return new QWidget; });
    (void)nav->push(Route::build([this] {
      auto* page = new QWidget;
      auto* c = new QVBoxLayout(page);
      RichTextFieldOptions o;
      o.baseline = &baseline;
      o.draftKey = key;
      o.onSave = saver();
      o.context = &context;
      o.enableAiPolish = true;
      rich = new RichTextField(controller, std::move(o), page);
      c->addWidget(rich);
      return page;
    }));
    // What the start fills in.
    setFullscreenDescriptionOpener(&pushFullscreenDescription);
    window->show();
    settle();
  }
  void TearDown() override {
    setFullscreenDescriptionOpener(nullptr);
    nav.reset();
    DescriptionEditorsTest::TearDown();
  }
  FullscreenDescriptionScreen* screen() const { return qobject_cast<FullscreenDescriptionScreen*>(nav->topWidget()); }
  // A screen of its own, not pushed.
  std::unique_ptr<FullscreenDescriptionScreen> open(const QString& text, const NavPage& page, bool readOnly) {
    FullscreenDescriptionExtras x;
    x.context = &context;
    auto s = std::make_unique<FullscreenDescriptionScreen>(text, page, readOnly, x);
    s->resize(480, 700);
    s->show();
    settle();
    return s;
  }

  QStackedWidget* stack = nullptr;
  std::unique_ptr<Navigator> nav;
  RichTextField* rich = nullptr;
};

TEST_F(FullscreenTest, TheExitButtonBringsTheUnsavedTextIntoTheField) {
  Future<Unit> closed = rich->openFullscreen();
  FullscreenDescriptionScreen* s = screen();
  ASSERT_TRUE(s);
  EXPECT_EQ(nav->top().navPage, "page-Z6aB7cD8eF9gH0iJ");
  EXPECT_TRUE(logged("[FullDescEdit] initState draftKey=" + key +
                     " readOnly=false hasDraftService=true baselineSource=shared initialTextLen=20 bufferLen=20 baselineLen=20"));
  type(s->controller(), "@Ann 已保存，全屏里写的");
  ASSERT_TRUE(s->saveButton());
  s->exitButton()->click();
  ASSERT_TRUE(testing::waitUntil([&] { return closed.ready(); }));
  EXPECT_EQ(nav->depth(), 1);
  EXPECT_EQ(controller.toStorageText(), "[Ann](mention:a) 已保存，全屏里写的");
  EXPECT_TRUE(saves.empty());  // not saved
  EXPECT_TRUE(rich->editor().saveButton() && rich->editor().cancelButton());
  EXPECT_EQ(crumbs.back(), "fullscreen_pop textLen=14");

  // Esc leaves the same way; a save made there has already advanced the shared baseline.
  closed = rich->openFullscreen();
  answer = true;
  ok(screen()->session().save());
  EXPECT_EQ(baseline.storageText(), "[Ann](mention:a) 已保存，全屏里写的");
  QTest::keyClick(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(testing::waitUntil([&] { return closed.ready(); }));
  EXPECT_FALSE(rich->editor().saveButton());
}

TEST_F(FullscreenTest, TheFieldHandsItsTextAndSaveToWhateverOpenerTheStartFilledIn) {
  // Nothing filled in: nothing opens, and the field can try again.
  setFullscreenDescriptionOpener(nullptr);
  type(controller, "@Ann 写到一半");
  Future<Unit> closed = rich->openFullscreen();
  EXPECT_TRUE(closed.ready());
  EXPECT_EQ(nav->depth(), 1);
  EXPECT_EQ(controller.toStorageText(), "[Ann](mention:a) 写到一半");

  struct Call {
    QString text;
    const NavPage* page = nullptr;
    bool readOnly = true;
    FullscreenDescriptionExtras extras;
  };
  std::vector<Call> calls;
  Promise<std::optional<QString>> held;
  setFullscreenDescriptionOpener([&](QWidget*, const QString& text, const NavPage& page, bool readOnly,
                                     FullscreenDescriptionExtras extras) {
    calls.push_back({text, &page, readOnly, std::move(extras)});
    return held.future();
  });
  int closings = 0;
  QObject::connect(rich, &RichTextField::fullscreenClosed, rich, [&] { ++closings; });
  closed = rich->openFullscreen();
  (void)rich->openFullscreen();  // a second tap while it is open opens nothing more
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "[Ann](mention:a) 写到一半");
  EXPECT_EQ(calls[0].page, &NavPages::fullscreenDescription);
  EXPECT_FALSE(calls[0].readOnly);
  EXPECT_EQ(calls[0].extras.draftKey, key);
  EXPECT_EQ(calls[0].extras.baseline, &baseline);
  EXPECT_EQ(calls[0].extras.context, &context);
  ASSERT_TRUE(calls[0].extras.onSave);
  (void)calls[0].extras.onSave("存一下");
  EXPECT_EQ(saves, std::vector<QString>{"存一下"});

  held.resolve(std::optional<QString>(QStringLiteral("全屏写完了")));
  ASSERT_TRUE(testing::waitUntil([&] { return closed.ready(); }));
  EXPECT_EQ(controller.toStorageText(), "全屏写完了");
  EXPECT_EQ(closings, 1);
}

TEST_F(FullscreenTest, TextsFollowThePageAndTheMode) {
  struct Case {
    const char* name;
    const NavPage* page;
    bool readOnly;
    QString hint;  // the empty editor's, or none in the preview
    bool empty;    // "暂无描述内容"
  } cases[] = {
      {"description editor", &NavPages::fullscreenDescription, false, "输入任务描述...", false},
      {"remark editor", &NavPages::fullscreenRemark, false, "写点什么…", false},
      {"read-only preview", &NavPages::fullscreenDescription, true, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = open("", *c.page, c.readOnly);
    EXPECT_EQ(s->field() ? s->field()->placeholderText() : QString(), c.hint);
    EXPECT_EQ(s->emptyText()->isVisibleTo(s.get()), c.empty);
    EXPECT_EQ(s->toolbar() ? s->toolbar()->isVisibleTo(s.get()) : false, !c.readOnly);
    EXPECT_FALSE(s->previewToolbar() && s->previewToolbar()->isVisibleTo(s.get()));
    EXPECT_EQ(s->copyButton() != nullptr, !c.readOnly);
    EXPECT_EQ(s->tabSwitch() != nullptr, !c.readOnly);
  }

  // An AI failure names the remark as such.
  context.polish.polish = [](const TraceContext&, const std::string&) {
    return Future<std::string>::done(std::unexpected(CoreError::plain("额度不足")));
  };
  auto s = open("写给同事的备注", NavPages::fullscreenRemark, false);
  ok(s->polish());
  QLabel* bar = SnackBarHost::of(s.get()).current();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text(), "备注 润色失败: 额度不足");
  EXPECT_TRUE(logged("[FullscreenRemark] AI polish FAILED error=额度不足"));
}

TEST_F(FullscreenTest, CancelAfterAnAcceptedPolishRestoresTheLastSaveNotTheOpeningText) {
  (void)rich->openFullscreen();
  FullscreenDescriptionScreen* s = screen();
  ASSERT_TRUE(s);
  answer = true;
  type(s->controller(), "@Ann 第二版");
  ok(s->session().save());
  EXPECT_FALSE(s->saveButton());
  provider().reply("polish", "{{REF_0}} 润色后的第二版");
  std::vector<QString> shown;
  setAiPolishSheet([&](QWidget*, const QString& pending) {
    shown.push_back(pending);
    return Future<std::optional<QString>>::done(pending);
  });
  ok(s->polish());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(s->controller().text(), "@Ann 润色后的第二版");
  ASSERT_TRUE(s->cancelButton());
  s->cancelButton()->click();
  EXPECT_EQ(s->controller().toStorageText(), "[Ann](mention:a) 第二版");
  EXPECT_FALSE(s->cancelButton());
}

TEST_F(FullscreenTest, PreviewsFollowTheirTextSoSaveAndCancelActOnWhatIsShown) {
  setAiPolishSheet([](QWidget*, const QString& pending) { return Future<std::optional<QString>>::done(pending); });
  const QString polished = "[Ann](mention:a) 润色后的正文";

  // The inline editor: a polish accepted from its preview tab shows there, and ✗ shows the saved text again.
  DescriptionEditor& e = rich->editor();
  e.toggleTab();
  ASSERT_TRUE(e.preview() && e.previewToolbar());
  provider().reply("polish", "{{REF_0}} 润色后的正文");
  e.previewToolbar()->button("toolbar-ai")->click();
  ASSERT_TRUE(testing::waitUntil([&] { return controller.toStorageText() == polished; }));
  EXPECT_EQ(e.preview()->storageText(), polished);
  ASSERT_TRUE(e.cancelButton());
  e.cancelButton()->click();
  EXPECT_EQ(e.preview()->storageText(), "[Ann](mention:a) 已保存");

  // The full-screen preview: the accepted polish is what it renders, and ✓ saves exactly that.
  (void)rich->openFullscreen();
  FullscreenDescriptionScreen* s = screen();
  ASSERT_TRUE(s);
  s->tabSwitch()->click();
  ASSERT_TRUE(s->isPreview());
  ASSERT_EQ(s->previewBodies().size(), 1u);
  provider().reply("polish", "{{REF_0}} 润色后的正文");
  s->previewToolbar()->button("toolbar-ai")->click();
  ASSERT_TRUE(testing::waitUntil([&] { return s->controller().toStorageText() == polished; }));
  settle();
  const auto bodies = s->previewBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(static_cast<DescriptionPreviewBody*>(bodies[0])->storageText(), polished);
  answer = true;
  ASSERT_TRUE(s->saveButton());
  s->saveButton()->click();
  ASSERT_TRUE(testing::waitUntil([&] { return !saves.empty(); }));
  EXPECT_EQ(saves.back(), polished);

  // ✗ in the preview after another accepted polish: the preview shows the restored text, not the dropped one.
  timers.advance(5000);  // the island's tick goes; the AI button takes taps again
  settle();
  provider().reply("polish", "{{REF_0}} 又润色了一遍");
  ASSERT_TRUE(s->previewToolbar()->button("toolbar-ai")->isEnabled());
  s->previewToolbar()->button("toolbar-ai")->click();
  ASSERT_TRUE(testing::waitUntil([&] { return s->controller().text() == "@Ann 又润色了一遍"; }));
  ASSERT_TRUE(s->cancelButton());
  s->cancelButton()->click();
  settle();
  ASSERT_EQ(s->previewBodies().size(), 1u);
  EXPECT_EQ(static_cast<DescriptionPreviewBody*>(s->previewBodies()[0])->storageText(), polished);
}

TEST_F(FullscreenTest, TheLineNumberSwitchIsSharedByTheNextEditorInBothModes) {
  QString text;
  for (int i = 1; i <= 60; ++i) text += QStringLiteral("第 %1 行\n").arg(i);
  auto first = open(text, NavPages::fullscreenDescription, false);
  EXPECT_FALSE(first->showLineNumbers());
  EXPECT_FALSE(first->gutter());
  first->lineNumberToggle()->click();
  EXPECT_TRUE(first->gutter());
  EXPECT_EQ(prefs.bools.at(kFullscreenLineNumbersKey), true);
  first.reset();

  auto edit = open(text, NavPages::fullscreenDescription, false);
  ASSERT_TRUE(edit->gutter());
  settle();
  // The field scrolls by rows: two rows down, the third line's number stands where the first's stood.
  const auto before = edit->gutter()->visibleMarks();
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.front().number, 1);
  edit->editorScroll()->verticalScrollBar()->setValue(2);
  settle();
  const auto after = edit->gutter()->visibleMarks();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front().number, 3);
  EXPECT_NEAR(after.front().top, before.front().top, 0.5);
  EXPECT_NEAR(after.front().baseline, before.front().baseline, 0.5);
  EXPECT_LE(after.back().top, edit->gutter()->height());
  EXPECT_LT(after.back().number, 60);  // only the lines in view

  auto read = open(text, NavPages::fullscreenDescription, true);
  EXPECT_TRUE(read->showLineNumbers());
  EXPECT_FALSE(read->marks().empty());
  read->lineNumberToggle()->click();  // read-only, the switch still works
  EXPECT_TRUE(read->marks().empty());
  EXPECT_EQ(prefs.bools.at(kFullscreenLineNumbersKey), false);
}

// The editor scrolls a long text itself: it takes the text in a piece at a time and lays out only the
// rows in view, on opening, after a keystroke and with the caret taken to the end, which it brings
// into view. A new text while the pieces go in starts them again.
TEST_F(FullscreenTest, ALongTextIsLaidOutOnlyWhereItIsShownAndTheCaretIsBroughtIntoView) {
  constexpr int kLines = 8000;
  QString text;
  for (int i = 1; i <= kLines; ++i) text += QStringLiteral("第 %1 行 [Ann](mention:a) 的进展\n").arg(i);
  auto s = open(text, NavPages::fullscreenDescription, false);
  MentionTextField* field = s->field();
  ASSERT_TRUE(field);
  ASSERT_TRUE(testing::waitUntil([&] { return !field->loading(); }));
  EXPECT_EQ(field->document()->toPlainText(), s->controller().text());
  EXPECT_EQ(field->verticalScrollBar()->value(), 0);
  auto laidOut = [&] {
    int n = 0;
    for (QTextBlock b = field->document()->begin(); b.isValid(); b = b.next()) n += b.layout()->lineCount() > 0;
    return n;
  };
  // 700 pixels show some thirty rows of 24.
  EXPECT_LT(laidOut(), 300);
  EXPECT_EQ(field->blocksMeasured(), 0);
  // Every pill is painted, the last one too.
  const QTextBlock last = field->document()->findBlockByNumber(kLines - 1);
  ASSERT_EQ(last.layout()->formats().size(), 1);
  EXPECT_EQ(last.text().mid(last.layout()->formats()[0].start, last.layout()->formats()[0].length), "@Ann");
  field->setFocus();
  s->controller().setSelection(0);
  QTest::keyClicks(field, QStringLiteral("x"));
  settle();
  EXPECT_TRUE(s->controller().text().startsWith(QStringLiteral("x第 1 行 @Ann")));
  EXPECT_LT(laidOut(), 300);

  s->controller().setSelection(int(s->controller().text().size()));
  settle();
  EXPECT_TRUE(field->viewport()->rect().contains(field->cursorRect()));
  EXPECT_LT(laidOut(), 400);

  // A whole new text goes in by pieces too, and one given while they go in takes their place.
  const QString again = QStringLiteral("另一段很长的文字\n").repeated(kLines);
  s->controller().loadStorage(QStringLiteral("短"));
  settle();
  EXPECT_EQ(field->document()->toPlainText(), QStringLiteral("短"));
  s->controller().loadStorage(text);
  ASSERT_TRUE(field->loading());
  EXPECT_TRUE(field->isReadOnly());
  s->controller().loadStorage(again);
  ASSERT_TRUE(testing::waitUntil([&] { return !field->loading(); }));
  EXPECT_EQ(field->document()->toPlainText(), again);
  EXPECT_EQ(s->controller().text(), again);
  EXPECT_FALSE(field->isReadOnly());
}

// A long description is turned into the editor's text off the interface thread. Until it is in, the
// field is empty and read-only and nothing counts as changed: a save, an exit or a close then leaves the
// stored description and the drafts as they were. Once in, it is the starting point of the history.
TEST_F(FullscreenTest, ALongTextWaitsReadOnlyForItsConversionAndAnExitMeanwhileChangesNothing) {
  QString text;
  for (int i = 1; text.size() <= MentionEditingController::kBackgroundChars; ++i)
    text += QStringLiteral("第 %1 行 [Ann](mention:a) 的进展\n").arg(i);
  std::vector<MentionSpan> spans;
  const QString display = storageToDisplay(text, spans);
  controller.loadStorage(text);
  baseline.advance(display, text);
  settle();

  Future<Unit> closed = rich->openFullscreen();
  FullscreenDescriptionScreen* s = screen();
  ASSERT_TRUE(s && s->field());
  EXPECT_TRUE(s->controller().loading());
  EXPECT_TRUE(s->field()->loading());
  EXPECT_TRUE(s->field()->isReadOnly());
  EXPECT_TRUE(s->field()->document()->isEmpty());
  EXPECT_FALSE(s->isDirty());
  EXPECT_FALSE(s->saveButton());
  EXPECT_FALSE(s->session().undo()->canUndo());
  ok(s->session().save());
  s->copyText();
  ASSERT_EQ(copied.size(), 1u);
  EXPECT_EQ(copied[0], display);
  s->exitButton()->click();
  ASSERT_TRUE(testing::waitUntil([&] { return closed.ready(); }));
  EXPECT_TRUE(saves.empty());
  EXPECT_EQ(controller.toStorageText(), text);
  EXPECT_EQ(baseline.storageText(), text.trimmed());
  EXPECT_FALSE(stored());

  closed = rich->openFullscreen();
  s = screen();
  ASSERT_TRUE(s);
  MentionTextField* field = s->field();
  ASSERT_TRUE(testing::waitUntil([&] { return !field->loading(); }));
  EXPECT_FALSE(field->isReadOnly());
  EXPECT_EQ(s->controller().text(), display);
  EXPECT_EQ(s->controller().spans(), spans);
  EXPECT_EQ(field->document()->toPlainText(), display);
  EXPECT_FALSE(s->session().undo()->canUndo());
  timers.advance(DescriptionUndoController::kCommitDelayMs);
  EXPECT_FALSE(s->isDirty());
  EXPECT_FALSE(s->saveButton());
  EXPECT_FALSE(s->session().undo()->canUndo());
  field->setFocus();
  s->controller().setSelection(0);
  QTest::keyClicks(field, QStringLiteral("x"));
  settle();
  EXPECT_TRUE(s->isDirty());
  EXPECT_TRUE(s->saveButton());
  s->session().undo()->undo();
  EXPECT_EQ(s->controller().toStorageText(), text);
  EXPECT_FALSE(s->isDirty());

  // A baseline of its own learns the display text with the controller.
  auto own = open(text, NavPages::fullscreenDescription, false);
  ASSERT_TRUE(testing::waitUntil([&] { return !own->field()->loading(); }));
  EXPECT_EQ(own->session().baseline().displayText(), display.trimmed());
  EXPECT_FALSE(own->isDirty());
}

// The top of a body's first text line, in the body's own coordinates.
double firstLineTop(QWidget* body) {
  auto* view = qobject_cast<DescriptionPreviewBody*>(body);
  QTextDocument* doc = view->document();
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (b.text().trimmed().isEmpty()) continue;
    const QRectF r = doc->documentLayout()->blockBoundingRect(b);
    return view->viewport()->mapTo(view, QPoint(0, 0)).y() + r.top() +
           (b.layout() && b.layout()->lineCount() ? b.layout()->lineAt(0).y() : 0);
  }
  return 0;
}

TEST_F(FullscreenTest, BlockNumbersStandOnTheFirstTextLineInsideTheirPadding) {
  prefs.bools[kFullscreenLineNumbersKey] = true;
  const QString text =
      "段落一\n\n> 引用\n\n```\ncode\n```\n\n| 列 | 值 |\n|---|---|\n| a | 1 |\n\n- 列表";
  auto s = open(text, NavPages::fullscreenDescription, true);
  const auto marks = s->marks();
  std::vector<int> numbers, insets;
  for (auto* m : marks) {
    numbers.push_back(m->number());
    insets.push_back(int(m->topInset()));
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 3, 5, 9, 13}));
  EXPECT_EQ(insets, (std::vector<int>{0, 0, 8, 8, 0}));
  EXPECT_TRUE(logged("[FullDescEdit] markdown preview blocks blockCount=5 starts=[1, 3, 5, 9, 13]"));
  // Whatever the block, its number and its first text line are the same distance apart.
  const auto bodies = s->previewBodies();
  ASSERT_EQ(bodies.size(), marks.size());
  std::vector<double> gaps;
  for (size_t i = 0; i < marks.size(); ++i) {
    QWidget* body = bodies[i];
    const double line = body->mapTo(s.get(), QPoint(0, int(firstLineTop(body)))).y();
    const double mark = marks[i]->mapTo(s.get(), QPoint(0, 0)).y() + marks[i]->topInset();
    gaps.push_back(line - mark);
  }
  for (size_t i = 0; i < gaps.size(); ++i) EXPECT_NEAR(gaps[i], gaps.front(), 1.5) << "block " << numbers[i];
}

// A description too long to write on the interface thread is previewed in one view written off it,
// even with line numbers on: one view per block would lay out thousands of blocks here.
TEST_F(FullscreenTest, ALongDescriptionIsPreviewedInOneViewEvenWithLineNumbers) {
  prefs.bools[kFullscreenLineNumbersKey] = true;
  QString text;
  for (int i = 0; text.size() <= kPreviewOffThreadChars; ++i) text += QStringLiteral("第 %1 段\n\n").arg(i);
  auto s = open(text, NavPages::fullscreenDescription, true);
  ASSERT_TRUE(s->showLineNumbers());
  const auto bodies = s->previewBodies();
  ASSERT_EQ(bodies.size(), 1u);
  auto* body = qobject_cast<DescriptionPreviewBody*>(bodies[0]);
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->writesOffThread());
  EXPECT_EQ(body->storageText(), text);
  EXPECT_TRUE(s->marks().empty());
}

// The editor's and the preview's body text: 16 px in rows of 24, the numbers on their baselines.
TEST_F(FullscreenTest, BodyRowsAreOneAndAHalfTheirSixteenPixelsAndNumbersStandOnTheirBaselines) {
  prefs.bools[kFullscreenLineNumbersKey] = true;
  const QString text = "Ag\n\n汉字\n\n# 标题\n\nlast";
  auto s = open(text, NavPages::fullscreenDescription, false);
  ASSERT_TRUE(s->gutter());
  MentionTextField* field = s->field();
  const auto marks = s->gutter()->visibleMarks();
  ASSERT_EQ(marks.size(), 7u);
  for (size_t i = 0; i < marks.size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      EXPECT_DOUBLE_EQ(marks[i].top - marks[i - 1].top, 24);
    }
    // Low inside the caret of its line, where the text's baseline is.
    const QRect caret = field->cursorRect(QTextCursor(field->document()->findBlockByNumber(int(i))));
    const double top = s->gutter()->mapFromGlobal(field->viewport()->mapToGlobal(caret.topLeft())).y();
    EXPECT_GT(marks[i].baseline, top + caret.height() / 2.0);
    EXPECT_LT(marks[i].baseline, top + caret.height());
  }
  // The rows are the line height's, not the font's: in a font of shorter lines they stay 24.
  QFont shorter(QStringLiteral("DejaVu Sans"));
  shorter.setPixelSize(16);
  field->setFont(shorter);
  settle();
  const auto spaced = s->gutter()->visibleMarks();
  ASSERT_EQ(spaced.size(), 7u);
  for (size_t i = 1; i < spaced.size(); ++i) EXPECT_DOUBLE_EQ(spaced[i].top - spaced[i - 1].top, 24) << i;

  s->setPreview(true);
  settle();
  const auto bodies = s->previewBodies();
  const auto numbers = s->marks();
  ASSERT_EQ(bodies.size(), 4u);
  ASSERT_EQ(numbers.size(), 4u);
  for (size_t i : {0u, 1u, 3u}) {
    SCOPED_TRACE(i);
    auto* body = qobject_cast<DescriptionPreviewBody*>(bodies[i]);
    EXPECT_EQ(body->previewLayout().lineBottoms, (std::vector<double>{24}));
    // The block's number stands on the baseline of its first line, within a pixel.
    const QTextBlock b = body->document()->firstBlock();
    const double baseline = body->viewport()->mapTo(s.get(), QPoint(0, 0)).y() +
                            body->document()->documentLayout()->blockBoundingRect(b).top() + b.layout()->lineAt(0).y() +
                            b.layout()->lineAt(0).ascent();
    EXPECT_NEAR(numbers[i]->mapTo(s.get(), QPoint(0, 0)).y() + numbers[i]->baseline(), baseline, 1);
    body->setFont(shorter);
    EXPECT_EQ(body->previewLayout().lineBottoms, (std::vector<double>{24}));
  }
  // A heading keeps its own line.
  EXPECT_GT(qobject_cast<DescriptionPreviewBody*>(bodies[2])->previewLayout().lineBottoms.front(), 24);
}

}  // namespace vostrel::app::description_editors_test
