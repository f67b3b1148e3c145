// The coded upgrade steps, in the order the runner calls them once the walk
// of the list ends on a database that still lacks the target schema:
// V18, V14, V17, then V19 to V68.
#include "core/repository/sqlite/db/migrate.h"
#include "core/repository/sqlite/db/migrate_versions.h"

namespace vostrel::sqlite {

const std::vector<CodedStep>& codedMigrationSteps() {
  static const std::vector<CodedStep>& steps = *new std::vector<CodedStep>{
      {18, migrateV18}, {14, migrateV14}, {17, migrateV17}, {19, migrateV19}, {20, migrateV20}, {21, migrateV21},
      {22, migrateV22}, {23, migrateV23}, {24, migrateV24}, {25, migrateV25}, {26, migrateV26}, {27, migrateV27},
      {28, migrateV28}, {29, migrateV29}, {30, migrateV30}, {31, migrateV31}, {32, migrateV32}, {33, migrateV33},
      {34, migrateV34}, {35, migrateV35}, {36, migrateV36}, {37, migrateV37}, {38, migrateV38}, {39, migrateV39},
      {40, migrateV40}, {41, migrateV41}, {42, migrateV42}, {43, migrateV43}, {44, migrateV44}, {45, migrateV45},
      {46, migrateV46}, {47, migrateV47}, {48, migrateV48}, {49, migrateV49}, {50, migrateV50}, {51, migrateV51},
      {52, migrateV52}, {53, migrateV53}, {54, migrateV54}, {55, migrateV55}, {56, migrateV56}, {57, migrateV57},
      {58, migrateV58}, {59, migrateV59}, {60, migrateV60}, {61, migrateV61}, {62, migrateV62}, {63, migrateV63},
      {64, migrateV64}, {65, migrateV65}, {66, migrateV66}, {67, migrateV67}, {68, migrateV68},
  };
  return steps;
}

}  // namespace vostrel::sqlite
