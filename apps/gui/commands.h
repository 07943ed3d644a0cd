// The commands of the main dialog's buttons; each works on the one DialogState.
#pragma once

void ui_connect();
void ui_backup();
void ui_update();
