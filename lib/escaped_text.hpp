#pragma once

#include "forward.hpp"

// Text that another machine sent, for a line of the console: printable ASCII
// goes out as it is; every other byte, and the backslash that would make
// them ambiguous, as \x and two lower-case hex digits. So the text can
// neither end the line nor drive the terminal, and reads back exactly.
struct escaped_text {
	const string& text;
};

ostream& operator<<(ostream& stream, const escaped_text& escaped);
