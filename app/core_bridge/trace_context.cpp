/*
 * Builds a request id by drawing each character separately; 64 divides 256 evenly, so the
 * remainder favours no letter.
 */
#include "app/core_bridge/trace_context.h"

#include <QRandomGenerator>

namespace vostrel::app {

TraceContext TraceContext::create() {
  std::string id(kIdLength, ' ');
  auto* source = QRandomGenerator::system();
  for (char& c : id) c = kAlphabet[source->generate() % 256 % 64];
  return TraceContext(std::move(id));
}

}  // namespace vostrel::app
