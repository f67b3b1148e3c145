/*
 * Wraps another setting store so that values under three fixed keys are sealed on the way in and
 * opened on the way out. The key name goes to Seal and Open along with the value.
 */
#include "core/repository/sqlite/db/sealed_settings.h"

#include "core/base/gofmt.h"
#include "core/tclog/tclog.h"

namespace vostrel::sqlite {

bool IsSecretSetting(std::string_view key) {
  return key == "account_session" || key == "app_secret_local" || key == "ai.api_key";
}

base::Result<domain::Setting> SealedSettingStore::GetByKey(const base::Ctx& ctx, std::string_view key) {
  auto row = inner_->GetByKey(ctx, key);
  if (!row || !IsSecretSetting(key)) return row;
  auto opened = box_->Open(key, row->Value);
  if (!opened) return base::Fail(base::Errorf("open sealed setting %s: %w", key, opened.error()));
  row->Value = std::move(opened->value);
  return row;
}

base::Status SealedSettingStore::SetValue(const base::Ctx& ctx, std::string_view key, std::string_view value) {
  if (!IsSecretSetting(key)) return inner_->SetValue(ctx, key, value);
  auto sealed = box_->Seal(key, value);
  // When sealing fails nothing is written, so the plain text never reaches the inner store.
  if (!sealed) return base::Fail(base::Errorf("seal setting %s: %w", key, sealed.error()));
  return inner_->SetValue(ctx, key, *sealed);
}

base::Result<std::vector<domain::Setting>> SealedSettingStore::GetAll(const base::Ctx& ctx) {
  auto rows = inner_->GetAll(ctx);
  if (!rows) return rows;
  for (auto& row : *rows) {
    if (!IsSecretSetting(row.Key)) continue;
    auto opened = box_->Open(row.Key, row.Value);
    // One row that fails to open must not hide the other settings, so the loop goes on, whereas
    // GetByKey turns the same failure into an error.
    if (!opened) {
      tclog::WithContext(ctx).Warn("sealed setting does not open", "key", row.Key, "error", opened.error());
      continue;
    }
    row.Value = std::move(opened->value);
  }
  return rows;
}

}  // namespace vostrel::sqlite
