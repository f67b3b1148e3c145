// The description editors over the started core: the inline editor idle, focused with pills,
// dirty and under the draft banner; the full-screen editor with line numbers, its numbered
// preview, the empty read-only preview and a remark; the diagram viewer; the docked exit
// button; the "#" popup over the core's recent tasks.
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/channel/plugins.h"
#include "app/core_bridge/history_facade.h"
#include "app/screens/description/fullscreen_description_screen.h"
#include "app/state/state.h"
#include "app/ui/navigator.h"
#include "app/ui/theme.h"
#include "app/widgets/banners.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/description/description_editor.h"
#include "app/widgets/description/rich_text_field.h"
#include "app/widgets/markdown/mermaid_viewer.h"
#include "app/widgets/mention/mention_overlay.h"
#include "app/widgets/mention/mention_text_field.h"
#include "app/widgets/movable_fullscreen_button.h"
#include "tools/ui_gallery/started_stage.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

// Keeps what its widgets read, and takes the widgets down first.
struct Holder final : QWidget {
  // Type-erased owners of the controllers, contexts and baselines that widgets hold by reference
  // or raw pointer. As a member it is destroyed after the destructor body, so these objects
  // outlive the children deleted there.
  std::vector<std::shared_ptr<void>> keep;
  // What goes before the widgets (a navigator over them).
  std::vector<std::shared_ptr<void>> first;
  // The order is `first`, then child widgets, then `keep`, then the QWidget base. Left to the
  // base, the children would be deleted after the members, and a field could reach a freed
  // controller while going down.
  ~Holder() override {
    first.clear();
    // Direct children are enough, since each takes its own subtree with it. The list is a separate
    // copy, so deletions don't disturb the loop.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;
  }
};

// The Window colour of the palette is what auto-fill paints, so both are needed for the theme
// background to appear behind the content.
std::unique_ptr<Holder> holder(int w, int h) {
  auto s = std::make_unique<Holder>();
  s->resize(w, h);
  s->setAutoFillBackground(true);
  QPalette p = s->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
  s->setPalette(p);
  return s;
}

// The switch of line numbers, kept for the shot only.
class ShotPrefs final : public engine::PreferencesPlugin {
 public:
  explicit ShotPrefs(bool numbers) : numbers_(numbers) {}
  std::optional<std::string> getString(const std::string&) const override { return std::nullopt; }
  std::optional<bool> getBool(const std::string& k) const override {
    // Any other key reads as unset, leaving the caller to its own default.
    return k == kFullscreenLineNumbersKey ? std::optional(numbers_) : std::nullopt;
  }
  std::optional<std::int64_t> getInt(const std::string&) const override { return std::nullopt; }
  // String and integer writes report success but are dropped; a boolean write is kept and read
  // back by getBool within the same shot.
  bool setString(const std::string&, const std::string&) override { return true; }
  bool setBool(const std::string&, bool v) override { return (numbers_ = v, true); }
  bool setInt(const std::string&, std::int64_t) override { return true; }
  bool remove(const std::string&) override { return true; }

 private:
  bool numbers_;
};

// The context is built from raw pointers to the container and the preferences, so the holder keeps
// those two along with the context itself. Callers may then hand out `.get()` for as long as the
// holder's widgets live.
std::shared_ptr<DescriptionContext> contextOn(StartedStage& stage, Holder& h, bool numbers = false) {
  auto providers = std::make_shared<ProviderContainer>();
  auto prefs = std::make_shared<ShotPrefs>(numbers);
  auto c = std::make_shared<DescriptionContext>(DescriptionContext::of(stage.core(), stage.timers(), providers.get(), prefs.get()));
  c->breadcrumb = nullptr;
  h.keep.insert(h.keep.end(), {providers, prefs, c});
  return c;
}

// A teammate pill and a task pill of the seed.
QString pillText(StartedStage& stage) {
  // Both ids go in through one two-argument call, which replaces the markers in a single pass, so
  // a percent sign inside the first id is not taken for a marker. With no teammates the mention
  // link has an empty id.
  const auto& s = stage.seeded();
  const QString mate = s.teammates.empty() ? QString() : QString::fromStdString(s.teammates.front());
  QString text = QStringLiteral("和 [阿明](mention:%1) 对一下接口，细节见 [#3 数据迁移](task:%2)。\n\n").arg(mate, QString::fromStdString(s.blocked));
  text += QStringLiteral("1. 先整理字段\n2. 再补上测试\n- 记得更新看板");
  return text;
}

// One text with a heading, paragraphs, a quote, a code fence, a table and a list, so the numbered
// preview meets different block kinds in one picture.
constexpr const char* kLong =
    "# 发布计划\n\n本次发布分三步进行，每一步都要在群里同步进度，遇到阻塞及时找负责人。\n\n"
    "> 上线前一天冻结代码。\n\n```bash\nmake release\n./deploy.sh --stage canary\n```\n\n"
    "| 阶段 | 负责人 |\n|---|---|\n| 灰度 | 阿明 |\n| 全量 | 小白 |\n\n- 回滚预案\n- 监控看板\n";

