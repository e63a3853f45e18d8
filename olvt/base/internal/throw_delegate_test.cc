// Each throw delegate throws exactly its standard exception type, with the
// text it was given.

#include "olvt/base/internal/throw_delegate.h"

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace base_internal {
namespace {

// Calls both overloads of `delegate` and checks the dynamic type and the
// text of what each throws.
template <typename Expected>
void ExpectThrows(void (*by_string)(const std::string&),
                  void (*by_chars)(const char*)) {
  const std::string text = std::string("message of ") + typeid(Expected).name();
  for (int overload = 0; overload < 2; ++overload) {
    SCOPED_TRACE(overload);
    try {
      if (overload == 0) {
        by_string(text);
      } else {
        by_chars(text.c_str());
      }
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& e) {
      EXPECT_EQ(typeid(e), typeid(Expected));
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
}

TEST(ThrowDelegate, EachThrowsItsStandardException) {
  ExpectThrows<std::logic_error>(ThrowStdLogicError, ThrowStdLogicError);
  ExpectThrows<std::invalid_argument>(ThrowStdInvalidArgument,
                                      ThrowStdInvalidArgument);
  ExpectThrows<std::domain_error>(ThrowStdDomainError, ThrowStdDomainError);
  ExpectThrows<std::length_error>(ThrowStdLengthError, ThrowStdLengthError);
  ExpectThrows<std::out_of_range>(ThrowStdOutOfRange, ThrowStdOutOfRange);
  ExpectThrows<std::runtime_error>(ThrowStdRuntimeError, ThrowStdRuntimeError);
  ExpectThrows<std::range_error>(ThrowStdRangeError, ThrowStdRangeError);
  ExpectThrows<std::overflow_error>(ThrowStdOverflowError,
                                    ThrowStdOverflowError);
  ExpectThrows<std::underflow_error>(ThrowStdUnderflowError,
                                     ThrowStdUnderflowError);
}

TEST(ThrowDelegate, EmptyAndLongTextsArrive) {
  for (const std::string& text : {std::string(), std::string(10000, 'z')}) {
    EXPECT_THROW(
        {
          try {
            ThrowStdRuntimeError(text);
          } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), text);
            throw;
          }
        },
        std::runtime_error);
  }
}

// The delegates without text, each against the exception it names: the
// dynamic type is exactly that one, not a type derived from it.
TEST(ThrowDelegate, EachTextlessDelegateThrowsItsStandardException) {
  struct Case {
    const char* name;
    void (*call)();
    const std::type_info& expected;
  };
  const Case cases[] = {
      {"ThrowStdBadFunctionCall", ThrowStdBadFunctionCall,
       typeid(std::bad_function_call)},
      {"ThrowStdBadAlloc", ThrowStdBadAlloc, typeid(std::bad_alloc)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& e) {
      EXPECT_EQ(typeid(e), c.expected);
    }
  }
  EXPECT_THROW(ThrowStdBadFunctionCall(), std::bad_function_call);
  EXPECT_THROW(ThrowStdBadAlloc(), std::bad_alloc);
}

}  // namespace
}  // namespace base_internal
OLVT_NAMESPACE_END
}  // namespace olvt
