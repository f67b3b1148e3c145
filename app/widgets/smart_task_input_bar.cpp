/*
 * An input bar whose single text field either creates a task or sends a message to the assistant,
 * depending on a prefix. Each text change runs updateAiMode(), which sets the mode and then calls
 * refresh() to bring badge, counter, field edge and send button in line with it. Submitting passes
 * the text to one of the option callbacks and clears the field. The bar itself paints the
 * backgrounds of the badge and the send button, which are its child widgets.
 */
#include "app/widgets/smart_task_input_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

#include "app/services/task_rules.h"
#include "app/ui/icons.h"
#include "app/ui/spinner.h"
#include "app/ui/theme.h"
#include "app/widgets/row_controls.h"

namespace vostrel::app {

namespace {
constexpr int kSquare = 36;
constexpr int kBoxHeight = 44;

// The field's box: light grey with fully rounded ends, red edged above the title limit.
class InputBox final : public QWidget {
 public:
  explicit InputBox(QWidget* parent) : QWidget(parent) { setFixedHeight(kBoxHeight); }
  void setOver(bool over) {
    over_ = over;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromRgba(theme::kSurfaceVariant));
    p.setPen(over_ ? QPen(QColor::fromRgba(theme::kDanger), 1.5) : QPen(Qt::NoPen));
    // The inset keeps the 1.5 px edge inside the widget. At a height of 44 the shape is 42 high,
    // so a radius of 21 makes the ends half circles.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  }

 private:
  bool over_ = false;
};
}  // namespace

SmartTaskInputBar::SmartTaskInputBar(SmartTaskInputBarOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("smart-task-input-bar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(theme::kSpaceM, theme::kSpaceS + 2, theme::kSpaceM, theme::kSpaceS);
  row->setSpacing(theme::kSpaceS);

  badge_ = new QLabel(this);
  badge_->setObjectName(QStringLiteral("input-mode-badge"));
  badge_->setFixedSize(kSquare, kSquare);
  badge_->setAlignment(Qt::AlignCenter);
  badge_->setAutoFillBackground(false);
  row->addWidget(badge_);

  auto* box = new InputBox(this);
  // refresh() casts `box_` back to InputBox, so it must not point to another kind of widget.
  box_ = box;
  auto* inner = new QHBoxLayout(box);
  inner->setContentsMargins(theme::kSpaceL, 0, theme::kSpaceM, 0);
  field_ = new QLineEdit(box);
  field_->setObjectName(QStringLiteral("smart-input-field"));
  field_->setFrame(false);
  theme::setBareField(field_);
  field_->setAttribute(Qt::WA_MacShowFocusRect, false);
  QPalette pal = field_->palette();
  pal.setColor(QPalette::Base, Qt::transparent);
  field_->setPalette(pal);
  // The hint mentions the assistant only when there is a callback to receive such messages.
  field_->setPlaceholderText(options_.onAiSend ? QStringLiteral("@ai 创建任务或询问...")
                                               : QStringLiteral("快速创建任务..."));
  inner->addWidget(field_, 1);
  counter_ = new TitleLengthCounter(options_.titleLimit, box);
  inner->addWidget(counter_);
  row->addWidget(box, 1);

  send_ = new QToolButton(this);
  send_->setObjectName(QStringLiteral("smart-input-send"));
  send_->setFixedSize(kSquare, kSquare);
  send_->setAutoRaise(true);
  row->addWidget(send_);

  connect(field_, &QLineEdit::textChanged, this, [this] { updateAiMode(); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { handleSubmit(); });
  connect(send_, &QToolButton::clicked, this, [this] {
    if (canSubmit()) handleSubmit();
  });
  field_->setFocus();
  // Comes last because refresh() uses the badge, counter, box and send button, which must all
  // exist by then.
  refresh();
}

void SmartTaskInputBar::setBusy(bool busy) {
  busy_ = busy;
  refresh();
}

bool SmartTaskInputBar::overTitleLimit() const {
  // The limit applies to task titles only, so assistant messages may be longer. Otherwise the
  // limit callback is asked again at each check, and an unset one counts as no limit given.
  if (aiMode_) return false;
  return title_limit::isOver(options_.titleLimit ? options_.titleLimit() : std::nullopt,
                             field_->text().toStdString());
}

bool SmartTaskInputBar::canSubmit() const {
  // Decides both whether a click on the send button submits and whether that button is painted as
  // live.
  return !field_->text().trimmed().isEmpty() && !busy_ && !overTitleLimit();
}

void SmartTaskInputBar::updateAiMode() {
  QString text = field_->text();
  // Finds the first character that is not a space, so leading spaces do not hide the prefix. For
  // blank text this is the length, and mid() then yields an empty string.
  const int lead = int(std::find_if(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); }) - text.begin());
  // Without an assistant callback the mode stays off and prefixed text is an ordinary title. The
  // mode must be set before refresh(), whose limit check reads it.
  aiMode_ = bool(options_.onAiSend) && text.mid(lead).startsWith(QLatin1String(kAiPrefix));
  refresh();
}

void SmartTaskInputBar::handleSubmit() {
  const QString text = field_->text();
  if (text.trimmed().isEmpty()) return;
  if (overTitleLimit()) return;
  if (aiMode_ && options_.onAiSend) {
    const int lead = int(std::find_if(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); }) - text.begin());
    // Drops the leading spaces, then four characters for the prefix, so this number must match the
    // length of kAiPrefix. "  @ai buy milk" has a lead of 2 and is sent as "buy milk".
    const QString message = text.mid(lead).mid(4).trimmed();
    options_.onAiSend(message.toStdString(), {});
  } else if (options_.onSubmit) {
    options_.onSubmit(text.trimmed().toStdString());
  }
  // The field is emptied after either callback, and also when neither is set.
  field_->clear();
  updateAiMode();
}

