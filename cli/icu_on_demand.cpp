// ICU's transliterator, bound to the shared library on first use instead of
// linked in. Linked in, it drew in ICU's locale, calendar, number-format and
// collation code, whose tables of pointers were half of what the loader fixed
// up at every start; only tag names in pinyin order call it, and building its
// rules costs far more than loading the library. When the library is missing,
// the transliterator is unavailable and names keep their own text.
#include <dlfcn.h>
#include <unicode/utrans.h>
#include <unicode/uversion.h>

#include <string>

#include "core/tclog/tclog.h"

#define VOSTREL_ICU_STR2(x) #x
#define VOSTREL_ICU_STR(x) VOSTREL_ICU_STR2(x)

// Named, so that a unity batch of the tool's sources keeps these helpers apart.
namespace icu_on_demand {
namespace {

constexpr const char* kLibrary = "libicui18n.so." VOSTREL_ICU_STR(U_ICU_VERSION_MAJOR_NUM);

void* library() {
  static void* const lib = [] {
    void* l = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!l) {
      const char* why = dlerror();
      vostrel::tclog::Error("icu library unavailable", "library", std::string(kLibrary), "error",
                            std::string(why ? why : ""));
    }
    return l;
  }();
  return lib;
}

template <class F>
F bound(const char* name) {
  void* lib = library();
  return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

}  // namespace
}  // namespace icu_on_demand

// Each entry point binds once, under its versioned name; the signatures are checked against the header's.
#define VOSTREL_ICU_BIND(name) static const auto fn = icu_on_demand::bound<decltype(&::name)>(VOSTREL_ICU_STR(name))

extern "C" {

UTransliterator* utrans_openU(const UChar* id, int32_t idLength, UTransDirection dir, const UChar* rules,
                              int32_t rulesLength, UParseError* parseError, UErrorCode* status) {
  VOSTREL_ICU_BIND(utrans_openU);
  if (U_FAILURE(*status)) return nullptr;
  if (!fn) {
    *status = U_MISSING_RESOURCE_ERROR;
    return nullptr;
  }
  return fn(id, idLength, dir, rules, rulesLength, parseError, status);
}

void utrans_transUChars(const UTransliterator* trans, UChar* text, int32_t* textLength, int32_t textCapacity,
                        int32_t start, int32_t* limit, UErrorCode* status) {
  VOSTREL_ICU_BIND(utrans_transUChars);
  if (U_FAILURE(*status)) return;
  if (!fn) {
    *status = U_MISSING_RESOURCE_ERROR;
    return;
  }
  fn(trans, text, textLength, textCapacity, start, limit, status);
}

void utrans_close(UTransliterator* trans) {
  VOSTREL_ICU_BIND(utrans_close);
  if (fn && trans) fn(trans);
}

}  // extern "C"

#undef VOSTREL_ICU_BIND
