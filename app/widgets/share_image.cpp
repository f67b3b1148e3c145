/*
 * Builds the widget trees that are shared as images, and the chat's editable text card. The list
 * and detail images hand their content to shareImageScaffold(), which stacks header, body and
 * footer on a grey page; the single-card image lays out its own page and adds the same footer.
 * Cards come from the ShareImageParts callbacks and join one widget tree that the returned root
 * owns. The two height functions work on sizes the caller has measured and decide how much content
 * an image takes.
 */
#include "app/widgets/share_image.h"
#include "app/support/json_dates.h"
#include "app/support/time_format.h"
#include "app/widgets/markdown/description_preview.h"

#include <qrencode.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/config/operator_values.h"
#include "app/support/markdown_blocks.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

QrMatrix encodeQr(const std::string& text) {
  QrMatrix m;
  // Version 0 lets the library pick the smallest version that holds the text, and level Q can
  // restore about a quarter of the codewords. The text goes in as a C string, so it ends at the
  // first NUL byte. A null result, for instance on text that is too long, becomes a matrix of size
  // 0.
  QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_Q);
  if (!code) return m;
  m.size = code->width;
  m.dark.resize(static_cast<std::size_t>(code->width) * code->width);
  // The library gives one byte per module: bit 0 is the colour, 1 for dark, and the higher bits
  // are structural flags that must be masked off. The copy has to finish before QRcode_free()
  // releases the data.
  for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = (code->data[i] & 1) != 0;
  QRcode_free(code);
  return m;
}

std::string productDomain() { return operator_values::kDomain; }
std::string productWebsiteUrl(const std::string& domain) { return "https://" + domain; }

namespace {

QLabel* text(const QString& s, int px, int weight, QRgb color, QWidget* parent) {
  auto* l = plainLabel(s, parent);
  l->setFont(paint::pixelFont(px, weight));
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgba(color));
  l->setPalette(pal);
  return l;
}

QWidget* page(QWidget* parent = nullptr) {
  auto* w = new QWidget(parent);
  // A plain child widget fills its own background only with this flag on, and then from the
  // palette's Window role, so flag and colour belong together.
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, QColor::fromRgba(0xFFF5F5F5));
  w->setPalette(p);
  return w;
}

QWidget* whiteBox(QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, Qt::white);
  w->setPalette(p);
  return w;
}

// The stand-ins: plain white cards that say what they hold.
QWidget* plainCard(const QString& title, const QString& line, QWidget* extra = nullptr) {
  // The card starts without a parent, so the caller must put it into a tree or delete it. Adding
  // `extra` to the layout makes the card its owner.
  auto* card = new QFrame;
  card->setObjectName("plainCard");

  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(12, 10, 12, 10);
  v->setSpacing(4);
  if (!title.isEmpty()) v->addWidget(text(title, 14, 600, theme::kTextPrimary, card));
  if (!line.isEmpty()) {
    QLabel* l = text(line, 13, 400, theme::kTextSecondary, card);
    l->setWordWrap(true);
    v->addWidget(l);
  }
  if (extra) v->addWidget(extra);
  return card;
}

QString dateText(const std::optional<QDateTime>& d) {
  return d ? QString::fromStdString(formatMonthDay(inAppZone(*d))) : QString();
}

}  // namespace

