#include <string>
#include <vector>

#include "cli/runtime.h"

#ifndef VOSTREL_CLI_VERSION
#define VOSTREL_CLI_VERSION "dev"
#endif
#ifndef VOSTREL_CLI_COMMIT
#define VOSTREL_CLI_COMMIT "unknown"
#endif
#ifndef VOSTREL_CLI_BUILD_TIME
#define VOSTREL_CLI_BUILD_TIME "unknown"
#endif

int main(int argc, char** argv) {
  vostrel::cli::Runtime rt = vostrel::cli::ProcessRuntime();
  rt.version = VOSTREL_CLI_VERSION;
  rt.commit = VOSTREL_CLI_COMMIT;
  rt.buildTime = VOSTREL_CLI_BUILD_TIME;
  rt.serverSync = true;
  return vostrel::cli::Run(std::vector<std::string>(argv + 1, argv + argc), rt);
}
