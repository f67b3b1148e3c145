// A task description as the preview shows it: the document builder over the
// storage text, with diagram blocks drawn, and the document laid out.
#include <QString>

#include "app/widgets/markdown/description_document.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_target.h"

VOSTREL_FUZZ_TARGET(markdown) {
  using namespace vostrel::app;
  vostrel::fuzz::EnsureQtApp();
  static DescriptionDocumentBuilder builder([] {
    DescriptionRenderOptions o;
    o.renderMermaid = true;
    o.mermaidMaxHeight = 600;
    o.width = 600;
    return o;
  }());
  DescriptionDocument document;
  builder.build(document, QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
  document.setTextWidth(600);
  (void)document.size();
  return 0;
}

VOSTREL_FUZZ_FINISH(markdown) {
  vostrel::fuzz::CloseQtApp();
}
