// Texts from an archive as a terminal may show them.
#pragma once

#include "platform/dyn_array.h"

// A text as the terminal may show it: a control character becomes \xNN, so that a name
// from an archive can neither drive the terminal nor fake a line. That includes DEL and the
// second set of controls (U+0080 to U+009F, two bytes each), among them a one-character
// form of the escape sequences' start. Line breaks stay only where the text is the
// program's own and spans lines.
class VisibleText {
  public:
    explicit VisibleText(const char* text, bool keepLineBreaks = false);
    const char* Text() const { return text_.Data(); }

  private:
    void Escape(unsigned char c);

    DynArray<char> text_;
};
