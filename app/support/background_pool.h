#pragma once

class QThreadPool;

namespace vostrel::app {

// The pool of the program's own long jobs: converting, laying out and freeing texts and trees of
// megabytes. Qt's painting splits a tall fill over its global pool and waits on the interface
// thread for the pieces, so a job of seconds there holds every such paint behind it. None once
// the application has gone, or before it stands.
QThreadPool* backgroundPool();

}  // namespace vostrel::app
