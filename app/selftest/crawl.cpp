#include "app/selftest/crawl.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "app/nav/nav_registry.h"
#include "app/nav/nav_tracking.h"
#include "app/ui/app_bar.h"
#include "app/ui/navigator.h"
#include "app/ui/sheet.h"

namespace vostrel::app::selftest {
namespace {

constexpr int kStepMs = 200;
constexpr int kBeatMs = 50;
// A bounded walk ends once this many steps in a row found nothing it had not tried, or at the cap.
constexpr int kBoundedQuietSteps = 150;
constexpr qint64 kBoundedCapMs = 100'000;
// Steps on one screen before the walk leaves it whatever is left to try.
constexpr int kStepsPerScreen = 40;
// Back requests on one screen before it counts as one the crawl could not leave.
constexpr int kLeaveTries = 4;
constexpr qint64 kReplayWaitMs = 10'000;
// A directed step whose control is not there (the data differ) is skipped sooner.
constexpr qint64 kDirectedWaitMs = 4'000;
constexpr qint64 kSettleMs = 1200;
// Past the press-and-hold interval (0.8 s) and the two-second countdown that follows it, with room
// for a loaded machine: a release before the countdown ends cancels the hold.
constexpr int kHoldMs = 3800;
constexpr int kTapGapMs = 150;
// A card of work under way has no way out but its end; the walk waits this long for it.
constexpr qint64 kBusyWaitMs = 60'000;
constexpr qint64 kStartWaitMs = 120'000;
// Page reads in one gap that say the thread waited for the disk, not for itself.
constexpr qint64 kPagingFaults = 20;

void crawlSay(const QString& line) {
  std::fprintf(stderr, "[Crawl] %s\n", line.toUtf8().constData());
  std::fflush(stderr);
}

// Words of controls whose action destroys or leaves something: entered, then cancelled.
const QStringList& destructiveWords() {
  static const QStringList words = {"删除",   "清空",  "清除",   "退出",    "登出",  "注销",   "恢复", "重置",
                                    "吊销",   "撤销",  "移除",   "解绑",    "丢弃",  "覆盖",   "还原", "delete",
                                    "remove", "clear", "logout", "restore", "reset", "revoke", "quit"};
  return words;
}
// What a dialog's way out is called.
const QStringList& cancelWords() {
  static const QStringList words = {"取消", "关闭", "返回", "稍后", "以后再说", "暂不", "知道了", "好的"};
  return words;
}

QString buttonText(const QWidget* w) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  return {};
}

bool destructive(const QWidget* w) {
  const QString kind = w->property("kind").toString();
  if (kind == "danger" || kind == "textDanger" || kind == "dangerFilled") return true;
  const QString words = w->objectName() + ' ' + w->accessibleName() + ' ' + buttonText(w) + ' ' + w->toolTip();
  for (const QString& d : destructiveWords()) {
    if (words.contains(d, Qt::CaseInsensitive)) return true;
  }
  return false;
}
bool destructive(const QAction* a) {
  for (const QString& d : destructiveWords()) {
    if (a->text().contains(d, Qt::CaseInsensitive) || a->objectName().contains(d, Qt::CaseInsensitive)) return true;
  }
  return false;
}

// Ids and numbers stand for one kind of control: every task row is one row.
QString normalised(QString s) {
  static const QRegularExpression uuid("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
  static const QRegularExpression digits("[0-9]+");
  s.replace(uuid, "*");
  s.replace(digits, "#");
  s.replace('\t', ' ');
  s.replace('\n', ' ');
  return s.left(40);
}

QString nameOf(const QWidget* w) {
  QString n = w->objectName();
  // The fixed ids of tracked and pickable controls name one control each.
  static const QRegularExpression fixedId("^(ctl|btn|page)-[A-Za-z0-9_-]{16}$");
  if (fixedId.match(n).hasMatch()) return n;
  // The developer actions are numbered by their place in one table: each number is another
  // action, not another row of one list.
  static const QRegularExpression tableRow("^devAction[0-9]+$");
  if (tableRow.match(n).hasMatch()) return n;
  // The about page's copy labels copy each its own row the same way: one control.
  if (n.startsWith("about-label-")) return QStringLiteral("about-label-*");
  // A hold wrapper is named by the card it wraps, so each card's hold is a control of its own.
  if (n == "longPressCountdown") {
    for (const QWidget* inner : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (fixedId.match(inner->objectName()).hasMatch()) return n + ':' + inner->objectName();
    }
  }
  if (n.isEmpty() || n.startsWith("qt_")) n = w->accessibleName();
  if (n.isEmpty()) n = buttonText(w);
  if (n.isEmpty()) n = w->toolTip();
  return normalised(n);
}
QString keyOf(const QWidget* w) {
  return QString::fromLatin1(w->metaObject()->className()) + '/' + nameOf(w);
}

bool usable(const QWidget* w) {
  if (!w->isVisible() || !w->isEnabled() || w->width() < 3 || w->height() < 3) return false;
  const QWindow* handle = w->window()->windowHandle();
  return handle && handle->isExposed() && !w->visibleRegion().isEmpty();
}

QPoint aim(const QWidget* w) {
  if (auto* box = qobject_cast<const QCheckBox*>(w)) {
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    if (r.isValid()) return r.center();
  }
  return w->visibleRegion().boundingRect().center();
}

QString fiftyKilobytes() {
  QString s;
  const QString piece = QStringLiteral("五十KB的粘贴：任务、标签、成员 #工作 ");
  while (s.toUtf8().size() < 50 * 1024) s += piece;
  return s;
}

const QString kMermaid = QStringLiteral(
    "## 发布计划\n\n- [ ] 第一步 **加粗** `代码`\n- [x] 第二步\n\n```mermaid\ngraph TD\n  A[开始] --> B{评审}\n"
    "  B -->|通过| C[上线]\n  B -->|退回| A\n```\n\n> 引用 [链接](https://example.invalid)\n");

enum class Input { chinese, atLimit, pastLimit, emoji, markdown, number, query, paste, count };
const char* inputName(Input i) {
  switch (i) {
    case Input::chinese: return "chinese";
    case Input::atLimit: return "at-limit";
    case Input::pastLimit: return "past-limit";
    case Input::emoji: return "emoji";
    case Input::markdown: return "markdown";
    case Input::number: return "number";
    case Input::query: return "query";
    case Input::paste: return "paste-50k";
    case Input::count: break;
  }
  return "?";
}

enum class Act { click, taps, hold, type, row, scroll, menu, tray, back };
const char* actLabel(Act a) {
  switch (a) {
    case Act::click: return "click";
    case Act::taps: return "taps";
    case Act::hold: return "hold";
    case Act::type: return "type";
    case Act::row: return "row";
    case Act::scroll: return "scroll";
    case Act::menu: return "menu";
    case Act::tray: return "tray";
    case Act::back: return "back";
  }
  return "?";
}
QString actName(Act a) {
  return QString::fromLatin1(actLabel(a));
}
std::optional<Act> actNamed(const QString& s) {
  for (Act a : {Act::click, Act::taps, Act::hold, Act::type, Act::row, Act::scroll, Act::menu, Act::tray, Act::back}) {
    if (s == actName(a)) return a;
  }
  return std::nullopt;
}

struct Candidate {
  Act act;
  QString key;
  QPointer<QWidget> widget;
  QPointer<QAction> action;
};

enum class SurfaceKind { page, sheet, dialog, popup, window };
struct Surface {
  SurfaceKind kind = SurfaceKind::page;
  QPointer<QWidget> root;
  QString key;
  bool isRoot = false;  // the first route of its window: nowhere to go back to
  // The widget that stands for this one screen: a page's own, or the surface's root.
  QPointer<QWidget> identity;
};

struct Finding {
  QString what;
};

// Registered pages that no control of the running application opens: named with the reason
// instead of counted as missed.
struct Unopened {
  const NavPage* page;
  const char* why;
};
constexpr Unopened kUnopened[] = {
    {&NavPages::website, "no screen leads to the in-app website"},
    {&NavPages::adminConsole, "its control is registered for the developer page, which shows no such control"},
    {&NavPages::dataUsageWeb, "its control is registered for the developer page, which shows no such control"},
    {&NavPages::migrateToCloud, "no screen opens it"},
    {&NavPages::emailLogin, "the e-mail login is a form on the user page, not a page of its own"},
};

// The program's own quit (the tray's item, the settings window's button) ends it at once, as it
// should, with no question to cancel: the walk leaves it alone.
bool quitsTheProgram(const QString& text) {
  return text.startsWith(QStringLiteral("退出 Vostrel"));
}

// The tray's menu: without a system tray (a bare X server) it is still built, and opened as a
// click on the icon opens it.
QMenu* trayMenu() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->objectName() == "trayMenu") return menu;
  }
  return nullptr;
}