ShareImageParts ShareImageParts::plain() {
  ShareImageParts p;
  // The timeline bar is ignored here. With number 3, label "T-7", title "B" and parent title "A",
  // the card reads "3. T-7" over "A ▸ B"; without ancestors, or with an empty parent title, the
  // second line is just "B".
  p.taskCard = [](const Task& t, int number, bool ancestors, const std::any*) {
    QString head = QStringLiteral("%1. %2").arg(number).arg(QString::fromStdString(t.displayIdLabel()));
    QString title = t.title().empty() ? QStringLiteral("（无标题）") : QString::fromStdString(t.title());
    QString line = title;
    if (ancestors && !t.parentTitle().empty()) line = QString::fromStdString(t.parentTitle()) + QStringLiteral(" ▸ ") + title;
    return plainCard(head, line);
  };
  p.filterChip = [](const QString& label, QWidget* trailing) {
    auto* chip = new QFrame;
    chip->setObjectName("filterChip");

    auto* h = new QHBoxLayout(chip);
    h->setContentsMargins(10, 3, 10, 3);
    h->setSpacing(2);
    h->addWidget(text(label, 12, 500, theme::kOnPrimaryContainer, chip));
    if (trailing) h->addWidget(trailing);
    return chip;
  };
  p.overdueCard = [](const Task& t, const QDateTime& date, int overdueDays, bool showOverdue) {
    QString line = QString::fromStdString(formatDate(inAppZone(date)));
    // The day count is printed as the caller passed it and is not worked out from `date`, so the
    // two must agree.
    if (showOverdue) line += QStringLiteral("　逾期 %1 天").arg(overdueDays);
    return plainCard(QString::fromStdString(t.title()), line);
  };
  p.sectionCard = [](const QString& title, const std::vector<QWidget*>& children) {
    if (children.empty()) return plainCard(title, QString(), nullptr);
    auto* holder = new QWidget;
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    // Adding a child to the layout moves it under `holder`, which plainCard() then moves under the
    // card, so the section owns its children.
    for (QWidget* c : children) v->addWidget(c);
    return plainCard(title, QString(), holder);
  };
  p.dependencyCard = [](const std::any&) { return plainCard(QStringLiteral("依赖关系"), QStringLiteral("无依赖")); };
  p.timelineCard = [](const Task& t) {
    return plainCard(QStringLiteral("时间信息"), QStringLiteral("创建于 ") + dateText(t.createdAt()));
  };
  p.descriptionPreview = sharePreviewFor;
  return p;
}

QrCodeView::QrCodeView(const std::string& content, int side, QWidget* parent)
    : QWidget(parent), matrix_(encodeQr(content)) {
  setObjectName("qrCode");
  setAccessibleName(QStringLiteral("qr code"));
  setFixedSize(side, side);
}

void QrCodeView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  // An empty matrix leaves a blank white square, and the return also avoids a division by zero
  // below.
  if (matrix_.size == 0) return;
  constexpr double kQuiet = 12;
  // The modules share what is left inside a 12 px white margin. At side 104 that is 80 px, so a
  // code of 25 modules gets 3.2 px each; fractional sizes are why the rectangles use floating
  // point.
  const double module = (width() - 2 * kQuiet) / matrix_.size;
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  for (int y = 0; y < matrix_.size; ++y) {
    for (int x = 0; x < matrix_.size; ++x) {
      // A hair wider than a module so neighbours leave no seam between them.
      if (matrix_.at(x, y)) p.drawRect(QRectF(kQuiet + x * module, kQuiet + y * module, module + 0.02, module + 0.02));
    }
  }
}

QWidget* shareImageFooter(const std::string& domain, QWidget* parent) {
  QWidget* box = whiteBox(parent);
  box->setObjectName("shareImageFooter");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(14);
  // The code holds the full https address, while the text beside it prints only the domain.
  row->addWidget(new QrCodeView(productWebsiteUrl(domain), 104, box));
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  // This stretch and the one after the last label centre the three lines vertically against the
  // taller code.
  column->addStretch();
  column->addWidget(text(QStringLiteral("Vostrel"), 13, 600, theme::kTextPrimary, box));
  column->addWidget(text(QStringLiteral("长按识别二维码，访问官网"), 12, 400, theme::kTextSecondary, box));
  column->addWidget(text(QStringLiteral("由 Vostrel 生成 · ") + QString::fromStdString(domain), 11, 400, 0xFFAAAAAA, box));
  column->addStretch();
  row->addLayout(column, 1);
  return box;
}

