/*
 * Declares the archive page of one task as two halves: a QObject that loads the context, runs
 * archive or unarchive and remembers the outcome, and a widget that draws it. The state gives its
 * whole look as an ArchiveView value and signals changed(), so texts and switches can be checked
 * without a widget.
 */
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/models/task_results.h"
#include "app/support/future.h"
#include "app/widgets/sections/section_notice.h"

class QVBoxLayout;

// "归档": archives or unarchives a task with its subtree, and shows what blocks an unarchive.
namespace vostrel::app {

class CoreService;

// The core calls as plain functions, so the state depends on these and not on CoreService; of()
// fills them from a real core.
struct ArchiveApi {
  std::function<Future<TaskArchiveContext>(const std::string& uuid)> context;
  std::function<Future<TaskArchiveResult>(const std::string& uuid)> archive;
  std::function<Future<TaskArchiveResult>(const std::string& uuid)> unarchive;
  static ArchiveApi of(CoreService& core);
};

enum class ArchiveOp { none, archive, unarchive };

// Every text and switch of the screen at one moment.
struct ArchiveView {
  bool spinner = false;
  std::optional<QString> loadError;  // "加载失败：…"
  bool progress = false;
  std::optional<QString> scope;
  QString archiveLabel;
  bool archiveEnabled = false;
  QString unarchiveLabel;
  bool unarchiveEnabled = false;
  std::optional<QString> done;
  bool blocked = false;
  struct ChainRow {
    QString number;
    QString title;
    QString subtitle;
    bool highlighted = false;
  };
  // Rows of the chain, each with ready-made texts and its own highlight switch.
  std::vector<ChainRow> chain;
};

class TaskArchiveState final : public QObject {
  Q_OBJECT
 public:
  TaskArchiveState(std::string taskUuid, ArchiveApi api, QObject* parent = nullptr);
  NoticeSink notice;

  Future<Unit> load();
  Future<Unit> run(bool archive);
  // Sets the flag and nothing more: a call already under way isn't cancelled here.
  void close() { closed_ = true; }

  ArchiveView view() const;
  // Can be empty, so test the optional before reading it.
  const std::optional<TaskArchiveContext>& context() const { return context_; }
  bool running() const { return running_; }

 signals:
  void changed();

 private:
  std::string uuid_;
  ArchiveApi api_;
  std::optional<TaskArchiveContext> context_;
  std::optional<std::string> loadError_;
  bool running_ = false;
  ArchiveOp failed_ = ArchiveOp::none;
  ArchiveOp done_ = ArchiveOp::none;
  std::int64_t durationMs_ = 0;
  bool closed_ = false;
  int loadSeq_ = 0;
};

class TaskArchiveScreen final : public QWidget {
  Q_OBJECT
 public:
  TaskArchiveScreen(std::string taskUuid, ArchiveApi api, QWidget* parent = nullptr);
  ~TaskArchiveScreen() override;
  TaskArchiveState& state() { return *state_; }

 private:
  void redraw();

  TaskArchiveState* state_;
  QVBoxLayout* body_;
};

}  // namespace vostrel::app
