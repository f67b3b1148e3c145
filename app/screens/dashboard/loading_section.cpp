/*
 * Runs the load cycle that the dashboard's edit sections share. The first show starts a load, the
 * subclass's fetch() hands back an outcome, and rebuild() swaps the body for a spinner, an error
 * line or the subclass's content. A running load number ties the timer and the answer to the load
 * that started them.
 */
#include "app/screens/dashboard/loading_section.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "app/ui/child_widgets.h"
#include "app/ui/error_line.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/status_island.h"

namespace vostrel::app {

LoadingSection::LoadingSection(Timers& timers, const char* objectName, QString stateName, QWidget* parent)
    : QWidget(parent),
      timers_(timers),
      stateName_(std::move(stateName)),
      island_(std::make_unique<StatusIslandController>(timers)) {
  setObjectName(QString::fromUtf8(objectName));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(theme::kSpaceS);
}

// The island widgets refer to *island_, and members die before QWidget deletes its children, so
// the children are deleted here while the controller still exists.
LoadingSection::~LoadingSection() {
  islandDelay_.reset();
  deleteChildWidgets(this);
  island_->dispose();
}

QVBoxLayout* LoadingSection::column() const {
  return static_cast<QVBoxLayout*>(layout());
}

QWidget* LoadingSection::newIsland() {
  return new StatusIsland(*island_, StatusIslandStyle::standard(), false, false, this);
}

void LoadingSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!std::exchange(started_, true)) load();
}

// With load 1 pending, a second call raises loads_ to 2, and load 1's answer then fails the test 1
// == 2 and is dropped. The delay is armed before fetch() so that even an immediate answer finds it
// to cancel: one after 150 ms means the island never starts.
void LoadingSection::load() {
  const int mine = ++loads_;
  loading_ = true;
  failed_ = false;
  rebuild();
  QPointer<LoadingSection> self(this);
  islandDelay_ = timers_.start(kIslandDelayMs, [self, mine] {
    if (self && mine == self->loads_) self->island_->startForwardTimer();
  });
  fetch([self, mine](const std::function<bool()>& apply) {
    if (!self || mine != self->loads_) return;
    self->islandDelay_.reset();
    self->failed_ = !apply();
    self->loading_ = false;
    self->island_->reset();
    self->rebuild();
  });
}

// The body is appended to the column, so a header must be added before the first call. Loading is
// tested first, which keeps content() from running before a load has succeeded.
void LoadingSection::rebuild() {
  delete body_;
  body_ = new QWidget(this);
  auto* col = new QVBoxLayout(body_);
  col->setContentsMargins(0, 0, 0, 0);
  if (loading_) {
    auto* spinner = new BusySpinner(20, body_);
    spinner->setObjectName(stateName_ + QStringLiteral("-loading"));
    col->addWidget(spinner, 0, Qt::AlignCenter);
  } else if (failed_) {
    auto* line = new ErrorLine(
        QStringLiteral("加载失败"),
        [self = QPointer<LoadingSection>(this)] {
          if (self) self->load();
        },
        "", "", body_);
    line->text()->setObjectName(stateName_ + QStringLiteral("-failed"));
    line->retry()->setObjectName(stateName_ + QStringLiteral("-retry"));
    col->addWidget(line);
  } else {
    col->addWidget(content(body_));
  }
  layout()->addWidget(body_);
}

}  // namespace vostrel::app
