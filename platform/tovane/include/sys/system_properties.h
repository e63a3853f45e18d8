// The phone OS's system-property reader, as this host's stand-in offers
// it: properties come from a table that tests fill (see
// <tovane/property_testing.h>); a name not in the table reads as "".
//
//   char value[PROP_VALUE_MAX];
//   if (__system_property_get("persist.sys.timezone", value) > 0) {
//     // value holds the zone name the user chose
//   }

#ifndef TOVANE_SYS_SYSTEM_PROPERTIES_H_
#define TOVANE_SYS_SYSTEM_PROPERTIES_H_

// The largest property value, its terminating NUL included.
#define PROP_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of the property `name` (at most PROP_VALUE_MAX - 1
// bytes and a NUL) into value and returns its length; an unset property
// gives "" and 0.
int __system_property_get(const char* name, char* value);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TOVANE_SYS_SYSTEM_PROPERTIES_H_
