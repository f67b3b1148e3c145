/*
 * Runs the teammate picker sheet, from drawing its cards to creating a member, and holds the save
 * and open operations of the edit screen. Typing, a tap on a card and a change in the teammate
 * source all end in render(), which reads the source, picks which positions to show and hands them
 * to two virtual grids. The sorted and indexed listing is cached in listed_ and dropped when the
 * source changes, so a keystroke only searches it. render() finishes with fitToRows(), which
 * shortens the sheet so its lower edge does not run through a row. Callbacks that may outlive the
 * sheet or screen check a weak pointer before touching it.
 */
#include "app/widgets/teammate_picker.h"
#include "app/support/user_facing_message.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>

#include "app/core_bridge/app_logger.h"
#include "app/state/teammate_match.h"
#include "app/support/name_sort.h"
#include "app/support/time_format.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/create_capsule.h"
#include "app/widgets/long_press_countdown.h"
#include "app/widgets/tip_banner.h"
#include "app/widgets/virtual_flow.h"
#include "app/widgets/widget_paint.h"

namespace vostrel::app {

QString teammateLoadText(const Teammate& t) {
  if (t.taskCount() < 1) return QStringLiteral("未分配");
  return QStringLiteral("%1 · %2").arg(t.taskCount()).arg(QString::fromStdString(formatFixed(t.workloadPoints(), 1)));
}

namespace {

// Paints one teammate from a copy taken at construction. Nothing updates a cell afterwards: a
// changed teammate or choice needs a new cell, which the key built in showIn() brings about.
class TeammateCell final : public QWidget {
 public:
  TeammateCell(const Teammate& t, bool chosen, QWidget* parent)
      : QWidget(parent), teammate_(t), chosen_(chosen) {
    setObjectName(QStringLiteral("teammate_cell_%1").arg(QString::fromStdString(t.uuid())));
    setFixedHeight(kPickerRowHeight);
    setCursor(Qt::PointingHandCursor);
    // These two accessible texts are also what paintEvent draws as the name and the load line, so
    // changing them changes the card's look.
    setAccessibleName(QString::fromStdString(t.displayId()));
    setAccessibleDescription(teammateLoadText(t));
  }
  bool chosen() const { return chosen_; }
  const Teammate& teammate() const { return teammate_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor::fromRgba(chosen_ ? theme::kPrimary : 0xFFE6E6E6), chosen_ ? 1.5 : 1));
    p.setBrush(QColor::fromRgba(chosen_ ? theme::kPrimaryContainer : 0xFFF7F7F7));
    // The inset is half of the 1.5 px pen, so the chosen card's thicker edge is not clipped by the
    // widget's bounds.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(parseHexColor(teammate_.colorHex()));
    p.drawEllipse(QPointF(16, 18), 4, 4);
    const QFont nameFont = paint::pixelFont(14, 500);
    p.setFont(nameFont);
    p.setPen(QColor::fromRgba(theme::kTextPrimary));
    // Leaves space for the check mark. At width 200 a chosen card gives the name 144 px from x =
    // 26, ending at 170, and the mark starts at 176; an unchosen card gives it 162 px.
    const double room = width() - 28 - (chosen_ ? 28 : 10);
    p.drawText(QRectF(26, 6, room, 24), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(nameFont).elidedText(accessibleName(), Qt::ElideRight, static_cast<int>(room)));
    if (chosen_) {
      QPen check(QColor::fromRgba(theme::kGreen), 2);
      check.setCapStyle(Qt::RoundCap);
      p.setPen(check);
      const double x = width() - 24, y = 18;
      p.drawPolyline(QPolygonF{{x, y}, {x + 4, y + 4}, {x + 11, y - 4}});
    }
    p.setFont(paint::pixelFont(12));
    p.setPen(QColor::fromRgba(theme::kTextTertiary));
    p.drawText(QRectF(26, 28, width() - 36, 18), Qt::AlignVCenter | Qt::AlignLeft, accessibleDescription());
  }

 private:
  Teammate teammate_;
  bool chosen_;
};

}  // namespace

Future<std::optional<std::string>> TeammatePickerSheet::show(QWidget* window, TeammatePickerOptions options) {
  return showSheetFor<std::string>(window, new TeammatePickerSheet(std::move(options)), pickerSheetOptions(0.6));
}

