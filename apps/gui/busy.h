// The busy state of a transfer, busy-aware enabling, and the progress pump that runs inside transfers.
#pragma once

// Disables Connect, Backup and Update (and enables Cancel when asked) for a transfer; false when already busy.
bool ui_enter_busy(bool enable_cancel);
// Gives the buttons back the state they had (those that need a module stay off without one), and carries out a
// close asked for meanwhile; false when not busy.
bool ui_leave_busy();
// Enables or disables a control; while busy, a button of the busy set gets that state only on leaving.
void ui_enable_control(int control_id, bool enable);
// The progress callback of the transfers: shows the percentage, pumps the dialog's messages, carries an abort.
int ui_progress(unsigned percent);
