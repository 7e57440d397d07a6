#pragma once

#include <QByteArray>

// The custom scheme that serves page HTML from memory to off-screen and reader pages
// (setHtml goes through a size-limited data: URL). Must be registered before the application object.
namespace PageScheme {
inline constexpr const char *name = "varnette-page";
void registerScheme();
} // namespace PageScheme
