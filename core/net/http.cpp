/*
 * Performs one blocking HTTP exchange over libcurl and turns its outcome into a Response or an
 * error. Send fixes the time budget, sets up an easy handle, then drives it through a multi handle
 * until it finishes or the context ends. Curl calls back into OnRead, OnBody, OnHeader and
 * OnProgress on the way; they share one Transfer on Send's stack, where they collect the response
 * and note why they stopped. After the loop, Send combines curl's result code with those notes and
 * the context's state to choose the error.
 */
#include "core/net/http.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "core/net/curl_api.h"

namespace vostrel::net {
namespace {

using Clock = base::Ctx::Clock;

// How often a quiet transfer looks at its context; bounds the delay of a cancel.
constexpr int kPollMs = 20;

// State the curl callbacks reach through their user pointer. It borrows the context, the file and
// the upload callback, so these must outlive the transfer.
struct Transfer {
  const base::Ctx* ctx = nullptr;
  std::size_t limit = 0;
  bool tooLarge = false;
  Response rsp;
  // The streamed body.
  std::FILE* in = nullptr;
  int64_t sent = 0;
  int64_t total = 0;
  const std::function<void(int64_t, int64_t)>* onUpload = nullptr;
  bool readFailed = false;
};

// Feeds the upload from the file. Returning 0 tells curl the body has ended, so a read error must
// return the abort code instead, or a truncated body would look finished.
size_t OnRead(char* buf, size_t size, size_t nitems, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->ctx->done()) return CURL_READFUNC_ABORT;
  const size_t n = std::fread(buf, 1, size * nitems, t->in);
  if (n == 0 && std::ferror(t->in)) {
    t->readFailed = true;
    return CURL_READFUNC_ABORT;
  }
  if (n > 0) {
    t->sent += static_cast<int64_t>(n);
    if (t->onUpload && *t->onUpload) (*t->onUpload)(t->sent, t->total);
  }
  return n;
}

size_t OnBody(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * nmemb;
  // One byte beyond the limit is kept so that the overflow shows in the size. With limit 10, 8
  // bytes held and a chunk of 5, room is 3, the body grows to 11 and the transfer stops. With a
  // chunk of 2 it ends at exactly 10 and passes.
  const size_t room = t->limit + 1 - t->rsp.body.size();
  t->rsp.body.append(ptr, std::min(n, room));
  if (t->rsp.body.size() > t->limit) {
    t->tooLarge = true;
    return 0;  // anything short of n aborts the transfer
  }
  return n;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// Curl passes one complete header line per call. Lines without a colon, such as the blank line
// closing the head, are skipped but still reported as consumed, since a short return would abort
// the transfer.
size_t OnHeader(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * nmemb;
  std::string_view line(ptr, n);
  if (line.starts_with("HTTP/")) {
    t->rsp.headers.clear();  // a new response head (after 100 Continue)
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name = Trim(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  t->rsp.headers.emplace_back(std::move(name), Trim(line.substr(colon + 1)));
  return n;
}

// A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->ctx->done() ? 1 : 0;
}

// Call only once the context is done: whatever is not a cancel is reported as a timeout.
base::Error FromContext(const base::Ctx& ctx) {
  auto err = ctx.err();
  if (err && err->is(base::ErrCanceled)) return ErrCanceled();
  return ErrTimeout();
}

// Owns the curl objects of one call. The easy handle leaves the multi handle before either is
// cleaned up, and the header list goes last because curl does not copy it. `api` must stay
// declared before `easy` and `multi`, whose initialisers use it.
struct Handles {
  explicit Handles(const CurlApi& a) : api(a) {}
  ~Handles() {
    if (multi && easy) api.multi_remove_handle(multi, easy);
    if (easy) api.easy_cleanup(easy);
    if (multi) api.multi_cleanup(multi);
    api.slist_free_all(headers);
  }
  const CurlApi& api;
  CURL* easy = api.easy_init();
  CURLM* multi = api.multi_init();
  curl_slist* headers = nullptr;
};

}  // namespace

std::string HeaderValue(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (k.size() != name.size()) continue;
    // The three-iterator std::equal does not check the second range's length, so the size test
    // above has to come first.
    if (std::equal(k.begin(), k.end(), name.begin(), [](unsigned char a, unsigned char b) {
          return std::tolower(a) == std::tolower(b);
        }))
      return v;
  }
  return {};
}

bool IsLoopbackURL(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!url.starts_with(scheme)) continue;
    const std::string_view rest = url.substr(scheme.size());
    for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
      if (!rest.starts_with(host)) continue;
      const std::string_view after = rest.substr(host.size());
      if (after.empty() || after.front() == ':' || after.front() == '/') return true;
    }
  }
  return false;
}

