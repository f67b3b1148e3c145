/*
 * Holds the settings of the AI assistant and draws them: the API key, one model per scene and the
 * account balance. AIConfigModel keeps the state and makes the calls, and announces changes with
 * changed() and messages with snack(). AIConfigScreen sends edits and clicks to the model and
 * rebuilds its variable parts in redraw() on changed(). Answers arrive later, so callbacks test a
 * guard before they touch the model, which the screen closes as it goes. The key waits for the
 * save button, while a picked model is sent at once with the last saved key.
 */
#include "app/screens/ai/ai_config.h"
#include "app/support/user_facing_message.h"

#include <QPointer>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "app/channel/plugins.h"
#include "app/config/operator_values.h"
#include "app/core_bridge/app_logger.h"
#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/screens/ai/chat_screen.h"
#include "app/screens/ai/chat_style.h"
#include "app/ui/spinner.h"
#include "app/ui/navigator.h"
#include "app/ui/plain_label.h"
#include "app/widgets/app_snackbar.h"
#include "app/ui/theme.h"
#include "app/ui/app_bar.h"
#include "app/ui/sheet.h"
#include "app/ui/content_column.h"

namespace vostrel::app {

using chat_style::qs;

namespace {
// The ids are handed to deps_.tap as C strings through data(), which relies on them coming from
// string literals that end in a null character.
inline constexpr NavControl kSaveControl{"btn-0sv_VVx8Znd3-OiL", "保存 AI 配置", &NavPages::aiModelSettings};
inline constexpr NavControl kSwitchModelControl{"btn-wMewJiIEaOLEQk1d", "切换场景模型", &NavPages::aiModelSettings};
}  // namespace

// Starts from the scene list, not from the map, so the result has one entry per scene whatever was
// stored. Given {"chat": "other", "extra": "flash"}, chat finds no option equal to "other" and
// stays at "flash", "extra" is never looked up and drops out, and the scenes absent from the map
// get their defaults.
std::vector<std::pair<std::string, std::string>> normalizeModelMap(const std::map<std::string, std::string>& map) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const AiScene& s : kAiScenes) {
    std::string v = s.defaultModel;
    if (auto it = map.find(s.key); it != map.end()) {
      for (const AiModelOption& o : kAiModels) {
        if (it->second == o.value) v = it->second;
      }
    }
    out.emplace_back(s.key, v);
  }
  return out;
}

// Falls back to the raw value, so a model without an option still shows some text on its button
// instead of a blank.
QString modelLabel(const std::string& value) {
  for (const AiModelOption& o : kAiModels) {
    if (value == o.value) return o.label;
  }
  return qs(value);
}

AIConfigModel::AIConfigModel(Deps deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {}
// Turns the guards false before the members are destroyed, for a model that goes away without
// close().
AIConfigModel::~AIConfigModel() { shown_ = false; }

// Makes the test that a callback runs before it uses `this`. The QPointer becomes null once the
// object is destroyed, and shown_ covers the time between close() and that point. The test holds
// its own pointer, so it can be called after the model is gone.
std::function<bool()> AIConfigModel::guard() {
  return [self = QPointer<AIConfigModel>(this)] { return self && self->shown_; };
}

// The ordered JSON type keeps the scenes in list order, where the plain one would sort the keys.
// With the defaults this gives
// {"chat":"flash","tag":"flash","polish":"flash","branch":"flash","report":"flash"}.
std::string AIConfigModel::modelJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [k, v] : models_) j[k] = v;
  return j.dump();
}

void AIConfigModel::setKeyText(const QString& t) {
  keyText_ = t;
  emit changed();
}

// The returned future settles after the balance query as well when a key is stored. It resolves
// with Unit on failure too, so a caller can't tell from it whether the read worked.
Future<Unit> AIConfigModel::load() {
  Promise<Unit> done;
  auto alive = guard();
  // The `keep` capture shares ownership of the facade, so it outlives the model for as long as the
  // callback is held.
  deps_.assistant->getAIConfig().then([this, alive, done, keep = deps_.assistant](const Result<AIConfig>& c) {
    if (!alive()) {
      done.resolve(Unit{});
      return;
    }
    if (c) {
      // The core answers the key masked: that text stands for the stored key and is never sent back.
      savedKey_ = qs(c->apiKey);
      // Field and saved key start out equal, which makes isDirty() false until the user types.
      keyText_ = savedKey_;
      models_ = normalizeModelMap(c->modelMap());
    }
    // Also reached after a failed read: the page then opens with an empty key and the default
    // models instead of staying on the spinner.
    loading_ = false;
    emit changed();
    if (!savedKey_.isEmpty()) {
      refreshBalance().then([done](const Result<Unit>&) { done.resolve(Unit{}); });
      return;
    }
    done.resolve(Unit{});
  });
  return done.future();
}

