/*
 * Shows either a placeholder or a list of bubbles, built from the messages in `in_`. The
 * constructor and `setInputs` both end in `sync`, which hands the list one light row per message
 * and a function that makes a bubble's full inputs on demand. That function looks messages up in
 * `in_` by row number when it is called, so `in_` is replaced before the rows are.
 */
#include "app/screens/ai/inline_chat_panel.h"

#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/screens/ai/chat_style.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"

namespace vostrel::app {

InlineChatPanel::InlineChatPanel(Inputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs)) {
  setObjectName("inlineChatPanel");
  setMaximumHeight(kMaxHeight);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(chat_style::kPageBackground));
  setPalette(pal);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* bar = new chat_style::Box(theme::kSurface, 0, 0);
  bar->setFixedHeight(36);
  auto* br = new QHBoxLayout(bar);
  br->setContentsMargins(theme::kSpaceM, 0, theme::kSpaceS, 0);
  br->addWidget(plainLabel("AI 助手"));
  br->addStretch(1);
  auto* close = new QPushButton("⌄");
  close->setObjectName("inlineChatClose");
  theme::setButtonKind(close, theme::ButtonKind::textNeutral);
  connect(close, &QPushButton::clicked, this, [this] {
    if (in_.onClose) in_.onClose();
  });
  br->addWidget(close);
  col->addWidget(bar);
  empty_ = plainLabel("开始与 AI 对话");
  empty_->setObjectName("inlineChatEmpty");
  empty_->setAlignment(Qt::AlignCenter);
  theme::setTextRole(empty_, theme::TextRole::tertiary);
  col->addWidget(empty_, 1);
  list_ = new ChatMessageList();
  list_->setContentsMargins(theme::kSpaceL - theme::kSpaceS, 0, theme::kSpaceL - theme::kSpaceS, 0);
  col->addWidget(list_, 1);
  sync();
}

void InlineChatPanel::setInputs(Inputs inputs) {
  in_ = std::move(inputs);
  sync();
}

ChatMessageBubble* InlineChatPanel::bubble(const std::string& id) const { return list_->bubble(id); }

void InlineChatPanel::sync() {
  // Exactly one of the two widgets is visible; both have stretch 1 in the column, so that one
  // takes all the room under the bar.
  empty_->setVisible(in_.messages.empty());
  list_->setVisible(!in_.messages.empty());
  std::vector<ChatMessageList::Row> rows;
  // The viewport may have no real width before its first layout, so the height estimate is never
  // made for less than 160 pixels.
  const int width = std::max(160, list_->viewport()->width());
  for (const ChatMessage& m : in_.messages) {
    const CardPlan plan = planCards(m);
    rows.push_back({m.id, bubbleSignature(m), plan.kind != CardKind::none && !plan.flags.disabled,
                    estimateBubbleHeight(m, width)});
  }
  list_->setRows(std::move(rows), [this](int i) {
    ChatMessageBubble::Inputs b;
    b.message = in_.messages[i];
    b.onTaskTap = in_.onTaskTap;
    b.onExecuteActions = in_.onExecuteActions;
    b.onCancelActions = in_.onCancelActions;
    const int windowWidth = window() ? window()->width() : 400;
    // Three quarters of the window: 1000 gives 750, while 200 gives 150 and is raised to 160.
    b.maxWidth = std::max(160, windowWidth * 3 / 4);
    return b;
  });
}

}  // namespace vostrel::app
