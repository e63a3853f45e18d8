// Uses Olvet built as part of this project.

#include <iostream>

#include "olvt/strings/numbers.h"
#include "olvt/strings/str_cat.h"

int main() {
  int n = 0;
  if (!olvt::SimpleAtoi("41", &n)) return 1;
  std::cout << olvt::StrCat("embedder: ", n + 1) << std::endl;
  return 0;
}