void SmartTaskInputBar::refresh() {
  const QColor primary = QColor::fromRgba(theme::kPrimary);
  const QColor ink = aiMode_ ? QColor::fromRgba(theme::kOnPrimary) : primary;
  const QIcon mark = icons::icon(aiMode_ ? icons::Icon::assistant : icons::Icon::plus, ink);
  badge_->setPixmap(mark.pixmap(QSize(theme::kIconSize + 2, theme::kIconSize + 2), badge_->devicePixelRatioF()));
  if (aiMode_) {
    counter_->setVisible(false);
  } else {
    counter_->setText(field_->text());
  }
  static_cast<InputBox*>(box_)->setOver(overTitleLimit());
  setButtonBusy(send_, busy_, QStringLiteral("↑"), QColor::fromRgba(theme::kOnPrimary));
  QPalette sp = send_->palette();
  sp.setColor(QPalette::ButtonText, QColor::fromRgba(theme::kOnPrimary));
  send_->setPalette(sp);
  // The badge and button backgrounds belong to the bar's own painting, so updating the child
  // widgets alone would leave the old colours behind them.
  update();
}

void SmartTaskInputBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The bar, with a soft shadow above it.
  for (int i = 0; i < 4; ++i) {
    // The four rows get alpha 10, 8, 6 and 4 from the top down, and the surface starts right below
    // them at y = 4.
    QColor shade(0, 0, 0, 10 - 2 * i);
    p.fillRect(QRect(0, i, width(), 1), shade);
  }
  p.fillRect(rect().adjusted(0, 4, 0, 0), QColor::fromRgba(theme::kSurface));
  // The mode badge and the send button.
  const QRectF badge = QRectF(badge_->geometry());
  p.setPen(Qt::NoPen);
  p.setBrush(aiMode_ ? QColor::fromRgba(theme::kPrimary) : QColor::fromRgba(theme::kPrimaryContainer));
  p.drawRoundedRect(badge, theme::kRadiusControl, theme::kRadiusControl);
  const bool live = canSubmit();
  p.setBrush(live ? QColor::fromRgba(theme::kPrimary) : QColor::fromRgba(theme::kGrey500));
  p.drawRoundedRect(QRectF(send_->geometry()), theme::kRadiusControl, theme::kRadiusControl);
}

}  // namespace vostrel::app