// Sends the trimmed key together with all scene models. On success the trimmed text becomes both
// the saved key and the field text: " abc " is stored as "abc" and the page is no longer dirty. On
// failure savedKey_ is left alone, so the page stays dirty and the button can be pressed again.
Future<Unit> AIConfigModel::save() {
  if (deps_.tap) deps_.tap(kSaveControl.id.data());
  const QString key = keyText_.trimmed();
  // Checked after trimming, so a field of spaces counts as empty and no call is made.
  if (key.isEmpty()) {
    emit snack("请输入 API Key", false);
    return Future<Unit>::done(ok());
  }
  saving_ = true;
  emit changed();
  Promise<Unit> done;
  auto alive = guard();
  deps_.assistant->updateAIConfig(key.toStdString(), modelJson()).then([this, alive, key, done, keep = deps_.assistant](const Result<Unit>& r) {
    if (!alive()) {
      done.resolve(Unit{});
      return;
    }
    saving_ = false;
    if (!r) {
      emit snack(qs("保存失败: " + userText(r.error())), true);
      emit changed();
      done.resolve(Unit{});
      return;
    }
    savedKey_ = key;
    keyText_ = key;
    emit changed();
    emit snack("已保存", false);
    refreshBalance().then([done](const Result<Unit>&) { done.resolve(Unit{}); });
  });
  return done.future();
}

void AIConfigModel::openPicker(const std::string& scene) {
  editing_[scene] = true;
  emit changed();
}

// Closes the scene's picker and saves the choice straight away. No value, an unknown scene or the
// model already in use ends here with a redraw and no call.
Future<Unit> AIConfigModel::pickModel(const std::string& scene, const std::optional<std::string>& value) {
  if (deps_.tap) deps_.tap(kSwitchModelControl.id.data());
  auto it = std::find_if(models_.begin(), models_.end(), [&](const auto& p) { return p.first == scene; });
  editing_[scene] = false;
  if (!value || it == models_.end() || it->second == *value) {
    emit changed();
    return Future<Unit>::done(ok());
  }
  // Must come before modelJson() below, which reads models_ to build what is sent.
  it->second = *value;
  emit changed();
  // The saved key, never the field's unsaved text.
  Promise<Unit> done;
  auto alive = guard();
  deps_.assistant->updateAIConfig(savedKey_.toStdString(), modelJson()).then([this, alive, done, keep = deps_.assistant](const Result<Unit>& r) {
    // The failure is logged even when the page has closed; the message needs a living model to
    // emit it.
    if (!r) {
      AppLogger::fromContext(TraceContext::create()).error("Save model error: " + r.error().text());
      if (alive()) emit snack(qs("模型未保存: " + userText(r.error())), true);
    }
    done.resolve(Unit{});
  });
  return done.future();
}

