// Steering of the host stand-in for the phone OS's system properties: a
// test sets the values that __system_property_get then reads.
//
//   tovane::testing::SetSystemProperty("persist.sys.timezone", "Asia/Tokyo");
//   ...  // code under test reads the property
//   tovane::testing::ClearSystemProperties();

#ifndef TOVANE_PROPERTY_TESTING_H_
#define TOVANE_PROPERTY_TESTING_H_

#include <string>

namespace tovane {
namespace testing {

// Sets a property; values longer than the platform allows are cut to
// PROP_VALUE_MAX - 1 bytes, as the platform's setter would refuse them.
void SetSystemProperty(const std::string& name, const std::string& value);

// Removes one property, or all of them.
void ClearSystemProperty(const std::string& name);
void ClearSystemProperties();

}  // namespace testing
}  // namespace tovane

#endif  // TOVANE_PROPERTY_TESTING_H_
