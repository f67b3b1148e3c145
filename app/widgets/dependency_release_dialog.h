#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "app/models/task_results.h"
#include "app/support/future.h"

class QDialog;
class QWidget;

// A task with dependencies cannot become a parent: the core refuses with "DEP_PROMOTE:" in its
// text, and the caller may repeat the request with the dependencies released once the user agrees.
namespace vostrel::app {

enum class DependencyPromotionOutcome { confirmed, cancelled, listFailed };

bool isDependencyPromotionError(const std::string& errorText);
// The text without its "DEP_PROMOTE:" marks.
std::string dependencyPromotionUserMessage(const std::string& errorText);

struct DependencyReleaseTexts {
  QString title;
  QString body;
  QString caption;
  // One "◀──FS──" or "──FS──▶" mark per dependency, in order.
  std::vector<QString> marks;
  QString cancel;
  QString confirm;
};
DependencyReleaseTexts dependencyReleaseTexts(const QString& actionLabel, const std::vector<DependencyItem>& items,
                                              const QString& taskTitle);

// The dialog itself, for the gallery and the flow below; answers 1 for the confirm button.
QDialog* makeDependencyReleaseDialog(QWidget* parent, const QString& actionLabel,
                                     const std::vector<DependencyItem>& items, const QString& taskTitle);
// Dismissing counts as no.
Future<bool> showDependencyReleaseDialog(QWidget* context, const QString& actionLabel,
                                         const std::vector<DependencyItem>& items, const QString& taskTitle);

struct DependencyPromotionSeams {
  std::function<Future<std::vector<DependencyItem>>(const std::string& taskUuid)> listDependencies;
  // Whether the screen that started the flow is still shown.
  std::function<bool()> stillShown;
  std::function<Future<bool>(const QString& actionLabel, const std::vector<DependencyItem>& items,
                             const QString& taskTitle)>
      ask;
};
Future<DependencyPromotionOutcome> handleDependencyPromotion(const DependencyPromotionSeams& seams,
                                                             const QString& actionLabel, const QString& taskTitle,
                                                             const std::string& taskUuid);

}  // namespace vostrel::app
