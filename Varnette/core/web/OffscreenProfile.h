#pragma once

class PageSchemeHandler;
class QObject;
class QWebEngineProfile;

// The one off-the-record profile for off-screen pages (extraction, PDF). Page JavaScript is off
// there: pages hold outside HTML, and our own scripts run in the application world.
namespace OffscreenProfile {
QWebEngineProfile *shared();
// Serves the HTML of the profile's pages.
PageSchemeHandler *pages();
// A parent for pages that outlive their jobs: it goes before the profile at exit, as a profile
// must outlive its pages.
QObject *pageOwner();
} // namespace OffscreenProfile
