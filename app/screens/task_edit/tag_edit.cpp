/*
 * Edits one tag on a full page. The state holds the typed and the last saved name and colour and
 * the members load; saving, loading and deleting go through the functions of its request, and
 * their answers come back as futures. Edits and load results are announced by the changed signal,
 * on which the screen redraws itself from the state in refresh(). An answer tests a guard made
 * from the shared alive_ flag before it touches the state, since the page may have closed
 * meanwhile. The screen connects the signals before it starts the members load.
 */
#include "app/screens/task_edit/alive_guard.h"
#include "app/screens/task_edit/tag_edit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/nav/nav_tracking.h"
#include "app/screens/task_edit/edit_rows.h"
#include "app/screens/task_edit/section_seams.h"
#include "app/support/time_format.h"
#include "app/ui/icons.h"
#include "app/ui/plain_label.h"
#include "app/ui/sheet.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/row_controls.h"
#include "app/widgets/status_island.h"
#include "app/ui/app_bar.h"

namespace vostrel::app {

using edit_detail::Guard;
using edit_detail::q;

namespace {
}  // namespace

// Entries have the form normalizeHex() gives, "#" and six upper-case digits, so a dot is matched
// with the selected colour by plain string equality.
const std::vector<std::string>& TagEditState::palette() {
  static const std::vector<std::string> colors{"#1976D2", "#388E3C", "#F57C00", "#7B1FA2", "#C62828",
                                               "#00838F", "#4E342E", "#558B2F", "#6A1B9A", "#E64A19"};
  return colors;
}

// Drops the first "#", trims and upper-cases, then accepts exactly six hexadecimal digits:
// "1976d2" gives "#1976D2", while "##1976D2" keeps one "#", fails the match and gives the default.
// Short forms such as "#FFF" and the empty string give the default too.
std::string TagEditState::normalizeHex(const std::string& color) {
  QString s = QString::fromStdString(color);
  const int hash = s.indexOf('#');
  if (hash >= 0) s.remove(hash, 1);
  s = s.trimmed().toUpper();
  // Six digits and nothing else: a sign would make "#+12345".
  static const QRegularExpression six(QStringLiteral("^[0-9A-F]{6}$"));
  if (six.match(s).hasMatch()) return "#" + s.toStdString();
  return kDefaultTagColor;
}

// The selected and the original colour start from the same normalised value, so a tag stored as
// "1976d2" does not open as modified. The initialisers run in the header's member order: request_
// must stay first, and each original after the value it copies.
TagEditState::TagEditState(TagEditRequest request, Timers& timers, QObject* parent)
    : QObject(parent),
      request_(std::move(request)),
      nameText_(QString::fromStdString(request_.tag.name())),
      originalName_(nameText_),
      selectedColor_(normalizeHex(request_.tag.color())),
      originalColor_(selectedColor_),
      nameIsland_(std::make_unique<StatusIslandController>(timers)),
      colorIsland_(std::make_unique<StatusIslandController>(timers)) {}

TagEditState::~TagEditState() {
  close();
}

void TagEditState::start() {
  membersState_ = TagMembersLoadState::loading;
  (void)loadMembers();
}

// Runs once; the destructor calls it again and finds the flag already off. The flag goes off
// before the islands are disposed, so an answer that lands later sees a closed state and does not
// use a disposed island.
void TagEditState::close() {
  if (!*alive_) return;
  *alive_ = false;
  nameIsland_->dispose();
  colorIsland_->dispose();
}

void TagEditState::say(const QString& text) {
  notices_.push_back(text);
  emit notice(text);
}

void TagEditState::setNameText(const QString& text) {
  if (text == nameText_) return;
  nameText_ = text;
  emit changed();
}

// Compared without outer spaces: "work " against a saved "work" is no change, so the save bar
// stays shut.
bool TagEditState::nameModified() const {
  return nameText_.trimmed() != originalName_.trimmed();
}

void TagEditState::selectColor(const std::string& entry) {
  selectedColor_ = QString::fromStdString(entry).toUpper().toStdString();
  emit changed();
}

void TagEditState::revertName() {
  nameText_ = originalName_;
  emit changed();
}

void TagEditState::revertColor() {
  selectedColor_ = originalColor_;
  emit changed();
}

Future<Unit> TagEditState::saveName() {
  return save(true);
}

Future<Unit> TagEditState::saveColor() {
  return save(false);
}

// Shared by both save bars. The request answers nothing for success or an error text; a failed
// future is turned into a general error text, so both kinds of failure take one path, the island's
// fail() and a notice. The returned future settles either way and carries no outcome.
Future<Unit> TagEditState::save(bool name) {
  NavTracking::tap(name ? NavControls::tagEditSaveName : NavControls::tagEditSaveColor);
  StatusIslandController& island = name ? *nameIsland_ : *colorIsland_;
  island.startForwardTimer();
  // Each row saves alone: the other row's last saved value goes with it.
  const std::string sentName = name ? nameText_.toStdString() : originalName_.toStdString();
  // With "home" saved, "work" typed and a new dot picked, saving the name sends "work" and the old
  // colour, while saving the colour first sends "home" and the new one.
  const std::string sentColor = name ? originalColor_ : selectedColor_;
  Future<std::optional<std::string>> call =
      request_.save ? request_.save(sentName, sentColor)
                    : Future<std::optional<std::string>>::done(std::optional<std::string>("保存失败，请重试"));
  Guard g{alive_};
  Promise<Unit> done;
  call.then([this, g, name, done](const Result<std::optional<std::string>>& r) {
    if (!g.open()) {
      done.resolve(Unit{});
      return;
    }
    const std::optional<std::string> error = r ? *r : std::optional<std::string>("保存失败，请重试");
    StatusIslandController& island = name ? *nameIsland_ : *colorIsland_;
    if (error) {
      island.fail();
      say(QString::fromStdString(*error));
    } else {
      island.complete();
      if (name) {
        emit unfocus();
        originalName_ = nameText_;
      } else {
        originalColor_ = selectedColor_;
      }
      emit changed();
      emit changeLogReload();
    }
    done.resolve(Unit{});
  });
  return done.future();
}

// Asks for the teammates and the member uuids side by side and waits for both, in whichever order
// they come. It does not set the loading state itself; start() and retryLoadMembers() do, while a
// quiet reload leaves the present list on show.
Future<Unit> TagEditState::loadMembers() {
  using Mates = std::vector<Teammate>;
  using Uuids = std::vector<std::string>;
  Future<Mates> mates = request_.loadTeammates ? request_.loadTeammates()
                                               : Future<Mates>::done(fail(CoreError::plain("absent")));
  Future<Uuids> uuids = request_.loadMemberUuids ? request_.loadMemberUuids(request_.tag.uuid())
                                                 : Future<Uuids>::done(fail(CoreError::plain("absent")));
  Guard g{alive_};
  Promise<Unit> done;
  auto gotMates = std::make_shared<std::optional<Result<Mates>>>();
  auto gotUuids = std::make_shared<std::optional<Result<Uuids>>>();
  // Runs after each of the two answers. The first run finds the other slot empty and returns; the
  // second has both and settles, so done is resolved once. One failed answer is enough for the
  // failed state, and the lists then keep their earlier values.
  auto settle = [this, g, gotMates, gotUuids, done] {
    if (!*gotMates || !*gotUuids) return;
    if (g.open()) {
      if (**gotMates && **gotUuids) {
        teammates_ = ***gotMates;
        memberUuids_ = ***gotUuids;
        membersState_ = TagMembersLoadState::ok;
      } else {
        membersState_ = TagMembersLoadState::failed;
      }
      emit changed();
    }
    done.resolve(Unit{});
  };
  mates.then([gotMates, settle](const Result<Mates>& r) {
    *gotMates = r;
    settle();
  });
  uuids.then([gotUuids, settle](const Result<Uuids>& r) {
    *gotUuids = r;
    settle();
  });
  return done.future();
}

// Emits changed before loading so the section shows the loading state at once. A closed state gets
// a settled future and no request is made.
Future<Unit> TagEditState::retryLoadMembers() {
  if (!*alive_) return Future<Unit>::done(Unit{});
  membersState_ = TagMembersLoadState::loading;
  emit changed();
  return loadMembers();
}

QString TagEditState::statsText() const {
  const QString members = membersState_ == TagMembersLoadState::ok ? QString::number(memberUuids_.size())
                                                                   : QStringLiteral("—");
  const QString used = request_.tag.lastUsedAt()
                           ? QStringLiteral("最近使用 ") + QString::fromStdString(formatDate(*request_.tag.lastUsedAt()))
                           : QStringLiteral("从未使用");
  // The count goes in first and the two texts together in one call, so a "%" inside either text is
  // not taken for a place marker. With 3 tasks, members not loaded and no use date it reads "任务数 3
  // · 成员数 — · 从未使用".
  return QStringLiteral("任务数 %1 · 成员数 %2 · %3").arg(request_.tag.taskCount()).arg(members, used);
}

QString TagEditState::cardTitle() const {
  return QStringLiteral("🏷 #") + originalName_;
}

void TagEditState::viewTasks() {
  if (request_.viewTasks) request_.viewTasks(originalName_.toStdString());
}

QString TagEditState::deleteTitle() const {
  return QStringLiteral("删除标签「") + QString::fromStdString(request_.tag.name()) + QStringLiteral("」？");
}

Future<bool> confirmTagDelete(const QString& title, QWidget* parent) {
  ConfirmText t{title, QStringLiteral("这会从所有任务和成员上移除该标签，并同步到其它设备。"), QStringLiteral("取消"),
                QStringLiteral("删除"), "tagDeleteDialog"};
  t.tone = DialogTone::destructive;
  t.cancelName = "tag_delete_cancel";
  t.confirmName = "tag_delete_confirm";
  return confirmDialog(parent, t);
}

// Two waits in a row, with the guard tested after each: first the question, then the delete. A
// missing confirm function, a failed question and a "no" end without deleting. An error leaves the
// page open with a notice; success emits finished, on which the screen pops itself. The returned
// future settles whichever way it ends.
Future<Unit> TagEditState::confirmDelete(std::function<Future<bool>()> confirm) {
  Guard g{alive_};
  Promise<Unit> done;
  Future<bool> asked = confirm ? confirm() : Future<bool>::done(false);
  auto remove = request_.remove;
  asked.then([this, g, remove, done](const Result<bool>& yes) {
    if (!yes || !*yes || !g.open()) {
      done.resolve(Unit{});
      return;
    }
    Future<std::optional<std::string>> call =
        remove ? remove() : Future<std::optional<std::string>>::done(std::optional<std::string>("删除失败，请重试"));
    call.then([this, g, done](const Result<std::optional<std::string>>& r) {
      if (g.open()) {
        const std::optional<std::string> error = r ? *r : std::optional<std::string>("删除失败，请重试");
        if (error) {
          say(QString::fromStdString(*error));
        } else {
          emit finished();
        }
      }
      done.resolve(Unit{});
    });
  });
  return done.future();
}

// --- the screen ---

namespace {

constexpr int kDot = 28;

// A tappable colour disc. In the 28-pixel square the disc is inset by 4 and so 20 across; the
// 2-pixel ring is drawn along a 26-pixel circle, covers 24 to 28 across and leaves a gap of 2 to
// the disc.
class ColorDot final : public QWidget {
 public:
  ColorDot(QColor color, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), color_(color), onTap_(std::move(onTap)) {
    setFixedSize(kDot, kDot);
    setCursor(Qt::PointingHandCursor);
  }
  void setRinged(bool ringed) {
    ringed_ = ringed;
    update();
  }
  bool ringed() const { return ringed_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
    if (ringed_) {
      p.setPen(QPen(QColor::fromRgba(theme::kPrimary), 2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (onTap_) onTap_();
  }

 private:
  QColor color_;
  std::function<void()> onTap_;
  bool ringed_ = false;
};

}  // namespace

// deps.timers is dereferenced for the state and must be set; core may be null, which leaves out
// the change log. deps_ is declared before state_, so it is filled by the time the state is built.
TagEditScreen::TagEditScreen(TagEditRequest request, TagEditScreenDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), state_(std::make_unique<TagEditState>(std::move(request), *deps_.timers)) {
  setObjectName(QStringLiteral("tag-edit-screen"));
  QVBoxLayout* outer = editPageColumn(this);

  // The top bar: the back arrow, the title, the delete action.
  auto* bar = new QWidget(this);
  styleBar(bar);
  auto* barRow = new QHBoxLayout(bar);
  styleBarRow(barRow);
  barRow->addWidget(makeBackButton(bar));
  QWidget* title = EditSectionSeams::instance().pageTitle(
      {deps_.core, deps_.timers, QStringLiteral("编辑标签"), &NavPages::tagEdit});
  title->setObjectName(QStringLiteral("page-title"));
  barRow->addWidget(pickPageTitle("ctl-9prTXNRFtWynCXB8", &NavPages::tagEdit, title));
  barRow->addStretch(1);
  auto* del = new QToolButton(bar);
  del->setObjectName(QStringLiteral("tag_delete_action"));
  del->setToolTip(QStringLiteral("删除标签"));
  del->setIcon(icons::icon(icons::Icon::trash, QColor::fromRgba(theme::kTextSecondary)));
  del->setIconSize(QSize(theme::kIconSize + 2, theme::kIconSize + 2));
  del->setAutoRaise(true);
  barRow->addWidget(del);
  outer->addWidget(bar);

  const EditBody page = editBody(this, 0);
  QWidget* body = page.body;
  QVBoxLayout* col = page.column;
  const QColor blue = QColor::fromRgba(theme::kBlue700);
  TagEditState* s = state_.get();

  col->addWidget(uuidRow(s->tag().uuid(), body));
  col->addSpacing(theme::kSpaceM);
  // The name row with its save bar.
  {
    auto* row = new RowBox(body);
    auto* l = row->row();
    l->addWidget(rowIcon(icons::Icon::edit, row));
    l->addWidget(new FieldLabelChip(QStringLiteral("名称"), blue, row));
    l->addWidget(new StatusIsland(s->nameIsland(), StatusIslandStyle::standard(), false, true, row));
    name_ = new QLineEdit(s->nameText(), row);
    name_->setObjectName(QStringLiteral("tag-name-field"));
    name_->setFrame(false);
    theme::setBareField(name_);
    name_->setPlaceholderText(QStringLiteral("标签名"));
    l->addWidget(name_, 1);
    // textEdited fires for typing only, so the setText() in refresh() does not come back here as
    // an edit.
    connect(name_, &QLineEdit::textEdited, s, &TagEditState::setNameText);
    col->addWidget(row);
    nameBar_ = new HeightReveal(new InlineSaveBar(QStringLiteral("内容已修改"), [s] { s->revertName(); },
                                                  [s] { (void)s->saveName(); }),
                                deps_.animation, body);
    nameBar_->setObjectName(QStringLiteral("tag-name-save-bar"));
    col->addWidget(nameBar_);
    col->addSpacing(theme::kSpaceM);
  }
  // The colour row with its save bar.
  {
    auto* row = new RowBox(body);
    auto* l = row->row();
    l->addWidget(rowIcon(icons::Icon::palette, row));
    l->addWidget(new FieldLabelChip(QStringLiteral("颜色"), blue, row));
    l->addWidget(new StatusIsland(s->colorIsland(), StatusIslandStyle::standard(), false, true, row));
    auto* dots = new QWidget(row);
    auto* flow = new FlowLayout(theme::kSpaceXS, theme::kSpaceXS, dots);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const std::string& entry : TagEditState::palette()) {
      auto* dot = new ColorDot(QColor(QString::fromStdString(entry)), [s, entry] { s->selectColor(entry); }, dots);
      dot->setObjectName(QString::fromStdString("tag_color_" + entry));
      flow->addWidget(dot);
      dots_.emplace_back(entry, dot);
    }
    l->addWidget(dots, 1);
    col->addWidget(row);
    colorBar_ = new HeightReveal(new InlineSaveBar(QStringLiteral("内容已修改"), [s] { s->revertColor(); },
                                                   [s] { (void)s->saveColor(); }),
                                 deps_.animation, body);
    colorBar_->setObjectName(QStringLiteral("tag-color-save-bar"));
    col->addWidget(colorBar_);
    col->addSpacing(theme::kSpaceM);
  }
  // The statistics row.
  {
    auto* row = new RowBox(body);
    auto* l = row->row();
    l->addWidget(rowIcon(icons::Icon::barChart, row));
    auto* text = plainLabel({}, row);
    text->setObjectName(QStringLiteral("tag-stats"));
    theme::setTextRole(text, theme::TextRole::tertiary);
    l->addWidget(text, 1);
    stats_ = text;
    col->addWidget(row);
    col->addSpacing(theme::kSpaceXXL);
  }
  // The task-count card, remade when the saved name changes.
  cardHost_ = new QWidget(body);
  cardLayout_ = new QVBoxLayout(cardHost_);
  cardLayout_->setContentsMargins(0, 0, 0, 0);
  col->addWidget(cardHost_);
  col->addSpacing(theme::kSpaceM);

  members_ = new TagMembersSection({}, body);
  col->addWidget(members_);
  col->addSpacing(theme::kSpaceM);

  if (deps_.core) {
    SectionHandle logs = EditSectionSeams::instance().changeLog(*deps_.core, {"tag", s->tag().uuid()});
    logs.widget->setParent(body);
    col->addWidget(logs.widget);
    reloadLogs_ = logs.reload;
  }
  page.finish(outer);

  connect(del, &QToolButton::clicked, this, [this, s] {
    QPointer<TagEditScreen> self(this);
    (void)s->confirmDelete([self, s]() -> Future<bool> {
      // self is tested before s is used, because the page owns the state.
      if (!self) return Future<bool>::done(false);
      return confirmTagDelete(s->deleteTitle(), self);
    });
  });
  connect(s, &TagEditState::changed, this, &TagEditScreen::refresh);
  connect(s, &TagEditState::notice, this, [this](const QString& text) { showAppSnackBar(this, text); });
  connect(s, &TagEditState::changeLogReload, this, [this] {
    if (reloadLogs_) reloadLogs_();
  });
  connect(s, &TagEditState::unfocus, this, [this] { name_->clearFocus(); });
  connect(s, &TagEditState::finished, this, [this] {
    if (Navigator* nav = Navigator::of(this)) nav->pop();
  });
  // The first refresh draws the loading state the members start with; start() comes after it and
  // after the connections, so even an immediate answer reaches refresh().
  refresh();
  s->start();
}

TagEditScreen::~TagEditScreen() {
  state_->close();
}

void TagEditScreen::refresh() {
  TagEditState* s = state_.get();
  // setText() moves the cursor to the end, so it is called only when the state's text differs, as
  // after a revert, and not for each typed letter.
  if (name_->text() != s->nameText()) name_->setText(s->nameText());
  nameBar_->setOpen(s->nameModified());
  colorBar_->setOpen(s->colorModified());
  for (auto& [entry, dot] : dots_) {
    static_cast<ColorDot*>(dot)->setRinged(QString::fromStdString(entry).toUpper().toStdString() ==
                                           s->selectedColor());
  }
  static_cast<QLabel*>(stats_)->setText(s->statsText());
  // refresh() runs on every keystroke, but the card depends only on the saved name. The shown
  // title starts empty and cardTitle() never is, so the first refresh builds the card.
  if (cardShownTitle_ != s->cardTitle()) {
    cardShownTitle_ = s->cardTitle();
    while (QLayoutItem* item = cardLayout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    QWidget* card = EditSectionSeams::instance().tagStatCard(s->cardTitle(), s->tag().uuid(), [s] { s->viewTasks(); });
    card->setParent(cardHost_);
    cardLayout_->addWidget(card);
  }
  TagMembersData data;
  data.teammates = s->teammates();
  data.memberUuids = s->memberUuids();
  data.loadState = s->membersState();
  data.onRetry = [s] { (void)s->retryLoadMembers(); };
  data.onTeammateTap = [this](const Teammate& t) { openMember(t); };
  members_->setData(std::move(data));
}

// Reloads the members once the teammate's page has closed, without the loading state, so the list
// stays up until the answer comes. The pointer test comes first, as this page may have gone in the
// meantime.
void TagEditScreen::openMember(const Teammate& teammate) {
  if (!deps_.openTeammate) return;
  QPointer<TagEditScreen> self(this);
  deps_.openTeammate(this, teammate).then([self](const Result<Unit>&) {
    // Back from the member's page: its tags may have changed.
    if (self && self->state_->alive()) (void)self->state_->loadMembers();
  });
}

}  // namespace vostrel::app
