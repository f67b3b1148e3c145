/*
 * Shows the teammates behind a list of uuids as clickable rows under a fixed title. The body below
 * the title is thrown away and built again from data_ on each setData, so nothing in it carries
 * over. Rows follow the order of memberUuids, not that of teammates, and when no row results a
 * single hint takes their place, worded by the load state.
 */
#include "app/widgets/tag_members_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

std::string toString(TagMembersLoadState state) {
  switch (state) {
    case TagMembersLoadState::loading: return "TagMembersLoadState.loading";
    case TagMembersLoadState::ok: return "TagMembersLoadState.ok";
    case TagMembersLoadState::failed: return "TagMembersLoadState.failed";
  }
  // Reached only by a value outside the enumerators, which gives an empty string.
  return {};
}

TagMembersSection::TagMembersSection(TagMembersData data, QWidget* parent) : QWidget(parent), data_(std::move(data)) {
  setObjectName("tagMembersSection");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(theme::kSpaceS);
  auto* title = new QLabel(QStringLiteral("成员"), this);
  title->setFont(paint::pixelFont(15, 600));
  column->addWidget(title);
  rebuild();
}

void TagMembersSection::setData(TagMembersData data) {
  data_ = std::move(data);
  rebuild();
}

void TagMembersSection::rebuild() {
  // Takes the old rows or hint along as children. On the first call body_ is null and the delete
  // does nothing.
  delete body_;
  body_ = new QWidget(this);
  auto* rows = new QVBoxLayout(body_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(2);
  std::map<std::string, const Teammate*> byUuid;
  for (const Teammate& t : data_.teammates) byUuid[t.uuid()] = &t;  // the last entry wins
  int found = 0;
  for (const std::string& uuid : data_.memberUuids) {
    auto it = byUuid.find(uuid);
    // A member with no known teammate gets no row and is not counted.
    if (it == byUuid.end()) continue;
    // A copy for the click handler, which runs after byUuid is gone.
    const Teammate teammate = *it->second;
    auto* row = new QPushButton(buttonText(QString::fromStdString(teammate.nickname())), body_);
    row->setObjectName("tagMember");
    row->setCursor(Qt::PointingHandCursor);
    theme::setButtonKind(row, theme::ButtonKind::listRow);
    connect(row, &QPushButton::clicked, this, [this, teammate] {
      if (data_.onTeammateTap) data_.onTeammateTap(teammate);
    });
    rows->addWidget(row);
    ++found;
  }
  // Counts rows, not uuids: two members that are both unknown still lead to the hint, even when
  // loading went well.
  if (found == 0) {
    auto* hintRow = new QHBoxLayout;
    QString text = QStringLiteral("还没有成员使用这个标签");
    if (data_.loadState == TagMembersLoadState::failed) text = QStringLiteral("成员名单暂时取不到");
    if (data_.loadState == TagMembersLoadState::loading) text = QStringLiteral("正在加载成员…");
    auto* hint = plainLabel(text, body_);
    hint->setObjectName("tagMembersHint");
    hint->setFont(theme::font(theme::Type::body));
    theme::setTextRole(hint, theme::TextRole::tertiary);
    hintRow->addWidget(hint);
    // Without a handler there is nothing to retry with, so the failure text stands alone.
    if (data_.loadState == TagMembersLoadState::failed && data_.onRetry) {
      auto* retry = new QPushButton(QStringLiteral("重试"), body_);
      retry->setObjectName("tagMembersRetry");
      theme::setButtonKind(retry, theme::ButtonKind::text);
      connect(retry, &QPushButton::clicked, this, [this] {
        if (data_.onRetry) data_.onRetry();
      });
      hintRow->addWidget(retry);
    }
    hintRow->addStretch();
    rows->addLayout(hintRow);
  }
  layout()->addWidget(body_);
}

}  // namespace vostrel::app