// Findings raised outside the walk's own turns (Qt's messages may come from any thread).
QMutex gFindingsMutex;
std::vector<Finding> gLateFindings;
QtMessageHandler gPreviousHandler = nullptr;

bool warnsOfDeletedOrNull(const QString& m) {
  const bool connection = m.contains("QObject::connect") || m.contains("QObject::disconnect");
  if (connection && (m.contains("nullptr") || m.contains("null") || m.contains("No such"))) return true;
  return m.contains("deleted", Qt::CaseInsensitive) || m.contains("destroyed while", Qt::CaseInsensitive) ||
         m.contains("being destroyed", Qt::CaseInsensitive);
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && warnsOfDeletedOrNull(message)) {
    QMutexLocker lock(&gFindingsMutex);
    gLateFindings.push_back({"Qt warning: " + message});
  }
  if (gPreviousHandler) gPreviousHandler(type, context, message);
}

class Crawl final : public QObject {
 public:
  Crawl() {
    seed_ =
        qEnvironmentVariableIsSet("VOSTREL_CRAWL_SEED") ? qEnvironmentVariable("VOSTREL_CRAWL_SEED").toULongLong() : 1;
    random_.seed(seed_);
    seconds_ = qEnvironmentVariableIntValue("VOSTREL_CRAWL_SECONDS");
    stallMs_ = qEnvironmentVariableIsSet("VOSTREL_CRAWL_STALL_MS")
                   ? qEnvironmentVariableIntValue("VOSTREL_CRAWL_STALL_MS")
                   : 2000;
    signIn_ = qEnvironmentVariable("VOSTREL_CRAWL_SIGN_IN");
    codeFile_ = qEnvironmentVariable("VOSTREL_CRAWL_CODE_FILE");
    if (const QString path = qEnvironmentVariable("VOSTREL_CRAWL_LOG"); !path.isEmpty()) {
      log_ = std::make_unique<QFile>(path);
      if (!log_->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) log_.reset();
    }
    if (const QString path = qEnvironmentVariable("VOSTREL_CRAWL_REPLAY"); !path.isEmpty()) loadReplay(path);
    // The bounded walk first takes the logged way to each screen a random walk seldom finds in
    // its time, then walks on its own.
    if (const QString path = qEnvironmentVariable("VOSTREL_CRAWL_DIRECTED");
        !path.isEmpty() && replay_.empty() && seconds_ <= 0) {
      loadReplay(path);
      directed_ = !replay_.empty();
    }
    NavTracking::setPageObserver([this](const NavPage& page) {
      reached_.insert(std::string(page.id));
      currentPage_ = QString::fromUtf8(page.title.data(), int(page.title.size()));
      for (const NavPage* tab : {&NavPages::cockpit, &NavPages::tasks, &NavPages::chat, &NavPages::profile}) {
        if (tab->id == page.id) currentTab_ = currentPage_;
      }
    });
    gPreviousHandler = qInstallMessageHandler(onMessage);
    connect(&step_, &QTimer::timeout, this, &Crawl::tick);
    connect(&beat_, &QTimer::timeout, this, &Crawl::heartbeat);
    step_.start(kStepMs);
    beat_.start(kBeatMs);
    beatClock_.start();
    clock_.start();
    crawlSay(QStringLiteral("start seed=%1 seconds=%2 %3%4")
                 .arg(seed_)
                 .arg(seconds_)
                 .arg(replay_.empty() ? QStringLiteral("walk")
                      : directed_     ? QStringLiteral("directed walk")
                                      : QStringLiteral("replay"))
                 .arg(signIn_.isEmpty() ? QString() : " sign-in=" + signIn_));
  }
  ~Crawl() override {
    NavTracking::setPageObserver(nullptr);
    qInstallMessageHandler(gPreviousHandler);
  }

