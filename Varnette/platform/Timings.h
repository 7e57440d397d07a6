#pragma once

#include <chrono>

// Every delay and time-out of the app in one place, so tests can shorten them.
struct Timings
{
    using ms = std::chrono::milliseconds;
    ms messageClear{3500};
    ms pageRequestTimeout{20000};
    ms extractionDelay{200};
    ms extractionTimeout{15000};
    ms offscreenPageIdle{30000};
    ms pdfDelay{600};
    ms pdfTimeout{15000};
    ms pollBound{20000};
    ms pollUnbound{10000};
    ms bindRegisterTimeout{15000};
    ms bindAckTimeout{60000};
    ms inboxRequestTimeout{60000};
    ms scrollRestore{400};
    ms progressSaveInterval{2000};

    static Timings &current();
};
