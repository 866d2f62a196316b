// Text from the network shown on a terminal: a server must not be able to move the cursor, clear
// the screen or rewrite what the user sees.
#pragma once

#include <string>

// The text with control characters escaped: C0 controls and DEL as \xHH, the C1 controls that
// UTF-8 spells as C2 80 to C2 9F as \u00HH, and every byte that is not part of well-formed UTF-8
// (a raw 0x9B, the 8-bit CSI, or Latin-1 text) as \xHH. Everything else, other UTF-8 included,
// stays.
std::string printable(const std::string& text);
