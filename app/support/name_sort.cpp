/*
 * Turns each record into a pair of QStrings and compares those pairs, so a single comparison and a
 * sort over prebuilt keys follow the same order.
 */
#include "app/support/name_sort.h"

#include <QString>

namespace vostrel::app {

NameSortKey nameSortKeyOf(const SortableByName& s) {
  QString name = QString::fromStdString(s.sortName());
  QString primary = s.sortKey().empty() ? name.toLower() : QString::fromStdString(s.sortKey());
  return {std::move(primary), std::move(name)};
}

int compareNameSortKeys(const NameSortKey& a, const NameSortKey& b) {
  // QString compares UTF-16 code units, the order the lists are meant to follow.
  if (int c = QString::compare(a.primary, b.primary, Qt::CaseSensitive); c != 0) return c < 0 ? -1 : 1;
  // "Bob" and "bob" without sort keys tie on "bob"; here "Bob" comes first, as B (66) is below b
  // (98).
  const int c = QString::compare(a.name, b.name, Qt::CaseSensitive);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compareByName(const SortableByName& a, const SortableByName& b) {
  return compareNameSortKeys(nameSortKeyOf(a), nameSortKeyOf(b));
}

}  // namespace vostrel::app
