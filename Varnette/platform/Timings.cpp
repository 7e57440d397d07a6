/*
 * Holds the single process-wide Timings, built on first use; tests shorten its fields.
 */
#include "platform/Timings.h"

Timings &Timings::current()
{
    static Timings timings;
    return timings;
}