 private:
  enum class Phase { starting, signingIn, walking, finished };

  void heartbeat() {
    const qint64 gap = beatClock_.restart();
    const qint64 cpu = threadCpuMs();
    const qint64 worked = cpu - beatCpuMs_;
    beatCpuMs_ = cpu;
    const qint64 faults = threadMajorFaults();
    const qint64 paged = faults - beatFaults_;
    beatFaults_ = faults;
    if (phase_ != Phase::walking || gap <= stallMs_) return;
    // Busy for the whole of it, or waiting longer than an overloaded machine explains: a
    // starved thread is not a stalled one, nor one that waited for its own code and data to be
    // read back from disk (a machine short of memory drops them).
    double load = 0;
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    const double slowdown = getloadavg(&load, 1) == 1 ? std::max(1.0, load / cores) : 1.0;
    const bool paging = paged >= kPagingFaults;
    if (worked > stallMs_ || (!paging && double(gap) > double(stallMs_) * slowdown)) {
      finding(QStringLiteral("the interface thread stalled for %1 ms (%2 ms of it working, %3 page reads) at step "
                             "%4 (%5)")
                  .arg(gap)
                  .arg(worked)
                  .arg(paged)
                  .arg(steps_)
                  .arg(lastStep_));
    }
  }

  static qint64 threadMajorFaults() {
    rusage u{};
    return getrusage(RUSAGE_THREAD, &u) == 0 ? qint64(u.ru_majflt) : 0;
  }

