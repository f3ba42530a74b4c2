/*
 * Deleters that hand a GLib object, variant or error to its own release call, so unique_ptr frees
 * each kind correctly when it goes out of scope.
 */
#pragma once
// Owning pointers for GLib objects, variants and errors.

#include <gio/gio.h>

#include <memory>

namespace shell {

// Taking gpointer lets one deleter serve every GObject type T.
struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GVariantUnref {
  void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace shell
