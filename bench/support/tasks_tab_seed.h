// Fills a database for the tasks tab in one transaction, before the core opens it: for the
// benchmark and the gallery's picture of a long list.
#pragma once

#include <cstdint>
#include <string>

namespace vostrel::bench {

// The Inbox with `projects` projects of `children` children each, all dated `dayMs` (start and
// due), numbered 1… in that order. False when the database could not be made.
bool seedTasksTab(const std::string& path, int projects, int children, std::int64_t dayMs);

}  // namespace vostrel::bench
