/*
 * Opens four libraries in turn and fills a table with the address of each call, inside the
 * initialiser of a function-local static, so the work runs once and threads arriving meanwhile
 * wait for it. A missing library ends the work at once; a missing call is logged and the search
 * goes on, so one run names them all. Either way the table is kept with `loaded` false and not
 * tried again.
 */
#include "platform/ui/text_engine.h"

#include <dlfcn.h>

#include <vector>

#include "platform/foundation/log.h"

namespace ui::detail {

const TextEngine& textEngine() {
  static const TextEngine engine = [] {
    TextEngine e;
    // The libraries the calls live in, by their ABI names.
    const char* const libraries[] = {"libpangocairo-1.0.so.0", "libpango-1.0.so.0", "libgobject-2.0.so.0",
                                     "libharfbuzz.so.0"};
    std::vector<void*> handles;
    for (const char* library : libraries) {
      void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* why = dlerror();
        fnd::logf("text: cannot load %s: %s", library, why ? why : "unknown error");
        return e;
      }
      handles.push_back(handle);
    }
    const auto find = [&](const char* name) -> void* {
      // The first library in the list that yields the name wins.
      for (void* handle : handles) {
        if (void* symbol = dlsym(handle, name)) return symbol;
      }
      fnd::logf("text: the text engine has no %s", name);
      return nullptr;
    };
    bool all = true;
#define FOTAVIA_TEXT_ENGINE_FIND(name)                       \
  e.name = reinterpret_cast<decltype(&::name)>(find(#name)); \
  all = all && e.name != nullptr;
    FOTAVIA_TEXT_ENGINE_CALLS(FOTAVIA_TEXT_ENGINE_FIND)
#undef FOTAVIA_TEXT_ENGINE_FIND
    e.pango_find_base_dir = reinterpret_cast<decltype(e.pango_find_base_dir)>(find("pango_find_base_dir"));
    all = all && e.pango_find_base_dir != nullptr;
    for (void* handle : handles) {
      // Looked up without `find` and left out of `all`: its absence is neither logged nor a
      // failure.
      if (void* symbol = dlsym(handle, "hb_ot_color_has_paint")) {
        e.hb_ot_color_has_paint = reinterpret_cast<hb_bool_t (*)(hb_face_t*)>(symbol);
        break;
      }
    }
    e.loaded = all;
    return e;
  }();
  return engine;
}

}  // namespace ui::detail
