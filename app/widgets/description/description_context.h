#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/nav/nav_registry.h"
#include "app/services/ai_polish.h"
#include "app/services/description_drafts.h"
#include "app/support/future.h"
#include "app/support/timers.h"
#include "app/widgets/mention/mention_overlay.h"
#include "app/widgets/task_ref.h"

namespace vostrel::engine {
class PreferencesPlugin;
}

namespace vostrel::app {

class CoreService;
class ProviderContainer;

// What the description editors reach outside through: the core's drafts, the suggestions of
// "@" and "#", what a pill opens, the AI polish and the device preferences. The start installs
// one over the real core; tests make their own.
struct DescriptionContext {
  Timers* timers = nullptr;
  TaskDraftService::Calls draftCalls;
  MentionSources mentions;
  // A click on a task pill: the task afresh, then its detail page.
  TaskFetcher getTask;
  // A click on a member pill.
  std::function<void(QWidget* context, const std::string& uuid)> openMember;
  AiPolishCalls polish;
  // The full-screen editor's line-number switch is kept here; none keeps it for the run only.
  engine::PreferencesPlugin* prefs = nullptr;
  // The breadcrumb of the full-screen editor's exit and preview switch.
  std::function<void(const std::string& op, const std::string& context)> breadcrumb;
  std::function<Future<MemStats>()> memStats;
  // Puts text on the clipboard; true when it reads back.
  std::function<bool(const QString&)> copyText;

  // Everything over the real core. The mention lists come from `providers` when given.
  static DescriptionContext of(CoreService& core, Timers& timers, ProviderContainer* providers,
                               engine::PreferencesPlugin* prefs);
};

// The context the start installed; editors made without one use it. Null before the start.
const DescriptionContext* installedDescriptionContext();
void installDescriptionContext(std::shared_ptr<const DescriptionContext> context);
// `given`, else the installed one, else a bare one with timers of its own (nothing reaches out).
const DescriptionContext& descriptionContextOr(const DescriptionContext* given);

// The AI polish review sheet the editors open. The assistant screens put theirs in here; until
// then the plain stand-in below answers.
void setAiPolishSheet(AiPolishSheet sheet);
const AiPolishSheet& aiPolishSheet();
// The stand-in: the polished text in a sheet, "应用" hands it back, "取消" or a dismiss nothing.
Future<std::optional<QString>> aiPolishStandInSheet(QWidget* context, const QString& pending);

// What a member pill opens: the teammate edit screen puts its opener in here; nothing opens
// until then.
using MemberEditor = std::function<Future<Unit>(QWidget* from, const Teammate& mate)>;
void setMemberEditor(MemberEditor editor);
Future<Unit> openMemberEditor(QWidget* from, const Teammate& mate);

// What the full-screen editor is given beside its text, page and mode.
struct FullscreenDescriptionExtras {
  // The caller's record of the last save, shared: a save made here advances the caller's too.
  PersistedBaseline* baseline = nullptr;
  std::optional<std::string> draftKey;
  // Takes the trimmed storage text; true when saved.
  std::function<Future<bool>(const QString& storage)> onSave;
  // The installed one when null.
  const DescriptionContext* context = nullptr;
};

// What the full-screen button of a rich text field opens: the description screens put the
// full-screen editor in here; until then nothing opens and the answer is nothing. It completes
// with the storage text the editor held when left by its exit button, or nothing.
using FullscreenDescriptionOpener = std::function<Future<std::optional<QString>>(
    QWidget* from, const QString& initialText, const NavPage& page, bool readOnly, FullscreenDescriptionExtras extras)>;
void setFullscreenDescriptionOpener(FullscreenDescriptionOpener opener);
Future<std::optional<QString>> openFullscreenDescription(QWidget* from, const QString& initialText,
                                                         const NavPage& page, bool readOnly,
                                                         FullscreenDescriptionExtras extras = {});

// The preference key of the full-screen editor's line numbers.
inline constexpr const char* kFullscreenLineNumbersKey = "fullscreen_show_line_numbers";

}  // namespace vostrel::app