// Takes ownership of `chips` and `body` by moving them under the page, so a caller must not delete
// them or use them in a second image. Either may be null: without chips the header also drops
// their 8 px gap, and without a body the middle strip stays, empty.
QWidget* shareImageScaffold(ShareImageScaffoldSpec spec) {
  QWidget* root = page();
  root->setObjectName("shareImageScaffold");
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QWidget* header = whiteBox(root);
  header->setObjectName("shareImageHeader");
  auto* h = new QVBoxLayout(header);
  h->setContentsMargins(16, 16, 16, 12);
  h->setSpacing(0);
  QLabel* title = text(spec.title, 18, 600, theme::kTextPrimary, header);
  title->setWordWrap(true);
  h->addWidget(title);
  h->addSpacing(4);
  QLabel* subtitle = text(spec.subtitle, 12, 400, theme::kTextTertiary, header);
  subtitle->setWordWrap(true);
  h->addWidget(subtitle);
  if (spec.chips) {
    h->addSpacing(8);
    spec.chips->setParent(header);
    h->addWidget(spec.chips);
  }
  column->addWidget(header);
  auto* body = new QWidget(root);
  body->setObjectName("shareImageBody");
  auto* b = new QVBoxLayout(body);
  b->setContentsMargins(12, 12, 12, 12);
  if (spec.body) {
    spec.body->setParent(body);
    b->addWidget(spec.body);
  }
  column->addWidget(body);
  column->addWidget(shareImageFooter(spec.domain, root));
  return root;
}

QWidget* tasksShareImageView(const TasksShareImageSpec& spec, const ShareImageParts& parts) {
  // Stays null without filter labels, which tells the scaffold to leave the chip row out.
  QWidget* chips = nullptr;
  if (!spec.filterLabels.isEmpty()) {
    chips = new QWidget;
    chips->setObjectName("shareImageChips");
    auto* flow = new FlowLayout(6, 4, chips);
    for (qsizetype i = 0; i < spec.filterLabels.size(); ++i) {
      QWidget* trailing = nullptr;
      // The last label names the sort field, so only its chip gets the direction arrow. With two
      // labels and ascending order, the second chip carries "↑".
      if (i == spec.filterLabels.size() - 1) {
        // The arrow is made without a parent, so the filterChip callback has to take it over, as
        // the plain one does by adding it to its layout.
        trailing = text(spec.ascending ? QStringLiteral("↑") : QStringLiteral("↓"), 12, 400, theme::kOnPrimaryContainer, nullptr);
        trailing->setObjectName("sortArrow");
      }
      QWidget* chip = parts.filterChip(spec.filterLabels[i], trailing);
      chip->setParent(chips);
      flow->addWidget(chip);
    }
  }
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(8);
  for (std::size_t i = 0; i < spec.tasks.size(); ++i) {
    const Task& t = spec.tasks[i];
    auto bar = spec.timelineBars.find(t.uuid());
    // Numbers start at 1. The bar is looked up by task uuid and passed as a pointer into the
    // spec's own map, null when the task has no entry; a callback that needs it after the spec is
    // gone must copy it.
    QWidget* card = parts.taskCard(t, static_cast<int>(i) + 1, true, bar == spec.timelineBars.end() ? nullptr : &bar->second);
    // Each row in a boundary of its own, named by the caller's key for measuring.
    auto* boundary = new QWidget(body);
    auto* v = new QVBoxLayout(boundary);
    v->setContentsMargins(0, 0, 0, 0);
    card->setParent(boundary);
    v->addWidget(card);
    // The bounds check lets the key list be shorter than the task list; the remaining rows then
    // keep an empty object name.
    if (spec.rowKeys && i < spec.rowKeys->size()) boundary->setObjectName((*spec.rowKeys)[i]);
    rows->addWidget(boundary);
  }
  // The subtitle shows `count`, not the number of rows built, so a caller that shortens `tasks`
  // must set both.
  return shareImageScaffold({spec.title.isEmpty() ? QStringLiteral("任务") : spec.title,
                             QStringLiteral("本图 %1 条").arg(spec.count), chips, body});
}

