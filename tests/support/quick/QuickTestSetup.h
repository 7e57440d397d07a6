#pragma once

class QQmlEngine;

// Area-specific set-up for a Qt Quick Test executable: a source file in tests/<area>/qml/ registers
// a hook (fakes, singletons, import paths) that runs once the test's QML engine exists.
namespace QuickTestSetup {
using Hook = void (*)(QQmlEngine *);
int add(Hook hook);
} // namespace QuickTestSetup

#define VARNETTE_QUICK_TEST_SETUP(fn) \
    [[maybe_unused]] static const int varnette_quick_test_setup_##fn = QuickTestSetup::add(fn);
