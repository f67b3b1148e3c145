// Fills a database for the tasks tab's benchmark in one transaction, before the core opens it.
#pragma once

#include <cstdint>
#include <string>

namespace vostrel::bench {

// The Inbox with `projects` projects of `children` children each, all dated `dayMs` (start and
// due), numbered 1… in that order. False when the database could not be made.
bool seedTasksTab(const std::string& path, int projects, int children, std::int64_t dayMs);

}  // namespace vostrel::bench
