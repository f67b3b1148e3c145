// Redaction of the database copies a diagnostic package carries. Values that
// are credentials are overwritten with "<redacted>" and the copy is rewritten
// so that no earlier bytes of them survive in free pages or the log; a
// schema holding a column whose name looks like a credential that nobody has
// classified (redacted or known safe) refuses the package. Only ever called
// on copies, never on the live databases.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/repository/sqlite/db/db.h"

namespace vostrel::sqlite {

inline constexpr std::string_view kRedactedValue = "<redacted>";

struct ColumnRef {
  std::string_view Table;
  std::string_view Column;
  [[nodiscard]] std::string text() const;  // "table.column"
};

// The column `RedactColumn` of the rows of `Table` whose `MatchColumn` is `MatchValue`.
struct RowRef {
  std::string_view Table;
  std::string_view MatchColumn;
  std::string_view MatchValue;
  std::string_view RedactColumn;
  [[nodiscard]] std::string text() const;  // "table.redact_column"
};

// Columns whose every value is overwritten, columns whose names look like a
// credential but hold none, and the settings rows that hold credentials.
[[nodiscard]] std::span<const ColumnRef> redactColumns();
[[nodiscard]] std::span<const ColumnRef> knownSafeColumns();
[[nodiscard]] std::span<const RowRef> redactRows();

// Whether a column name looks like a credential (key, token, secret,
// password, credential, auth; any case, anywhere in the name).
[[nodiscard]] bool looksLikeCredential(std::string_view name);
// The same for a settings key, which also counts a session as a credential.
[[nodiscard]] bool settingLooksLikeCredential(std::string_view key);

// "table.column" of every column whose name looks like a credential, sorted.
[[nodiscard]] base::Result<std::vector<std::string>> SensitiveColumns(const base::Ctx& ctx, Executor& db);
// No error when the schema may be packed once redacted.
[[nodiscard]] base::Status GuardSensitiveColumns(const base::Ctx& ctx, Executor& db);
// Guards a copy of the device-local database (nothing in it is overwritten).
[[nodiscard]] base::Status GuardLocalSensitiveColumnsAt(const base::Ctx& ctx, const std::string& path);
// Guards and redacts a copy of the main database and leaves it as one
// self-contained file, readable by its owner only, without side files.
[[nodiscard]] base::Status RedactSensitiveColumns(const base::Ctx& ctx, const std::string& path);
// Overwrites the credential rows of `redactRows`.
[[nodiscard]] base::Status applyRedactRows(const base::Ctx& ctx, Executor& db);
// Overwrites every other setting whose key looks like a credential, so a new
// secret-bearing setting is never packed in the clear.
[[nodiscard]] base::Status redactCredentialSettings(const base::Ctx& ctx, Executor& db);

namespace detail {
// GuardSensitiveColumns with the two lists given.
[[nodiscard]] base::Status guardSensitiveColumnsWith(const base::Ctx& ctx, Executor& db,
                                                     std::span<const ColumnRef> redact,
                                                     std::span<const ColumnRef> safe);
}  // namespace detail

}  // namespace vostrel::sqlite
