// The command-line tool's configuration file (~/.config/vostrel-cli.json5):
// which database it works on, which cloud environment it talks to and as
// whom. Read as JSON5, always written as plain JSON. The APP key in `auth` is
// a credential: log a Config or an AuthBlock only through LogValue.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vostrel::cliconfig {

inline constexpr std::string_view kModeMock = "mock";
inline constexpr std::string_view kModeAppKey = "appkey";
inline constexpr std::string_view kEnvAlpha = "alpha";
inline constexpr std::string_view kEnvProd = "prod";

// Every APP key the desktop application issues begins with this.
inline constexpr std::string_view kAppKeyPrefix = "vsk_";
// The uid is the server's partition key: at most this many characters.
inline constexpr size_t kMaxUIDChars = 21;
// How much of a stored key a status may show.
inline constexpr size_t kKeyPrefixBytes = 12;

// The cloud client's refusal of an environment name.
inline constexpr base::ErrorKind ErrUnknownFlavor{"未识别的运行环境"};

inline constexpr std::string_view kNoPathMessage = "无法确定配置文件路径（取不到用户主目录）";

struct AuthBlock {
  std::string Mode;  // "", "mock" or "appkey"
  std::string UID;
  std::string Key;  // the APP key: a secret
};

class Config {
 public:
  std::string DBPath;
  std::string Env;
  AuthBlock Auth;

  // The file this configuration was read from or will be written to; it is
  // never written into the file.
  [[nodiscard]] const std::string& SourcePath() const { return sourcePath_; }
  void SetSourcePath(std::string path) { sourcePath_ = std::move(path); }

  // Nothing, or the first rule the configuration breaks (messages name SourcePath).
  [[nodiscard]] base::Status Validate() const;

 private:
  std::string sourcePath_;
};

// Reads a configuration from JSON5 text. Unknown keys are ignored; a missing
// key or null leaves the field empty; a value of another type than text
// fails. The error is the parser's (no file context added). Does not validate.
[[nodiscard]] base::Result<Config> ParseConfig(std::string_view text, std::string sourcePath);

// The file's bytes: keys db_path, env, auth (mode, uid, key), two-space
// indent, a final line feed; "key" only when not empty.
[[nodiscard]] std::string EncodeConfig(const Config& cfg);

// Log forms that never show the key.
[[nodiscard]] std::string LogValue(const AuthBlock& auth);
[[nodiscard]] std::string LogValue(const Config& cfg);

}  // namespace vostrel::cliconfig
