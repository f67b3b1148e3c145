// The sync engine's road to the cloud client: four small interfaces and the
// one implementation, which turns the engine's token argument into the
// bearer token and stamps pushes and pulls with the client description.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/ctx.h"
#include "core/base/error.h"
#include "core/cloud/calls.h"

namespace vostrel::cloud {

// The caller supplies the token on each call. Pull and push requests come by value because an
// implementation may fill in fields of its own before sending; RenumberFinish only reads its
// request and takes it by reference.
class SyncTransport {
 public:
  // The four interfaces share no base, so each needs its own virtual destructor for an
  // implementation to be destroyed whole through a pointer to that interface.
  virtual ~SyncTransport() = default;
  [[nodiscard]] virtual base::Result<PullResponse> PullTasks(const base::Ctx& ctx, std::string_view token,
                                                             PullRequest req) = 0;
  [[nodiscard]] virtual base::Result<PushResponse> PushTasks(const base::Ctx& ctx, std::string_view token,
                                                             PushRequest req) = 0;
  [[nodiscard]] virtual base::Result<RenumberFinishResponse> RenumberFinish(const base::Ctx& ctx,
                                                                            std::string_view token,
                                                                            const RenumberFinishRequest& req) = 0;
};

class HeadTransport {
 public:
  virtual ~HeadTransport() = default;
  [[nodiscard]] virtual base::Result<HeadResponse> HeadTasks(const base::Ctx& ctx, std::string_view token) = 0;
};

// No token parameter here, unlike the sync and head calls: an implementation has to find its
// credentials itself, which SrvrpcTransport does through its bearer function.
class CleanupTransport {
 public:
  virtual ~CleanupTransport() = default;
  [[nodiscard]] virtual base::Result<PurgeLogsData> PurgeLogs(const base::Ctx& ctx, int64_t days) = 0;
  [[nodiscard]] virtual base::Result<PurgeTombstonesData> PurgeTombstones(const base::Ctx& ctx, int64_t batch) = 0;
};

class PurgeJobTransport {
 public:
  virtual ~PurgeJobTransport() = default;
  [[nodiscard]] virtual base::Result<PurgeTombstonesAsyncData> PurgeTombstonesAsync(const base::Ctx& ctx,
                                                                                    int64_t batch) = 0;
  [[nodiscard]] virtual base::Result<JobStatusData> JobStatus(const base::Ctx& ctx, std::string_view jobUUID) = 0;
};

// Holds two callbacks and no other state. They are asked again on each call that needs them, so a
// changed token or client description takes effect with the next request. There is no lock: if
// several threads share one transport, both callbacks must bear being called at the same time.
class SrvrpcTransport final : public SyncTransport,
                              public HeadTransport,
                              public CleanupTransport,
                              public PurgeJobTransport {
 public:
  // (context, token the engine passes) -> bearer token; absent: the token as given.
  using BearerFn = std::function<base::Result<std::string>(const base::Ctx&, std::string_view)>;
  // A fresh client description; absent: requests carry none.
  using ClientStatusFn = std::function<ClientInfoWire()>;

  // Either function may be empty, which selects the fallback described at its type. Both are kept
  // for the life of the transport, so anything they capture by reference must live at least as
  // long.
  SrvrpcTransport(BearerFn bearerFor, ClientStatusFn clientStatus)
      : bearerFor_(std::move(bearerFor)), clientStatus_(std::move(clientStatus)) {}

  base::Result<PullResponse> PullTasks(const base::Ctx& ctx, std::string_view token, PullRequest req) override;
  base::Result<PushResponse> PushTasks(const base::Ctx& ctx, std::string_view token, PushRequest req) override;
  base::Result<RenumberFinishResponse> RenumberFinish(const base::Ctx& ctx, std::string_view token,
                                                      const RenumberFinishRequest& req) override;
  base::Result<HeadResponse> HeadTasks(const base::Ctx& ctx, std::string_view token) override;
  base::Result<PurgeLogsData> PurgeLogs(const base::Ctx& ctx, int64_t days) override;
  base::Result<PurgeTombstonesData> PurgeTombstones(const base::Ctx& ctx, int64_t batch) override;
  base::Result<PurgeTombstonesAsyncData> PurgeTombstonesAsync(const base::Ctx& ctx, int64_t batch) override;
  base::Result<JobStatusData> JobStatus(const base::Ctx& ctx, std::string_view jobUUID) override;

 private:
  // An error from the bearer function is what the calling method returns, and client() is asked
  // only after bearer() has succeeded.
  [[nodiscard]] base::Result<std::string> bearer(const base::Ctx& ctx, std::string_view token) const;
  [[nodiscard]] std::optional<ClientInfoWire> client() const;

  // Invoking an empty std::function throws std::bad_function_call, so bearer() and client() test
  // these before use; any new use needs the same test.
  BearerFn bearerFor_;
  ClientStatusFn clientStatus_;
};

}  // namespace vostrel::cloud
