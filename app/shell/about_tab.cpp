/*
 * Builds the about page: a two-column table of labels and values above a button that asks for an
 * update check. The text is first prepared as plain rows, without widgets, and makeAboutTab then
 * turns each row into a label and a value. A row that carries a link also gets a button laid over
 * its value, whose click hands the row to openAboutLink. The click handlers hold the launcher and
 * the update service as raw pointers, so both must outlive the page; either may be null.
 */
#include "app/shell/about_tab.h"

#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>

#include "app/channel/plugins.h"
#include "app/config/operator_values.h"
#include "app/shell/update_service.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/ui/surface_box.h"

namespace vostrel::app {

namespace ov = operator_values;

namespace {
constexpr int kRowPadH = theme::kSpaceL;
// Twelve rows, the gap and the button fit the 560-high window under its tab bar only with this much.
constexpr int kRowPadV = theme::kSpaceS;
}  // namespace

// A given versionLink makes the version row clickable even though its action stays none: the link
// alone decides whether makeAboutTab lays a button over the value.
std::vector<AboutInfoRow> buildAboutRows(const AboutBuild& b, const std::optional<std::string>& versionLink) {
  return {
      {"Version", b.appVersion, versionLink, AboutAction::none},
      {"Hash", b.gitRevision, std::nullopt, AboutAction::none},
      {"Branch", b.gitBranch, std::nullopt, AboutAction::none},
      {"App Build", formatBuildTime(b.appBuildTime), std::nullopt, AboutAction::none},
      {"Core", b.coreVersion.value_or("unknown"), std::nullopt, AboutAction::none},
      {"Core Build", formatBuildTime(b.coreBuildTime), std::nullopt, AboutAction::none},
      {"Feedback", ov::kFeedbackEmail, std::string("mailto:") + ov::kFeedbackEmail, AboutAction::mail},
      {"WeChat", ov::kWechatAccountName, ov::kWechatArticleUrl, AboutAction::web},
      {"新浪微博", ov::kWeiboName, ov::kWeiboWebUrl, AboutAction::weibo},
  };
}

std::vector<AboutInfoRow> buildEntityRows() {
  return {
      {"运营主体", ov::kCompany, std::nullopt, AboutAction::none},
      {"官网", ov::kDomain, std::string("https://") + ov::kDomain, AboutAction::web},
      {"ICP 备案号", ov::kIcpNumber, ov::kIcpRegisterUrl, AboutAction::web},
  };
}

std::string formatBuildTime(const std::optional<std::string>& text) {
  if (!text || text->empty() || *text == "unknown") return "unknown";
  long long n = 0;
  const char* first = text->data();
  const char* last = first + text->size();
  // The number must use up the whole text: "2024-05-01" also starts with digits but stops at the
  // dash, so it goes on to the ISO forms below.
  if (auto [p, ec] = std::from_chars(first, last, n); ec == std::errc() && p == last) {
    // Values below 10^12 count as seconds: 1700000000 becomes 1700000000000 ms, while
    // 1700000000000 is taken as milliseconds already.
    const qint64 ms = n < 1'000'000'000'000LL ? n * 1000 : n;
    return formatSlashDateTime(appDateTimeOfMs(ms));
  }
  QDateTime iso = QDateTime::fromString(QString::fromStdString(*text), Qt::ISODateWithMs);
  if (!iso.isValid()) iso = QDateTime::fromString(QString::fromStdString(*text), Qt::ISODate);
  if (!iso.isValid()) return *text;
  return formatSlashDateTime(inAppZone(iso));
}

void openAboutLink(const AboutInfoRow& row, engine::UrlLauncherPlugin& urls) {
  if (!row.link) return;
  const QUrl web(QString::fromStdString(*row.link));
  // The row's own link is the web page here, used only when the app link is empty or nothing on
  // the system opens it. The early return keeps the last line from opening the page as well.
  if (row.action == AboutAction::weibo) {
    const QUrl app(QString::fromUtf8(ov::kWeiboAppUrl));
    if (!app.isEmpty() && urls.canLaunch(app)) {
      urls.launch(app);
    } else if (urls.canLaunch(web)) {
      urls.launch(web);
    }
    return;
  }
  if (urls.canLaunch(web)) urls.launch(web);
}

QWidget* makeAboutTab(const AboutBuild& build, engine::UrlLauncherPlugin* urls, UpdateService* updates,
                      QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName("aboutTab");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The rows wrap to the window's width; nothing scrolls sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(theme::kSpaceXL, theme::kSpaceXL, theme::kSpaceXL, theme::kSpaceXL);
  column->setSpacing(0);
  auto* box = new SurfaceBox(body);
  box->setObjectName("aboutBox");
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(1, 3);
  const QFont labelFont = theme::font(theme::Type::body);
  const QFont mono = theme::monoFont(theme::kBodyPx);
  // One row height whatever the script: the tallest face of the chain sets it.
  int lineHeight = 0;
  for (const QFont& f : {labelFont, mono}) lineHeight = std::max(lineHeight, QFontMetrics(f).height());
  // QFontMetrics::height() speaks for the font's main face, not for a fallback face that may draw
  // the Chinese labels, so that face is measured on its own.
  QFont cjk = labelFont;
  cjk.setFamilies({QStringLiteral("Noto Sans CJK SC")});
  lineHeight = std::max(lineHeight, QFontMetrics(cjk).height());
  // The margins count as part of a label's height, so both paddings are added: a 20 px line with a
  // padding of 8 would give 36.
  const int rowHeight = lineHeight + 2 * kRowPadV;
  std::vector<AboutInfoRow> rows = buildAboutRows(build, std::nullopt);
  for (auto& r : buildEntityRows()) rows.push_back(std::move(r));
  // Counts grid rows, not table rows, since each divider takes one of its own: the first entry
  // sits in row 0, a divider in row 1, the second entry in row 2.
  int line = 0;
  for (const AboutInfoRow& r : rows) {
    if (line > 0) {
      auto* divider = new QFrame(box);
      divider->setFixedHeight(theme::kDividerWidth);
      divider->setAutoFillBackground(true);
      QPalette pal = divider->palette();
      pal.setColor(QPalette::Window, QColor::fromRgba(theme::kOutlineVariant));
      divider->setPalette(pal);
      grid->addWidget(divider, line++, 0, 1, 2);
    }
    auto* label = new QLabel(QString::fromStdString(r.label), box);
    label->setFont(labelFont);
    theme::setTextRole(label, theme::TextRole::secondary);
    label->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    label->setMinimumHeight(rowHeight);
    auto* value = plainLabel(QString::fromStdString(r.value), box);
    value->setTextFormat(Qt::PlainText);
    value->setFont(mono);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setWordWrap(true);
    value->setContentsMargins(kRowPadH, kRowPadV, kRowPadH, kRowPadV);
    value->setMinimumHeight(rowHeight);
    // Long values wrap instead of widening the window.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    if (r.link) {
      theme::setTextRole(value, theme::TextRole::link);
      value->setCursor(Qt::PointingHandCursor);
      // The button shares the value's grid cell and is created after it, so it lies on top and
      // takes the clicks; being flat, it lets the text show through. Its size hint is ignored so
      // that it fills the cell without enlarging it.
      auto* tap = new QPushButton(box);
      tap->setObjectName(QString::fromStdString("about-link-" + r.label));
      tap->setFlat(true);
      tap->setCursor(Qt::PointingHandCursor);
      tap->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
      // The row is captured by value because the rows vector ends with this function.
      QObject::connect(tap, &QPushButton::clicked, box, [r, urls] {
        if (urls) openAboutLink(r, *urls);
      });
      grid->addWidget(value, line, 1);
      grid->addWidget(tap, line, 1);
    } else {
      theme::setTextRole(value, theme::TextRole::primary);
      value->setTextInteractionFlags(Qt::TextSelectableByMouse);
      grid->addWidget(value, line, 1);
    }
    grid->addWidget(label, line++, 0);
  }
  column->addWidget(box);
  column->addSpacing(theme::kSpaceM);
  auto* check = new QPushButton(icons::icon(icons::Icon::update, QColor::fromRgba(theme::kPrimaryText)),
                                QStringLiteral("检查更新"), body);
  check->setObjectName("about-check-update");
  theme::setButtonKind(check, theme::ButtonKind::text);
  QObject::connect(check, &QPushButton::clicked, body, [updates] {
    if (updates) (void)updates->checkForUpdates();
  });
  column->addWidget(check, 0, Qt::AlignLeft);
  // Takes up the spare height, so the table stays at the top of a tall window.
  column->addStretch();
  scroll->setWidget(body);
  return scroll;
}

}  // namespace vostrel::app
