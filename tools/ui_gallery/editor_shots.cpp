// The description pieces in their states: the rendered preview, the mention popup, the capsule
// search field and the dashed "add" outline.
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/theme.h"
#include "app/widgets/capsule_text_field.h"
#include "app/widgets/dashed_capsule_painter.h"
#include "app/widgets/markdown/description_preview.h"
#include "app/widgets/mention/mention_overlay.h"
#include "app/widgets/mention/mention_text_field.h"
#include "tools/ui_gallery/gallery.h"

namespace vostrel::gallery {

using namespace vostrel::app;

namespace {

// A window that also owns the controllers, providers and overlays its child widgets refer to.
// Those objects have no Qt parent here, so without `keep` they would be gone as soon as the shot's
// function returned. A shared_ptr<void> still runs the destructor of the real type, which lets one
// list hold them all.
struct EditorStage : QWidget {
  std::vector<std::shared_ptr<void>> keep;
};

std::unique_ptr<EditorStage> editorStage(int w, int h) {
  auto s = std::make_unique<EditorStage>();
  s->resize(w, h);
  // A plain child widget paints no background of its own, so filling is switched on and the colour
  // set through the Window role. palette() gives a copy, which is why it has to be set back.
  s->setAutoFillBackground(true);
  QPalette p = s->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
  s->setPalette(p);
  return s;
}

// A white card as tall as the preview lays out.
std::unique_ptr<QWidget> previewShot(const QString& text, DescriptionPreviewOptions o, int width = 390) {
  // The height of 100 is provisional and is replaced once the body has been laid out.
  auto s = editorStage(width, 100);
  auto* column = new QVBoxLayout(s.get());
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceL, theme::kSpaceL, theme::kSpaceL);
  auto* body = new DescriptionPreviewBody(text, std::move(o), s.get());
  column->addWidget(body);
  // Leaves exactly the left and right margins, so text wraps at the same width in each run.
  body->setFixedWidth(width - 2 * theme::kSpaceL);
  // The body lays out at its real width once shown; the card then takes its height.
  s->show();
  // Delivers the layout work that show() posted. Without it the height read on the next line could
  // date from before the text was wrapped.
  QCoreApplication::processEvents();
  s->resize(width, body->height() + 2 * theme::kSpaceL);
  // A second pass, so the column settles into the new height before the window is handed over.
  QCoreApplication::processEvents();
  return s;
}

const char* kTable =
    "## 发布计划\n\n| 阶段 | 负责人 | 截止 |\n|---|---|---|\n| 设计评审 | 阿明 | 3 月 10 日 |\n| 开发 | 小白 | 3 月 20 "
    "日 |\n"
    "| 灰度 | 阿明 | 3 月 25 日 |\n\n> 每周一同步一次进度。\n\n- [x] 设计评审\n- [ ] 开发与灰度\n- 复盘另行安排";
const char* kCode =
    "排查步骤：\n\n```bash\n# 长行会折行显示，不会横向滚动\ngrep -rn \"timeout\" /var/log/vostrel/ | sort | uniq -c | sort -rn | head -20\n"
    "\tsystemctl restart vostrel\n```\n\n行内代码 `make test` 也有底色。";
// The names and titles in these links are repeated in `kDigits` in editorShots(), so a change here
// needs the same change there.
const char* kPills =
    "请 [阿明](mention:a1) 先看 [#12 接口设计](task:t12)，再和 [小白](mention:b2) 对一下 [#3 数据迁移](task:t3)。\n\n"
    "没有编号的任务 [#- 草稿](task:t9) 保持为链接。";
// Seven nodes in one left-to-right chain. Their labels are repeated in the painted texts of
// "preview-diagram-hint", so keep the two in step.
const char* kDiagram =
    "流程如下：\n\n```mermaid\ngraph LR\nA[需求] --> B[设计]\nB --> C[开发]\nC --> D[测试]\nD --> E[灰度]\nE --> F[发布]\n"
    "F --> G[复盘]\n```\n";
// "graph" without its direction is no diagram kind, so the block falls back to its code.
// ("graph ((" would still be a flowchart: an unknown direction reads as top to bottom.)
const char* kFallback = "这段图表写错了：\n\n```mermaid\ngraph\n  A --> 这不是图 ((\n```\n";

QString longText() {
  QString t = QStringLiteral("## 会议纪要\n\n");
  // One arg() call fills both places marked %1, so i = 3 gives an item that starts with "3." and
  // names item 3 again in its text. Twelve items and a heading are meant to overrun the 160 height
  // cap of "preview-fade".
  for (int i = 1; i <= 12; ++i) t += QStringLiteral("%1. 第 %1 项讨论内容，记录结论和后续动作。\n").arg(i);
  return t;
}

// All teammates share the id 1 and the same fixed times; only the uuid and the nickname tell them
// apart.
Teammate mate(const char* uuid, const char* nick) {
  return Teammate::fromJson({{"uuid", uuid}, {"nickname", nick}, {"id", 1}, {"created_at", 1740787200000},
                             {"updated_at", 1740787200000}});
}

// Everything follows from `n`: 12 gives uuid "t12", display number 12 and an update time 12 ms
// after creation. Tasks with different numbers therefore never tie on update time.
Task task(int n, const char* title) {
  return Task::fromJson({{"uuid", "t" + std::to_string(n)}, {"title", title}, {"display_id", n}, {"id", n},
                         {"created_at", 1740787200000}, {"updated_at", 1740787200000 + n}});
}

// The field at the bottom of a phone-sized page with the popup above its caret.
std::unique_ptr<QWidget> popupShot(const QString& typed, int recents) {
  auto s = editorStage(390, 360);
  using Mates = AsyncProvider<std::vector<Teammate>>;
  using Tasks = AsyncProvider<std::vector<Task>>;
  // Both providers answer at once with finished futures, so the popup does not have to wait for
  // its teammates or tasks.
  auto mates = std::make_shared<Mates>([] {
    return Future<std::vector<Teammate>>::done(
        std::vector<Teammate>{mate("a1", "阿明"), mate("b2", "小白"), mate("c3", "周杰"), mate("d4", "Annie")});
  });
  auto tasks = std::make_shared<Tasks>([] { return Future<std::vector<Task>>::done(std::vector<Task>{task(12, "接口设计")}); });
  auto controller = std::make_shared<MentionEditingController>();
  // The field takes the controller by reference and the sources take raw pointers to the
  // providers, so the stage has to own all three.
  s->keep = {mates, tasks, controller};
  auto* field = new MentionTextField(*controller, {}, s.get());
  // Leaves 16 on each side and below (16 + 358 + 16 = 390, 280 + 64 + 16 = 360) and 280 above for
  // the popup.
  field->setGeometry(16, 280, 358, 64);
  MentionSources sources;
  sources.teammates = mates.get();
  sources.tasks = tasks.get();
  sources.recentTasks = [recents] {
    // A negative count stands for a list that never arrives: nothing keeps the promise, so nothing
    // can resolve its future.
    if (recents < 0) return Promise<std::vector<Task>>().future();  // still loading
    std::vector<Task> list;
    const char* titles[] = {"接口设计", "数据迁移", "周报", "发布清单"};
    // Three recents would be numbered 12, 11 and 10 with the first three titles; titles repeat
    // from the fifth on. Zero gives an empty list, which differs from one still loading.
    for (int i = 0; i < recents; ++i) list.push_back(task(12 - i, titles[i % 4]));
    return Future<std::vector<Task>>::done(std::move(list));
  };
  auto overlay = std::make_shared<MentionSuggestionOverlay>(*field, std::move(sources));
  s->keep.push_back(overlay);
  s->show();
  // Comes last, once the overlay exists and the field is visible, so that the overlay can react to
  // the text as if it were typed. The caret goes to the end: for "请 @" that is position 3, just
  // after the "@".
  controller->setValue(typed, int(typed.size()));
  return s;
}

std::unique_ptr<QWidget> capsuleShot(const QString& typed, std::optional<int> breakAt) {
  auto s = editorStage(390, 70);
  auto controller = std::make_shared<CapsuleTextEditingController>();
  s->keep = {controller};
  CapsuleTextFieldOptions o;
  o.hint = QStringLiteral("搜索任务（支持 TAG: / OWNER: 筛选）");
  auto* field = new CapsuleTextField(*controller, o, s.get());
  field->setGeometry(16, 16, 358, 38);
  controller->setValue(typed, -1);
  // The text must be set first, since this breaks a capsule that the text has formed. In "设计 and
  // 评审" position 4 falls between the "a" and the "n", inside the operator.
  if (breakAt) controller->breakCapsuleAtCursor(*breakAt);
  return s;
}

// The dashed "add" outline around a "+ 添加" label.
class DashedAdd final : public QWidget {
 public:
  explicit DashedAdd(QWidget* parent) : QWidget(parent) {}

