/*
 * Takes an editor's text through a chain of asynchronous steps: a memory reading, the core's
 * polish call, the preview sheet, then a second memory reading before the picked text is loaded.
 * One shared run object is captured by each step and keeps the copied inputs, trace context and
 * promise alive between them. The widgets may be destroyed while a step is pending, so they are
 * checked again before use. Failures are logged or shown, and the returned future still resolves
 * with success.
 */
#include "app/services/ai_polish.h"

#include <QPointer>

#include <memory>

#include "app/core_bridge/app_logger.h"
#include "app/core_bridge/assistant_facade.h"
#include "app/widgets/app_snackbar.h"

namespace vostrel::app {

// The calls keep a plain pointer to the core, so the core must outlive this struct and its copies,
// including the one held by a pending run.
AiPolishCalls AiPolishCalls::of(CoreService& core) {
  CoreService* c = &core;
  return AiPolishCalls{
      [c](const TraceContext& ctx, const std::string& text) { return AssistantFacade(*c).polishDescription(ctx, text); },
      [c] { return SystemFacade(*c).memStats(); },
      [c](const std::string& op, const std::string& context) { c->writeBreadcrumb(op, context); },
  };
}

namespace {
// The figures are for the breadcrumb only: a failed read gives zeros.
Future<MemStats> memStatsOrZeros(const AiPolishCalls& calls) {
  // Because of this recovery, the callbacks below dereference the result without testing it.
  return calls.memStats().recover([](const CoreError&) { return MemStats{}; });
}

// The QPointer members turn null when their object is destroyed, which is how a late callback
// learns that the editor has closed. ctx must stay declared before log, whose initialiser reads
// its request id.
struct PolishRun {
  QPointer<QWidget> view;
  QPointer<MentionEditingController> controller;
  std::string prefix;
  EditorRefresh refresh;
  QPointer<StatusIslandController> status;
  QString fieldName;
  AiPolishCalls calls;
  AiPolishSheet sheet;
  TraceContext ctx = TraceContext::create();
  BoundLogger log{ctx.requestId()};
  Promise<Unit> done;
};

void applyResult(const std::shared_ptr<PolishRun>& run, const QString& applied) {
  run->log.info(run->prefix + " AI polish result applied to controller");
  memStatsOrZeros(run->calls).then([run, applied](const Result<MemStats>& mem) {
    // The memory reading is one more wait, so a view that was there when the sheet closed may be
    // gone by now.
    if (!run->view || !run->controller) return run->done.resolve(Unit{});
    run->calls.breadcrumb("ai_polish_done", "resultLen=" + std::to_string(applied.size()) +
                                                " heap=" + std::to_string(mem->heapMb) + "MB");
    try {
      // Captures by reference, so refresh has to run it before returning and must not keep it.
      auto load = [&] { run->controller->loadStorage(applied); };
      if (run->refresh) {
        run->refresh(load);
      } else {
        load();
      }
    } catch (const std::exception& e) {
      run->log.error(run->prefix + " AI polish merge FAILED error=" + e.what() + " stack=null");
      showErrorSnackBar(run->view, run->fieldName + " 润色结果应用失败，请手动粘贴");
    }
    run->done.resolve(Unit{});
  });
}
}  // namespace

Future<Unit> runAiPolish(QWidget* view, MentionEditingController& controller, const std::string& logPrefix,
                         const EditorRefresh& refresh, StatusIslandController& status, const QString& fieldName,
                         const AiPolishCalls& calls, const AiPolishSheet& sheet) {
  const QString text = controller.toStorageText().trimmed();
  if (text.isEmpty() || status.state() == StatusIslandState::running) return Future<Unit>::done(ok());
  auto run = std::make_shared<PolishRun>(
      PolishRun{view, &controller, logPrefix, refresh, &status, fieldName, calls, sheet});
  // The running mark is what keeps a second press out, so it goes up before any await.
  status.startForwardTimer();
  const std::string length = std::to_string(text.size());
  memStatsOrZeros(calls).then([run, text, length](const Result<MemStats>& mem) {
    run->log.info(run->prefix + " AI polish start textLen=" + length);
    run->calls.breadcrumb("ai_polish_start",
                          "textLen=" + length + " heap=" + std::to_string(mem->heapMb) + "MB");
    run->calls.polish(run->ctx, text.toStdString()).then([run](const Result<std::string>& polished) {
      if (!polished) {
        const std::string error = polished.error().text();
        run->log.error(run->prefix + " AI polish FAILED error=" + error + " stack=null");
        if (run->status) run->status->fail();
        if (run->view) showErrorSnackBar(run->view, run->fieldName + " 润色失败: " + QString::fromStdString(error));
        return run->done.resolve(Unit{});
      }
      const QString result = QString::fromStdString(*polished);
      run->log.info(run->prefix + " AI polish done resultLen=" + std::to_string(result.size()));
      // Comes before the view check, so a polish that succeeds after the editor has closed still
      // ends the status.
      if (run->status) run->status->complete();
      if (!run->view) return run->done.resolve(Unit{});
      run->sheet(run->view, result).then([run](const Result<std::optional<QString>>& picked) {
        // A failed sheet, a dismissed one and a closed view all end here with the editor's text
        // unchanged.
        if (!picked || !*picked || !run->view) return run->done.resolve(Unit{});
        applyResult(run, **picked);
      });
    });
  });
  return run->done.future();
}

}  // namespace vostrel::app