// Returns nothing for missing preferences, a missing entry, broken JSON or a field of the wrong
// type, so a damaged cache counts as no cache.
std::optional<DeepSeekBalance> AIConfigModel::readCachedBalance() const {
  if (!deps_.prefs) return std::nullopt;
  auto text = deps_.prefs->getString(kBalanceCacheKey);
  if (!text) return std::nullopt;
  // With exceptions turned off, a parse error gives a discarded value, which then fails the
  // is_object() test.
  const auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  try {
    DeepSeekBalance b;
    // at() throws when the field is missing and get() when its type differs; the catch below turns
    // both into "no cache". is_available is the exception: when absent it counts as true.
    b.totalBalance = j.at("total_balance").get<std::string>();
    b.currency = j.at("currency").get<std::string>();
    b.isAvailable = j.value("is_available", true);
    b.updatedAt = j.at("updated_at").get<std::int64_t>();
    return b;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Shows the cached balance while the query runs, then replaces it with the answer. A failed query
// sets the error but keeps the earlier amount in balance_.
Future<Unit> AIConfigModel::refreshBalance() {
  if (keyText_.trimmed().isEmpty()) return Future<Unit>::done(ok());
  // Read once at most while a balance is held, so an amount already fetched is not replaced by the
  // cached one.
  if (!balance_) balance_ = readCachedBalance();
  balanceLoading_ = true;
  balanceError_.reset();
  emit changed();
  Promise<Unit> done;
  auto alive = guard();
  // Copied out so that the callback can test the pointer without going through `this`, which may
  // be gone by then.
  engine::PreferencesPlugin* prefs = deps_.prefs;
  deps_.assistant->queryBalance(TraceContext::create()).then([this, alive, done, prefs, keep = deps_.assistant](
                                                                const Result<DeepSeekBalance>& b) {
    if (b) {
      // The store belongs to the screen's host; a closed screen leaves it alone.
      if (prefs && alive()) (void)prefs->setString(kBalanceCacheKey, b->toJson().dump());
    } else {
      AppLogger::fromContext(TraceContext::create()).error("Balance query error: " + b.error().text());
    }
    if (alive()) {
      balanceLoading_ = false;
      if (b) {
        balance_ = *b;
        balanceError_.reset();
      } else {
        balanceError_ = userText(b.error());
      }
      emit changed();
    }
    done.resolve(Unit{});
  });
  return done.future();
}

// ---------------------------------------------------------------- view

AIConfigScreen::AIConfigScreen(AIConfigModel::Deps deps, std::function<void(const QUrl&)> openUrl, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<AIConfigModel>(std::move(deps))), openUrl_(std::move(openUrl)) {
  setObjectName("aiConfigScreen");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(new AppBar(QStringLiteral("设置AI模型"), this));
  // The spinner page and the scrolling body share the root layout; redraw() shows one and hides
  // the other according to loading().
  loading_ = new QWidget();
  loading_->setObjectName("aiConfigLoading");
  auto* lc = new QVBoxLayout(loading_);
  lc->addWidget(new BusySpinner(kPageSpinnerSize, loading_), 0, Qt::AlignCenter);
  root->addWidget(loading_, 1);
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  body_ = scroll;
  auto* inner = new QWidget();
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(theme::kSpaceL, 0, theme::kSpaceL, theme::kSpaceL);
  col->setSpacing(theme::kSpaceM);
  scroll->setWidget(inContentColumn(inner));
  root->addWidget(scroll, 1);

  auto* modelCard = new chat_style::Box(theme::kSurface, chat_style::kCardEdge);
  auto* mc = new QHBoxLayout(modelCard);
  mc->addWidget(plainLabel("🤖"));
  auto* mcText = new QVBoxLayout();
  QLabel* cur = plainLabel("当前 AI 模型");
  theme::setTextRole(cur, theme::TextRole::secondary);
  mcText->addWidget(cur);
  QLabel* name = plainLabel("DeepSeek");
  name->setFont(theme::font(theme::Type::headline, 600));
  mcText->addWidget(name);
  mc->addLayout(mcText, 1);
  col->addWidget(modelCard);

  QLabel* section = plainLabel("API Key");
  section->setFont(theme::font(theme::Type::body, 600));
  col->addWidget(section);
  auto* keyCard = new chat_style::Box(theme::kSurface, chat_style::kCardEdge);
  auto* kc = new QVBoxLayout(keyCard);
  auto* head = new QHBoxLayout();
  head->addWidget(plainLabel("密钥"));
  auto* how = new QPushButton("? 如何获取");
  how->setObjectName("apiKeyHelp");
  theme::setButtonKind(how, theme::ButtonKind::text);
  connect(how, &QPushButton::clicked, this, [this] {
    if (openUrl_) openUrl_(QUrl(QString(operator_values::kAiConsoleUrl) + "/api_keys"));
  });
  head->addWidget(how);
  head->addStretch(1);
  // An empty holder: redraw() puts a newly built balance entry into its layout each time.
  balance_ = new QWidget();
  balanceSlot_ = new QVBoxLayout(balance_);
  balanceSlot_->setContentsMargins(0, 0, 0, 0);
  head->addWidget(balance_);
  kc->addLayout(head);
  key_ = new QLineEdit();
  key_->setObjectName("apiKeyField");
  key_->setPlaceholderText("粘贴或输入 API Key");
  key_->setEchoMode(QLineEdit::Password);
  key_->setFont(theme::monoFont());
  // textEdited fires for the user's typing but not for setText(), so the text that redraw() writes
  // into the field doesn't come back as an edit.
  connect(key_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setKeyText(t); });
  kc->addWidget(key_);
  dirty_ = plainLabel("⚠ 有未保存的修改");
  dirty_->setObjectName("apiKeyDirty");
  theme::setTextRole(dirty_, theme::TextRole::warning);
  kc->addWidget(dirty_);
  QLabel* local = plainLabel("🔒 密钥仅存储在设备本地，不会上传");
  theme::setTextRole(local, theme::TextRole::tertiary);
  kc->addWidget(local);
  col->addWidget(keyCard);

  auto* scenesCard = new chat_style::Box(theme::kSurface, chat_style::kCardEdge);
  auto* sc = new QVBoxLayout(scenesCard);
  QLabel* st = plainLabel("模型选择");
  st->setFont(theme::font(theme::Type::body, 600));
  sc->addWidget(st);
  QLabel* sn = plainLabel("每个场景可独立选择模型，选完即保存");
  theme::setTextRole(sn, theme::TextRole::tertiary);
  sc->addWidget(sn);
  scenes_ = new QVBoxLayout();
  sc->addLayout(scenes_);
  col->addWidget(scenesCard);

  save_ = new QPushButton("保存");
  save_->setObjectName("aiConfigSave");
  theme::setButtonKind(save_, theme::ButtonKind::filled);
  connect(save_, &QPushButton::clicked, this, [this] { (void)model_->save(); });
  col->addWidget(save_);
  saveHint_ = plainLabel("修改后需点击保存才会生效");
  saveHint_->setAlignment(Qt::AlignCenter);
  theme::setTextRole(saveHint_, theme::TextRole::tertiary);
  col->addWidget(saveHint_);
  col->addStretch(1);

  // Connected before load() starts, so no change or message from it is missed. The first redraw()
  // below puts the spinner up meanwhile.
  connect(model_.get(), &AIConfigModel::changed, this, [this] { redraw(); });
  connect(model_.get(), &AIConfigModel::snack, this,
          [this](const QString& t, bool error) {
            if (error) {
              showErrorSnackBar(this, t);
            } else {
              showAppSnackBar(this, t);
            }
          });
  // The handler gets the reverse of mayPop(): true while the page has to stay.
  new BackHandler(this, [this] { return !mayPop(); });
  redraw();
  (void)model_->load();
}

// The model is a member and still exists while this body runs. Closing it here makes late answers
// skip their signals, which would otherwise reach a screen that is being torn down.
AIConfigScreen::~AIConfigScreen() { model_->close(); }

// Can't wait for the dialog, so a dirty page answers false at once and the dialog's callback does
// the pop later if the user agrees.
bool AIConfigScreen::mayPop() {
  if (!model_->isDirty()) return true;
  QPointer<AIConfigScreen> self(this);
  ConfirmText t{QStringLiteral("未保存的修改"), QStringLiteral("有未保存的修改，确定放弃吗？"),
                QStringLiteral("继续编辑"), QStringLiteral("放弃"), "unsavedChangesConfirm"};
  // Staying is the emphasised answer, on the right; leaving stands left of it.
  t.stayIsMain = true;
  confirmDialog(this, t).then([self](const Result<bool>& r) {
    // The screen may have gone while the dialog was open. A failed dialog counts as staying, the
    // same as a refusal.
    if (!self || !r || !*r) return;
    if (Navigator* nav = Navigator::of(self)) {
      // Putting the saved key back makes the page clean before the pop, so mayPop() would now let
      // it go without asking again.
      self->model_->setKeyText(self->model_->savedKey());
      nav->pop();
    }
  });
  return false;
}

void AIConfigScreen::redraw() {
  AIConfigModel& m = *model_;
  loading_->setVisible(m.loading());
  body_->setVisible(!m.loading());
  // Written only when it differs, because setText() moves the cursor to the end and clears the
  // undo history, which would disturb someone typing in the middle of the key.
  if (key_->text() != m.keyText()) key_->setText(m.keyText());
  dirty_->setVisible(m.isDirty());
  // Needs a changed key and no save in progress, so a second click can't start a second save.
  save_->setEnabled(m.isDirty() && !m.saving());
  setButtonBusy(save_, m.saving(), QStringLiteral("保存"), QColor::fromRgba(theme::kPrimary));
  saveHint_->setVisible(m.isDirty() && !m.saving());
  // The balance entry: the amount, a spinner, or the failure to retry.
  // Later: the retry's own click may have led here.
  while (QLayoutItem* i = balanceSlot_->takeAt(0)) {
    if (QWidget* w = i->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete i;
  }
  // Without a saved key there is no account to ask about, so the entry is hidden whatever the
  // loading flag says.
  balance_->setVisible(!m.savedKey().isEmpty());
  BalanceEntryInputs in;
  in.balance = m.balance();
  in.loading = m.balanceLoading();
  in.error = m.balanceError();
  in.onOpen = [this] { openBalanceDetail(); };
  in.onRetry = [this] { (void)model_->refreshBalance(); };
  // Uses the supplied view when there is one, else the plain entry; both get the same inputs.
  balanceSlot_->addWidget(balanceViews_.entry ? balanceViews_.entry(in) : plainBalanceEntry(in));
  while (QLayoutItem* i = scenes_->takeAt(0)) {
    if (i->layout()) {
      while (QLayoutItem* j = i->layout()->takeAt(0)) {
        delete j->widget();
        delete j;
      }
    }
    delete i->widget();
    delete i;
  }
  for (const AiScene& s : kAiScenes) {
    auto* row = new QHBoxLayout();
    row->addWidget(plainLabel(QString(s.icon) + " " + s.label), 1);
    const std::string scene = s.key;
    auto it = std::find_if(m.models().begin(), m.models().end(), [&](const auto& p) { return p.first == scene; });
    const std::string current = it == m.models().end() ? s.defaultModel : it->second;
    if (m.editing(scene)) {
      auto* box = new QComboBox();
      box->setObjectName(QString("modelPicker_") + s.key);
      for (const AiModelOption& o : kAiModels) box->addItem(o.label, QString(o.value));
      // findData() gives -1 for a model that is not in the list, and max() turns that into the
      // first entry.
      box->setCurrentIndex(std::max(0, box->findData(qs(current))));
      // activated also fires when the current entry is chosen again, which lets pickModel() close
      // the picker without a change. It doesn't fire for the setCurrentIndex() above.
      connect(box, &QComboBox::activated, this, [this, box, scene](int i) {
        (void)model_->pickModel(scene, box->itemData(i).toString().toStdString());
      });
      row->addWidget(box);
    } else {
      auto* b = new QPushButton(modelLabel(current) + " ✎");
      b->setObjectName(QString("modelEdit_") + s.key);
      theme::setButtonKind(b, theme::ButtonKind::text);
      connect(b, &QPushButton::clicked, this, [this, scene] { model_->openPicker(scene); });
      row->addWidget(b);
    }
    scenes_->addLayout(row);
  }
}

// Redraws because the entry on show was built with the previous views.
void AIConfigScreen::setBalanceViews(BalanceViews views) {
  balanceViews_ = std::move(views);
  redraw();
}

void AIConfigScreen::openBalanceDetail() {
  if (balanceViews_.openHistory) balanceViews_.openHistory(this);
}

// One facade is made here and shared by every copy of the dependencies, so the load and the later
// saves go through the same object. The preferences are a plain pointer and must outlive the
// screen.
Future<std::any> pushAIConfigScreen(Navigator* nav, CoreService& core, const ChatScreenEnv& env) {
  AIConfigModel::Deps d;
  d.assistant = std::make_shared<AssistantFacade>(core);
  d.prefs = env.prefs;
  d.tap = [](const char* id) {
    // Compares the text of the ids, not their addresses; any id other than the save button's is
    // reported as a model switch.
    if (std::string_view(id) == kSaveControl.id) NavTracking::tap(kSaveControl);
    else NavTracking::tap(kSwitchModelControl);
  };
  return nav->push(trackedRoute(NavPages::aiModelSettings, [d, balance = env.balance]() -> QWidget* {
    auto* screen = new AIConfigScreen(d, [](const QUrl& url) { QDesktopServices::openUrl(url); });
    screen->setBalanceViews(balance);
    return screen;
  }));
}

}  // namespace vostrel::app
