#pragma once

#include <QDateTime>
#include <QImage>
#include <QWidget>

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/models/task.h"

class QPlainTextEdit;

// The layouts screens render off screen and share as PNG: the filtered task list, one task's
// detail and one overdue card, each on a light grey page with a branded footer and a QR code of
// the product website. And the chat's card of text received from another app.
namespace vostrel::app {

// The QR code of `text` at level Q, automatic version: one bool a module, row by row, `size`
// modules a side. Empty when the text does not fit.
struct QrMatrix {
  int size = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y * size + x)]; }
};
QrMatrix encodeQr(const std::string& text);

// The product website's secure address, from the build's domain.
std::string productWebsiteUrl(const std::string& domain);
std::string productDomain();

// The other screens' views the images are made of; their issues fill these, the gallery and
// tests get the plain stand-ins.
struct ShareImageParts {
  // The task list's card: the task, its 1-based number, the ancestor row on or off, its
  // timeline bar (the list's own data) when given.
  std::function<QWidget*(const Task&, int number, bool ancestors, const std::any* timelineBar)> taskCard;
  // One active filter condition's chip, with an optional trailing view.
  std::function<QWidget*(const QString& label, QWidget* trailing)> filterChip;
  std::function<QWidget*(const Task&, const QDateTime& date, int overdueDays, bool showOverdue)> overdueCard;
  std::function<QWidget*(const QString& title, const std::vector<QWidget*>& children)> sectionCard;
  std::function<QWidget*(const std::any& dependencies)> dependencyCard;
  std::function<QWidget*(const Task&)> timelineCard;
  // The description's markdown preview, cut at `maxHeight`, selectable, diagrams off.
  std::function<QWidget*(const QString& text, std::optional<int> maxHeight)> descriptionPreview;
  static ShareImageParts plain();
};

class QrCodeView final : public QWidget {
 public:
  explicit QrCodeView(const std::string& text, int side = 104, QWidget* parent = nullptr);
  const QrMatrix& matrix() const { return matrix_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QrMatrix matrix_;
};

// Code, "Vostrel", the scan hint and "由 Vostrel 生成 · <domain>".
QWidget* shareImageFooter(const std::string& domain, QWidget* parent = nullptr);

struct ShareImageScaffoldSpec {
  QString title;
  QString subtitle;
  QWidget* chips = nullptr;  // taken over
  QWidget* body = nullptr;   // taken over
  std::string domain = productDomain();
};
QWidget* shareImageScaffold(ShareImageScaffoldSpec spec);

struct TasksShareImageSpec {
  QString title;  // "任务" when empty
  int count = 0;
  QStringList filterLabels;  // the sort field's label last
  bool ascending = true;
  std::vector<Task> tasks;
  std::map<std::string, std::any> timelineBars;
  // One object name per task, so the caller can measure each row.
  std::optional<std::vector<QString>> rowKeys;
};
QWidget* tasksShareImageView(const TasksShareImageSpec& spec, const ShareImageParts& parts);

struct TaskDetailShareImageSpec {
  Task task;
  std::vector<Task> pathTasks;
  std::any dependencies;
  std::optional<int> descMax;
  bool withDesc = true;
};
// Whether the detail image holds the description section.
bool detailShowsDescription(const TaskDetailShareImageSpec& spec);
QWidget* taskDetailShareImageView(const TaskDetailShareImageSpec& spec, const ShareImageParts& parts);

struct CardShareImageSpec {
  Task task;
  QDateTime date;
  int overdueDays = 0;
  int cardWidth = 343;
  int cardHeight = 480;
  bool showOverdue = true;
};
QWidget* cardShareImageView(const CardShareImageSpec& spec, const ShareImageParts& parts);
// The logical width the card image is captured at.
inline int cardShareImageWidth(int cardWidth) { return cardWidth + 32; }

// How many tasks, from the first, one list image takes: while the rest of the image plus the taken
// rows stays within twice the screen's height, and at least one.
int tasksThatFit(const std::vector<int>& rowHeights, int restHeight, int screenHeight);
// The description's room in the detail image: twice the screen's height less the rest; none
// (leave it out) under 60.
std::optional<int> detailDescriptionRoom(int measuredWithoutDesc, int screenHeight);

// The chat's card of received text: edit it, delete it or send it to the assistant.
class ShareCardWidget final : public QWidget {
  Q_OBJECT
 public:
  ShareCardWidget(const QString& text, std::function<void()> onDelete, std::function<void(const QString&)> onSend,
                  QWidget* parent = nullptr);
  // Made once from the first text; the card keeps what the user typed.
  QPlainTextEdit* field() const { return field_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPlainTextEdit* field_;
};

}  // namespace vostrel::app
