#pragma once

#include <QByteArray>

// The custom scheme that serves page HTML from memory to off-screen and reader pages
// (setHtml goes through a size-limited data: URL). Must be registered before the application object.
namespace PageScheme {
inline constexpr const char *name = "varnette-page";
// Every page lives under this one host: one site, so pages can share a renderer process instead of
// starting one per load.
inline constexpr const char *host = "pages";
void registerScheme();
} // namespace PageScheme
