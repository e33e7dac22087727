#pragma once

// Makes the local time zone known to the C library once, for the whole process. With TZ unset,
// glibc checks /etc/localtime again (a stat call) on every conversion of a local time, and libzip
// converts each member's DOS time while it reads a ZIP archive's central directory: 10,000
// checks for 10,000 members. TZ=":/etc/localtime" names the same zone, which glibc then reads
// once; a TZ the user set is left as it is. It changes the environment: call it at start, before
// any other thread runs.
void SettleTimeZone();