// The states differ in when they act: banner writes a draft before the field is built, while
// focused and dirty change the caret or text after the window is shown.
enum class EditorState { idle, focused, dirty, banner };

std::unique_ptr<QWidget> editorShot(StartedStage& stage, EditorState state, const std::string& key) {
  auto h = holder(420, 330);
  auto ctx = contextOn(stage, *h);
  const QString text = pillText(stage);
  auto controller = std::make_shared<AutoNumberController>(text);
  // Taken before the dirty state adds its line, in both the displayed and the storage form, so
  // that later line is a difference from the baseline.
  auto baseline = std::make_shared<PersistedBaseline>(controller->text().trimmed(), controller->toStorageText().trimmed());
  h->keep.insert(h->keep.end(), {controller, baseline});
  RichTextFieldOptions o;
  o.label = QStringLiteral("描述");
  o.hintText = QStringLiteral("输入任务描述...");
  o.baseline = baseline.get();
  // Saving reports success without writing to the core, so the tasks shared by the other shots
  // keep their text.
  o.onSave = [](const QString&) { return Future<bool>::done(true); };
  o.enableAiPolish = true;
  o.context = ctx.get();
  // The draft is sent before a field with the same key exists. It is the storage text plus one
  // paragraph, so it differs from what the field starts with. The write is not awaited here;
  // bannerShown does the waiting.
  if (state == EditorState::banner) {
    o.draftKey = key;
    (void)HistoryFacade(stage.core()).upsertDraft(TraceContext::create(), key, controller->toStorageText().toStdString() + "\n\n草稿里多写的一段。");
  }
  auto* column = new QVBoxLayout(h.get());
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceL);
  auto* field = new RichTextField(*controller, std::move(o), h.get());
  column->addWidget(field);
  column->addStretch(1);
  h->show();
  // Focus is asked for after show(), because keyboard focus needs a visible, active window.
  if (state == EditorState::focused) {
    QApplication::setActiveWindow(h.get());
    field->editor().field()->setFocus();
    // The caret goes just behind the first full stop, which follows both pills. If no full stop
    // were found, -1 + 1 would put it at 0, the start of the text.
    controller->setSelection(int(controller->text().indexOf(u'。')) + 1);
  }
  if (state == EditorState::dirty) controller->setValue(controller->text() + QStringLiteral("\n3. 最后发版"), -1);
  // Showing a window can hand focus to a child, so the unfocused states drop it explicitly.
  if (state != EditorState::focused) field->editor().field()->clearFocus();
  return h;
}

// Ends once the editor under `window` shows its banner.
Future<Unit> bannerShown(QWidget* window) {
  // A missing editor fails at once; otherwise there would be nothing to poll and the wait would
  // have no end.
  auto* editor = window->findChild<DescriptionEditor*>();
  if (!editor) return Future<Unit>::done(fail(CoreError::plain("no editor")));
  // Shown and unfolded.
  Promise<Unit> done;
  // The timer is a child of the editor, and the editor is also the connection's context, so
  // polling ends if the editor is destroyed first.
  auto* poll = new QTimer(editor);
  QObject::connect(poll, &QTimer::timeout, editor, [editor, poll, done] {
    // A banner still unfolding, say at 0.6, is passed over and looked at again 20 ms later.
    // Without a banner the future stays pending.
    if (!editor->banner() || editor->banner()->expansion() < 1) return;
    poll->stop();
    done.resolve(Unit{});
  });
  poll->start(20);
  return done.future();
}

// Line numbers reach the screen through the preferences in its context, not as an argument. The
// context must therefore be made with `numbers` before the screen is constructed.
std::unique_ptr<QWidget> fullscreenShot(StartedStage& stage, const QString& text, const NavPage& page, bool readOnly,
                                        bool numbers, bool preview = false) {
  auto h = holder(600, 720);
  auto ctx = contextOn(stage, *h, numbers);
  FullscreenDescriptionExtras x;
  x.context = ctx.get();
  x.onSave = [](const QString&) { return Future<bool>::done(true); };
  auto* column = new QVBoxLayout(h.get());
  column->setContentsMargins(0, 0, 0, 0);
  auto* screen = new FullscreenDescriptionScreen(text, page, readOnly, x, h.get());
  column->addWidget(screen);
  h->show();
  if (preview) screen->setPreview(true);
  // A read-only page has no editing to show, so it is left without focus; the line-number and
  // remark shots get it.
  if (!readOnly && !preview) {
    QApplication::setActiveWindow(h.get());
    screen->field()->setFocus();
  }
  return h;
}

