// The host stand-in for the phone OS's system properties: a process-wide
// table under one lock, empty until a test fills it.

#include <sys/system_properties.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "tovane/property_testing.h"

namespace {

struct PropertyTable {
  std::mutex mu;
  std::map<std::string, std::string> values;
};

// Never destroyed, so that reads from other libraries' exit-time code stay
// valid.
PropertyTable& Table() {
  static PropertyTable* const table = new PropertyTable;
  return *table;
}

}  // namespace

extern "C" int __system_property_get(const char* name, char* value) {
  PropertyTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  const auto it = t.values.find(name);
  if (it == t.values.end()) {
    value[0] = '\0';
    return 0;
  }
  std::memcpy(value, it->second.c_str(), it->second.size() + 1);
  return static_cast<int>(it->second.size());
}

namespace tovane {
namespace testing {

void SetSystemProperty(const std::string& name, const std::string& value) {
  PropertyTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  std::string v = value.substr(0, PROP_VALUE_MAX - 1);
  const std::size_t nul = v.find('\0');
  if (nul != std::string::npos) v.resize(nul);
  t.values[name] = v;
}

void ClearSystemProperty(const std::string& name) {
  PropertyTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  t.values.erase(name);
}

void ClearSystemProperties() {
  PropertyTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  t.values.clear();
}

}  // namespace testing
}  // namespace tovane
