// The sync pull's reading of a Task.Pull answer: the HTTP body through the
// envelope, the payload decoded and checked as the call does, and each task
// turned into the values and the bundle the merge works on.
#include "core/cloud/calls.h"
#include "core/cloud/rpc.h"
#include "core/sync/sync_service.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

VOSTREL_FUZZ_TARGET(sync_pull) {
  namespace cloud = vostrel::cloud;
  const auto ctx = vostrel::base::Ctx::Background();
  auto rsp = cloud::DecodeEnvelope(ctx, 200, vostrel::fuzz::AsText(data, size));
  if (!rsp) return 0;
  auto page = cloud::CheckPullReply(ctx, *rsp);
  if (!page) return 0;
  for (const auto& task : *page->tasks) {
    const auto values = vostrel::sync::pullTaskToValues(task);
    (void)vostrel::sync::bundleFromPullTask(ctx, task, values);
  }
  return 0;
}
