// A task description as the preview shows it: the document written and laid
// out by the preview's own function, with diagram blocks drawn.
#include <QString>

#include "app/widgets/markdown/description_document.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

VOSTREL_FUZZ_TARGET(markdown) {
  using namespace vostrel::app;
  vostrel::fuzz::EnsureQtApp();
  static const DescriptionRenderOptions options = [] {
    DescriptionRenderOptions o;
    o.renderMermaid = true;
    o.mermaidMaxHeight = 600;
    o.width = 600;
    return o;
  }();
  DescriptionDocument document;
  writeDescriptionDocument(document, QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)), options);
  (void)document.size();
  return 0;
}

VOSTREL_FUZZ_FINISH(markdown) {
  vostrel::fuzz::CloseQtApp();
}
