/*
 * Keeps secrets in the system keychain through one asynchronous, self-deleting job per call, and
 * falls back to a map in memory. The first failure that unreachable() accepts sets memoryOnly_,
 * which is not cleared again, so later calls skip the keychain. In that mode done runs before the
 * call returns; otherwise it runs from the job's finished signal, and callers have to cope with
 * both.
 */
#include "runner/credential_store.h"

#include <qt6keychain/keychain.h>

namespace vostrel::runner {

KeychainCredentialStore::KeychainCredentialStore(QString service) : service_(std::move(service)) {}

// OtherError, the library's catch-all, counts as well, so an unclassified failure also switches to
// memory. Denied access does not: it reaches the caller as an error.
bool KeychainCredentialStore::unreachable(int error) const {
  return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented ||
         error == QKeychain::OtherError;
}

void KeychainCredentialStore::read(const QString& key, ReadDone done) {
  if (memoryOnly_) {
    auto it = memory_.constFind(key);
    done(it == memory_.constEnd() ? std::nullopt : std::optional<QString>(*it), std::nullopt);
    return;
  }
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(key);
  // The handler uses this, so the store has to outlive a job that is still running.
  QObject::connect(job, &QKeychain::Job::finished, job, [this, job, key, done](QKeychain::Job*) {
    const int error = job->error();
    if (error == QKeychain::NoError) return done(job->textData(), std::nullopt);
    // A missing entry is not an error: both values stay empty.
    if (error == QKeychain::EntryNotFound) return done(std::nullopt, std::nullopt);
    if (unreachable(error)) {
      memoryOnly_ = true;
      auto it = memory_.constFind(key);
      return done(it == memory_.constEnd() ? std::nullopt : std::optional<QString>(*it), std::nullopt);
    }
    done(std::nullopt, job->errorString());
  });
  job->start();
}

void KeychainCredentialStore::write(const QString& key, const QString& secret, WriteDone done) {
  if (memoryOnly_) {
    memory_.insert(key, secret);
    done(std::nullopt);
    return;
  }
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(key);
  job->setTextData(secret);
  QObject::connect(job, &QKeychain::Job::finished, job, [this, job, key, secret, done](QKeychain::Job*) {
    const int error = job->error();
    if (error == QKeychain::NoError) return done(std::nullopt);
    if (unreachable(error)) {
      memoryOnly_ = true;
      // The secret that just failed to reach the keychain is kept here, so the write still counts
      // as done.
      memory_.insert(key, secret);
      return done(std::nullopt);
    }
    done(job->errorString());
  });
  job->start();
}

void KeychainCredentialStore::remove(const QString& key, WriteDone done) {
  // Erased in either mode, so the switch to memory below has nothing left to remove.
  memory_.remove(key);
  if (memoryOnly_) {
    done(std::nullopt);
    return;
  }
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(key);
  QObject::connect(job, &QKeychain::Job::finished, job, [this, job, done](QKeychain::Job*) {
    const int error = job->error();
    // Removing an absent entry counts as success.
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) return done(std::nullopt);
    if (unreachable(error)) {
      memoryOnly_ = true;
      return done(std::nullopt);
    }
    done(job->errorString());
  });
  job->start();
}

}  // namespace vostrel::runner
