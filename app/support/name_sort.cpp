#include "app/support/name_sort.h"

#include <QString>

namespace vostrel::app {

int compareByName(const SortableByName& a, const SortableByName& b) {
  auto primary = [](const SortableByName& s) {
    return s.sortKey().empty() ? QString::fromStdString(s.sortName()).toLower() : QString::fromStdString(s.sortKey());
  };
  // QString compares UTF-16 code units, the order the lists are meant to follow.
  if (int c = QString::compare(primary(a), primary(b), Qt::CaseSensitive); c != 0) return c < 0 ? -1 : 1;
  int c = QString::compare(QString::fromStdString(a.sortName()), QString::fromStdString(b.sortName()),
                           Qt::CaseSensitive);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace vostrel::app
