/*
 * Builds the sections the edit pages are made of and gathers the builders in one shared table of
 * functions, so a page can ask for a section without naming its class. Comment and change log
 * builders return a handle: the widget plus callbacks that reload it or hide its input. Callbacks
 * are often needed before their widget exists, so they share a small box holding a QPointer, which
 * is filled right after construction and turns null when the widget dies. Facades are held by
 * shared_ptr inside the closures that use them, so they last as long as those closures.
 */
#include "app/screens/task_edit/section_seams.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/history_facade.h"
#include "app/core_bridge/tag_facade.h"
#include "app/core_bridge/task_facade.h"
#include "app/editor/auto_number_controller.h"
#include "app/services/description_drafts.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/ai/ai_sheets.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/global_new_task_title.h"
#include "app/widgets/sections/change_log_section.h"
#include "app/widgets/sections/comment_section.h"
#include "app/widgets/description/description_context.h"
#include "app/widgets/description/rich_text_field.h"
#include "app/widgets/task_ref.h"
#include "app/widgets/teammate_picker.h"
#include "app/ui/app_bar.h"

namespace vostrel::app {

namespace {

// A bordered card with a heading and rows of plain text.
class ListCard final : public QWidget {
 public:
  explicit ListCard(const QString& heading, QWidget* parent = nullptr) : QWidget(parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(theme::kSpaceM, theme::kSpaceM, theme::kSpaceM, theme::kSpaceM);
    l->setSpacing(theme::kSpaceXS);
    heading_ = new QLabel(heading, this);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setFont(theme::font(theme::Type::body, 600));
    l->addWidget(heading_);
    rows_ = new QVBoxLayout();
    rows_->setSpacing(theme::kSpaceXS);
    l->addLayout(rows_);
  }
  void setHeading(const QString& text) { heading_->setText(text); }
  void setRows(const QStringList& rows, const QString& empty) {
    // takeAt hands the item over to the caller, and deleting a layout item does not delete its
    // widget. Both are deleted here, or old labels would stay on the card as children under the
    // new rows.
    while (QLayoutItem* item = rows_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    if (rows.isEmpty()) {
      // An empty list shows one dimmed line with the given text, so the card never collapses to
      // its heading alone.
      auto* e = plainLabel(empty, this);
      theme::setTextRole(e, theme::TextRole::tertiary);
      rows_->addWidget(e);
      return;
    }
    // One label for the whole list: a row widget per entry costs a layout pass each.
    auto* list = plainLabel(rows.join(QStringLiteral("\n")), this);
    list->setWordWrap(true);
    list->setFont(theme::font(theme::Type::caption));
    rows_->addWidget(list);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor::fromRgba(theme::kOutlineVariant));
    p.setBrush(QColor::fromRgba(theme::kSurface));
    // The half pixel inset puts the one pixel outline on whole pixels inside the widget. At 100 by
    // 40 the path runs from 0.5 to 99.5 across and 0.5 to 39.5 down, so the stroke fills the edge
    // pixels and is not cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kRadiusControl, theme::kRadiusControl);
  }

