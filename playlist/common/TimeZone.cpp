/*
 * Fixes the TZ variable if unset, then loads the zone.
 */
#include "TimeZone.h"

#include <stdlib.h>
#include <time.h>

void SettleTimeZone() {
    if (getenv("TZ") == nullptr)
        setenv("TZ", ":/etc/localtime", 0);
    tzset();
}