base::Result<Response> Send(const base::Ctx& ctx, const Request& req) {
  if (ctx.done()) return base::Fail(FromContext(ctx));
  // Curl reads a timeout of 0 as no limit, so a zero or negative value is raised to 1 ms.
  auto timeout = std::max(req.timeout, std::chrono::milliseconds(1));
  if (auto deadline = ctx.deadline()) {
    // The cast truncates, so less than a full millisecond left counts as expired. A 5000 ms
    // timeout with 1200 ms left on the deadline becomes 1200.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    if (left <= std::chrono::milliseconds(0)) return base::Fail(ErrTimeout());
    timeout = std::min(timeout, left);
  }

  const CurlApi* api = Curl();
  if (!api) return base::Fail(ErrUnreachable("connection failed: libcurl cannot be loaded"));
  Handles h(*api);
  if (!h.easy || !h.multi) return base::Fail(ErrUnreachable("connection failed: cannot start a transfer"));
  CURL* c = h.easy;
  Transfer t{.ctx = &ctx, .limit = req.maxResponseBytes};
  char errbuf[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> body(nullptr, std::fclose);
  if (!req.bodyFile.empty()) {
    body.reset(std::fopen(req.bodyFile.c_str(), "rb"));
    if (!body) return base::Fail(base::Error(fmt::format("open {}: cannot read the body", req.bodyFile)));
    if (std::fseek(body.get(), 0, SEEK_END) != 0) return base::Fail(base::Error("cannot size the body"));
    t.total = std::ftell(body.get());
    std::rewind(body.get());
    t.in = body.get();
    t.onUpload = &req.onUpload;
  }

  api->easy_setopt(c, CURLOPT_URL, req.url.c_str());
  api->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  api->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  api->easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  // Keeps curl from using signals for its timeouts, which would affect the other threads of the
  // process.
  api->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  RequireVerifiedTls(*api, c, req.caFile);
  api->easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  if (req.connectTimeout.count() > 0)
    api->easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connectTimeout.count()));
  api->easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  api->easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  api->easy_setopt(c, CURLOPT_WRITEDATA, &t);
  api->easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  api->easy_setopt(c, CURLOPT_HEADERDATA, &t);
  // Despite the name, 0 switches progress reports on; without it OnProgress is not called.
  api->easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  api->easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  api->easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  if (req.method == "GET") {
    api->easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    api->easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (t.in) {
    // Upload mode sends PUT by default; another method replaces only the verb and keeps the
    // streaming.
    api->easy_setopt(c, CURLOPT_UPLOAD, 1L);
    if (req.method != "PUT") api->easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    api->easy_setopt(c, CURLOPT_READFUNCTION, OnRead);
    api->easy_setopt(c, CURLOPT_READDATA, &t);
    api->easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.total));
  } else {
    if (req.method != "POST") api->easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    // Curl keeps this pointer without copying, which works because `req` outlives the blocking
    // call. The explicit size lets a body contain zero bytes.
    api->easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    api->easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  for (const auto& [k, v] : req.headers) h.headers = api->slist_append(h.headers, fmt::format("{}: {}", k, v).c_str());
  // Without this curl waits for a "100 Continue" before sending larger bodies.
  h.headers = api->slist_append(h.headers, "Expect:");
  api->easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);

  // Driven through a multi handle so that a quiet transfer still runs the
  // progress callback (and sees a cancel) every few milliseconds.
  api->multi_add_handle(h.multi, c);
  CURLcode rc = CURLE_OK;
  for (;;) {
    int running = 0;
    if (api->multi_perform(h.multi, &running) != CURLM_OK) {
      rc = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int queued = 0;
      // The result of the transfer arrives only as a queued message; multi_perform's own return
      // value does not carry it.
      while (CURLMsg* msg = api->multi_info_read(h.multi, &queued))
        if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
      break;
    }
    if (ctx.done()) {
      // The same code a callback abort produces, so both paths share one branch below.
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Returns early on socket activity; otherwise the loop comes round after kPollMs to look at
    // the context again.
    api->multi_poll(h.multi, nullptr, 0, kPollMs, nullptr);
  }

  switch (rc) {
    case CURLE_OK:
      api->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.rsp.status);
      return std::move(t.rsp);
    // OnBody's short return surfaces as a write error; the flag tells the size cap from other
    // causes.
    case CURLE_WRITE_ERROR:
      if (t.tooLarge) return base::Fail(ErrTooLarge(fmt::format("response larger than {} bytes", t.limit)));
      break;
    case CURLE_OPERATION_TIMEDOUT:
      return base::Fail(ErrTimeout(fmt::format("request timed out after {} ms", timeout.count())));
    case CURLE_ABORTED_BY_CALLBACK:
      // The context comes first, so a cancel or passed deadline wins over a file error noted in
      // the same transfer.
      if (ctx.done()) return base::Fail(FromContext(ctx));
      if (t.readFailed) return base::Fail(base::Error(fmt::format("read {}: failed", req.bodyFile)));
      break;
    default:
      break;
  }
  // The buffer holds the specific message when curl wrote one; otherwise the generic text for the
  // code is used.
  const char* detail = errbuf[0] != 0 ? errbuf : api->easy_strerror(rc);
  return base::Fail(ErrUnreachable(fmt::format("connection failed: {}", detail)));
}

}  // namespace vostrel::net
