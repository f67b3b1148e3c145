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

#include "app/core_bridge/history_facade.h"
#include "app/editor/auto_number_controller.h"
#include "app/services/description_drafts.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/description/rich_text_field.h"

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
    while (QLayoutItem* item = rows_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    if (rows.isEmpty()) {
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
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kRadiusControl, theme::kRadiusControl);
  }

 private:
  QLabel* heading_;
  QVBoxLayout* rows_;
};

QWidget* placeholderCard(const QString& heading, const QString& note) {
  auto* card = new ListCard(heading);
  card->setRows({}, note);
  return card;
}

}  // namespace

SectionHandle standInCommentSection(CoreService& core, const CommentSectionSpec& spec) {
  auto* card = new ListCard(QStringLiteral("评论"));
  card->setObjectName(QStringLiteral("comment-section"));
  card->setRows({}, QStringLiteral("加载中…"));
  QPointer<ListCard> guard(card);
  CoreService* c = &core;
  auto load = [guard, c, spec] {
    HistoryFacade(*c).getEntityComments(TraceContext::create(), spec.entityType, spec.entityUuid).then(
        [guard, spec](const Result<std::vector<TaskComment>>& r) {
          if (!guard) return;
          if (!r) {
            guard->setRows({}, QStringLiteral("评论加载失败"));
            return;
          }
          QStringList rows;
          for (const auto& comment : *r) rows << QString::fromStdString(comment.content);
          guard->setHeading(QStringLiteral("评论 (%1)").arg(r->size()));
          guard->setRows(rows, QStringLiteral("暂无评论"));
          if (spec.onCount) spec.onCount(int(r->size()));
        });
  };
  load();
  return {card, load};
}

SectionHandle standInChangeLogSection(CoreService& core, const ChangeLogSectionSpec& spec) {
  auto* card = new ListCard(QStringLiteral("变更记录"));
  card->setObjectName(QStringLiteral("change-log-section"));
  card->setRows({}, QStringLiteral("加载中…"));
  QPointer<ListCard> guard(card);
  CoreService* c = &core;
  auto load = [guard, c, spec] {
    HistoryFacade(*c).getEntityChangeLogs(TraceContext::create(), spec.entityType, spec.entityUuid).then(
        [guard](const Result<std::vector<TaskChangeLog>>& r) {
          if (!guard) return;
          if (!r) {
            guard->setRows({}, QStringLiteral("变更记录加载失败"));
            return;
          }
          QStringList rows;
          for (const auto& log : *r) rows << QString::fromStdString(log.toCopyText());
          guard->setRows(rows, QStringLiteral("暂无变更记录"));
        });
  };
  load();
  return {card, load};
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
  edit->setPlainText(spec.controller->text());
  edit->setMinimumHeight(120);
  l->addWidget(edit);
  AutoNumberController* controller = spec.controller;
  PersistedBaseline* baseline = spec.baseline;
  QPointer<QPlainTextEdit> e(edit);
  QObject::connect(edit, &QPlainTextEdit::textChanged, box, [controller, e] {
    if (!e || e->toPlainText() == controller->text()) return;
    controller->setValue(e->toPlainText(), e->textCursor().position());
  });
  QObject::connect(controller, &AutoNumberController::changed, box, [controller, e] {
    if (e && e->toPlainText() != controller->text()) e->setPlainText(controller->text());
  });
  auto onSave = spec.onSave;
  QObject::connect(save, &QPushButton::clicked, box, [controller, baseline, onSave] {
    if (!onSave) return;
    const QString display = controller->text().trimmed();
    const QString storage = controller->toStorageText().trimmed();
    onSave(storage).then([baseline, display, storage](const Result<bool>& ok) {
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
  static EditSectionSeams seams = [] {
    EditSectionSeams s;
    s.richText = richTextFieldOf;
    s.comments = standInCommentSection;
    s.changeLog = standInChangeLogSection;
    s.quickComment = [](CoreService& core, const QuickCommentSpec& spec) -> QWidget* {
      auto* bar = new QWidget;
      bar->setObjectName(QStringLiteral("quick-comment-bar"));
      auto* l = new QHBoxLayout(bar);
      l->setContentsMargins(0, 0, 0, 0);
      auto* field = new QLineEdit(bar);
      field->setPlaceholderText(QStringLiteral("写评论…"));
      auto* send = new QPushButton(QStringLiteral("发送"), bar);
      theme::setButtonKind(send, theme::ButtonKind::filled);
      l->addWidget(field, 1);
      l->addWidget(send);
      CoreService* c = &core;
      QPointer<QLineEdit> f(field);
      QObject::connect(send, &QPushButton::clicked, bar, [c, f, spec] {
        if (!f || f->text().trimmed().isEmpty()) return;
        HistoryFacade(*c)
            .addEntityComment(TraceContext::create(), "task", spec.taskUuid, f->text().trimmed().toStdString())
            .then([f, spec](const Result<TaskComment>& r) {
              if (!r || !f) return;
              f->clear();
              if (spec.onSent) spec.onSent();
            });
      });
      return bar;
    };
    s.pageTitle = [](const QString& title, const NavPage&) -> QWidget* {
      auto* l = new QLabel(title);
      l->setTextFormat(Qt::PlainText);
      l->setFont(theme::font(theme::Type::title, 600));
      return l;
    };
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
