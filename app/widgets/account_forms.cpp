/*
 * Builds the dialog that asks for an account name and the tile that shows one binding. The dialog
 * answers through a Future: accepting copies the trimmed text into shared storage, and closing it
 * maps that storage to the result. The tile paints its own background and icon, lays out its texts
 * beside them and reports taps through a callback.
 */
#include "app/widgets/account_forms.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/core_bridge/app_logger.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

// The answer is nullopt unless the dialog is accepted; accepting an empty field gives an empty
// string, not nullopt.
Future<std::optional<std::string>> AccountNameDialog::show(QWidget* parent, const QString& initialName,
                                                           RollName roll) {
  DialogParts parts = makeDialog(parent, {QStringLiteral("用户名"), QStringLiteral("取消"), QStringLiteral("保存"),
                                          DialogTone::primary, "accountNameDialog", "nameCancel", "nameSave"});
  QDialog* dialog = parts.dialog;
  auto* row = new QHBoxLayout;
  auto* field = new QLineEdit(initialName, dialog);
  field->setObjectName("accountName");
  field->setPlaceholderText(QStringLiteral("给它起个名字"));
  // The limit also cuts names put in by code, so a rolled name longer than this is shortened.
  field->setMaxLength(20);
  field->setMinimumHeight(40);
  row->addWidget(field, 1);
  auto* dice = new icons::IconButton(icons::Icon::dice, 22, QColor::fromRgba(theme::kPrimary), dialog);
  dice->setObjectName("rollName");
  dice->setToolTip(QStringLiteral("换一个"));
  dice->setAccessibleName(QStringLiteral("换一个"));
  row->addWidget(dice);
  parts.body->addLayout(row);
  // The roll may finish after the dialog has closed, so the field is held by a QPointer and
  // checked before use. A failed roll is logged and leaves the text as it was.
  QObject::connect(dice, &QAbstractButton::clicked, dialog, [roll, field = QPointer<QLineEdit>(field)] {
    if (!roll) return;
    roll().then([field](const Result<std::string>& name) {
      if (!name) {
        freshLogger().error("[ACCOUNT] roll name in dialog failed: " + name.error().text());
        return;
      }
      if (field) field->setText(QString::fromStdString(*name));
    });
  });

  field->setFocus();

  // Shared by both callbacks, so the answer does not depend on the dialog still existing when the
  // future resolves.
  auto answer = std::make_shared<std::optional<std::string>>();
  QObject::connect(dialog, &QDialog::accepted, dialog,
                   [answer, field] { *answer = field->text().trimmed().toStdString(); });
  return openDialog(dialog).map([answer](const int&) { return Result<std::optional<std::string>>(*answer); });
}

BindingTile::BindingTile(BindingTileOptions options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName("bindingTile");
  setMinimumHeight(options_.subtitle ? 60 : 48);
  if (options_.onTap) setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  // The left margin of 40 is the icon's 12 px offset, its 20 px width and an 8 px gap. It must
  // match paintEvent, and it stays even without an icon, so titles line up.
  row->setContentsMargins(12 + 20 + 8, 12, 12, 12);
  row->setSpacing(0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = plainLabel(options_.title, this);
  title->setObjectName("bindingTitle");
  title->setFont(paint::pixelFont(14));
  texts->addWidget(title);
  if (options_.subtitle) {
    auto* sub = plainLabel(*options_.subtitle, this);
    sub->setObjectName("bindingSubtitle");
    // The fixed grey of this subtitle reads 2.8:1; the tertiary text role keeps its greyness at 4.5:1.
    sub->setFont(theme::font(theme::Type::caption));
    theme::setTextRole(sub, theme::TextRole::tertiary);
    texts->addWidget(sub);
  }
  row->addLayout(texts, 1);
  // Adding it to the layout makes the tile its parent.
  if (options_.trailing) row->addWidget(options_.trailing);
}

void BindingTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(rect()), 8, 8);
  // Centred vertically: in a 60 px tile the icon runs from 20 to 40.
  if (options_.icon) icons::paint(p, *options_.icon, QRectF(12, height() / 2.0 - 10, 20, 20), options_.iconColor);
}

// Acts on release, so dragging off the tile before letting go cancels the tap.
void BindingTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && options_.onTap && rect().contains(event->position().toPoint())) {
    options_.onTap();
  }
}

}  // namespace vostrel::app