bool detailShowsDescription(const TaskDetailShareImageSpec& spec) {
  const QString desc = QString::fromStdString(spec.task.description().value_or("")).trimmed();
  // An absent limit means unlimited and 0 asks for the section's frame alone. Limits from 1 to 59
  // hide the section, matching the 60 px floor in detailDescriptionRoom(). A description of
  // nothing but white space hides it too.
  return spec.withDesc && !desc.isEmpty() && (!spec.descMax || *spec.descMax == 0 || *spec.descMax >= 60);
}

QWidget* taskDetailShareImageView(const TaskDetailShareImageSpec& spec, const ShareImageParts& parts) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  std::vector<QWidget*> path;
  // An empty path still gets a label, so the section never reaches sectionCard without children.
  if (spec.pathTasks.empty()) {
    QLabel* none = text(QStringLiteral("无路径信息"), 14, 400, theme::kTextTertiary, nullptr);
    none->setObjectName("noPath");
    none->setContentsMargins(16, 16, 16, 16);
    path.push_back(none);
  } else {
    for (std::size_t i = 0; i < spec.pathTasks.size(); ++i) {
      path.push_back(parts.taskCard(spec.pathTasks[i], static_cast<int>(i) + 1, false, nullptr));
    }
  }
  QWidget* pathCard = parts.sectionCard(QStringLiteral("任务路径"), path);
  pathCard->setParent(body);
  column->addWidget(pathCard);
  QWidget* deps = parts.dependencyCard(spec.dependencies);
  deps->setParent(body);
  column->addWidget(deps);
  if (detailShowsDescription(spec)) {
    std::vector<QWidget*> inside;
    // A limit of 0 passes an empty child list, which gives a section with its title and no
    // preview.
    if (!spec.descMax || *spec.descMax != 0) {
      // The optional holds a value here, because detailShowsDescription() is true only for a
      // description with visible text. That check trims a copy; the preview receives the text
      // untrimmed.
      inside.push_back(parts.descriptionPreview(QString::fromStdString(*spec.task.description()), spec.descMax));
    }
    QWidget* desc = parts.sectionCard(QStringLiteral("任务描述"), inside);
    // Replaces whatever object name the callback gave the card.
    desc->setObjectName("descriptionSection");
    desc->setParent(body);
    column->addWidget(desc);
  }
  QWidget* timeline = parts.timelineCard(spec.task);
  timeline->setParent(body);
  column->addWidget(timeline);
  return shareImageScaffold({QString::fromStdString(spec.task.displayIdLabel()),
                             QString::fromStdString(spec.task.title()), nullptr, body});
}

QWidget* cardShareImageView(const CardShareImageSpec& spec, const ShareImageParts& parts) {
  QWidget* root = page();
  root->setObjectName("cardShareImage");
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* top = new QHBoxLayout;
  // The 16 px side margins are the 32 that cardShareImageWidth() adds: a 343 px card needs a 375
  // px page. Change both together.
  top->setContentsMargins(16, 16, 16, 8);
  QWidget* face = parts.overdueCard(spec.task, spec.date, spec.overdueDays, spec.showOverdue);
  face->setParent(root);
  face->setObjectName("overdueCardFace");
  face->setFixedSize(spec.cardWidth, spec.cardHeight);
  face->setAttribute(Qt::WA_TransparentForMouseEvents);
  top->addStretch();
  top->addWidget(face);
  top->addStretch();
  column->addLayout(top);
  column->addWidget(shareImageFooter(productDomain(), root));
  return root;
}

int tasksThatFit(const std::vector<int>& rowHeights, int restHeight, int screenHeight) {
  const int budget = 2 * screenHeight;
  int used = restHeight;
  int taken = 0;
  for (int h : rowHeights) {
    // The first row is taken even if it alone breaks the budget. With a screen of 800, a rest of
    // 300 and rows of 500, 700 and 200, the total goes 800, 1500, then 1700 over 1600, so two are
    // taken. Counting stops at the first row that does not fit, even if a later one is shorter.
    if (taken > 0 && used + h > budget) break;
    used += h;
    ++taken;
  }
  return taken;
}

