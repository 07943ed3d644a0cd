// Backup: saves the connected module's firmware into a file chosen in a save dialog.
#include "commands.h"

// The Backup command is built next; until then the button does nothing.
void ui_backup() {}
