#pragma once

// The crawl of the whole interface, compiled into test builds only: from start-up it walks every
// window, page, sheet, dialog and menu it can reach by a click, types into every field, toggles,
// scrolls and goes back, and reports what went wrong (see the README).
//
// Its environment: VOSTREL_CRAWL_SECONDS (0 or unset: a bounded walk that tries each control of
// each screen once), VOSTREL_CRAWL_SEED, VOSTREL_CRAWL_LOG (the file each step goes to),
// VOSTREL_CRAWL_REPLAY (a log to take the steps from instead), VOSTREL_CRAWL_SIGN_IN (an e-mail
// address to sign in with first, its code read from the file VOSTREL_CRAWL_CODE_FILE) and
// VOSTREL_CRAWL_STALL_MS (the longest the interface thread may be busy, 2000 by default).
namespace vostrel::app::selftest {

// Starts the crawl on the event loop; it prints "[Crawl] done …" and ends the program with
// exit code 0, or 2 after a finding.
void startCrawl();

}  // namespace vostrel::app::selftest