 private:
  QLabel* heading_;
  QVBoxLayout* rows_;
};

QWidget* placeholderCard(const QString& heading, const QString& note) {
  auto* card = new ListCard(heading);
  // Passing no rows takes the empty branch of setRows, which is what shows the note.
  card->setRows({}, note);
  return card;
}

}  // namespace

namespace {

// The sections keep the facade alive for their late answers.
CommentApi commentApiOn(CoreService& core) {
  auto history = std::make_shared<HistoryFacade>(core);
  CommentApi inner = CommentApi::of(*history);
  CommentApi a;
  // Each wrapper holds its own share of the facade beside the inner call. The local pointer ends
  // with this function, so a wrapper without that share could run after the facade was gone.
  a.list = [history, f = inner.list](const std::string& type, const std::string& uuid) { return f(type, uuid); };
  a.add = [history, f = inner.add](const std::string& type, const std::string& uuid, const std::string& content) {
    return f(type, uuid, content);
  };
  a.edit = [history, f = inner.edit](const std::string& id, const std::string& content) { return f(id, content); };
  a.remove = [history, f = inner.remove](const std::string& id) { return f(id); };
  a.addToTask = [history, f = inner.addToTask](const std::string& uuid, const std::string& content) {
    return f(uuid, content);
  };
  return a;
}

// The taps on references inside a section: a task opens its detail page, a member its edit
// screen, both from where the section stands. Set once the section exists.
struct SectionTaps {
  // Two levels are needed: the shared_ptr lets closures made earlier see the widget filled in
  // later, and the QPointer inside turns null when that widget is destroyed.
  std::shared_ptr<QPointer<QWidget>> at = std::make_shared<QPointer<QWidget>>();
  std::function<void(const std::string&)> task;
  std::function<void(const std::string&)> member;
};

SectionTaps sectionTaps(CoreService& core) {
  SectionTaps t;
  // The facades outlive their late answers.
  auto tasks = std::make_shared<TaskFacade>(core);
  auto tags = std::make_shared<TagFacade>(core);
  t.task = [at = t.at, tasks](const std::string& uuid) {
    // A tap does nothing before the box is filled or after the section is gone, as there is no
    // place to open the page from.
    if (!*at) return;
    (void)openTaskRef(*at, uuid, [tasks](const TraceContext& ctx, const std::string& u) {
      return tasks->getTask(ctx, u);
    });
  };
  t.member = [at = t.at, tags](const std::string& uuid) {
    if (!*at) return;
    // One logger per tap, copied into the callback, so lines written later in the opening go
    // through the same logger.
    const BoundLogger log = freshLogger();
    (void)openMemberRef(
        *at, uuid, [tags] { return tags->listTeammates(TraceContext::create()); },
        [](QWidget* from, const Teammate& mate) { return openMemberEditor(from, mate); },
        [log](const std::string& line) { log.info(line); });
  };
  return t;
}

}  // namespace

SectionHandle commentSectionOf(CoreService& core, const CommentSectionSpec& spec) {
  TaskCommentSection::Options o;
  o.entityType = spec.entityType;
  o.entityUuid = spec.entityUuid;
  o.hideInput = spec.hideInput;
  // Only a given control overrides the option; otherwise the section's own default stands.
  if (spec.sendControl) o.sendControl = *spec.sendControl;
  SectionTaps taps = sectionTaps(core);
  o.onOpenTask = taps.task;
  o.onOpenMember = taps.member;
  // Set once the section exists; its first load answers later.
  auto self = std::make_shared<QPointer<TaskCommentSection>>();
  auto onCount = spec.onCount;
  o.onChanged = [self, onCount] {
    // The count is read from the section at the time of the change. A change reported while the
    // constructor still runs finds the box empty and is dropped.
    if (*self && onCount) onCount((*self)->commentCount());
  };
  auto* section = new TaskCommentSection(std::move(o), commentApiOn(core));
  *self = section;
  *taps.at = section;
  // The handle may outlive the section, so its callbacks go through this guard and become no-ops
  // once the section is destroyed.
  QPointer<TaskCommentSection> guard(section);
  return {section,
          [guard] {
            if (guard) (void)guard->loadComments();
          },
          [guard](bool hide) {
            if (guard) guard->setHideInput(hide);
          }};
}

SectionHandle changeLogSectionOf(CoreService& core, const ChangeLogSectionSpec& spec) {
  auto history = std::make_shared<HistoryFacade>(core);
  ChangeLogLoader inner = changeLogLoaderOf(*history);
  // Wrapped for the same reason as the comment calls: the closure must own a share of the facade
  // that the inner loader was made from.
  ChangeLogLoader load = [history, inner](const std::string& type, const std::string& uuid) {
    return inner(type, uuid);
  };
  TaskChangeLogSection::Options o;
  o.entityType = spec.entityType;
  o.entityUuid = spec.entityUuid;
  SectionTaps taps = sectionTaps(core);
  o.onOpenTask = taps.task;
  o.onOpenMember = taps.member;
  auto* section = new TaskChangeLogSection(std::move(o), std::move(load));
  *taps.at = section;
  QPointer<TaskChangeLogSection> guard(section);
  return {section, [guard] {
            if (guard) (void)guard->loadLogs();
          }};
}

QWidget* quickCommentBarOf(CoreService& core, const QuickCommentSpec& spec) {
  return new QuickCommentBar(spec.taskUuid, spec.onSent, commentApiOn(core));
}

QWidget* pageTitleOf(const PageTitleSpec& spec) {
  QLabel* label = makeBarTitle(spec.title, nullptr);
  // The plain label is enough when the core, the timers or the page is missing, since the wrapped
  // title below dereferences all three.
  if (!spec.core || !spec.timers || !spec.page) return label;
  return newTaskTitleOn(label, *spec.page, *spec.timers, *spec.core);
}

void showAiTagSheet(QWidget* context, CoreService& core, Timers& timers, const std::string& taskUuid,
                    std::function<void()> applied) {
  AiTagGeneratorSheet::Deps d;
  d.taskUuid = taskUuid;
  d.onApplied = std::move(applied);
  d.calls = TagRecommendationService::coreCalls(core);
  d.timers = &timers;
  auto holder = std::make_shared<QPointer<AiTagGeneratorSheet>>();
  // The sheet needs its close callback before it exists, so the callback looks it up through the
  // holder, filled right after construction. Closing a sheet that is already gone does nothing.
  d.close = [holder] {
    if (*holder) closeSheetWith<bool>(*holder, true);
  };
  auto* view = new AiTagGeneratorSheet(std::move(d));
  *holder = view;
  SheetOptions o;
  // Dismissal is up to the view while it lives. Once it is gone the answer is yes, so the
  // surrounding sheet cannot be held open by a missing view.
  o.canDismiss = [holder] { return !*holder || (*holder)->canDismiss(); };
  (void)showSheetFor<bool>(context ? context->window() : nullptr, view, std::move(o));
}

QWidget* standInRichTextField(CoreService&, const RichFieldSpec& spec) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("rich-text-field"));
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(theme::kSpaceXS);
  auto* head = new QHBoxLayout();
  auto* label = new QLabel(spec.label, box);
  label->setTextFormat(Qt::PlainText);
  label->setFont(theme::font(theme::Type::body, 600));
  head->addWidget(label);
  head->addStretch(1);
  auto* save = new QPushButton(QStringLiteral("保存"), box);
  save->setObjectName(QStringLiteral("rich-text-save"));
  theme::setButtonKind(save, theme::ButtonKind::tonal);
  head->addWidget(save);
  l->addLayout(head);
  auto* edit = new QPlainTextEdit(box);
  edit->setObjectName(QStringLiteral("rich-text-edit"));
  edit->setPlaceholderText(spec.hintText);
  // Set before the signals are connected, so the initial text is not written back to the
  // controller as an edit.
  edit->setPlainText(spec.controller->text());
  edit->setMinimumHeight(120);
  l->addWidget(edit);
  AutoNumberController* controller = spec.controller;
  PersistedBaseline* baseline = spec.baseline;
  QPointer<QPlainTextEdit> e(edit);
  QObject::connect(edit, &QPlainTextEdit::textChanged, box, [controller, e] {
    // The two comparisons stop an endless echo. If typing turns "a" into "ab", the controller is
    // set to "ab", and its change signal then finds equal texts and stops. A change from the
    // controller ends here in the same way.
    if (!e || e->toPlainText() == controller->text()) return;
    controller->setValue(e->toPlainText(), e->textCursor().position());
  });
  QObject::connect(controller, &AutoNumberController::changed, box, [controller, e] {
    // Setting the same text again would also reset the cursor and the undo history, so it is
    // replaced only when it differs.
    if (e && e->toPlainText() != controller->text()) e->setPlainText(controller->text());
  });
  auto onSave = spec.onSave;
  QObject::connect(save, &QPushButton::clicked, box, [controller, baseline, onSave] {
    if (!onSave) return;
    // Both forms are taken at the click. If the user types on while the save runs, the baseline
    // moves to the text that was sent, and the later typing still differs from it.
    const QString display = controller->text().trimmed();
    const QString storage = controller->toStorageText().trimmed();
    onSave(storage).then([baseline, display, storage](const Result<bool>& ok) {
      // The baseline moves only when the call succeeded and also answered true; a refused or
      // failed save leaves it where it was.
      if (ok && *ok && baseline) baseline->advance(display, storage);
    });
  });
  return box;
}

