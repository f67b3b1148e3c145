/*
 * Shows one parent task and its children as check rows with cancel, skip and confirm buttons, and
 * hands the chosen marks to callbacks. State lives in the marks and the submitting flag, not in
 * the widgets: each change to them or to the inputs goes through `render`, which rebuilds
 * everything under `body_`. While the inputs are disabled or a confirmation runs, `isDisabled`
 * turns the toggles, `confirm`, `cancel` and `skip` into no-ops.
 */
#include "app/widgets/parent_child_card.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/ui/spinner.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/task_widgets_style.h"

namespace vostrel::app {

QString actionTitle(const ChatAction& action) {
  try {
    const auto p = action.params();
    if (p.is_object()) {
      // A missing title, or one that is not a string, falls through to the empty result below.
      if (auto it = p.find("title"); it != p.end() && it->is_string()) return QString::fromStdString(it->get<std::string>());
    }
  } catch (const std::exception&) {
    // Unreadable params show an empty title.
  }
  return {};
}

ParentChildCard::ParentChildCard(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName("parentChildCard");
  // The first action is the parent, so four actions give three marks, all on. The empty check
  // matters because the size is unsigned and 0 - 1 would wrap to a huge count.
  childrenChecked_.assign(inputs_.actions.empty() ? 0 : inputs_.actions.size() - 1, true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  body_ = new QWidget(this);
  column->addWidget(body_);
  render();
}

void ParentChildCard::setInputs(Inputs inputs) {
  // Neither the marks nor `submitting_` is touched here, so new inputs that arrive during a
  // confirmation leave the controls off until it settles.
  inputs_ = std::move(inputs);
  render();
}

void ParentChildCard::toggleParent() {
  if (isDisabled()) return;
  parentChecked_ = !parentChecked_;
  render();
}

void ParentChildCard::toggleChild(int index) {
  // The index counts children from 0, not actions; one out of range is ignored.
  if (isDisabled() || index < 0 || index >= int(childrenChecked_.size())) return;
  childrenChecked_[size_t(index)] = !childrenChecked_[size_t(index)];
  render();
}

Future<Unit> ParentChildCard::confirm() {
  // A second confirm while the first still runs ends here with success and does not call
  // `onConfirm` again.
  if (isDisabled()) return Future<Unit>::done(ok());
  // Set before `onConfirm` is called, so the controls are already off while it works.
  submitting_ = true;
  render();
  ParentChildResult result{parentChecked_, childrenChecked_};
  Future<Unit> running = inputs_.onConfirm ? inputs_.onConfirm(result) : Future<Unit>::done(ok());
  Promise<Unit> out;
  // The card may be destroyed before the future settles. It holds the shared pointer, so the weak
  // one expires with it and the handler then leaves `this` alone.
  std::weak_ptr<bool> alive = alive_;
  running.then([this, alive, out](const Result<Unit>& r) {
    if (!alive.expired()) {
      submitting_ = false;
      render();
    }
    // Outside the check on purpose: the caller gets the result even when the card is gone.
    out.settle(r);
  });
  return out.future();
}

void ParentChildCard::cancel() {
  // Cancel and skip change nothing in the card itself; it keeps taking input until its owner
  // passes disabled inputs.
  if (!isDisabled() && inputs_.onCancel) inputs_.onCancel();
}

void ParentChildCard::skip() {
  if (!isDisabled() && inputs_.onSkip) inputs_.onSkip();
}

void ParentChildCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgba(theme::kOutlineVariant), 1));
  p.setBrush(QColor::fromRgba(theme::kSurface));
  // The half-pixel inset keeps the 1 px pen, centred on the path, inside the widget: a width of
  // 200 draws from 0.5 to 199.5.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme::kRadiusControl, theme::kRadiusControl);
}

