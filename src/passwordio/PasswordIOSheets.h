#pragma once

// Puts the one-time-code import sheet and the password export sheet into
// `sheets`: in a model with them, the menu, the palette and the password
// list's header open them (through the gate) as their flags of the view
// state turn true.

namespace pellum {

class FeatureSheets;

void installPasswordIOSheets(FeatureSheets &sheets);

} // namespace pellum
