#pragma once

#include <QHash>
#include <QString>

#include "app/channel/plugins.h"

namespace vostrel::runner {

// Over QtKeychain (Secret Service or KWallet). Without a reachable store the secrets live in
// memory for the run, never in a file: QtKeychain's plain-text fallback stays off.
class KeychainCredentialStore final : public engine::CredentialStorePlugin {
 public:
  explicit KeychainCredentialStore(QString service = QStringLiteral("Vostrel"));
  void read(const QString& key, ReadDone done) override;
  void write(const QString& key, const QString& secret, WriteDone done) override;
  void remove(const QString& key, WriteDone done) override;
  bool persistent() const override { return !memoryOnly_; }

 private:
  // True for the failures that mean no store is there at all.
  bool unreachable(int error) const;

  QString service_;
  bool memoryOnly_ = false;
  QHash<QString, QString> memory_;
};

}  // namespace vostrel::runner
