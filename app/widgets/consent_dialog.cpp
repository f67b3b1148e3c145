/*
 * Shows the consent dialog and answers with a future that is true on acceptance and false on
 * refusal. SealedDialog blocks the usual ways of closing, so both buttons finish it through the
 * end helper. Accepting first stores the consent, then runs markConsented, and only then ends the
 * dialog; a failed store leaves it open. The policy tiles call back to the owner and leave the
 * dialog as it is.
 */
#include "app/widgets/consent_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>

#include <cmath>
#include <QVBoxLayout>

#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

namespace {

// A dialog that refuses Esc and the window's close button.
class SealedDialog final : public QDialog {
 public:
  using QDialog::QDialog;
  // QDialog sends Esc and close requests through reject(), so doing nothing here keeps them from
  // ending the dialog. finishWith goes past it by calling done() directly.
  void reject() override {}
  void finishWith(int code) { QDialog::done(code); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Close events count only once finishing_ is set, which the end helper does just before
    // finishWith.
    if (!finishing_) event->ignore();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(event);
  }

 public:
  bool finishing_ = false;
};

void shieldIcon(QPainter& p, const QRectF& b, const QColor& c) {
  paint::lock(p, b, c);
}

void documentIcon(QPainter& p, const QRectF& b, const QColor& c) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The line grows with the icon but never gets thinner than 1.2: a box 20 wide gives about 1.67,
  // one 12 wide gives 1.2.
  QPen pen(c, std::max(1.2, b.width() / 12.0));
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  const double w = b.width(), h = b.height(), x = b.x(), y = b.y();
  p.drawRoundedRect(QRectF(x + 0.22 * w, y + 0.12 * h, 0.56 * w, 0.76 * h), 0.06 * w, 0.06 * w);
  // Three text lines at fixed shares of the height, centred on 0.5 and inside the outline, which
  // runs from 0.12 to 0.88.
  for (double row : {0.34, 0.5, 0.66}) p.drawLine(QPointF(x + 0.34 * w, y + row * h), QPointF(x + 0.66 * w, y + row * h));
  p.restore();
}

QPushButton* policyTile(const QString& label, paint::IconPainter icon, QWidget* parent) {
  auto* tile = new QPushButton(parent);
  tile->setCursor(Qt::PointingHandCursor);
  theme::setButtonKind(tile, theme::ButtonKind::tile);
  auto* row = new QHBoxLayout(tile);
  row->setContentsMargins(12, 8, 12, 8);
  row->addWidget(new paint::IconWidget(icon, 20, QColor::fromRgba(theme::kPrimary), tile));
  auto* text = new QLabel(label, tile);
  text->setFont(theme::font(theme::Type::body));
  theme::setTextRole(text, theme::TextRole::link);
  // The label covers part of the button; letting the mouse through makes a click on the words
  // press the tile.
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(text, 1);
  tile->setMinimumHeight(44);
  return tile;
}

}  // namespace

