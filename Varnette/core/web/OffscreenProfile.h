#pragma once

class PageSchemeHandler;
class QWebEngineProfile;

// The one off-the-record profile for off-screen pages (extraction, PDF). Page JavaScript is off
// there: pages hold outside HTML, and our own scripts run in the application world.
namespace OffscreenProfile {
QWebEngineProfile *shared();
// Serves the HTML of the profile's pages.
PageSchemeHandler *pages();
} // namespace OffscreenProfile
