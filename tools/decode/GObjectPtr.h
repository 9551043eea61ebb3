#pragma once

#include <glib-object.h>

#include <memory>

namespace decode {

// Owns one reference to a GObject (GMime's parsers, streams and messages).
struct GObjectUnref {
    void operator()(void *object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}