  static qint64 threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
  }

  void finding(const QString& what) {
    findings_.push_back({what});
    crawlSay(QStringLiteral("finding %1: %2").arg(findings_.size()).arg(what));
    write(QStringLiteral("# finding: ") + what);
  }

  void write(const QString& line) {
    if (!log_) return;
    log_->write(line.toUtf8() + '\n');
    log_->flush();
  }

  void tick() {
    {
      std::vector<Finding> late;
      {
        QMutexLocker lock(&gFindingsMutex);
        late.swap(gLateFindings);
      }
      for (const Finding& f : late) finding(f.what + QStringLiteral(" (after step %1: %2)").arg(steps_).arg(lastStep_));
    }
    switch (phase_) {
      case Phase::starting: return starting();
      case Phase::signingIn: return signingIn();
      case Phase::walking: return walking();
      case Phase::finished: return;
    }
  }

  // The planner's window, the consent given at first start.
  void starting() {
    if (clock_.elapsed() > kStartWaitMs) {
      finding("no planner window within two minutes of start");
      return finish();
    }
    QWidget* window = plannerWindow();
    if (!window) return;
    if (acceptConsent()) return;
    if (!settledFor(window)) return;
    phase_ = signIn_.isEmpty() ? Phase::walking : Phase::signingIn;
    clock_.restart();
    beatClock_.restart();
  }

  bool settledFor(QWidget* window) {
    // A first look a second after the window shows, so the start's own dialogs have come.
    if (!windowSeen_.isValid()) windowSeen_.start();
    (void)window;
    return windowSeen_.elapsed() > 1500;
  }

  static QWidget* plannerWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "tabsWindow" && top->isVisible() && top->windowHandle() &&
          top->windowHandle()->isExposed()) {
        return top;
      }
    }
    return nullptr;
  }

  template <class W = QWidget>
  static W* shown(const QString& name) {
    for (QWidget* w : QApplication::allWidgets()) {
      if (w->objectName() != name || !usable(w)) continue;
      if (auto* typed = qobject_cast<W*>(w)) return typed;
    }
    return nullptr;
  }

  // The first start's question; true while it is being answered.
  bool acceptConsent() {
    auto* agree = shown<QCheckBox>("consentAgree");
    if (!agree) return false;
    if (!agree->isChecked()) QTest::mouseClick(agree, Qt::LeftButton, {}, aim(agree));
    if (auto* accept = shown<QAbstractButton>("consentAccept"); accept && accept->isEnabled()) {
      QTest::mouseClick(accept, Qt::LeftButton, {}, aim(accept));
    }
    return true;
  }

  // 我 → the user card → 个人信息 → 邮箱登录 → the mailed code → 登录, as a user signs in.
  void signingIn() {
    if (clock_.elapsed() > kStartWaitMs) {
      finding(QStringLiteral("could not sign in as %1 (stopped at stage %2)").arg(signIn_).arg(signInStage_));
      return finish();
    }
    if (acceptConsent()) return;
    auto click = [](QWidget* w) {
      if (w) QTest::mouseClick(w, Qt::LeftButton, {}, aim(w));
      return w != nullptr;
    };
    switch (signInStage_) {
      case 0:
        if (click(shown("userCard"))) signInStage_ = 1;
        return;
      case 1:
        if (click(shown("emailLogin"))) signInStage_ = 2;
        return;
      case 2: {
        auto* email = shown<QLineEdit>("email");
        auto* send = shown<QAbstractButton>("sendCode");
        if (!email || !send) return;
        click(email);
        QTest::keyClicks(email, signIn_);
        click(send);
        signInStage_ = 3;
        return;
      }
      case 3: {
        QFile f(codeFile_);
        auto* code = shown<QLineEdit>("code");
        if (!code || !f.open(QIODevice::ReadOnly)) return;
        const QString digits = QString::fromUtf8(f.readAll()).trimmed();
        if (digits.isEmpty()) return;
        click(code);
        QTest::keyClicks(code, digits);
        signInStage_ = 4;
        return;
      }
      case 4: {
        auto* submit = shown<QAbstractButton>("submit");
        if (!submit || !submit->isEnabled()) return;
        click(submit);
        signInStage_ = 5;
        return;
      }
      case 5:
        // Signed in once the rebuilt window names the sync mode.
        if (auto* mode = shown<QWidget>("syncMode"); mode && mode->property("text").toString() == "联网同步") {
          crawlSay("signed in as " + signIn_);
          phase_ = Phase::walking;
          clock_.restart();
          beatClock_.restart();
        } else if (shown("user-info")) {
          click(shown(AppBar::kBackName));
        }
        return;
    }
  }

  Surface surface() const {
    Surface s;
    if (QWidget* popup = QApplication::activePopupWidget()) {
      s.kind = SurfaceKind::popup;
      s.root = popup;
      s.key = "popup:" + keyOf(popup);
      s.identity = popup;
      return s;
    }
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(top) && top->isVisible()) dialog = top;
      }
    }
    if (dialog) {
      s.kind = SurfaceKind::dialog;
      s.root = dialog;
      s.key = "dialog:" + keyOf(dialog);
      s.identity = dialog;
      return s;
    }
    // The settings window: the shell's view in the engine's own window, beside the planner's.
    for (QWidget* view : QApplication::allWidgets()) {
      if (view->objectName() != "shellWindow") continue;
      QWidget* top = view->window();
      if (top != plannerWindow() && top->isVisible() && top->windowHandle() && top->windowHandle()->isExposed()) {
        s.kind = SurfaceKind::window;
        s.root = top;
        s.key = "window:shellWindow";
        s.identity = top;
        return s;
      }
    }
    QWidget* window = plannerWindow();
    if (!window) return s;
    Sheet* top = nullptr;
    for (Sheet* sheet : window->findChildren<Sheet*>()) {
      if (sheet->isVisible()) top = sheet;
    }
    if (top) {
      s.kind = SurfaceKind::sheet;
      s.root = top;
      s.key = "sheet:" + (top->content() ? keyOf(top->content()) : QStringLiteral("?"));
      s.identity = top;
      return s;
    }
    s.root = window;
    Navigator* nav = Navigator::inWindow(window);
    QString page = currentPage_;
    if (nav && nav->depth() > 0) {
      if (nav->depth() <= 1) page = currentTab_;
      if (const NavPage* p = AppNavigatorObserver::resolveNavPage(nav->top()))
        page = QString::fromUtf8(p->title.data(), int(p->title.size()));
      if (QWidget* w = nav->topWidget()) {
        page += '/' + keyOf(w);
        s.identity = w;
      }
      s.isRoot = nav->depth() <= 1;
    } else {
      s.isRoot = true;
    }
    s.key = "page:" + page;
    if (!s.identity) s.identity = window;
    return s;
  }

  std::vector<Candidate> candidates(const Surface& s) const {
    std::vector<Candidate> out;
    if (!s.root) return out;
    if (auto* menu = qobject_cast<QMenu*>(s.root.data())) {
      for (QAction* a : menu->actions()) {
        if (a->isSeparator() || !a->isEnabled() || !a->isVisible() || menu->actionGeometry(a).isEmpty()) continue;
        if (quitsTheProgram(a->text())) continue;
        out.push_back({Act::menu, "action/" + normalised(a->text()), menu, a});
      }
    }
    if (s.kind == SurfaceKind::page && s.isRoot && trayMenu()) out.push_back({Act::tray, "trayMenu", s.root, {}});
    std::vector<QWidget*> all = {s.root.data()};
    for (QWidget* w : s.root->findChildren<QWidget*>()) all.push_back(w);
    for (QWidget* w : all) {
      if (!usable(w)) continue;
      if (quitsTheProgram(buttonText(w))) continue;
      // A sheet of the window is a surface of its own.
      if (s.kind == SurfaceKind::page && Sheet::of(w)) continue;
      if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (!edit->isReadOnly()) out.push_back({Act::type, keyOf(w), w, {}});
        continue;
      }
      if (auto* edit = qobject_cast<QTextEdit*>(w)) {
        if (!edit->isReadOnly()) out.push_back({Act::type, keyOf(w), w, {}});
      } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
        if (!edit->isReadOnly()) out.push_back({Act::type, keyOf(w), w, {}});
      }
      if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model() && view->model()->rowCount() > 0) {
        out.push_back({Act::row, keyOf(w), w, {}});
      }
      if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
        QScrollBar* bar = area->verticalScrollBar();
        if (bar && bar->maximum() > bar->minimum() && bar->value() < bar->maximum()) {
          out.push_back({Act::scroll, keyOf(w), w, {}});
        }
        continue;
      }
      const bool button = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w);
      const bool pointing = w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor;
      const bool pickable = w->objectName().startsWith("ctl-") || w->objectName().startsWith("today-open-");
      if (button || pointing || pickable) out.push_back({Act::click, keyOf(w), w, {}});
      // A painted control that counts quick taps (the about page's icon opens the developer tools).
      if (pointing && !button) out.push_back({Act::taps, keyOf(w), w, {}});
      // What a long press opens: the quick create of a title, a card's own actions.
      const QByteArray cls = w->metaObject()->className();
      if (cls == "vostrel::app::LongPressCountdown" || cls == "vostrel::app::TaskCard") {
        out.push_back({Act::hold, keyOf(w), w, {}});
      }
    }
    return out;
  }

  void walking() {
    if (directed_ && replayAt_ >= replay_.size()) {
      crawlSay(QStringLiteral("directed pass done in %1 s").arg(clock_.elapsed() / 1000));
      replay_.clear();
      replayAt_ = 0;
      directed_ = false;
      quiet_ = 0;
      clock_.restart();
    }
    const bool bounded = seconds_ <= 0 && (replay_.empty() || directed_);
    if (!replay_.empty() && replayAt_ >= replay_.size()) return finish();
    if (replay_.empty()) {
      if (!bounded && clock_.elapsed() > qint64(seconds_) * 1000) return finish();
      if (bounded && (quiet_ > kBoundedQuietSteps || clock_.elapsed() > kBoundedCapMs)) return finish();
    }
    if (acceptConsent()) return;
    noteReached();
    // Typed text is left a moment on its screen, so its debounced search and checks run there.
    if (settle_.isValid() && settle_.elapsed() < (lastHold_ ? kHoldMs + 400 : kSettleMs)) return;
    settle_.invalidate();
    const Surface s = surface();
    if (!s.root) return;
    if (s.key == lastSurface_) {
      ++onSurface_;
    } else {
      lastSurface_ = s.key;
      onSurface_ = 0;
      if (surfaces_.insert(s.key).second) quiet_ = 0;
    }
    // A screen left alone after a back request: the walk tries harder, then names it.
    // A replay takes the walk's own retries from its log.
    if ((replay_.empty() || directed_) && leaving_ == s.key && leavingIdentity_ && leavingIdentity_ == s.identity) {
      if (++leaveTries_ >= kLeaveTries) {
        finding("could not leave " + s.key);
        force(s);
        leaving_.clear();
        leaveTries_ = 0;
        return;
      }
      return back(s);
    } else {
      leaving_.clear();
      leaveTries_ = 0;
    }
    std::vector<Candidate> all = candidates(s);
    if (s.kind == SurfaceKind::dialog && all.empty()) {
      if (busy_ != s.identity) {
        busy_ = s.identity;
        busyClock_.start();
      }
      if (busyClock_.elapsed() < kBusyWaitMs) return;
      finding(QStringLiteral("%1 stayed open for %2 s without a way out").arg(s.key).arg(kBusyWaitMs / 1000));
      busy_ = nullptr;
      force(s);
      return;
    }
    // A file dialog is left at once: what it picks lies outside the planner.
    if (qobject_cast<QFileDialog*>(s.root.data())) return back(s);
    if (!replay_.empty()) return replayStep(s, all);
    if (cancelling_ && s.key != cancelFrom_ && s.kind != SurfaceKind::page) {
      cancelling_ = false;
      return back(s);
    }
    cancelling_ = false;

    // Where the last control led: the walk heads for screens with controls still to try.
    if (!ledFrom_.isEmpty() && ledFrom_.section('|', 0, 0) != s.key) led_[ledFrom_] = s.key;
    ledFrom_.clear();
    std::vector<Candidate> fresh, onward;
    for (const Candidate& c : all) {
      const QString tried = s.key + '|' + actName(c.act) + '|' + c.key;
      if (!tried_.contains(tried)) fresh.push_back(c);
      if (auto to = led_.find(tried); to != led_.end() && !exhausted_.contains(to->second)) onward.push_back(c);
    }
    if (fresh.empty()) {
      exhausted_.insert(s.key);
    } else {
      exhausted_.erase(s.key);
    }
    ++quiet_;
    const bool canBack = !s.isRoot;
    const bool tooLong = onSurface_ > kStepsPerScreen;
    std::uniform_real_distribution<double> unit(0, 1);
    if (canBack &&
        (tooLong || (fresh.empty() && (bounded || unit(random_) < 0.5)) || (!bounded && unit(random_) < 0.12))) {
      return back(s);
    }
    if (bounded && !fresh.empty()) {
      // What stays on the screen first, what leaves it last: each control of it is met once.
      int lowest = 2;
      for (const Candidate& c : fresh) lowest = std::min(lowest, tier(c));
      std::erase_if(fresh, [&](const Candidate& c) { return tier(c) != lowest; });
    }
    const bool takeFresh = !fresh.empty() && (bounded || unit(random_) < 0.6);
    const bool takeOnward = !takeFresh && !onward.empty() && (bounded || unit(random_) < 0.5);
    const std::vector<Candidate>& pool = takeFresh ? fresh : takeOnward ? onward : all;
    if (pool.empty()) {
      if (canBack) return back(s);
      return;
    }
    // Same keys in a stable order, so a seed picks the same control of a screen that looks the same.
    std::vector<QString> keys;
    for (const Candidate& c : pool) keys.push_back(QString(actName(c.act)) + '|' + c.key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    const QString chosen = keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(random_)];
    std::vector<const Candidate*> same;
    for (const Candidate& c : pool) {
      if (QString(actName(c.act)) + '|' + c.key == chosen) same.push_back(&c);
    }
    const std::size_t pick = std::uniform_int_distribution<std::size_t>(0, same.size() - 1)(random_);
    const Candidate& c = *same[pick];
    ledFrom_ = s.key + '|' + actName(c.act) + '|' + c.key;
    if (tried_.insert(ledFrom_).second) quiet_ = 0;
    perform(s, c, int(pick), -1);
  }

  static int tier(const Candidate& c) {
    if (c.act == Act::type || c.act == Act::scroll || c.act == Act::hold) return 0;
    if (c.act != Act::click || !c.widget) return 1;
    const QString words = c.widget->objectName() + ' ' + buttonText(c.widget);
    if (c.widget->objectName() == AppBar::kBackName || words.contains("close", Qt::CaseInsensitive) ||
        words.contains("cancel", Qt::CaseInsensitive)) {
      return 2;
    }
    for (const QString& w : cancelWords()) {
      if (buttonText(c.widget).contains(w)) return 2;
    }
    return 1;
  }

  void noteReached() {
    QWidget* window = plannerWindow();
    if (!window) return;
    if (Navigator* nav = Navigator::inWindow(window); nav && nav->depth() > 0) {
      if (const NavPage* p = AppNavigatorObserver::resolveNavPage(nav->top())) reached_.insert(std::string(p->id));
    }
  }

  // One step: logged before it is taken, so a crash leaves it as the log's last line.
  void perform(const Surface& s, const Candidate& c, int pick, int inputIndex) {
    ++steps_;
    QString arg;
    Input input = Input::chinese;
    bool enter = false;
    if (c.act == Act::type) {
      const QString fieldKey = s.key + '|' + c.key;
      const int n = inputIndex >= 0 ? inputIndex : nextInput_[fieldKey]++;
      input = Input(n % int(Input::count));
      enter = inputIndex >= 0 ? replayEnter_ : std::uniform_int_distribution<int>(0, 1)(random_) == 1;
      arg = QString::number(n) + (enter ? "+enter" : "");
    }
    if (c.act == Act::row && c.widget) {
      auto* view = static_cast<QAbstractItemView*>(c.widget.data());
      const int rows = view->model()->rowCount();
      const int row = inputIndex >= 0 ? inputIndex : std::uniform_int_distribution<int>(0, rows - 1)(random_);
      arg = QString::number(row);
    }
    lastHold_ = c.act == Act::hold;
    const QString what = c.act == Act::type ? QString::fromLatin1(inputName(input)) : arg;
    lastStep_ = QStringLiteral("%1 %2 %3 on %4").arg(actName(c.act), c.key, what, s.key);
    write(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
              .arg(steps_)
              .arg(s.key, actName(c.act), c.key)
              .arg(pick)
              .arg(arg)
              .arg(clock_.elapsed()));
    if (((c.act == Act::click || c.act == Act::taps) && c.widget && destructive(c.widget)) ||
        (c.act == Act::menu && c.action && destructive(c.action))) {
      cancelling_ = true;
      cancelFrom_ = s.key;
    }
    // Taken on a turn of its own: a control that runs a menu or dialog in a loop of its own
    // returns only once that closes, and the walk goes on inside that loop meanwhile.
    QTimer::singleShot(0, this, [this, c, arg, input, enter] { act(c, arg, input, enter); });
  }

  void act(const Candidate& c, const QString& arg, Input input, bool enter) {
    switch (c.act) {
      case Act::click: {
        QWidget* w = c.widget;
        if (!w) return;
        QPoint at = aim(w);
        // A pick target only frames its control: the press goes to what lies under the pointer.
        if (w->inherits("vostrel::app::PickTarget")) {
          if (QWidget* inner = w->childAt(at)) {
            at = inner->mapFrom(w, at);
            w = inner;
          }
        }
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
        return;
      }
      case Act::taps: {
        // Quick as a finger, each tap on a turn of its own so what one opens is there for the next.
        settle_.start();
        for (int i = 0; i < 5; ++i) {
          QTimer::singleShot(i * kTapGapMs, this, [w = c.widget] {
            if (w && usable(w)) QTest::mouseClick(w, Qt::LeftButton, {}, aim(w));
          });
        }
        return;
      }
      case Act::hold: {
        // The press lands on what lies under the middle of the control, as the mouse's would.
        QPointer<QWidget> w = c.widget;
        if (!w) return;
        QPoint at = aim(w);
        if (QWidget* inner = w->childAt(at)) {
          at = inner->mapFrom(w, at);
          w = inner;
        }
        QTest::mouseMove(w, at);
        QTest::mousePress(w, Qt::LeftButton, {}, at);
        settle_.start();
        QTimer::singleShot(kHoldMs, this, [w, at] {
          if (w) QTest::mouseRelease(w, Qt::LeftButton, {}, at);
        });
        return;
      }
      case Act::menu: {
        auto* menu = qobject_cast<QMenu*>(c.widget.data());
        if (!menu || !c.action) return;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(c.action).center());
        return;
      }
      case Act::tray: {
        QMenu* menu = trayMenu();
        QWidget* w = c.widget;
        if (!menu || !w) return;
        menu->popup(w->mapToGlobal(w->rect().center()));
        return;
      }
      case Act::type:
        type(c.widget, input, enter);
        settle_.start();
        return;
      case Act::row: {
        auto* view = qobject_cast<QAbstractItemView*>(c.widget.data());
        if (!view || !view->model()) return;
        const int row = std::min(arg.toInt(), view->model()->rowCount() - 1);
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        view->scrollTo(index);
        const QRect r = view->visualRect(index);
        if (r.isValid()) QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        return;
      }
      case Act::scroll: {
        auto* area = qobject_cast<QAbstractScrollArea*>(c.widget.data());
        if (area) area->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        return;
      }
      case Act::back: return;
    }
  }

  void type(QPointer<QWidget> field, Input input, bool enter) {
    if (!field) return;
    QTest::mouseClick(field, Qt::LeftButton, {}, aim(field));
    if (!field || !field->hasFocus()) return;
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    if (!field) return;
    int limit = 500;
    if (auto* line = qobject_cast<QLineEdit*>(field.data()); line && line->maxLength() < 32767)
      limit = line->maxLength();
    auto commit = [&field](const QString& text) {
      QInputMethodEvent event;
      event.setCommitString(text);
      QCoreApplication::sendEvent(field, &event);
    };
    auto paste = [&field](const QString& text) {
      QGuiApplication::clipboard()->setText(text);
      QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    };
    switch (input) {
      case Input::chinese:
        // One character at a time, as an input method hands each over.
        for (QChar ch : QStringLiteral("整理下周的评审会议纪要")) {
          if (!field) return;
          commit(QString(ch));
        }
        break;
      case Input::atLimit: paste(QString(limit, QChar(0x5B57))); break;
      case Input::pastLimit: paste(QString(limit + 17, QChar(0x5B57))); break;
      case Input::emoji: commit(QStringLiteral("🚀🎉👨‍👩‍👧‍👦✍️ 表情")); break;
      case Input::markdown: paste(kMermaid); break;
      case Input::number: QTest::keyClicks(field, "#12"); break;
      case Input::query: commit(QStringLiteral("TAG:工作 AND NOT 家")); break;
      case Input::paste: paste(fiftyKilobytes()); break;
      case Input::count: break;
    }
    if (enter && field) QTest::keyClick(field, Qt::Key_Return);
  }

  // Leaves the surface as a user would: Esc, then the back control or the dialog's way out,
  // then the surface's own close.
  void back(const Surface& s) {
    ++steps_;
    const int attempt = leaving_ == s.key && leavingIdentity_ == s.identity ? leaveTries_ : 0;
    leaving_ = s.key;
    leavingIdentity_ = s.identity;
    lastStep_ = "back from " + s.key;
    write(QStringLiteral("%1\t%2\tback\t\t%3\t\t%4").arg(steps_).arg(s.key).arg(attempt).arg(clock_.elapsed()));
    QTimer::singleShot(0, this, [this, s, attempt] { leave(s, attempt); });
  }

  void leave(const Surface& s, int attempt) {
    QWidget* root = s.root;
    if (!root) return;
    // Put away as a minimise would: without a tray, closing it ends the program.
    if (s.kind == SurfaceKind::window) {
      root->hide();
      return;
    }
    if (attempt == 1 || attempt == 2) {
      if (QWidget* way = wayOut(s)) {
        QTest::mouseClick(way, Qt::LeftButton, {}, aim(way));
        return;
      }
    }
    if (attempt >= 2) {
      if (auto* sheet = qobject_cast<Sheet*>(root); sheet && sheet->tryDismiss()) return;
    }
    QWidget* target = root->focusWidget() ? root->focusWidget() : root;
    if (s.kind == SurfaceKind::page) target = root->window();
    QTest::keyClick(target, Qt::Key_Escape);
  }

  QWidget* wayOut(const Surface& s) const {
    if (s.kind == SurfaceKind::page) return shown(AppBar::kBackName);
    QWidget* found = nullptr;
    for (QAbstractButton* b : s.root->findChildren<QAbstractButton*>()) {
      if (!usable(b)) continue;
      if (b->objectName() == "cancel") return b;
      if (b->objectName() == AppBar::kBackName) found = b;
      for (const QString& w : cancelWords()) {
        if (!found && b->text().contains(w)) found = b;
      }
    }
    return found;
  }

  // The last resort after a screen could not be left, so the walk can go on.
  void force(const Surface& s) {
    if (auto* dialog = qobject_cast<QDialog*>(s.root.data())) {
      dialog->reject();
    } else if (auto* sheet = qobject_cast<Sheet*>(s.root.data())) {
      sheet->close();
    } else if (s.kind == SurfaceKind::window) {
      s.root->hide();
    } else if (s.kind == SurfaceKind::popup) {
      s.root->close();
    } else if (Navigator* nav = Navigator::inWindow(s.root)) {
      nav->pop();
    }
  }

  struct ReplayStep {
    QString surface;
    Act act = Act::back;
    QString key;
    int pick = 0;
    int input = -1;
    bool enter = false;
  };

  void loadReplay(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
      crawlSay("cannot read the replay " + path);
      return;
    }
    while (!f.atEnd()) {
      const QString line = QString::fromUtf8(f.readLine()).chopped(1);
      if (line.isEmpty() || line.startsWith('#')) continue;
      const QStringList parts = line.split('\t');
      if (parts.size() < 6) continue;
      ReplayStep r;
      r.surface = parts[1];
      r.act = actNamed(parts[2]).value_or(Act::back);
      r.key = parts[3];
      r.pick = parts[4].toInt();
      QString arg = parts[5];
      r.enter = arg.endsWith("+enter");
      if (r.enter) arg.chop(6);
      r.input = arg.isEmpty() ? -1 : arg.toInt();
      replay_.push_back(r);
    }
  }

  void replayStep(const Surface& s, const std::vector<Candidate>& all) {
    const ReplayStep& r = replay_[replayAt_];
    if (!replayClock_.isValid()) replayClock_.start();
    const bool late = replayClock_.elapsed() > (directed_ ? kDirectedWaitMs : kReplayWaitMs);
    // A directed step may name its screen by a prefix ending in '*': the page's title alone.
    const bool here =
        s.key == r.surface || (directed_ && r.surface.endsWith('*') && s.key.startsWith(r.surface.chopped(1)));
    if (r.act == Act::back) {
      if (!here && !late) return;
      ++replayAt_;
      replayClock_.invalidate();
      leaving_.clear();
      // A directed way whose screen did not come is not backed out of another screen.
      if (directed_ && !here) {
        crawlSay(QStringLiteral("directed: step %1 (back from %2) not on %3").arg(replayAt_).arg(r.surface, s.key));
        return;
      }
      return back(s);
    }
    std::vector<const Candidate*> same;
    if (here) {
      // And a control by a prefix: the rows of one list whose ids are not uuids.
      const bool prefix = directed_ && r.key.endsWith('*');
      for (const Candidate& c : all) {
        if (c.act == r.act && (c.key == r.key || (prefix && c.key.startsWith(r.key.chopped(1))))) same.push_back(&c);
      }
    }
    if (same.empty() && !late) return;
    ++replayAt_;
    replayClock_.invalidate();
    if (same.empty()) {
      crawlSay(QStringLiteral("%1: step %2 (%3 %4 on %5) not found on %6")
                   .arg(directed_ ? QStringLiteral("directed") : QStringLiteral("replay"))
                   .arg(replayAt_)
                   .arg(actName(r.act), r.key, r.surface, s.key));
      return;
    }
    replayEnter_ = r.enter;
    if (directed_) tried_.insert(s.key + '|' + actName(r.act) + '|' + r.key);
    const int pick = r.pick % int(same.size());
    perform(s, *same[pick], pick, r.input);
  }

  void finish() {
    if (phase_ == Phase::finished) return;
    phase_ = Phase::finished;
    step_.stop();
    beat_.stop();
    QStringList missing;
    int reached = 0;
    QStringList unopened;
    for (const NavPage* p : NavPages::kAll) {
      const QString title = QString::fromUtf8(p->title.data(), int(p->title.size()));
      const auto none =
          std::find_if(std::begin(kUnopened), std::end(kUnopened), [p](const Unopened& u) { return u.page == p; });
      if (reached_.contains(std::string(p->id))) {
        ++reached;
      } else if (none != std::end(kUnopened)) {
        unopened << title + " (" + QString::fromLatin1(none->why) + ")";
      } else {
        missing << title;
      }
    }
    const int total = int(std::size(NavPages::kAll));
    crawlSay(QStringLiteral("screens reached %1/%2 (%1 of the %3 a control opens), surfaces %4, controls tried %5")
                 .arg(reached)
                 .arg(total)
                 .arg(total - int(unopened.size()))
                 .arg(surfaces_.size())
                 .arg(tried_.size()));
    if (!missing.isEmpty()) crawlSay("not reached: " + missing.join("、"));
    if (!unopened.isEmpty()) crawlSay("no opener: " + unopened.join("、"));
    write(QStringLiteral("# screens reached %1/%2; not reached: %3").arg(reached).arg(total).arg(missing.join("、")));
    crawlSay(QStringLiteral("done steps=%1 seconds=%2 findings=%3")
                 .arg(steps_)
                 .arg(clock_.elapsed() / 1000)
                 .arg(findings_.size()));
  }

  std::uint64_t seed_ = 1;
  std::mt19937_64 random_;
  int seconds_ = 0;
  qint64 stallMs_ = 2000;
  QString signIn_;
  QString codeFile_;
  int signInStage_ = 0;
  std::unique_ptr<QFile> log_;
  Phase phase_ = Phase::starting;
  QTimer step_;
  QTimer beat_;
  QElapsedTimer beatClock_;
  qint64 beatCpuMs_ = 0;
  qint64 beatFaults_ = 0;
  QElapsedTimer clock_;
  QElapsedTimer windowSeen_;
  QElapsedTimer settle_;
  QPointer<QWidget> busy_;
  QElapsedTimer busyClock_;
  bool lastHold_ = false;
  int steps_ = 0;
  int quiet_ = 0;
  QString lastStep_ = "start";
  QString lastSurface_;
  int onSurface_ = 0;
  QString leaving_;
  QPointer<QWidget> leavingIdentity_;
  int leaveTries_ = 0;
  bool cancelling_ = false;
  QString cancelFrom_;
  QString currentPage_;
  QString currentTab_;
  std::set<QString> surfaces_;
  std::set<QString> tried_;
  // Which screen each tried control led to, and the screens with nothing left to try.
  std::map<QString, QString> led_;
  QString ledFrom_;
  std::set<QString> exhausted_;
  std::map<QString, int> nextInput_;
  std::set<std::string> reached_;
  std::vector<Finding> findings_;
  std::vector<ReplayStep> replay_;
  std::size_t replayAt_ = 0;
  QElapsedTimer replayClock_;
  bool replayEnter_ = false;
  bool directed_ = false;
};

}  // namespace

void startCrawl() {
  // The crawl lives as long as the application.
  auto* crawl = new Crawl();
  crawl->setParent(QCoreApplication::instance());
}

}  // namespace vostrel::app::selftest
