/*
 * Edits one teammate on a full page: three text fields with a save bar each, a remark, tags,
 * statistics, comments and the change log. openTeammateEdit() builds the request, whose functions
 * wrap the core, and pushes the screen; the screen owns the state, and the state stores and loads
 * through the request's functions. The state announces edits and answers through the changed
 * signal, and refresh() then brings the fields, save bars and tag row into line. Answers test a
 * guard made from alive_ before touching the state. The page's widgets must be destroyed before
 * the state, whose remark they use.
 */
#include "app/screens/task_edit/alive_guard.h"
#include "app/support/user_facing_message.h"
#include "app/screens/task_edit/teammate_edit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core_bridge/tag_facade.h"
#include "app/editor/auto_number_controller.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/task_edit/edit_rows.h"
#include "app/screens/task_edit/section_seams.h"
#include "app/services/description_drafts.h"
#include "app/ui/app_bar.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/ui/theme.h"
#include "app/widgets/app_snackbar.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/pick_target.h"
#include "app/widgets/row_controls.h"
#include "app/widgets/status_island.h"
#include "app/widgets/tag_chip.h"
#include "app/widgets/teammate_picker.h"

namespace vostrel::app {

using edit_detail::Guard;
using edit_detail::q;

namespace {
}  // namespace

// The three texts lie in the order nickname, email, phone, and each is reached by
// int(TeammateField); the enum's values must therefore be 0, 1 and 2 in that order. The screen's
// fields and save bars use the same index.
TeammateEditState::TeammateEditState(TeammateEditRequest request, Timers& timers, QObject* parent)
    : QObject(parent), request_(std::move(request)) {
  const Teammate& t = request_.teammate;
  texts_ = {q(t.nickname()), q(t.email()), q(t.phone())};
  saved_ = texts_;
  for (auto& island : islands_) island = std::make_unique<StatusIslandController>(timers);
  remark_ = std::make_unique<AutoNumberController>(q(t.remark()));
  // The baseline takes both forms of the remark, as shown and as stored, from the controller just
  // filled, so it starts from exactly the conversions the controller makes. Both are trimmed, as
  // is the text the field hands to onSave.
  remarkBaseline_ =
      std::make_unique<PersistedBaseline>(remark_->text().trimmed(), remark_->toStorageText().trimmed());
}

TeammateEditState::~TeammateEditState() {
  close();
  remark_.reset();
  remarkBaseline_.reset();
}

void TeammateEditState::start() {
  tagsState_ = TagsState::loading;
  (void)loadTags();
}

// Called by the screen's destructor and again by the state's own; the second call returns at once.
// Turning the flag off first keeps late answers from using a disposed island.
void TeammateEditState::close() {
  if (!*alive_) return;
  *alive_ = false;
  for (auto& island : islands_) island->dispose();
}

void TeammateEditState::say(const QString& text, int durationMs) {
  notices_.push_back(text);
  emit notice(text, durationMs);
}

void TeammateEditState::setText(TeammateField f, const QString& text) {
  if (texts_[int(f)] == text) return;
  texts_[int(f)] = text;
  emit changed();
}

// Outer spaces do not count: "123 " over a saved "123" keeps the save bar shut.
bool TeammateEditState::modified(TeammateField f) const {
  return texts_[int(f)].trimmed() != saved_[int(f)].trimmed();
}

void TeammateEditState::revert(TeammateField f) {
  texts_[int(f)] = saved_[int(f)];
  emit changed();
}

// Saves one field but sends all three, because the request takes the whole profile. With nickname
// and email both edited, saving the nickname sends the new nickname and the old email, and the
// email's save bar stays open. The island runs from before the call until the answer completes or
// fails it; the returned future carries no outcome.
Future<Unit> TeammateEditState::save(TeammateField f) {
  NavTracking::tap(NavControls::teammateEditSave);
  island(f).startForwardTimer();
  // The row being saved as typed; the other two as last saved.
  auto value = [&](TeammateField g) { return (g == f ? texts_[int(g)] : saved_[int(g)]).toStdString(); };
  TextAnswer call = request_.save ? request_.save(value(TeammateField::nickname), value(TeammateField::email),
                                                  value(TeammateField::phone))
                                  : TextAnswer::done(std::optional<std::string>("保存失败: 不可用"));
  Guard g{alive_};
  Promise<Unit> done;
  call.then([this, g, f, done](const Result<std::optional<std::string>>& r) {
    if (!g.open()) {
      done.resolve(Unit{});
      return;
    }
    // A failed future and an answered error text both become a text to show; an empty optional is
    // the only success.
    const std::optional<std::string> error = r ? *r : std::optional<std::string>("保存失败: " + userText(r.error()));
    if (error) {
      island(f).fail();
      say(q(*error));
    } else {
      island(f).complete();
      emit unfocus();
      saved_[int(f)] = texts_[int(f)];
      emit changed();
      emit changeLogReload();
    }
    done.resolve(Unit{});
  });
  return done.future();
}

// Unlike save(), the future carries the outcome: true means the remark was stored. The outcome is
// given even after the page has closed; only the notice and the change-log reload are left out
// then.
Future<bool> TeammateEditState::saveRemark(const QString& storageText) {
  TextAnswer call = request_.saveRemark ? request_.saveRemark(storageText.toStdString())
                                        : TextAnswer::done(std::optional<std::string>("备注保存失败: 不可用"));
  Guard g{alive_};
  Promise<bool> done;
  call.then([this, g, done](const Result<std::optional<std::string>>& r) {
    const std::optional<std::string> error = r ? *r : std::optional<std::string>("备注保存失败: " + userText(r.error()));
    if (!g.open()) {
      done.resolve(!error);
      return;
    }
    if (error) {
      say(q(*error));
      done.resolve(false);
      return;
    }
    emit changeLogReload();
    done.resolve(true);
  });
  return done.future();
}

// Fetches the stored tags without setting the loading state; start() and retryLoadTags() do that.
// A failure is logged even after the page closed, which is why uuid is copied into the handler
// rather than read from the state. On failure tags_ keeps its old value and only tagsState_
// changes.
Future<Unit> TeammateEditState::loadTags() {
  using Tags = std::vector<Tag>;
  const std::string uuid = request_.teammate.uuid();
  Future<Tags> call = request_.loadTags ? request_.loadTags(uuid) : Future<Tags>::done(fail(CoreError::plain("不可用")));
  Guard g{alive_};
  Promise<Unit> done;
  call.then([this, g, uuid, done](const Result<Tags>& r) {
    if (r) {
      if (g.open()) {
        tags_ = *r;
        tagsState_ = TagsState::ok;
        emit changed();
      }
    } else {
      freshLogger().error("[TeammateEdit] loadTags failed uuid=" + uuid + " err=" + r.error().text());
      if (g.open()) {
        tagsState_ = TagsState::failed;
        emit changed();
      }
    }
    done.resolve(Unit{});
  });
  return done.future();
}

Future<Unit> TeammateEditState::retryLoadTags() {
  if (!*alive_) return Future<Unit>::done(Unit{});
  tagsState_ = TagsState::loading;
  emit changed();
  return loadTags();
}

// The sheet starts from tags_, and what it confirms replaces the whole list in tagsPicked().
// Opening it over tags that never arrived would make an empty start look like the stored set, and
// saving could drop the others, so until the baseline is ready the tap is answered with a notice
// instead.
bool TeammateEditState::mayOpenTagSheet() {
  if (tagBaselineReady()) return true;
  say(tagsState_ == TagsState::loading ? QStringLiteral("标签仍在加载，请稍后再试")
                                       : QStringLiteral("标签未取到，无法保存，请重试"));
  return false;
}

// Shows the choice before it is stored, then sends the full list of uuids; an empty choice sends
// an empty list. Success needs no further change. On failure the stored tags are loaded again to
// replace the choice, and the future settles only after that reload.
Future<Unit> TeammateEditState::tagsPicked(const std::vector<Tag>& tags) {
  tags_ = tags;
  emit changed();
  std::vector<std::string> uuids;
  for (const auto& t : tags) uuids.push_back(t.uuid());
  const std::string uuid = request_.teammate.uuid();
  Future<Unit> call = request_.saveTags ? request_.saveTags(uuid, uuids)
                                        : Future<Unit>::done(fail(CoreError::plain("不可用")));
  Guard g{alive_};
  Promise<Unit> done;
  call.then([this, g, uuid, done](const Result<Unit>& r) {
    if (r) {
      done.resolve(Unit{});
      return;
    }
    freshLogger().error("[TeammateEdit] saveTags failed uuid=" + uuid + " err=" + r.error().text());
    if (!g.open()) {
      done.resolve(Unit{});
      return;
    }
    say(QStringLiteral("标签保存失败"), 4000);
    // Show what is stored.
    loadTags().then([done](const Result<Unit>&) { done.resolve(Unit{}); });
  });
  return done.future();
}

void TeammateEditState::viewAssigned() {
  if (request_.viewAssignedTasks) request_.viewAssignedTasks();
}

void TeammateEditState::viewMentioned() {
  if (request_.viewMentionedTasks) request_.viewMentionedTasks();
}

// --- the screen ---

TeammateEditScreen::TeammateEditScreen(TeammateEditRequest request, TeammateEditScreenDeps deps, QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      state_(std::make_unique<TeammateEditState>(std::move(request), *deps_.timers)) {
  // deps.timers must be set, as the state is built from it. Without a core the remark, the
  // comments and the change log are left out, and the other rows are still built.
  setObjectName(QStringLiteral("teammate-edit-screen"));
  QVBoxLayout* outer = editPageColumn(this);
  TeammateEditState* s = state_.get();

  auto* bar = new QWidget(this);
  styleBar(bar);
  auto* barRow = new QHBoxLayout(bar);
  styleBarRow(barRow);
  barRow->addWidget(makeBackButton(bar));
  QWidget* title = EditSectionSeams::instance().pageTitle(
      {deps_.core, deps_.timers, QStringLiteral("编辑负责人"), &NavPages::teammateEdit});
  title->setObjectName(QStringLiteral("page-title"));
  barRow->addWidget(pickPageTitle("ctl--Rsal1clt5h2FMQK", &NavPages::teammateEdit, title));
  barRow->addStretch(1);
  outer->addWidget(bar);

  const EditBody page = editBody(this, theme::kSpaceM);
  QWidget* body = page.body;
  QVBoxLayout* col = page.column;
  const QColor blue = QColor::fromRgba(theme::kBlue700);
  const QColor grey = QColor::fromRgba(theme::kGrey500);

  col->addWidget(uuidRow(s->teammate().uuid(), body));

  struct RowDef {
    TeammateField field;
    icons::Icon icon;
    const char* label;
    const char* hint;
    const char* name;
  };
  // One entry for each TeammateField; refresh() walks the same three by number, so each needs its
  // row here or its field pointer stays unset.
  const RowDef rows[] = {{TeammateField::nickname, icons::Icon::edit, "名字", "请输入名字", "teammate-nickname"},
                         {TeammateField::email, icons::Icon::mail, "邮箱", "选填", "teammate-email"},
                         {TeammateField::phone, icons::Icon::phone, "电话", "选填", "teammate-phone"}};
  for (const RowDef& d : rows) {
    auto* group = new QWidget(body);
    auto* gl = new QVBoxLayout(group);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setSpacing(0);
    auto* row = new RowBox(group);
    row->row()->addWidget(rowIcon(d.icon, row, blue));
    row->row()->addWidget(new FieldLabelChip(QString::fromUtf8(d.label), blue, row));
    row->row()->addWidget(new StatusIsland(s->island(d.field), StatusIslandStyle::standard(), false, true, row));
    auto* field = new QLineEdit(s->text(d.field), row);
    field->setObjectName(QString::fromUtf8(d.name));
    field->setFrame(false);
    theme::setBareField(field);
    field->setPlaceholderText(QString::fromUtf8(d.hint));
    if (d.field == TeammateField::email) field->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    if (d.field == TeammateField::phone) field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    row->row()->addWidget(field, 1);
    const TeammateField f = d.field;
    connect(field, &QLineEdit::textEdited, s, [s, f](const QString& t) { s->setText(f, t); });
    gl->addWidget(row);
    auto* saveBar = new HeightReveal(new InlineSaveBar(QStringLiteral("内容已修改"), [s, f] { s->revert(f); },
                                                       [s, f] { (void)s->save(f); }),
                                     deps_.animation, group);
    saveBar->setObjectName(QString::fromUtf8(d.name) + QStringLiteral("-save-bar"));
    gl->addWidget(saveBar);
    fields_[int(f)] = field;
    bars_[int(f)] = saveBar;
    col->addWidget(group);
  }
  if (deps_.core) {
    RichFieldSpec spec;
    // The field works on the state's own controller and baseline by pointer, not on copies, which
    // ties its lifetime to the state's; see the destructor.
    spec.controller = &s->remark();
    spec.baseline = &s->remarkBaseline();
    spec.label = QStringLiteral("备注");
    spec.hintText = QStringLiteral("写点什么…");
    spec.draftKey = s->remarkDraftKey();
    spec.onSave = [s](const QString& text) { return s->saveRemark(text); };
    spec.fullscreenNavPage = &NavPages::fullscreenRemark;
    spec.tabNavControl = &NavControls::teammateEditPreview;
    spec.logTag = "[TeammateRemark]";
    spec.polishLabel = QStringLiteral("备注");
    QWidget* remark = EditSectionSeams::instance().richText(*deps_.core, spec);
    remark->setParent(body);
    col->addWidget(remark);
  }
  {
    auto* row = new RowBox(body);
    row->row()->addWidget(rowIcon(icons::Icon::tag, row));
    row->row()->addWidget(new FieldLabelChip(QStringLiteral("标签"), grey, row));
    tagContent_ = new QWidget(row);
    tagContent_->setObjectName(QStringLiteral("teammate-tag-content"));
    tagLayout_ = new QVBoxLayout(tagContent_);
    tagLayout_->setContentsMargins(0, 0, 0, 0);
    row->row()->addWidget(tagContent_, 1);
    row->setObjectName(QStringLiteral("teammate-tag-row"));
    row->setOnTap([this] { openTagSheet(); });
    col->addWidget(row);
  }
  const std::string uuid = s->teammate().uuid();
  QWidget* workload = EditSectionSeams::instance().ownerWorkload(uuid);
  workload->setParent(body);
  col->addWidget(workload);
  QWidget* stats = EditSectionSeams::instance().teammateTaskStats(uuid, s->teammate().nickname(),
                                                                 [s] { s->viewAssigned(); }, [s] { s->viewMentioned(); });
  stats->setParent(body);
  col->addWidget(stats);
  if (deps_.core) {
    CommentSectionSpec cs;
    cs.entityType = "teammate";
    cs.entityUuid = uuid;
    cs.sendControl = &NavControls::teammateEditSendComment;
    SectionHandle comments = EditSectionSeams::instance().comments(*deps_.core, cs);
    comments.widget->setParent(body);
    col->addWidget(comments.widget);
    SectionHandle logs = EditSectionSeams::instance().changeLog(*deps_.core, {"teammate", uuid});
    logs.widget->setParent(body);
    col->addWidget(logs.widget);
    reloadLogs_ = logs.reload;
  }
  page.finish(outer);

  connect(s, &TeammateEditState::changed, this, &TeammateEditScreen::refresh);
  connect(s, &TeammateEditState::notice, this, [this](const QString& text, int ms) {
    SnackBarOptions o;
    // A duration of zero or less leaves the snack bar's own default; the failed tag save asks for
    // 4000 ms.
    if (ms > 0) o.durationMs = ms;
    showAppSnackBar(this, text, o);
  });
  connect(s, &TeammateEditState::changeLogReload, this, [this] {
    if (reloadLogs_) reloadLogs_();
  });
  connect(s, &TeammateEditState::unfocus, this, [this] {
    for (QLineEdit* f : fields_) f->clearFocus();
  });
  // start() sets the loading state without a signal, so the refresh after it draws the tag row for
  // the first time, or draws it again if the answer came at once.
  s->start();
  refresh();
}

TeammateEditScreen::~TeammateEditScreen() {
  // Closed first, so an answer that lands while the widgets are being deleted does not emit
  // changed and run refresh() on a half-destroyed page.
  state_->close();
  // The remark's editor sends the draft it still owes as it goes, reading the state's remark:
  // the page's widgets go while the state lives.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Runs after every announced change, typing included. Fields and save bars are adjusted in place,
// while the tag row is emptied and built again from tagsState().
void TeammateEditScreen::refresh() {
  TeammateEditState* s = state_.get();
  for (int i = 0; i < 3; ++i) {
    const auto f = TeammateField(i);
    if (fields_[i]->text() != s->text(f)) fields_[i]->setText(s->text(f));
    bars_[i]->setOpen(s->modified(f));
  }
  // The old row leaves the screen now; only its deletion waits (a click inside it may be running).
  while (QLayoutItem* item = tagLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  auto note = [this](const QString& text) {
    auto* l = new QLabel(text, tagContent_);
    theme::setTextRole(l, theme::TextRole::tertiary);
    tagLayout_->addWidget(l);
    return l;
  };
  // An empty list is reported as "no tags" only in the ok state, so tags that did not arrive are
  // not shown as none.
  switch (s->tagsState()) {
    case TagsState::loading: note(QStringLiteral("标签加载中…")); break;
    case TagsState::failed: {
      auto* line = new QWidget(tagContent_);
      auto* l = new QHBoxLayout(line);
      l->setContentsMargins(0, 0, 0, 0);
      auto* text = new QLabel(QStringLiteral("标签加载失败"), line);
      theme::setTextRole(text, theme::TextRole::danger);
      l->addWidget(text);
      auto* retry = new QPushButton(QStringLiteral("重试"), line);
      retry->setObjectName(QStringLiteral("tag_row_retry"));
      theme::setButtonKind(retry, theme::ButtonKind::text);
      connect(retry, &QPushButton::clicked, this, [s] { (void)s->retryLoadTags(); });
      l->addWidget(retry);
      l->addStretch(1);
      tagLayout_->addWidget(line);
      break;
    }
    case TagsState::ok:
      if (s->tags().empty()) {
        note(QStringLiteral("暂无标签"));
      } else {
        auto* chips = new QWidget(tagContent_);
        auto* flow = new FlowLayout(theme::kSpaceXS, theme::kSpaceXS, chips);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const Tag& t : s->tags()) {
          TagChipSpec spec;
          spec.name = q(t.name());
          spec.color = q(t.color());
          spec.selectable = false;
          // A shown chip lets the tap through to the row, which opens the tag sheet.
          flow->addWidget(new TagChip(spec, chips));
        }
        tagLayout_->addWidget(chips);
      }
      break;
  }
  // The new line shows in this same refresh, not on the layout's later queued show.
  for (int i = 0; i < tagLayout_->count(); ++i) {
    if (QWidget* w = tagLayout_->itemAt(i)->widget()) w->show();
  }
}

// Takes the caller's sheet options as a base, then overrides the ones this page depends on: the
// entity type, the current tags, no emojis and the first tab. The emojis the sheet returns are
// ignored. The sheet is opened on the window, not on the page, so its answer goes through a
// QPointer in case the page has gone.
void TeammateEditScreen::openTagSheet() {
  TeammateEditState* s = state_.get();
  if (!s->mayOpenTagSheet()) return;
  TagEmojiPickerOptions options = deps_.tagSheetOptions ? deps_.tagSheetOptions() : TagEmojiPickerOptions{};
  options.entityType = kTagSheetTeammate;
  options.initialTags = s->tags();
  options.initialEmojis = {};
  options.initialTab = 0;
  QPointer<TeammateEditScreen> self(this);
  options.onConfirm = [self](const std::vector<Tag>& tags, const std::vector<std::string>&) {
    if (self) (void)self->state_->tagsPicked(tags);
  };
  (void)TagEmojiPickerSheet::show(window(), std::move(options));
}

// --- the opener ---

TeammateEditOpener& TeammateEditOpener::instance() {
  static TeammateEditOpener opener;
  return opener;
}

// Turns the opener's functions and the core into the request's functions. They capture copies, so
// the opener itself need not live on, but core is kept as a plain pointer: it must be set and
// outlive every use of the request. Each call to the core gets a fresh TraceContext.
TeammateEditRequest teammateEditRequest(const Teammate& teammate, const TeammateEditOpener& opener,
                                        Navigator* navigator) {
  TeammateEditRequest r;
  r.teammate = teammate;
  CoreService* core = opener.core;
  auto teammates = opener.teammates;
  const std::string uuid = teammate.uuid();
  // Fetches the known teammates first, from the opener's list if it has one and else from the
  // core, and hands them to saveTeammateProfile() with the edit. Mind the order: the request
  // passes nickname, email, phone, while the profile and updateTeammate() take email before
  // nickname.
  r.save = [core, teammates, uuid](const std::string& nickname, const std::string& email, const std::string& phone) {
    Future<std::vector<Teammate>> all =
        teammates ? teammates() : TagFacade(*core).listTeammates(TraceContext::create());
    Promise<std::optional<std::string>> done;
    all.then([core, uuid, nickname, email, phone, done](const Result<std::vector<Teammate>>& list) {
      const std::vector<Teammate> known = list ? *list : std::vector<Teammate>{};
      saveTeammateProfile({uuid, email, nickname, phone}, known,
                          [core](const TeammateProfile& p) {
                            return TagFacade(*core).updateTeammate(TraceContext::create(), p.uuid, p.email, p.nickname,
                                                                   p.phone);
                          })
          .then([done](const Result<std::optional<std::string>>& r) { done.settle(r); });
    });
    return done.future();
  };
  r.saveRemark = [core, uuid](const std::string& text) {
    return saveTeammateRemark(uuid, text, [core](const std::string& u, const std::string& t) {
      return TagFacade(*core).updateTeammateRemark(TraceContext::create(), u, t);
    });
  };
  r.loadTags = [core](const std::string& u) { return TagFacade(*core).getEntityTags(TraceContext::create(), u); };
  r.saveTags = [core](const std::string& u, const std::vector<std::string>& tags) {
    return TagFacade(*core).setEntityTags(TraceContext::create(), u, tags);
  };
  auto assigned = opener.viewAssigned;
  auto mentioned = opener.viewMentioned;
  // The navigator may go before the request does; the QPointer then gives null, which is what the
  // opener's functions receive.
  QPointer<Navigator> nav(navigator);
  r.viewAssignedTasks = [assigned, teammate, nav] {
    if (assigned) assigned(nav.data(), teammate);
  };
  r.viewMentionedTasks = [mentioned, teammate, nav] {
    if (mentioned) mentioned(nav.data(), teammate);
  };
  return r;
}

// Without a context, a navigator or a core nothing is opened and the future is settled at once.
// Otherwise it settles when the pushed route ends, after the teammate lists have been invalidated,
// so a caller that reloads on it reads the edit. opener.timers must be set, as the screen
// dereferences it.
Future<Unit> openTeammateEdit(QWidget* context, const Teammate& teammate, const TeammateEditOpener& opener) {
  Navigator* nav = context ? Navigator::of(context) : nullptr;
  if (!nav || !opener.core) return Future<Unit>::done(Unit{});
  TeammateEditRequest request = teammateEditRequest(teammate, opener, nav);
  TeammateEditScreenDeps deps;
  deps.core = opener.core;
  deps.timers = opener.timers;
  deps.animation = opener.animation;
  deps.tagSheetOptions = opener.tagSheetOptions;
  // Copied now, because the opener is only borrowed for this call and the handler runs when the
  // page has closed.
  auto invalidate = opener.invalidateTeammates;
  Promise<Unit> closed;
  nav->push(trackedRoute(NavPages::teammateEdit, [request, deps] { return new TeammateEditScreen(request, deps); }))
      .then([invalidate, closed](const Result<std::any>&) {
        // Once the page is gone, every list of teammates reads the edit.
        if (invalidate) invalidate();
        closed.resolve(Unit{});
      });
  return closed.future();
}

}  // namespace vostrel::app