// selected_ is read from options_, not from the parameter, which is already moved from; this
// relies on options_ being declared before selected_ in the class.
TeammatePickerSheet::TeammatePickerSheet(TeammatePickerOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), selected_(options_.selectedUuid) {
  setObjectName("teammatePicker");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(theme::kSpaceL, theme::kSpaceM, theme::kSpaceL, theme::kSpaceS);
  column->setSpacing(theme::kSpaceS);

  auto* header = new QHBoxLayout;
  header_ = header;
  title_ = new QLabel(QStringLiteral("负责人"), this);
  title_->setFont(paint::pixelFont(17, 600));
  header->addWidget(title_);
  header->addStretch();
  auto* done = new QPushButton(QStringLiteral("完成"), this);
  done->setObjectName("teammateDone");
  theme::setButtonKind(done, theme::ButtonKind::doneCapsule);
  // The sheet answers with the current choice, which is still the uuid it was opened with when no
  // card was tapped.
  connect(done, &QPushButton::clicked, this, [this] {
    closeSheetWith(this, selected_);
  });
  header->addWidget(done);
  column->addLayout(header);

  TipBannerOptions tip;
  tip.tips = QStringList{QStringLiteral("按住成员卡片 2 秒可编辑")};
  tip.snoozeKey = "tip_banner_snooze_until_teammate_picker";
  tip.read = options_.readSetting;
  tip.write = options_.writeSetting;
  tip.timers = options_.timers;
  column->addWidget(new TipBanner(tip, this));

  auto* inputRow = new QWidget(this);
  inputRow->setObjectName("teammate_input_row");
  auto* inputLayout = new QHBoxLayout(inputRow);
  inputLayout->setContentsMargins(0, 0, 0, 0);
  input_ = new QLineEdit(inputRow);
  input_->setObjectName("teammate_input_capsule");
  input_->setPlaceholderText(QStringLiteral("添加成员"));
  theme::setCapsuleField(input_);
  inputLayout->addWidget(input_, 1);
  column->addWidget(inputRow);
  // The raw text is kept and trimmed by each reader. select() blocks this signal when it clears
  // the field, so it must reset query_ itself.
  connect(input_, &QLineEdit::textChanged, this, [this](const QString& text) {
    query_ = text;
    render();
  });
  connect(input_, &QLineEdit::returnPressed, this, &TeammatePickerSheet::submitInput);

  column->addWidget(paint::hairline(this));

  auto* scroll = new QScrollArea(this);
  scroll_ = scroll;
  scroll->setObjectName("teammateScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* holder = new QWidget;
  holder_ = holder;
  holder->setObjectName("teammateContent");
  body_ = new QVBoxLayout(holder);
  // Clear of the scroll bar on the right, and room below the last row so it is seen whole.
  body_->setContentsMargins(0, 4, theme::kSpaceS, theme::kSpaceL);
  body_->setSpacing(8);
  holder->setAutoFillBackground(true);
  holder->setPalette(theme::surfacePalette(holder->palette()));
  loading_ = new QLabel(QStringLiteral("…"), holder);
  loading_->setObjectName("teammatesLoading");
  loading_->setAlignment(Qt::AlignCenter);
  error_ = new QLabel(holder);
  error_->setObjectName("teammatesError");
  error_->setAlignment(Qt::AlignCenter);
  error_->setTextFormat(Qt::PlainText);
  recentTitle_ = paint::sectionTitle(QStringLiteral("最近使用"), holder);
  allTitle_ = paint::sectionTitle(QStringLiteral("全部成员"), holder);
  const VirtualFlowOptions cards{kPickerRowHeight, 8, 8, 2};
  recentGrid_ = new VirtualFlow(cards, holder);
  recentGrid_->setObjectName("teammateRecentGrid");
  allGrid_ = new VirtualFlow(cards, holder);
  allGrid_->setObjectName("teammateAllGrid");
  // The widgets are added once in reading order; render() only shows or hides them. The create row
  // comes below both grids, and the stretch takes the height left over.
  for (QWidget* w : std::initializer_list<QWidget*>{loading_, error_, recentTitle_, recentGrid_, allTitle_, allGrid_})
    body_->addWidget(w);
  createRow_ = new QVBoxLayout;
  createRow_->setContentsMargins(0, 0, 0, 0);
  body_->addLayout(createRow_);
  body_->addStretch();
  scroll->setWidget(holder);
  column->addWidget(scroll, 1);
  // The viewport and the content can change size without the sheet doing so; eventFilter() answers
  // a resize of either with a new fit.
  scroll->viewport()->installEventFilter(this);
  holder->installEventFilter(this);

  if (options_.teammates) {
    watch_ = options_.teammates->watch();
    connect(options_.teammates, &StateNode::changed, this, [this] {
      // Dropped before rendering, since listed() would otherwise hand back the cached listing of
      // the old data.
      listed_.reset();
      render();
    });
  }
  // The first fill, needed even without a teammate source: the sheet then shows the loading label
  // and empty grids.
  render();
}

TeammatePickerSheet::~TeammatePickerSheet() = default;

// Taller than any window: the sheet keeps its full share of the height, loaded or empty, less
// what fitting it to the rows gives up.
QSize TeammatePickerSheet::sizeHint() const {
  return {QWidget::sizeHint().width(), fitHeight_ > 0 ? fitHeight_ : 10000};
}

void TeammatePickerSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window is only known once the sheet sits in one, and it may differ on a later show. The
  // filter moves along, so a former window's resize no longer resets the fit.
  if (window() != this && watchedWindow_ != window()) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  fitToRows();
}

