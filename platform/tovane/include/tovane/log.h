// The phone OS's platform log writer, as this host's stand-in offers it: by
// default records are dropped; tests send them to a file descriptor or a
// capture buffer (see <tovane/log_testing.h>).
//
//   __tovane_log_write(TOVANE_LOG_INFO, "native", "I1114 ...] hello\n");

#ifndef TOVANE_TOVANE_LOG_H_
#define TOVANE_TOVANE_LOG_H_

// Platform-log priorities.
#define TOVANE_LOG_VERBOSE 2
#define TOVANE_LOG_DEBUG 3
#define TOVANE_LOG_INFO 4
#define TOVANE_LOG_WARN 5
#define TOVANE_LOG_ERROR 6
#define TOVANE_LOG_FATAL 7

#ifdef __cplusplus
extern "C" {
#endif

// Writes one record: a priority from 2 to 7, a NUL-terminated tag and a
// NUL-terminated text. Returns 1 when the record was taken.
int __tovane_log_write(int prio, const char* tag, const char* text);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TOVANE_TOVANE_LOG_H_
