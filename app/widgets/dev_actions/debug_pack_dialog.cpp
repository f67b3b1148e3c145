/*
 * Builds the form that edits a debug package's settings, and the function that loads those
 * settings and opens it. Check boxes and the zip stepper write into the dialog's own config copy
 * at once, while the two mailbox texts are read only when the confirm button is clicked. That
 * click hands both records to the save callback and then closes the dialog. showDebugPackSettings
 * loads the config first, then the mailbox, and settles its future after the dialog has closed,
 * whichever button closed it.
 */
#include "app/widgets/dev_actions/debug_pack_dialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/ui/sheet.h"
#include "app/ui/theme.h"

namespace vostrel::app {

// The config is copied into cfg_; the email record only fills the two line edits and is not kept.
DebugPackSettingsDialog::DebugPackSettingsDialog(const DebugPackConfig& config, const EmailConfig& email, Save save,
                                                 QWidget* parent)
    : QDialog(parent), cfg_(config), save_(std::move(save)) {
  DialogParts parts = buildDialog(this, {QStringLiteral("上传设置"), QStringLiteral("取消"), QStringLiteral("保存"),
                                         DialogTone::primary, "debugPackSettings", "debugPackCancel", "debugPackSave"});
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(theme::kSpaceS);
  // Binds one check box to one bool of cfg_ through a pointer to member. The toggled handler
  // outlives this helper, so it captures `field` by value.
  auto box = [&](const char* name, const QString& text, bool DebugPackConfig::*field, const QString& subtitle = {}) {
    auto* check = new QCheckBox(text, content);
    check->setObjectName(name);
    check->setChecked(cfg_.*field);
    connect(check, &QCheckBox::toggled, this, [this, field](bool on) { cfg_.*field = on; });
    col->addWidget(check);
    if (!subtitle.isEmpty()) {
      auto* sub = new QLabel(subtitle, content);
      theme::setTextRole(sub, theme::TextRole::tertiary);
      sub->setFont(theme::font(theme::Type::caption));
      // Indents the caption by the indicator and its gap, so that it starts under the label's text
      // and not under the box.
      sub->setContentsMargins(theme::kIndicatorSize + theme::kSpaceS, 0, 0, 0);
      col->addWidget(sub);
    }
  };
  box("includeLog", QStringLiteral("包含日志 (vostrel.log)"), &DebugPackConfig::includeLog);
  box("includeDb", QStringLiteral("包含数据库 (vostrel.db)"), &DebugPackConfig::includeDb);
  box("includeLocalDb", QStringLiteral("包含本地数据 (vostrel_local.db)"), &DebugPackConfig::includeLocalDb,
      QStringLiteral("聊天记录与日志，不同步、不备份"));
  box("includeDeviceInfo", QStringLiteral("包含设备信息 (device_info.json)"), &DebugPackConfig::includeDeviceInfo);
  auto* divider = new QFrame(content);
  divider->setFrameShape(QFrame::HLine);
  divider->setPalette(theme::dividerPalette(divider->palette()));
  col->addWidget(divider);
  col->addWidget(new QLabel(QStringLiteral("QQ 邮箱"), content));
  email_ = new QLineEdit(QString::fromStdString(email.email), content);
  email_->setObjectName("mailAddress");
  email_->setPlaceholderText(QStringLiteral("例如 123456789@qq.com"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  col->addWidget(email_);
  col->addWidget(new QLabel(QStringLiteral("SMTP 授权码"), content));
  code_ = new QLineEdit(QString::fromStdString(email.authCode), content);
  code_->setObjectName("mailAuthCode");
  code_->setEchoMode(QLineEdit::Password);
  code_->setPlaceholderText(QStringLiteral("QQ 邮箱设置里生成"));
  col->addWidget(code_);
  auto* zipsRow = new QHBoxLayout;
  zipsRow->addWidget(new QLabel(QStringLiteral("历史日志 zips:"), content));
  zipsRow->addStretch();
  minus_ = new QPushButton(QStringLiteral("−"), content);
  minus_->setObjectName("zipsMinus");
  minus_->setMinimumWidth(44);
  zips_ = new QLabel(content);
  zips_->setObjectName("zipsValue");
  zips_->setFont(theme::font(theme::kBodyPx, 700));
  zips_->setAlignment(Qt::AlignCenter);
  zips_->setMinimumWidth(24);
  plus_ = new QPushButton(QStringLiteral("+"), content);
  plus_->setObjectName("zipsPlus");
  plus_->setMinimumWidth(44);
  zipsRow->addWidget(minus_);
  zipsRow->addWidget(zips_);
  zipsRow->addWidget(plus_);
  col->addLayout(zipsRow);
  col->addStretch();
  connect(minus_, &QPushButton::clicked, this, [this] {
    // The clicks keep the count within 1 to 5: from 1 this does nothing, from 5 it gives 4. A
    // loaded value outside that range is shown as it is and can only step back towards it; 9
    // leaves plus disabled and minus gives 8.
    if (cfg_.historyZips >= 2) --cfg_.historyZips;
    syncZips();
  });
  connect(plus_, &QPushButton::clicked, this, [this] {
    if (cfg_.historyZips <= 4) ++cfg_.historyZips;
    syncZips();
  });
  // The label was created without text, so this first call fills it and sets both buttons' state.
  syncZips();
  scroll->setWidget(content);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The card's surface shows through.
  scroll->viewport()->setAutoFillBackground(false);
  // setWidget turns this property on for its widget, so it has to be cleared after that call.
  content->setAutoFillBackground(false);
  parts.body->addWidget(scroll, 1);
  QPushButton* ok = parts.confirm;
  // Drops any earlier link from this click to the dialog, so that the handler below runs the save
  // before the dialog is accepted.
  disconnect(ok, &QPushButton::clicked, this, nullptr);
  connect(ok, &QPushButton::clicked, this, [this] {
    EmailConfig mail{email_->text().trimmed().toStdString(), code_->text().trimmed().toStdString()};
    if (save_) save_(cfg_, mail);
    accept();
  });
  resize(400, 520);
}

// The two enabling conditions repeat the guards in the click handlers; change the limits in both
// places.
void DebugPackSettingsDialog::syncZips() {
  zips_->setText(QString::number(cfg_.historyZips));
  minus_->setEnabled(cfg_.historyZips >= 2);
  plus_->setEnabled(cfg_.historyZips <= 4);
}

// The callbacks run after this function may have returned, so they hold a shared copy of the
// environment and a QPointer to the page. If the page is gone by then, the future resolves and no
// dialog opens.
Future<Unit> showDebugPackSettings(QWidget* context, DevActionEnv& env) {
  auto e = std::make_shared<DevActionEnv>(env);
  QPointer<QWidget> from(context);
  Promise<Unit> out;
  loadDebugPackConfig(*e).then([e, from, out](const Result<DebugPackConfig>& cfg) {
    loadEmailConfig(*e).then([e, from, out, cfg](const Result<EmailConfig>& mail) {
      if (!from) return out.resolve(Unit{});
      // A record that failed to load is replaced by its defaults, so the dialog opens either way.
      auto* dialog = new DebugPackSettingsDialog(
          cfg ? *cfg : DebugPackConfig{}, mail ? *mail : EmailConfig{},
          [e](const DebugPackConfig& c, const EmailConfig& m) { saveDebugPackSettings(*e, c, m); }, from);
      openDialog(dialog).then([out](const Result<int>&) { out.resolve(Unit{}); });
    });
  });
  return out.future();
}

}  // namespace vostrel::app