 protected:
  // The label is drawn directly and not by a QLabel, so the gallery cannot read it from the
  // widget; the "dashed-capsule" entry lists it among its painted texts instead. The pen is set
  // after the outline, so the label gets its own grey whatever the outline painter used.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    DashedCapsulePainter(QColor::fromRgba(theme::kGrey500)).paint(p, size());
    p.setPen(QColor::fromRgba(theme::kGrey600));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("+ 添加"));
  }
};

std::unique_ptr<QWidget> dashedShot() {
  auto s = editorStage(200, 64);
  auto* add = new DashedAdd(s.get());
  // Centred vertically in the 64 high stage: 16 above, 32 for the outline, 16 below.
  add->setGeometry(16, 16, 100, 32);
  return s;
}

}  // namespace

std::vector<Shot> editorShots() {
  // Characters the previews paint themselves, which the gallery adds to the picture's text file so
  // that font coverage is checked for them too.
  const QStringList kDigits{QStringLiteral("0123456789#"), QStringLiteral("@阿明小白接口设计数据迁移草稿")};
  // The closures below capture these options by value, because they run after this function has
  // returned.
  DescriptionPreviewOptions diagrams;
  diagrams.renderMermaid = true;
  DescriptionPreviewOptions capped;
  capped.maxHeight = 160;
  return {
      {"preview-table", [] { return previewShot(kTable, {}); }},
      {"preview-code", [] { return previewShot(kCode, {}); }},
      {"preview-pills", [] { return previewShot(kPills, {}); }, kDigits},
      {"preview-diagram-hint", [diagrams] { return previewShot(kDiagram, diagrams); },
       {QStringLiteral("需求设计开发测试灰度发布复盘"), QStringLiteral("查看大图")}},
      {"preview-diagram-fallback", [diagrams] { return previewShot(kFallback, diagrams); }},
      {"preview-fade", [capped] { return previewShot(longText(), capped); }, {QStringLiteral("…0123456789")}},
      {"popup-members", [] { return popupShot(QStringLiteral("请 @"), 0); }},
      {"popup-loading", [] { return popupShot(QStringLiteral("参考 #"), -1); }},
      {"popup-none", [] { return popupShot(QStringLiteral("请 @zzz"), 0); }},
      {"capsule-tag", [] { return capsuleShot(QStringLiteral("tag: 工作 发布"), std::nullopt); }},
      {"capsule-and", [] { return capsuleShot(QStringLiteral("设计 and owner: 阿明 not 草稿"), std::nullopt); }},
      {"capsule-broken", [] { return capsuleShot(QStringLiteral("设计 and 评审"), 4); }},
      {"dashed-capsule", dashedShot, {QStringLiteral("+ 添加")}},
  };
}

}  // namespace vostrel::gallery