std::optional<int> detailDescriptionRoom(int measuredWithoutDesc, int screenHeight) {
  const int room = 2 * screenHeight - measuredWithoutDesc;
  // With a screen of 800, a rest of 1500 leaves 100 and a rest of 1550 leaves 50, which gives
  // none. None here means no room, whereas an empty `descMax` in the detail spec means no limit,
  // so the caller has to turn it into `withDesc` = false instead of passing it on.
  if (room < 60) return std::nullopt;
  return room;
}

ShareCardWidget::ShareCardWidget(const QString& initial, std::function<void()> onDelete,
                                 std::function<void(const QString&)> onSend, QWidget* parent)
    : QWidget(parent) {
  setObjectName("shareCard");
  auto* outer = new QVBoxLayout(this);
  // The extra 1 keeps the content inside the border, which paintEvent() draws 12 px from the sides
  // and 8 px from the top and bottom.
  outer->setContentsMargins(12 + 1, 8 + 1, 12 + 1, 8 + 1);
  outer->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 10, 8, 4);
  header->setSpacing(0);
  header->addWidget(text(QStringLiteral("📄"), 16, 400, theme::kTextPrimary, this));
  header->addSpacing(6);
  header->addWidget(text(QStringLiteral("微信聊天记录"), 13, 700, theme::kTextPrimary, this));
  header->addStretch();
  header->addWidget(text(QStringLiteral("来自微信"), 11, 400, theme::kGrey500, this));
  outer->addLayout(header);

  field_ = new QPlainTextEdit(initial, this);
  field_->setObjectName("shareCardField");
  field_->setFont(paint::pixelFont(13));

  // The field grows from two to five text lines plus 20 px: a line spacing of 18 gives 56 to 110
  // px.
  const int line = QFontMetrics(field_->font()).lineSpacing();
  field_->setMinimumHeight(2 * line + 20);
  field_->setMaximumHeight(5 * line + 20);
  auto* fieldRow = new QHBoxLayout;
  fieldRow->setContentsMargins(12, 0, 12, 0);
  fieldRow->addWidget(field_);
  outer->addLayout(fieldRow);

  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(12, 8, 12, 10);
  actions->setSpacing(8);
  actions->addStretch();
  auto* remove = new QPushButton(QStringLiteral("删除"), this);
  remove->setIcon(icons::icon(icons::Icon::trash, QColor::fromRgba(theme::kGrey600)));
  remove->setObjectName("shareCardDelete");
  theme::setButtonKind(remove, theme::ButtonKind::text);  // its fixed grey is in the shared style sheet
  connect(remove, &QPushButton::clicked, this, [onDelete] {
    if (onDelete) onDelete();
  });
  actions->addWidget(remove);
  auto* send = new QPushButton(QStringLiteral("➤ 发送给AI"), this);
  send->setObjectName("shareCardSend");
  theme::setButtonKind(send, theme::ButtonKind::filled);
  connect(send, &QPushButton::clicked, this, [this, onSend] {
    // Reads the field at the click, so the user's edits are sent and not the initial text. An
    // unset callback does nothing.
    if (onSend) onSend(field_->toPlainText());
  });
  actions->addWidget(send);
  outer->addLayout(actions);
}

void ShareCardWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor::fromRgba(0xFFF9A825), 1));
  p.setBrush(QColor::fromRgba(0xFFFFFDE7));
  // The half pixels centre the 1 px pen on a pixel column, so the edge covers exactly pixel 12 and
  // the layout's content starts at 13.
  p.drawRoundedRect(QRectF(rect()).adjusted(12.5, 8.5, -12.5, -8.5), 12, 12);
}

}  // namespace vostrel::app