Future<bool> PrivacyConsentDialog::show(QWidget* parent, ConsentDialogActions actions) {
  auto* dialog = new SealedDialog(parent);
  dialog->setObjectName("privacyConsentDialog");
  dialog->setWindowTitle(QStringLiteral("用户协议与隐私政策"));
  // Only takes the button off the frame; closing by keyboard or from the system is stopped in
  // closeEvent.
  dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
  // The one dialog's card (its painter, its corners on an opaque screen); only its ways out differ.
  roundDialog(dialog);
  dialog->setFixedWidth(340);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(theme::kSpaceXXL, theme::kSpaceXXL, theme::kSpaceXXL, theme::kSpaceL);
  column->setSpacing(theme::kSpaceM);
  auto* title = new QLabel(QStringLiteral("用户协议与隐私政策"), dialog);
  title->setObjectName("dialogTitle");
  title->setFont(theme::font(theme::Type::title, 700));
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  auto* intro = new QLabel(dialog);
  intro->setObjectName("consentIntro");
  intro->setWordWrap(true);
  intro->setTextFormat(Qt::RichText);
  // The label is rich text, so the product name is escaped: a "<" in it shows as a character and
  // does not start a tag.
  const QString introHtml =
      QStringLiteral("<div style='line-height:150%; color:%2; font-size:%3px;'>欢迎使用 Vostrel（%1）！"
                     "<br><br>在您使用我们的服务之前，请仔细阅读以下协议。继续使用即表示您已了解并同意以下内容：</div>")
          .arg(actions.productName.toHtmlEscaped(), QColor::fromRgba(theme::kTextSecondary).name())
          .arg(theme::kBodyPx);
  intro->setText(introHtml);
  {
    // The label's own height ignores the line height; measure the text as it will be laid out.
    QTextDocument measure;
    measure.setDefaultFont(intro->font());
    measure.setDocumentMargin(0);
    measure.setHtml(introHtml);
    // Has to equal the label's real width, the dialog's fixed 340 less both side margins. If one
    // changes without the other, the text wraps differently and the fixed height no longer fits.
    measure.setTextWidth(340 - 2 * theme::kSpaceXXL);
    intro->setFixedHeight(static_cast<int>(std::ceil(measure.size().height())) + 4);
  }
  column->addWidget(intro);

  auto* privacy = policyTile(QStringLiteral("《隐私政策》"), shieldIcon, dialog);
  privacy->setObjectName("consentPrivacy");
  auto* terms = policyTile(QStringLiteral("《用户协议》"), documentIcon, dialog);
  terms->setObjectName("consentTerms");
  // An empty openPolicy is allowed and makes the tile do nothing.
  QObject::connect(privacy, &QPushButton::clicked, dialog, [open = actions.openPolicy] {
    if (open) open(PolicyPage::privacy);
  });
  QObject::connect(terms, &QPushButton::clicked, dialog, [open = actions.openPolicy] {
    if (open) open(PolicyPage::terms);
  });
  column->addWidget(privacy);
  column->addWidget(terms);

  auto* agree = new QCheckBox(QStringLiteral("我已阅读并同意上述协议"), dialog);
  agree->setObjectName("consentAgree");
  column->addWidget(agree);
  auto* accept = new QPushButton(QStringLiteral("同意并继续"), dialog);
  accept->setObjectName("consentAccept");
  theme::setButtonKind(accept, theme::ButtonKind::filled);
  accept->setMinimumHeight(44);
  accept->setEnabled(false);
  column->addWidget(accept);
  auto* later = new QPushButton(QStringLiteral("暂不同意"), dialog);
  later->setObjectName("consentDecline");
  theme::setButtonKind(later, theme::ButtonKind::textNeutral);
  column->addWidget(later);

  // Works both ways: taking the tick off disables the button again.
  QObject::connect(agree, &QCheckBox::toggled, accept, &QPushButton::setEnabled);
  // Storing consent can answer after the dialog has been destroyed; the guard is then null and end
  // does nothing.
  QPointer<SealedDialog> guard(dialog);
  auto end = [guard](int code) {
    if (!guard) return;
    guard->finishing_ = true;
    guard->finishWith(code);
  };
  QObject::connect(later, &QPushButton::clicked, dialog, [end] { end(QDialog::Rejected); });
  // The lambda holds its own copy of the actions, as it runs after show has returned. setConsented
  // and markConsented are called without a check, so both have to be set.
  QObject::connect(accept, &QPushButton::clicked, dialog, [agree, actions, end] {
    if (!agree->isChecked()) return;
    actions.setConsented().then([actions, end](const Result<Unit>& stored) {
      // Consent that was not stored is not given: the dialog stays for another try.
      if (!stored) return;
      // The outcome of this step is not looked at: the consent is already stored, so the dialog
      // ends as accepted either way.
      actions.markConsented().then([end](const Result<Unit>&) { end(QDialog::Accepted); });
    });
  });
  // Just the Accepted code becomes true; any other code counts as no consent.
  return openDialog(dialog).map([](const int& code) { return Result<bool>(code == QDialog::Accepted); });
}

}  // namespace vostrel::app
