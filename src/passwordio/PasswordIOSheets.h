#pragma once

// Registers the one-time-code import sheet and the password export sheet
// with the main window's sheet host: from then on the menu, the palette and
// the password list's header open them (through the gate) as their flags of
// the view state turn true.

namespace pellum {

void installPasswordIOSheets();

} // namespace pellum
