// Runs one desktop program from outside on an X server and times what a user
// sees: the first top-level window mapped, the resident memory a while later,
// and how long the program takes to go once sent SIGTERM. Prints one JSON line.
//
//   bench_window_run [--term-after MS] [--rss-at MS] [--name TEXT] [--probe LIB] -- program args...
//
// --term-after: SIGTERM that long after the window was mapped (default: no
//   signal; the program is awaited). --rss-at: the resident size read that
//   long after the window (default: at the signal). --name: a window whose
//   title contains TEXT (default: any top-level window).
// The clock starts at fork; the map is the X server's MapNotify on the root,
// so a bare Qt window and the planner are measured alike. `start_epoch_ms` is
// the fork on the wall clock, for placing the program's own log lines.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// VmRSS and VmHWM of `pid` in MB.
std::pair<double, double> residentMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  double rss = 0, hwm = 0;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6) / 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) hwm = std::atof(line.c_str() + 6) / 1024.0;
  }
  return {rss, hwm};
}

std::string windowName(xcb_connection_t* c, xcb_window_t w) {
  auto cookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
  if (!reply) return {};
  std::string name(static_cast<const char*>(xcb_get_property_value(reply)),
                   static_cast<size_t>(xcb_get_property_value_length(reply)));
  std::free(reply);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<double> termAfter, rssAt;
  std::string wanted, probe;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) break;
    if (a == "--term-after")
      termAfter = std::atof(argv[++i]);
    else if (a == "--rss-at")
      rssAt = std::atof(argv[++i]);
    else if (a == "--name")
      wanted = argv[++i];
    else if (a == "--probe")
      probe = argv[++i];
  }
  if (i >= argc) {
    std::fprintf(stderr,
                 "usage: bench_window_run [--term-after MS] [--rss-at MS] [--name TEXT] [--probe LIB] -- program "
                 "args...\n");
    return 2;
  }
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "bench_window_run: no X server (DISPLAY)\n");
    return 2;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int s = 0; s < screenNumber; ++s) xcb_screen_next(&it);
  const xcb_window_t root = it.data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);

  char stallFile[] = "/tmp/vostrel-stalls-XXXXXX";
  if (!probe.empty()) {
    const int fd = mkstemp(stallFile);
    if (fd < 0) {
      std::fprintf(stderr, "bench_window_run: no file for the stall probe\n");
      return 2;
    }
    close(fd);
  }
  const Clock::time_point start = Clock::now();
  // The fork on the wall clock too, to place the program's own log lines against it.
  const double startEpochMs =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!probe.empty()) {
      setenv("LD_PRELOAD", probe.c_str(), 1);
      setenv("VOSTREL_STALL_PROBE", stallFile, 1);
    }
    execvp(argv[i], argv + i);
    _exit(127);
  }
  std::optional<double> mapped, termSent, gone;
  std::pair<double, double> memory{0, 0}, memoryAtTerm{0, 0};
  bool memoryRead = false;
  int status = 0;
  const int fd = xcb_get_file_descriptor(c);
  while (!gone) {
    // A short poll so the child's end and the timed steps are seen within a millisecond.
    pollfd p{fd, POLLIN, 0};
    (void)poll(&p, 1, 1);
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && !mapped) {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
        if (!m->override_redirect && (wanted.empty() || windowName(c, m->window).find(wanted) != std::string::npos)) {
          mapped = msSince(start);
        }
      }
      std::free(e);
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      gone = msSince(start);
      break;
    }
    if (!mapped) continue;
    const double now = msSince(start);
    const double sinceMap = now - *mapped;
    if (!memoryRead && sinceMap >= rssAt.value_or(termAfter.value_or(0))) {
      memory = residentMb(pid);
      memoryRead = true;
    }
    if (termAfter && !termSent && sinceMap >= *termAfter) {
      memoryAtTerm = residentMb(pid);
      termSent = msSince(start);
      kill(pid, SIGTERM);
    }
  }
  xcb_disconnect(c);
  std::string stalls;
  if (!probe.empty()) {
    // Each line: the gap's end on the monotonic clock, the gap and the CPU time in it, in ms.
    const double startMs = std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
    const double mapAt = startMs + mapped.value_or(0);
    double before[2] = {0, 0}, after[2] = {0, 0}, afterAt = 0;
    int over50 = 0;
    std::ifstream in(stallFile);
    double end = 0, gap = 0, cpu = 0;
    // What the program does once told to go is the exit's, timed by term_ms.
    const double termAt = termSent ? startMs + *termSent : 1e300;
    while (in >> end >> gap >> cpu) {
      if (end > termAt) continue;
      // A gap that ends after the map but began before it counts as the start's.
      double* slot = end - gap < mapAt ? before : after;
      if (gap > slot[0]) {
        slot[0] = gap;
        slot[1] = cpu;
        if (slot == after) afterAt = end - mapAt;
      }
      if (end - gap >= mapAt && gap > 50) ++over50;
    }
    std::remove(stallFile);
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  ",\"stall_start_ms\":%.1f,\"stall_start_cpu_ms\":%.1f,\"stall_ms\":%.1f,\"stall_cpu_ms\":%.1f,"
                  "\"stall_at_ms\":%.1f,\"stalls_over_50\":%d",
                  before[0], before[1], after[0], after[1], afterAt, over50);
    stalls = buf;
  }
  std::printf(
      "{\"map_ms\":%.1f,\"rss_mb\":%.1f,\"hwm_mb\":%.1f,\"rss_at_term_mb\":%.1f,\"term_ms\":%.1f,"
      "\"exit\":%d,\"start_epoch_ms\":%.1f%s}\n",
      mapped.value_or(-1), memory.first, memory.second, memoryAtTerm.first, termSent ? *gone - *termSent : -1.0,
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), startEpochMs, stalls.c_str());
  return 0;
}