void TeammatePickerSheet::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitToRows();
}

bool TeammatePickerSheet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == watchedWindow_.data()) {
      // A new window height is a new full share: measure from it again.
      fitHeight_ = -1;
      trim_ = 0;
      updateGeometry();
    } else {
      fitToRows();
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Trims the sheet to end above a partly visible row. With height 600, a viewport of 400 and a row
// starting at 370 that crosses the edge, the cut is 30 and the new height 570. The next pass sees
// a viewport of 370, adds the 30 back, reaches the same result and stops.
void TeammatePickerSheet::fitToRows() {
  // Laying the content out may resize it, which asks again.
  if (fitting_ || !isVisible()) return;
  const QScopedValueRollback<bool> once(fitting_, true);
  // Brings the children's positions and heights up to date, as the measurements below read them
  // directly.
  if (holder_->layout()) holder_->layout()->activate();
  const int shown = scroll_->viewport()->height();
  if (shown <= 0) return;
  // The list's height at the sheet's full share: a trim in force gives its part back first.
  const bool trimmed = fitHeight_ > 0 && height() == fitHeight_;
  // The trim is added back only once the sheet really has the trimmed height. Between
  // updateGeometry() and the resize the viewport is still full, and adding it then would count it
  // twice.
  const int full = shown + (trimmed ? trim_ : 0);
  const int content =
      holder_->hasHeightForWidth() ? holder_->heightForWidth(holder_->width()) : holder_->sizeHint().height();
  int cut = 0;
  if (content > full) {
    // The row or title the list's lower edge would run through, in the content's own pixels.
    int cutTop = -1;
    for (VirtualFlow* grid : {recentGrid_, allGrid_}) {
      if (grid->isHidden()) continue;
      // The edge is passed in the grid's own coordinates, so grid->y() is added back to the
      // answer; a negative answer means no row is cut.
      if (const int top = grid->rowCutBy(full - grid->y()); top >= 0) cutTop = grid->y() + top;
    }
    for (QWidget* w : {recentTitle_, allTitle_, create_}) {
      // Both comparisons are strict: an item that ends exactly on the edge, or starts there, is
      // not cut. create_ stays null until a capsule is first needed.
      if (w && !w->isHidden() && w->y() < full && w->y() + w->height() > full) cutTop = w->y();
    }
    // An item starting at the very top is left cut, because trimming to it would leave no list at
    // all.
    if (cutTop > 0) cut = full - cutTop;
  }
  // -1 means no trim, which makes sizeHint() ask for the full height again.
  const int fit = cut > 0 ? height() + (full - shown) - cut : -1;
  // Ends the cycle in which updateGeometry() leads to a resize and the resize leads back here.
  if (fit == fitHeight_ && cut == trim_) return;
  fitHeight_ = fit;
  trim_ = cut;
  updateGeometry();
}

// Wraps a cell so that a tap chooses the teammate and a hold opens the editor. options_.timers is
// dereferenced here, so it must be set before any card is built.
QWidget* TeammatePickerSheet::card(const Teammate& t) {
  auto* cell = new TeammateCell(t, selected_ && *selected_ == t.uuid(), nullptr);
  LongPressCountdownOptions hold;
  // The tip banner's text promises 2 seconds; change both together.
  hold.durationMs = 2000;
  // The teammate is captured by value, so the card does not depend on the listing it was built
  // from.
  hold.onTap = [this, t] { select(t); };
  hold.onComplete = [this, t] {
    // The caller's own opener wins over the default one; with neither set, a completed hold does
    // nothing.
    if (options_.openEdit) {
      options_.openEdit(t);
    } else if (defaultTeammateEditOpener) {
      defaultTeammateEditOpener(this, t);
    }
  };
  // The ring sits in the header right after the title, away from the finger. The old one is
  // deleted on every change, so there is at most one.
  hold.onCountdownChanged = [this](bool running, CountdownController& c) {
    pressing_ = running;
    delete ring_;
    ring_ = nullptr;
    if (running) {
      ring_ = LongPressCountdown::buildRing(c, true, 20, 2, this);
      header_->insertWidget(1, ring_);
    }
  };
  auto* wrapped = new LongPressCountdown(cell, *options_.timers, hold);
  wrapped->setObjectName(QStringLiteral("teammate_longpress_%1").arg(QString::fromStdString(t.uuid())));
  return wrapped;
}

// Builds the listing on first use after a change and returns null while the source has no value. A
// rebuild makes a new object and never edits the old one, which grid callbacks may still hold.
std::shared_ptr<const TeammatePickerSheet::Listed> TeammatePickerSheet::listed() {
  if (listed_ || !options_.teammates) return listed_;
  const auto& state = options_.teammates->peek();
  if (!state.hasValue()) return nullptr;
  auto made = std::make_shared<Listed>();
  made->all = *state.value;
  // Indexed from the copy in made->all, because the positions in index and recent are looked up in
  // that vector.
  made->index = teammateSearchIndex(made->all);
  for (std::size_t i = 0; i < made->all.size(); ++i) {
    // Only teammates with a last use get in, which is what allows the sort below to dereference
    // lastUsedAt().
    if (made->all[i].lastUsedAt()) made->recent.push_back(i);
  }
  // Newest first; the stable sort keeps teammates with equal times in the order they were loaded.
  // Of nine used teammates the six latest remain.
  std::stable_sort(made->recent.begin(), made->recent.end(), [&all = made->all](std::size_t a, std::size_t b) {
    return *all[a].lastUsedAt() > *all[b].lastUsedAt();
  });
  if (made->recent.size() > 6) made->recent.resize(6);
  // A new number for each rebuild changes every card's key, so cards with old data are replaced.
  made->generation = ++generation_;
  listed_ = std::move(made);
  return listed_;
}

// Fills one grid from positions in the listing, and hides it when there are none. listed may be
// null only together with empty positions, since the lookup dereferences it.
void TeammatePickerSheet::showIn(VirtualFlow* grid, const std::shared_ptr<const Listed>& listed,
                                 std::vector<std::size_t> positions) {
  grid->setVisible(!positions.empty());
  auto order = std::make_shared<const std::vector<std::size_t>>(std::move(positions));
  // Captures both shared pointers, keeping the listing and the order alive for as long as the grid
  // can ask for a card.
  auto at = [listed, order](int i) -> const Teammate& { return listed->all[(*order)[static_cast<std::size_t>(i)]]; };
  // A card shows its teammate as loaded and whether it is the chosen one; anything else keeps it.
  grid->setItems(
      static_cast<int>(order->size()), nullptr, [this, at](int i) { return card(at(i)); },
      [this, at, generation = listed ? listed->generation : 0](int i) {
        const Teammate& t = at(i);
        // In generation 3, choosing teammate "ab" turns its key from "3 ab" into "3*ab". Only that
        // card and the one chosen before it get new keys; the others stay.
        return QString::number(generation) + (selected_ && *selected_ == t.uuid() ? u'*' : u' ') +
               QString::fromStdString(t.uuid());
      });
}

// Brings the whole sheet in line with the query, the choice and the source's state; it is safe to
// repeat since it derives everything afresh.
void TeammatePickerSheet::render() {
  const std::string trimmed = query_.trimmed().toStdString();
  const AsyncValue<std::vector<Teammate>>* state = options_.teammates ? &options_.teammates->peek() : nullptr;
  // A reload that still has a value counts as neither loading nor failed, so the list stays on
  // screen while fresh data is fetched.
  const bool loading = !state || (!state->hasValue() && state->loading);
  const bool failed = !loading && !state->hasValue() && state->hasError();
  loading_->setVisible(loading);
  error_->setVisible(failed);
  if (failed) error_->setText(QStringLiteral("加载失败: ") + QString::fromStdString(userText(*state->error)));
  const std::shared_ptr<const Listed> list = loading || failed ? nullptr : listed();
  std::vector<std::size_t> recent, all;
  if (list && trimmed.empty()) {
    recent = list->recent;
    all = list->index.byName;
  } else if (list) {
    // A typed query shows ranked matches in the lower grid alone; recent stays empty, which hides
    // that grid and its title.
    all = rankTeammateIndices(trimmed, list->all, list->index);
  }
  // The titles are settled first, because the calls below move both vectors away.
  recentTitle_->setVisible(!recent.empty());
  allTitle_->setVisible(trimmed.empty() && !all.empty());
  showIn(recentGrid_, list, std::move(recent));
  showIn(allGrid_, list, std::move(all));

  // An exact match withdraws the offer. Without a listing, while loading or after a failure, any
  // typed name is offered.
  const bool offerCreate = !trimmed.empty() && !(list && findExactTeammateIndex(trimmed, list->index));
  if (offerCreate) {
    // Made at the first offer and reused afterwards, with only its name changing.
    if (!create_) {
      auto* capsule = new CreateCapsule(allGrid_->parentWidget());
      capsule->setObjectName("teammate_create_capsule");
      connect(capsule, &QPushButton::clicked, this, &TeammatePickerSheet::createFromInput);
      createRow_->addWidget(capsule, 0, Qt::AlignLeft);
      create_ = capsule;
    }
    static_cast<CreateCapsule*>(create_)->setName(QString::fromStdString(trimmed));
  }
  // Shown now, not on the layout's next pass: the typed name's capsule belongs to this keystroke.
  if (create_) create_->setVisible(offerCreate);
  fitToRows();
}

// Makes the teammate the choice and resets the search. The sheet stays open until the done button,
// and choosing the same teammate again does not clear the choice.
void TeammatePickerSheet::select(const Teammate& teammate) {
  {
    // Without the blocker, clearing the field would render once with the old choice before the new
    // one is set.
    QSignalBlocker quiet(input_);
    input_->clear();
  }
  query_.clear();
  selected_ = teammate.uuid();
  if (options_.onSelected) options_.onSelected(teammate);
  render();
}

void TeammatePickerSheet::submitInput() {
  const std::string trimmed = query_.trimmed().toStdString();
  if (trimmed.empty()) return;
  // This local pointer keeps the matched teammate valid through select(), even if the onSelected
  // callback causes listed_ to be dropped.
  const std::shared_ptr<const Listed> list = listed();
  // Enter takes an exact match when there is one and otherwise creates the name, also when no
  // listing is available.
  if (auto match = list ? findExactTeammateIndex(trimmed, list->index) : std::nullopt) {
    select(list->all[*match]);
  } else {
    createFromInput();
  }
}

void TeammatePickerSheet::createFromInput() {
  const std::string trimmed = query_.trimmed().toStdString();
  if (trimmed.empty() || !options_.createTeammate) return;
  // The token expires with the sheet, so the callback can tell whether this still exists before
  // using it.
  std::weak_ptr<bool> alive = alive_;
  options_.createTeammate(trimmed).then([this, alive](const Result<Teammate>& created) {
    if (!created) {
      // Logged before the check on the sheet, so a failure leaves a trace even after the sheet has
      // closed.
      freshLogger().error("[TeammateSheet] create failed: " + created.error().text());
      if (!alive.expired()) {
        showAppSnackBar(this, QStringLiteral("成员创建失败: ") + QString::fromStdString(userText(created.error())));
      }
      return;
    }
    if (alive.expired()) return;
    if (options_.invalidateTeammates) options_.invalidateTeammates();
    // Uses the record that came back, so the choice does not wait for the reloaded list to contain
    // the new member.
    select(*created);
  });
}

// --- the edit screen's operations

Future<std::optional<std::string>> saveTeammateProfile(
    const TeammateProfile& profile, const std::vector<Teammate>& teammates,
    const std::function<Future<Teammate>(const TeammateProfile&)>& update) {
  using Answer = Future<std::optional<std::string>>;
  // The checks run in the order name, email, phone, and the first that fails answers with its
  // message without calling update. An empty answer means saved.
  auto trim = [](const std::string& s) { return QString::fromStdString(s).trimmed(); };
  const QString nickname = trim(profile.nickname);
  if (nickname.isEmpty()) return Answer::done(std::optional<std::string>("请输入名字"));
  // Counts code points, not UTF-16 units: an emoji stored as a surrogate pair counts as one.
  // Twenty pass, twenty-one do not.
  if (nickname.toUcs4().size() > 20) return Answer::done(std::optional<std::string>("名字最多 20 个字符"));
  const std::string email = trim(profile.email).toStdString();
  if (!email.empty()) {
    if (!isValidTeammateEmail(email)) return Answer::done(std::optional<std::string>("邮箱格式不正确"));
    if (auto owner = findEmailOwner(email, teammates, profile.uuid)) {
      return Answer::done(std::optional<std::string>("该邮箱已被「" + owner->displayId() + "」使用"));
    }
  }
  const std::string phone = trim(profile.phone).toStdString();
  // Phone and email are optional; once trimmed to nothing they skip their checks and are sent
  // empty.
  if (!phone.empty() && !isValidTeammatePhone(phone)) return Answer::done(std::optional<std::string>("电话格式不正确"));
  // The trimmed values are sent, not the typed ones, and the braces follow the field order uuid,
  // email, nickname, phone.
  return update({profile.uuid, email, nickname.toStdString(), phone}).map([](const Teammate&) {
    return Result<std::optional<std::string>>(std::nullopt);
  });
}

Future<std::optional<std::string>> saveTeammateRemark(
    const std::string& uuid, const std::string& text,
    const std::function<Future<Teammate>(const std::string&, const std::string&)>& update) {
  const BoundLogger log = freshLogger();
  // Logs the remark's length in UTF-16 units and leaves its text out of the log.
  log.info("[TeammateRemark] save start uuid=" + uuid + " len=" + std::to_string(QString::fromStdString(text).size()));
  Promise<std::optional<std::string>> done;
  update(uuid, text).then([done, log, uuid](const Result<Teammate>& r) {
    if (r) {
      log.info("[TeammateRemark] save OK uuid=" + uuid);
      done.resolve(std::nullopt);
    } else {
      log.error("[TeammateRemark] save FAILED uuid=" + uuid + " " + r.error().text());
      // A failed save resolves with a message rather than failing the future, so callers tell the
      // outcomes apart by whether a text is present.
      done.resolve("备注保存失败: " + userText(r.error()));
    }
  });
  return done.future();
}

Future<Unit> openMemberRef(QWidget* context, const std::string& uuid,
                           std::function<Future<std::vector<Teammate>>()> membersFetcher,
                           std::function<Future<Unit>(QWidget*, const Teammate&)> editLauncher,
                           std::function<void(const std::string&)> debugLogger) {
  auto log = debugLogger ? debugLogger : [](const std::string& line) { freshLogger().info(line); };
  // Becomes null if the widget is destroyed while the members are being fetched.
  QPointer<QWidget> screen(context);
  Promise<Unit> done;
  // Each path below resolves done with a plain Unit, so the caller learns that the attempt is over
  // but not how it went.
  membersFetcher().then([=](const Result<std::vector<Teammate>>& members) {
    if (!members) {
      log("[MemberRef] fetch failed uuid=" + uuid + " " + members.error().text());
      if (screen) showAppSnackBar(screen, QStringLiteral("成员加载失败"), {std::nullopt, 4000, 0});
      done.resolve(Unit{});
      return;
    }
    if (!screen) {
      done.resolve(Unit{});
      return;
    }
    for (const Teammate& t : *members) {
      if (t.uuid() != uuid) continue;
      // The first teammate with the uuid is opened, and done waits for the editor's future; its
      // result, even a failure, is ignored.
      editLauncher(screen, t).then([done](const Result<Unit>&) { done.resolve(Unit{}); });
      return;
    }
    log("[MemberRef] member missing uuid=" + uuid);
    showAppSnackBar(screen, QStringLiteral("成员不存在"), {std::nullopt, 4000, 0});
    done.resolve(Unit{});
  });
  return done.future();
}

}  // namespace vostrel::app
