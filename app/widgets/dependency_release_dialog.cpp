/*
 * Asks the user to give up a task's dependencies before the task becomes a parent.
 * handleDependencyPromotion() lists them, checks that the starting screen is still there, asks,
 * and reports the outcome; it releases nothing itself, so the caller must act on `confirmed`. It
 * reaches the list and the question only through the seams, while the dialog functions can be used
 * on their own.
 */
#include "app/widgets/dependency_release_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/line_breaks.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/task_row_parts.h"

namespace vostrel::app {

namespace {
constexpr const char* kMarker = "DEP_PROMOTE:";
constexpr QRgb kUpMark = 0xFFE65100;
constexpr QRgb kDownMark = 0xFF1976D2;
}  // namespace

bool isDependencyPromotionError(const std::string& errorText) {
  return errorText.find(kMarker) != std::string::npos;
}

std::string dependencyPromotionUserMessage(const std::string& errorText) {
  std::string out = errorText;
  const std::string marker = kMarker;
  // Each search resumes where the last mark was cut out, so "DEP_PROMOTE:a DEP_PROMOTE:b" becomes
  // "a b". Text without a mark comes back unchanged.
  for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at)) out.erase(at, marker.size());
  return out;
}

DependencyReleaseTexts dependencyReleaseTexts(const QString& actionLabel, const std::vector<DependencyItem>& items,
                                              const QString& taskTitle) {
  DependencyReleaseTexts t;
  const QString n = QString::number(items.size());
  t.title = QStringLiteral("需要先解除依赖");
  t.body = QStringLiteral("「") + taskTitle + QStringLiteral("」存在 ") + n +
           QStringLiteral(" 条依赖关系。它即将成为父任务，日期与进度改由子任务汇总，这两件事不能并存。");
  t.caption = QStringLiteral("将解除：");
  // One mark per item in the same order: the dialog reads marks[i] alongside items[i].
  for (const auto& d : items) t.marks.push_back(d.isUp() ? QStringLiteral("◀──FS──") : QStringLiteral("──FS──▶"));
  t.cancel = QStringLiteral("取消");
  t.confirm = QStringLiteral("解除 ") + n + QStringLiteral(" 条依赖并") + actionLabel;
  return t;
}

QDialog* makeDependencyReleaseDialog(QWidget* parent, const QString& actionLabel,
                                     const std::vector<DependencyItem>& items, const QString& taskTitle) {
  const DependencyReleaseTexts t = dependencyReleaseTexts(actionLabel, items, taskTitle);
  DialogParts parts = makeDialog(parent, {t.title, t.cancel, t.confirm, DialogTone::destructive,
                                          "dependencyReleaseDialog", "releaseCancel", "releaseConfirm"});
  QDialog* d = parts.dialog;
  QVBoxLayout* v = parts.body;
  // The gaps of 12, 6 and 4 are added by hand below; layout spacing would come on top of them.
  v->setSpacing(0);
  auto* body = wordWrapLabel(t.body, d);
  fitDialogText(body);
  v->addWidget(body, 0, Qt::AlignLeft);
  v->addSpacing(12);
  auto* caption = plainLabel(t.caption, d);
  theme::setTextRole(caption, theme::TextRole::tertiary);
  v->addWidget(caption);
  v->addSpacing(6);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DependencyItem& it = items[i];
    auto* row = new QHBoxLayout;
    row->setSpacing(theme::kSpaceS);
    auto* mark = plainLabel(t.marks[i], d);
    mark->setObjectName("releaseMark");
    QPalette pal = mark->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(it.isUp() ? kUpMark : kDownMark));
    mark->setPalette(pal);
    mark->setFont(theme::monoFont(theme::kCaptionPx));
    row->addWidget(mark);
    row->addWidget(taskIdCapsule(it.taskUuid, it.displayId, it.didOffline, nullptr, d));
    auto* name = plainLabel(QString::fromStdString(it.title), d);
    name->setObjectName("releaseTitle");
    // The title takes the spare width of its row, but a long one cannot stretch the dialog past
    // this.
    name->setMaximumWidth(260);
    row->addWidget(name, 1);
    v->addLayout(row);
    v->addSpacing(4);
  }
  return d;
}

Future<bool> showDependencyReleaseDialog(QWidget* context, const QString& actionLabel,
                                         const std::vector<DependencyItem>& items, const QString& taskTitle) {
  return askDialog(makeDependencyReleaseDialog(context, actionLabel, items, taskTitle));
}

Future<DependencyPromotionOutcome> handleDependencyPromotion(const DependencyPromotionSeams& seams,
                                                             const QString& actionLabel, const QString& taskTitle,
                                                             const std::string& taskUuid) {
  using O = DependencyPromotionOutcome;
  Promise<O> out;
  // The callbacks may run after this function has returned, so the seams, texts and promise are
  // captured by value.
  seams.listDependencies(taskUuid).then([seams, out, actionLabel, taskTitle](const Result<std::vector<DependencyItem>>& r) {
    if (!r) {
      out.resolve(O::listFailed);
      return;
    }
    // Checked after the wait for the list and before asking, so no dialog opens over a screen that
    // has gone. An unset stillShown counts as still shown.
    if (seams.stillShown && !seams.stillShown()) {
      out.resolve(O::cancelled);
      return;
    }
    // With nothing to release there is no question to ask, so an empty list is reported like a
    // failed one.
    if (r->empty()) {
      out.resolve(O::listFailed);
      return;
    }
    seams.ask(actionLabel, *r, taskTitle).then([out](const Result<bool>& yes) {
      // A failed question counts as a no, so `confirmed` needs an explicit yes.
      out.resolve(yes && *yes ? O::confirmed : O::cancelled);
    });
  });
  return out.future();
}

}  // namespace vostrel::app
