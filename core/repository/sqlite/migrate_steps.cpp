// The coded upgrade steps, in the order the runner calls them once the walk
// of the list ends on a database that still lacks the target schema:
// V18, V14, V17, then V19 to V68.
#include "core/repository/sqlite/migrate.h"

namespace vostrel::sqlite {

const std::vector<CodedStep>& codedMigrationSteps() {
  static const std::vector<CodedStep> steps = {};
  return steps;
}

}  // namespace vostrel::sqlite