QWidget* richTextFieldOf(CoreService&, const RichFieldSpec& spec) {
  RichTextFieldOptions o;
  o.baseline = spec.baseline;
  o.label = spec.label;
  o.hintText = spec.hintText;
  // An empty key leaves the option unset instead of passing an empty key on.
  if (!spec.draftKey.empty()) o.draftKey = spec.draftKey;
  o.onSave = spec.onSave;
  o.showFullscreenButton = spec.showFullscreenButton;
  if (spec.fullscreenNavPage) o.fullscreenNavPage = spec.fullscreenNavPage;
  o.onOpenFullscreen = spec.onOpenFullscreen;
  o.enableAiPolish = spec.enableAiPolish;
  o.tabNavControl = spec.tabNavControl;
  o.logTag = spec.logTag;
  o.polishLabel = spec.polishLabel;
  auto* field = new RichTextField(*spec.controller, std::move(o));
  field->setObjectName(QStringLiteral("rich-text-field"));
  return field;
}

EditSectionSeams& EditSectionSeams::instance() {
  // Built once, on first use. The reference is not const, so a caller can replace a single
  // builder, and later lookups through the table get the replacement.
  static EditSectionSeams seams = [] {
    EditSectionSeams s;
    s.richText = richTextFieldOf;
    s.comments = commentSectionOf;
    s.changeLog = changeLogSectionOf;
    s.quickComment = quickCommentBarOf;
    s.pageTitle = pageTitleOf;
    s.aiTagGenerator = showAiTagSheet;
    // The three cards from here on ignore the identifiers and callbacks they are given and show a
    // fixed note; the parameters are there to match the signatures in the table.
    s.tagStatCard = [](const QString& title, const std::string&, std::function<void()>) {
      return placeholderCard(title, QStringLiteral("任务统计稍后提供"));
    };
    s.ownerWorkload = [](const std::string&) {
      return placeholderCard(QStringLiteral("工作量"), QStringLiteral("工作量统计稍后提供"));
    };
    s.teammateTaskStats = [](const std::string&, const std::string&, std::function<void()>, std::function<void()>) {
      return placeholderCard(QStringLiteral("任务数"), QStringLiteral("任务统计稍后提供"));
    };
    return s;
  }();
  return seams;
}

}  // namespace vostrel::app
