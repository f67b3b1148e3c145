#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/state/state.h"
#include "app/sync/sync_migration.h"

class QLabel;
class QListView;
class QPushButton;

// "选择编号": after a restore, the tasks whose display number differs from the backup's; each
// resolvable one takes the backup's number or keeps its own, the rest can only be accepted.
namespace vostrel::app {

struct RenumberChip {
  std::string key, label;
  bool selected = false, enabled = false;
};

// One row as drawn: a resolvable row has chips, an unresolvable one a note.
struct RenumberRowView {
  std::string key, title, detail;
  bool resolvable = false;
  RenumberChip backup, current;
  std::optional<std::string> blocker;
};

class RenumberSheetState final : public StateNode {
  Q_OBJECT
 public:
  using Resolver = std::function<Future<RenumberResolveResult>(const std::vector<RenumberResolution>&, bool)>;
  using Receipt = std::function<void(const RenumberResolveResult&)>;
  // `close` is called once, with the final answer or none.
  RenumberSheetState(std::vector<RenumberMismatch> rows, Resolver resolve, Receipt receipt,
                     std::function<void(std::optional<RenumberResolveResult>)> close, QObject* parent = nullptr);

  const std::vector<RenumberMismatch>& rows() const { return rows_; }
  std::string choiceOf(const std::string& uuid) const;
  bool submitting() const { return submitting_; }
  const std::optional<std::string>& sheetError() const { return sheetError_; }
  bool closed() const { return closed_; }
  std::uint64_t rowsRevision() const { return rowsRevision_; }

  std::int64_t resolvableCount() const;
  std::int64_t unresolvableCount() const;
  std::int64_t countOf(std::string_view choice) const;
  std::int64_t backupCapable() const;
  RenumberRowView rowView(size_t i) const;

  void choose(const std::string& uuid, const std::string& choice);
  void setAll(const std::string& choice);
  void submit(bool acceptUnresolvable);
  // The back action: refused while a request runs.
  bool requestClose();

 private:
  void adoptRows(const std::vector<RenumberMismatch>& rows);
  void finish(std::optional<RenumberResolveResult> r);

  std::vector<RenumberMismatch> rows_;
  std::map<std::string, std::string> choice_;
  Resolver resolve_;
  Receipt receipt_;
  std::function<void(std::optional<RenumberResolveResult>)> close_;
  bool submitting_ = false;
  bool closed_ = false;
  std::uint64_t rowsRevision_ = 0;
  std::optional<std::string> sheetError_;
};

// "#7", or "无编号".
std::string renumberNumber(const std::optional<std::int64_t>& n);
std::string renumberReasonText(const std::string& reason);

// The rows for the list view: one item per mismatch, drawn by RenumberRowDelegate.
class RenumberRowModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit RenumberRowModel(RenumberSheetState& state, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  RenumberSheetState& state() const { return state_; }
  void reset();

 private:
  RenumberSheetState& state_;
};

// Paints a row with its chips and takes the clicks on them.
class RenumberRowDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit RenumberRowDelegate(RenumberSheetState& state, QObject* parent = nullptr);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  // Where the two chips of a resolvable row sit inside its rectangle.
  static std::pair<QRect, QRect> chipRects(const QRect& row, const RenumberRowView& v);

 private:
  RenumberSheetState& state_;
};

class RenumberSheet final : public QWidget {
  Q_OBJECT
 public:
  RenumberSheet(std::vector<RenumberMismatch> rows, RenumberSheetState::Resolver resolve,
                RenumberSheetState::Receipt receipt, std::function<void(std::optional<RenumberResolveResult>)> close,
                QWidget* parent = nullptr);
  RenumberSheetState& state() { return *state_; }
  QListView* list() const { return list_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void redraw();
  RenumberSheetState* state_ = nullptr;
  RenumberRowModel* model_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* busy_ = nullptr;
  QLabel* acceptNote_ = nullptr;
  QPushButton* allBackup_ = nullptr;
  QPushButton* allCurrent_ = nullptr;
  QPushButton* submit_ = nullptr;
  QPushButton* accept_ = nullptr;
  std::uint64_t shownRevision_ = 0;
};

// Shows the sheet at most 0.7 of the window high; taps outside never close it. Settles once it closed.
Future<Unit> openRenumberSheet(QWidget* window, std::vector<RenumberMismatch> rows,
                               RenumberSheetState::Resolver resolve, RenumberSheetState::Receipt receipt);

}  // namespace vostrel::app
