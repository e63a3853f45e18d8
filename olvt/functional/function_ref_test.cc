// Tests of olvt::FunctionRef: lambdas, functors, plain functions, argument
// forwarding, return conversion, and that it is two words and owns nothing.

#include "olvt/functional/function_ref.h"

#include <memory>
#include <string>
#include <utility>

#include "gtest/gtest.h"

namespace olvt {
OLVT_NAMESPACE_BEGIN
namespace {

int Twice(int v) { return 2 * v; }

int CallWith(FunctionRef<int(int)> f, int v) { return f(v); }

TEST(FunctionRefTest, CallsWhatItRefersTo) {
  int calls = 0;
  auto lambda = [&calls](int v) {
    ++calls;
    return v + 1;
  };
  EXPECT_EQ(CallWith(lambda, 4), 5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(CallWith(Twice, 4), 8);
  EXPECT_EQ(CallWith(&Twice, 5), 10);
  struct Functor {
    int base;
    int operator()(int v) const { return base * v; }
  } functor{3};
  EXPECT_EQ(CallWith(functor, 4), 12);
  // The usage example of the header.
  int sum = 0;
  auto for_each = [](FunctionRef<void(int)> visit) {
    visit(1);
    visit(2);
  };
  for_each([&sum](int v) { sum += v; });
  EXPECT_EQ(sum, 3);
}

TEST(FunctionRefTest, ForwardsMoveOnlyAndReferenceArguments) {
  auto take = [](std::unique_ptr<int> p) { return *p; };
  FunctionRef<int(std::unique_ptr<int>)> f(take);
  EXPECT_EQ(f(std::make_unique<int>(7)), 7);

  auto append = [](std::string& s) { s += "x"; };
  FunctionRef<void(std::string&)> g(append);
  std::string s = "a";
  g(s);
  g(s);
  EXPECT_EQ(s, "axx");

  // A result convertible to the signature's is converted.
  auto small = [](int v) -> short { return static_cast<short>(v); };
  FunctionRef<long(int)> h(small);
  EXPECT_EQ(h(40000 - 65536), -25536);
}

TEST(FunctionRefTest, TwoWordsSeeingTheLiveObject) {
  static_assert(sizeof(FunctionRef<void()>) == 2 * sizeof(void*), "two words");
  int state = 1;
  auto read = [&state] { return state; };
  FunctionRef<int()> f(read);
  state = 9;
  EXPECT_EQ(f(), 9) << "refers, does not copy, the captured state";
  FunctionRef<int()> copy = f;
  EXPECT_EQ(copy(), 9);
}

}  // namespace
OLVT_NAMESPACE_END
}  // namespace olvt
