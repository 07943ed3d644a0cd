// Update: programs preloaded or chosen firmware into the connected module.
#include "commands.h"

// The Update command is built next; until then the button does nothing.
void ui_update() {}