std::unique_ptr<QWidget> viewerShot() {
  auto h = holder(600, 720);
  auto* stack = new QStackedWidget(h.get());
  stack->setGeometry(h->rect());
  auto nav = std::make_shared<Navigator>(stack, [](const Route&) { return new QWidget; });
  // The navigator works over the stack, a child of the holder, so it goes into `first` and is gone
  // before the stack is deleted.
  h->first.push_back(nav);
  // Filled by the route's builder through a reference to this local, so the builder has to run
  // within push(): the viewer is opened on this page right after.
  QWidget* page = nullptr;
  (void)nav->push(Route::build([&page] { return page = new QWidget; }));
  h->show();
  (void)openMermaidViewer(page,
                          QStringLiteral("graph TD\nA[需求评审] --> B{是否通过}\nB -->|是| C[排期开发]\nB -->|否| D[补充材料]\n"
                                         "D --> A\nC --> E[测试]\nE --> F[灰度发布]\nF --> G[全量上线]\n"));
  return h;
}

std::unique_ptr<QWidget> exitButtonShot() {
  auto h = holder(420, 300);
  auto* button = new MovableFullscreenButton([] {}, h.get());
  // Without animation the button is at its resting place as soon as endDrag() returns, and the
  // shot needs no wait.
  button->setAnimated(false);
  h->show();
  // Dragged to the left half and let go: it docks at the left edge at that height.
  button->beginDrag();
  // The holder is 420 wide, so its middle is at 210. Moving 300 left from any start inside it ends
  // at 120 or less, which is in the left half.
  button->dragBy(QPointF(-300, 140));
  button->endDrag();
  return h;
}

std::unique_ptr<QWidget> popupShot(StartedStage& stage) {
  auto h = holder(390, 420);
  auto ctx = contextOn(stage, *h);
  auto controller = std::make_shared<MentionEditingController>();
  h->keep.push_back(controller);
  auto* field = new MentionTextField(*controller, {}, h.get());
  // The field sits at the bottom, ending at 404 of 420, which leaves the 340 pixels above it free.
  field->setGeometry(16, 340, 358, 64);
  auto overlay = std::make_shared<MentionSuggestionOverlay>(*field, ctx->mentions);
  // The overlay refers to the field, so it is released before the widgets, while the controller
  // the field refers to is released after them.
  h->first.push_back(overlay);
  h->show();
  const QString typed = QStringLiteral("参考 #");
  // Typed once the overlay exists, so that it can see the change. The text has four characters and
  // the caret goes to 4, right behind the "#".
  controller->setValue(typed, int(typed.size()));
  return h;
}

// Ends once the popup lists something other than "加载中…".
Future<Unit> popupSettled(QWidget* window) {
  Promise<Unit> done;
  auto* poll = new QTimer(window);
  QObject::connect(poll, &QTimer::timeout, window, [window, poll, done] {
    // Both a popup not yet created and one that still has a loading label mean another 20 ms
    // round.
    auto* popup = window->findChild<QFrame*>(QStringLiteral("mentionPopup"));
    if (!popup) return;
    for (auto* l : popup->findChildren<QLabel*>())
      if (l->text() == QStringLiteral("加载中…")) return;
    poll->stop();
    done.resolve(Unit{});
  });
  poll->start(20);
  return done.future();
}

}  // namespace

std::vector<Shot> descriptionScreenShots(StartedStage& stage) {
  // The makers run after this function has returned, so they carry a pointer by value. The stage
  // must outlive the returned shots.
  StartedStage* s = &stage;
  const QStringList painted{QStringLiteral("0123456789#@阿明数据迁移")};
  QString many;
  // One arg() call fills both markers, so i = 7 gives "7. 第 7 项". Forty such lines are meant to
  // give long and wrapped content beside the numbers.
  for (int i = 1; i <= 40; ++i) many += QStringLiteral("%1. 第 %1 项：记录结论和后续动作，长的句子会折到下一行去显示。\n").arg(i);
  return {
      {"editor-idle", [s] { return editorShot(*s, EditorState::idle, ""); }, painted},
      {"editor-focused-pills", [s] { return editorShot(*s, EditorState::focused, ""); }, painted},
      {"editor-dirty", [s] { return editorShot(*s, EditorState::dirty, ""); }, painted},
      {"editor-banner", [s] { return editorShot(*s, EditorState::banner, "gallery-banner-draft"); }, painted, bannerShown},
      {"fullscreen-line-numbers",
       [s, many] { return fullscreenShot(*s, many, NavPages::fullscreenDescription, false, true); }, painted},
      {"fullscreen-numbered-preview", [s] { return fullscreenShot(*s, kLong, NavPages::fullscreenDescription, true, true); },
       painted},
      {"fullscreen-readonly-empty", [s] { return fullscreenShot(*s, "", NavPages::fullscreenDescription, true, false); }},
      {"fullscreen-remark", [s] { return fullscreenShot(*s, "", NavPages::fullscreenRemark, false, false); }},
      {"mermaid-viewer", [] { return viewerShot(); }, {QStringLiteral("需求评审是否通过排期开发补充材料测试灰度发布全量上线是否")}},
      {"exit-button-docked", [] { return exitButtonShot(); }},
      {"popup-recents", [s] { return popupShot(*s); }, painted, popupSettled},
  };
}

}  // namespace vostrel::gallery