void ParentChildCard::render() {
  // The old layout must go first, since Qt does not install a second layout on a widget that has
  // one. Deleting it leaves the row widgets alive as children of `body_`.
  delete body_->layout();
  for (QWidget* w : body_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    w->hide();
    w->setParent(nullptr);
    // A toggle reaches this point from inside the clicked signal of a box being removed, so the
    // widgets are deleted later, from the event loop, not under their own signal.
    w->deleteLater();
  }
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(theme::kSpaceM, theme::kSpaceM, theme::kSpaceM, theme::kSpaceM);
  column->setSpacing(theme::kSpaceS);
  const bool off = isDisabled();
  auto row = [&](QWidget* host, const QString& number, bool checked, const QString& title, bool bold,
                 std::function<void()> toggle, const QString& name) {
    auto* line = new QWidget(host);
    line->setObjectName(name);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    if (!number.isEmpty()) {
      auto* n = plainLabel(number, line);
      theme::setTextRole(n, theme::TextRole::tertiary);
      h->addWidget(n);
    }
    auto* box = new QCheckBox(line);
    box->setChecked(checked);
    box->setEnabled(!off);
    // `clicked` fires on user action but not on `setChecked`, so filling in the mark above cannot
    // start another toggle and render.
    QObject::connect(box, &QCheckBox::clicked, line, [toggle](bool) { toggle(); });
    h->addWidget(box);
    auto* t = plainLabel(title, line);
    t->setFont(theme::font(theme::Type::body, bold ? 700 : 400));
    h->addWidget(t, 1);
    return line;
  };
  const QString parentTitle = inputs_.actions.empty() ? QString() : actionTitle(inputs_.actions.front());
  column->addWidget(row(body_, {}, parentChecked_, parentTitle, true, [this] { toggleParent(); }, "parentRow"));
  if (!childrenChecked_.empty()) {
    auto* panel = new QFrame(body_);
    panel->setObjectName("childPanel");
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(task_style::kPanelGrey));
    panel->setPalette(pal);
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(theme::kSpaceS, theme::kSpaceXS, theme::kSpaceS, theme::kSpaceXS);
    for (size_t i = 0; i < childrenChecked_.size(); ++i) {
      const int index = int(i);
      // Child mark i belongs to action i + 1: mark 0 shows "1." with the title of action 1. Rows
      // follow the marks, so a shorter action list gives empty titles and no read past its end.
      inner->addWidget(row(panel, QStringLiteral("%1.").arg(i + 1), childrenChecked_[i],
                           i + 1 < inputs_.actions.size() ? actionTitle(inputs_.actions[i + 1]) : QString(), false,
                           [this, index] { toggleChild(index); }, QStringLiteral("childRow%1").arg(i + 1)));
    }
    auto* indent = new QHBoxLayout;
    indent->addSpacing(theme::kSpaceL);
    indent->addWidget(panel, 1);
    column->addLayout(indent);
  }
  if (inputs_.leftOut > 0) {
    auto* note =
        plainLabel(QStringLiteral("另有 %1 个任务超出一次最多 50 个的上限，没有列出").arg(inputs_.leftOut), body_);
    note->setObjectName("cardLeftOut");
    note->setWordWrap(true);
    theme::setTextRole(note, theme::TextRole::secondary);
    column->addWidget(note);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancelButton = new QPushButton(QStringLiteral("取消"), body_);
  cancelButton->setObjectName("pcCancel");
  theme::setButtonKind(cancelButton, theme::ButtonKind::textNeutral);
  auto* skipButton = new QPushButton(QStringLiteral("跳过"), body_);
  skipButton->setObjectName("pcSkip");
  theme::setButtonKind(skipButton, theme::ButtonKind::text);
  auto* confirmButton = new QPushButton(QStringLiteral("确定"), body_);
  confirmButton->setObjectName("pcConfirm");
  theme::setButtonKind(confirmButton, theme::ButtonKind::filled);
  for (QPushButton* b : {cancelButton, skipButton, confirmButton}) {
    b->setEnabled(!off);
    buttons->addWidget(b);
  }
  // White on the filled face; the face greys while every control is off, so the arc takes the primary colour then.
  if (submitting_) setButtonBusy(confirmButton, true, QStringLiteral("确定"), QColor::fromRgba(off ? theme::kPrimary : theme::kOnPrimary));
  connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
  connect(skipButton, &QPushButton::clicked, this, [this] { skip(); });
  // The click drops the outcome: after success or failure the card just leaves its submitting
  // state. Code that calls `confirm` directly receives the result.
  connect(confirmButton, &QPushButton::clicked, this, [this] { confirm().then([](const Result<Unit>&) {}); });
  column->addLayout(buttons);
  // A settled proposal is dimmed and takes no input.
  setAttribute(Qt::WA_TransparentForMouseEvents, inputs_.disabled);
  if (inputs_.disabled) {
    auto* dim = new QGraphicsOpacityEffect(this);
    dim->setOpacity(0.6);
    setGraphicsEffect(dim);
  } else {
    // The effect must be cleared as well as set, because the card outlives each render and would
    // otherwise stay dimmed once enabled again.
    setGraphicsEffect(nullptr);
  }
}

}  // namespace vostrel::app
