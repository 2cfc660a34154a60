// The characters of a UTF-8 text, read as the toolkit reads them: a broken sequence reads as the
// replacement character, so what is measured, shaped and drawn is the same text.
#pragma once
#include <string_view>

#include "imgui_internal.h"

template <typename Each>
void each_char(std::string_view text, Each each) {
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    unsigned int c = 0;
    int length = ImTextCharFromUtf8(&c, at, end);
    if (length <= 0) break;
    at += length;
    each(c);
  }
}
