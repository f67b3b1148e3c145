/*
 * Writes and reads the common record head under four fixed keys.
 */
#include "core/model/base.h"

namespace vostrel::model {

// Put appends without looking for an existing key, so call this once per object.
void WriteBaseModel(OJson& j, const BaseModel& b) {
  Put(j, "id", b.ID);
  Put(j, "uuid", b.UUID);
  Put(j, "created_at", b.CreatedAt);
  Put(j, "updated_at", b.UpdatedAt);
}

void ReadBaseModel(const Json& j, BaseModel& b) {
  Get(j, "id", b.ID);
  Get(j, "uuid", b.UUID);
  Get(j, "created_at", b.CreatedAt);
  Get(j, "updated_at", b.UpdatedAt);
}

}  // namespace vostrel::model
